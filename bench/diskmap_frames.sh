#!/usr/bin/env bash
# The disk map screen's frame-time probe under a virtual display, scanning the tree of
# bench/diskmap.sh (or HL_BENCH_TREE): prints the longest main-thread and frame gaps while the
# scan runs and the pointer sweeps the map (target: at most 50 ms each).
# Usage: bench/diskmap_frames.sh [path of diskmap-frame-probe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
probe=${1:-}
if [ -z "$probe" ]; then
  build=${HL_BENCH_BUILD_DIR:-$root/build-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target diskmap-frame-probe --parallel "${HL_JOBS:-3}" >/dev/null
  probe=$build/bench/diskmap-frame-probe
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 1; }
tree=${HL_BENCH_TREE:-${TMPDIR:-/tmp}/harrowlight-diskmap-bench}
if [ ! -d "$tree" ]; then
  echo "run bench/diskmap.sh once first: it makes the benchmark tree" >&2
  exit 1
fi
xvfb-run -a -s "-screen 0 1440x900x24" "$probe" "$tree"
