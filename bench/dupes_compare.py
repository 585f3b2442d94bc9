#!/usr/bin/env python3
"""Compares two duplicate listings in fdupes' form (one path per line, a blank line after each
group) as sets of path sets. Prints the groups found by only one side and, last, the number of
differing groups; exits 1 when there is any."""
import sys


def groups(path):
    out, current = set(), []
    with open(path, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\n")
            if line:
                current.append(line)
            elif current:
                out.add(frozenset(current))
                current = []
    if current:
        out.add(frozenset(current))
    return out


def main():
    if len(sys.argv) != 3:
        print("usage: dupes_compare.py <ours> <fdupes>", file=sys.stderr)
        return 2
    ours, theirs = groups(sys.argv[1]), groups(sys.argv[2])
    only_ours, only_theirs = ours - theirs, theirs - ours
    for label, diff in (("only ours", only_ours), ("only fdupes", only_theirs)):
        for g in sorted(diff, key=lambda s: sorted(s))[:10]:
            print(f"{label}: " + ", ".join(p.decode(errors="replace") for p in sorted(g)))
    print(f"groups: ours {len(ours)}, fdupes {len(theirs)}, differences {len(only_ours) + len(only_theirs)}")
    return 1 if only_ours or only_theirs else 0


if __name__ == "__main__":
    sys.exit(main())
