#!/usr/bin/env bash
# Times the junk engine's measurement of a 200,000-file cache tree against du -s on the same
# tree, warm cache, in one hyperfine run, and prints the ratio (target: at most 1.2).
# Usage: bench/junk_size.sh [path of junk-size-bench]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
driver=${1:-}
if [ -z "$driver" ]; then
  # Only the driver and the libraries it needs are built, in a build folder of its own.
  build=${HL_BENCH_BUILD_DIR:-$root/build-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target junk-size-bench --parallel "${HL_JOBS:-3}" >/dev/null
  driver=$build/bench/junk-size-bench
fi
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup.sh installs it)" >&2; exit 1; }

tree=${HL_BENCH_TREE:-${TMPDIR:-/tmp}/harrowlight-bench-cache}
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
# 200 application caches of 1,000 small files each, two levels deep, like a real cache folder.
for d in range(200):
    folder = os.path.join(root, f"com.example.app{d}", "Cache.db-wal" if d % 7 == 0 else "data", f"{d % 10}")
    os.makedirs(folder, exist_ok=True)
    for i in range(1000):
        with open(os.path.join(folder, f"f{i:04d}.bin"), "wb") as f:
            f.write(b"x" * (1 + (i * 37) % 9000))
open(os.path.join(root, ".complete"), "w").close()
PY
fi

echo "engine: $("$driver" "$tree")"
echo "du:     $(du -s "$tree")"
json=$(mktemp)
hyperfine --warmup 3 --runs 10 --export-json "$json" -N \
  "$driver $tree" "du -s $tree"
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
engine, du = results[0]["mean"], results[1]["mean"]
print(f"ratio engine/du = {engine / du:.2f} (target <= 1.20)")
PY
rm -f "$json"
