#!/usr/bin/env bash
# Times the tree walker's measurement of a folder against du -s and gdu on the same folder,
# warm cache, in one hyperfine run; prints the three timings, the byte totals, and last the
# ratio walker/gdu (target: at most 1.0).
# Usage: bench/walk.sh [path of walk-bench]
#   HL_BENCH_TREE=<folder>  measure that folder as it is (nothing in it is written or deleted);
#                           without it, a 500,000-entry tree is made once under $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" walk-bench
bench_require hyperfine gdu du

bench_tree tree HL_BENCH_TREE harrowlight-walk-bench <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
data = b"x" * 9000
count = 0
linked = []

def fill(folder, files):
    global count
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(files):
        f = os.open(f"f{i}.bin", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, data[: 1 + (count * 37) % 9000])
        os.close(f)
        count += 1
        if count % 100 == 0:  # one file in a hundred gets a second link elsewhere
            linked.append(os.path.join(folder, f"f{i}.bin"))
    os.close(fd)

# One branch holds most of the tree: 90,100 folders and 320,000 files, three levels deep.
for a in range(100):
    for b in range(100):
        for c in range(8):
            folder = os.path.join(root, "big", f"a{a}", f"b{b}", f"c{c}")
            os.makedirs(folder)
            fill(folder, 4)
# Twenty small branches beside it: 10,000 folders, 70,000 files.
for s in range(20):
    for d in range(500):
        folder = os.path.join(root, f"small{s}", f"d{d}")
        os.makedirs(folder)
        fill(folder, 7)
os.makedirs(os.path.join(root, "links"))
for n, path in enumerate(linked):
    os.link(path, os.path.join(root, "links", f"l{n}"))
open(os.path.join(root, ".complete"), "w").close()
PY

# Warm the cache, and show the byte totals side by side.
walker_bytes=$("$driver" "$tree" | cut -f1)
du_bytes=$(du -sB1 "$tree" | cut -f1)
gdu_bytes=$(gdu -n -p -s --no-prefix "$tree" | awk '{print $1}')
echo "bytes: walker $walker_bytes, du $du_bytes, gdu $gdu_bytes"
bench_temp json
hyperfine --warmup 2 --runs 10 --export-json "$json" -N \
  "$driver $tree" "du -s $tree" "gdu -n -p -s $tree" >&2
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
walker, du, gdu = (r["mean"] for r in results)
print(f"walker {walker * 1000:.1f} ms, du -s {du * 1000:.1f} ms, gdu {gdu * 1000:.1f} ms")
print(f"ratio walker/gdu = {walker / gdu:.2f} (target <= 1.00)")
PY
