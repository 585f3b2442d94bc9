#!/usr/bin/env bash
# The disk map's scan of a seeded tree (100,000 folders, 400,000 files, about 2 GB) against
# gdu -n -p -x and du -s, warm cache, in one hyperfine run; peak memory of the scan and of gdu
# by /usr/bin/time -v; the scan's bytes and file count against find. The last line gives the
# ratios scan/gdu for time (target <= 1.0) and peak memory (target <= 0.5).
# Usage: bench/diskmap.sh [path of diskmap-bench]
#   HL_BENCH_TREE=<folder>  the same comparison on that folder as it is (read only).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" diskmap-bench
bench_require hyperfine gdu du /usr/bin/time

bench_tree tree HL_BENCH_TREE harrowlight-diskmap-bench <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261216)
os.makedirs(root)
folders = [root]
# Each folder under a random earlier one, or (30 %) under the last one made: the earliest
# folders gather most of the tree into one branch, and runs of chained folders go deep.
for i in range(100_000):
    parent = folders[-1] if rng.random() < 0.3 else folders[rng.randrange(len(folders))]
    path = os.path.join(parent, f"d{i}")
    os.mkdir(path)
    folders.append(path)
chunk = b"x" * 60_000
linked = []
total = 0
for n in range(400_000):
    folder = folders[rng.randrange(len(folders))]
    # Pareto sizes, cut below 60 KB.
    size = min(int(rng.paretovariate(1.1) * 1500), 59_999)
    path = os.path.join(folder, f"f{n}")
    with open(path, "wb") as f:
        f.write(chunk[:size])
    total += size
    if rng.random() < 0.01:
        linked.append(path)
for n, path in enumerate(linked):
    target = folders[rng.randrange(len(folders))]
    os.link(path, os.path.join(target, f"link{n}"))
open(os.path.join(root, ".complete"), "w").close()
print(f"made {len(folders) - 1} folders, 400000 files, {total / 1e9:.2f} GB, {len(linked)} second links", file=sys.stderr)
PY

# Warm the cache; the scan's totals against find's (a file with several links counted once).
read -r scan_bytes scan_files _ <<<"$("$driver" "$tree")"
find_bytes=$(find "$tree" -type f -printf '%D:%i %b\n' | sort -u | awk '{s+=$2*512} END {printf "%.0f", s}')
find_files=$(find "$tree" -type f | wc -l)
du -s "$tree" >/dev/null
gdu -n -p -x "$tree" >/dev/null
echo "scan: $scan_bytes bytes, $scan_files files; find: $find_bytes bytes, $find_files files"
[ "$scan_bytes" = "$find_bytes" ] && [ "$scan_files" = "$find_files" ] || echo "MISMATCH with find" >&2

bench_temp json
hyperfine --warmup 1 --runs 5 --export-json "$json" -N \
  "$driver $tree" "gdu -n -p -x $tree" "du -s $tree" >&2
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
scan_rss=$(rss "$driver" "$tree")
gdu_rss=$(rss gdu -n -p -x "$tree")
python3 - "$json" "$scan_rss" "$gdu_rss" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
scan, gdu, du = (r["mean"] for r in results)
scan_rss, gdu_rss = int(sys.argv[2]), int(sys.argv[3])
print(f"scan {scan * 1000:.1f} ms, gdu -n -p -x {gdu * 1000:.1f} ms, du -s {du * 1000:.1f} ms")
print(f"peak memory: scan {scan_rss / 1024:.1f} MB, gdu {gdu_rss / 1024:.1f} MB")
print(f"ratios scan/gdu: time {scan / gdu:.2f} (target <= 1.00), peak memory {scan_rss / gdu_rss:.2f} (target <= 0.50)")
PY
