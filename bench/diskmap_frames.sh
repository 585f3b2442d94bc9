#!/usr/bin/env bash
# The disk map screen's frame-time probe under a virtual display, scanning the tree of
# bench/diskmap.sh (or HL_BENCH_TREE): prints the longest main-thread and frame gaps while the
# scan runs and the pointer sweeps the map (target: at most 50 ms each).
# Usage: bench/diskmap_frames.sh [path of diskmap-frame-probe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program probe "${1:-}" diskmap-frame-probe
bench_require_display
tree=${HL_BENCH_TREE:-${TMPDIR:-/tmp}/harrowlight-diskmap-bench}
if [ ! -d "$tree" ]; then
  echo "run bench/diskmap.sh once first: it makes the benchmark tree" >&2
  exit 1
fi
bench_on_display "$probe" "$tree"
