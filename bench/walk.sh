#!/usr/bin/env bash
# Times the tree walker's measurement of a folder against du -s and gdu on the same folder,
# warm cache, in one hyperfine run; prints the three timings, the byte totals, and last the
# ratio walker/gdu (target: at most 1.0).
# Usage: bench/walk.sh [path of walk-bench]
#   HL_BENCH_TREE=<folder>  measure that folder as it is (nothing in it is written or deleted);
#                           without it, a 500,000-entry tree is made once under $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
driver=${1:-}
if [ -z "$driver" ]; then
  # Only the driver and the library it needs are built, in a build folder of its own.
  build=${HL_BENCH_BUILD_DIR:-$root/build-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target walk-bench --parallel "${HL_JOBS:-3}" >/dev/null
  driver=$build/bench/walk-bench
fi
for tool in hyperfine gdu du; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [ -n "${HL_BENCH_TREE:-}" ]; then
  tree=$HL_BENCH_TREE
  [ -d "$tree" ] || { echo "HL_BENCH_TREE is not a folder: $tree" >&2; exit 1; }
else
  tree=${TMPDIR:-/tmp}/harrowlight-walk-bench
  if [ ! -f "$tree/.complete" ]; then
    # Ours, and left half made by an interrupted run: made again from scratch.
    rm -rf "$tree"
    python3 - "$tree" <<'PY'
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
  fi
fi

# Warm the cache, and show the byte totals side by side.
walker_bytes=$("$driver" "$tree" | cut -f1)
du_bytes=$(du -sB1 "$tree" | cut -f1)
gdu_bytes=$(gdu -n -p -s --no-prefix "$tree" | awk '{print $1}')
echo "bytes: walker $walker_bytes, du $du_bytes, gdu $gdu_bytes"
json=$(mktemp)
hyperfine --warmup 2 --runs 10 --export-json "$json" -N \
  "$driver $tree" "du -s $tree" "gdu -n -p -s $tree" >&2
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
walker, du, gdu = (r["mean"] for r in results)
print(f"walker {walker * 1000:.1f} ms, du -s {du * 1000:.1f} ms, gdu {gdu * 1000:.1f} ms")
print(f"ratio walker/gdu = {walker / gdu:.2f} (target <= 1.00)")
PY
rm -f "$json"
