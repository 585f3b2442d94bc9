#!/usr/bin/env bash
# Times the large-file finder against find(1) with the same prunes over one folder, warm
# cache, in one hyperfine run; checks that both list the same paths, and prints last the ratio
# finder/find (target: at most 1.0).
# Usage: bench/largefiles.sh [path of largefiles-bench]
#   HL_BENCH_TREE=<folder>  list that folder as it is (nothing in it is written or deleted);
#                           without it, a 500,000-entry tree is made once under $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" largefiles-bench
bench_require hyperfine find truncate

bench_tree tree HL_BENCH_TREE harrowlight-largefiles-bench <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
count = 0

def touch(folder, name, size=0):
    global count
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        if size:
            f.truncate(size)  # sparse: nothing is written, the logical size is what counts
    count += 1

def fill(folder, files, big_every=0):
    os.makedirs(folder, exist_ok=True)
    for i in range(files):
        size = 0
        if big_every and (count % big_every) == 0:
            # Around the threshold and far above it.
            size = (50_000_000, 49_999_999, 50_000_001, 3_000_000_000, 1_000_000_000_000)[(count // big_every) % 5]
        touch(folder, f"f{i}.bin", size)

# Nested folders with ordinary files and a big one now and then: 440,000 files.
for a in range(100):
    for b in range(110):
        folder = os.path.join(root, f"a{a}", f"b{b}", "c")
        fill(folder, 40, big_every=97)
# What the finder leaves out: hidden folders and files, noise folders, packages, all with
# big files inside.
for n in range(400):
    base = os.path.join(root, f"a{n % 100}", f"x{n}")
    fill(os.path.join(base, ".cache"), 20, big_every=7)
    fill(os.path.join(base, "node_modules", "pkg"), 60, big_every=11)
    fill(os.path.join(base, "Pods", "Lib"), 20, big_every=7)
    fill(os.path.join(base, "X.app", "Contents", "Resources"), 20, big_every=5)
    fill(os.path.join(base, "Tool.Bundle"), 10, big_every=3)
    touch(base, ".hidden-big.mov", 60_000_000)
    touch(base, "node_modules.bin", 60_000_000)  # a file by a noise name is a file
open(os.path.join(root, ".complete"), "w").close()
print(f"{count} files", file=sys.stderr)
PY

# The same prunes as the finder: hidden names, the noise folders, packages.
find_cmd=(find "$tree" -mindepth 1 \( -name '.*' -o -type d \( -name node_modules -o -name bower_components
  -o -name .git -o -name .svn -o -name .hg -o -name Pods -o -name Carthage -o -name .Trash
  -o -iname '?*.app' -o -iname '?*.appex' -o -iname '?*.bundle' -o -iname '?*.framework' -o -iname '?*.kext'
  -o -iname '?*.plugin' -o -iname '?*.photoslibrary' -o -iname '?*.xcarchive' \) \) -prune
  -o -type f -size +49999999c -print)

# Warm the cache, and compare what both list.
bench_temp ours
bench_temp theirs
"$driver" "$tree" | sort > "$ours"
"${find_cmd[@]}" | sort > "$theirs"
differences=$(diff "$ours" "$theirs" | grep -c '^[<>]' || true)
echo "listed: finder $(wc -l < "$ours"), find $(wc -l < "$theirs"), differences $differences"

bench_temp json
quoted=$(printf '%q ' "${find_cmd[@]}")
hyperfine --warmup 3 --export-json "$json" -N "$driver $tree" "$quoted" >&2
python3 - "$json" "$differences" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
finder, find = (r["mean"] for r in results)
print(f"finder {finder * 1000:.1f} ms, find {find * 1000:.1f} ms")
print(f"ratio finder/find = {finder / find:.2f} (target <= 1.00), path differences {sys.argv[2]}")
PY
