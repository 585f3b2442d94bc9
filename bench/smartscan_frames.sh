#!/usr/bin/env bash
# The smart scan screen's frame-time probe under a virtual display: the home of
# bench/smartscan.sh plus a group of 10,000 entries, through a scan, opening that group,
# selecting every group, an 8 s quit wait and a clean. Prints the longest main-thread and
# frame gaps (target: at most 50 ms each). The probe cleans what it selects, so it works on a
# copy of the benchmark home made afresh each run, of hard links: the clean removes the links,
# the benchmark's files stay.
# Usage: bench/smartscan_frames.sh [path of smartscan-frame-probe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
probe=${1:-}
if [ -z "$probe" ]; then
  build=${HL_BENCH_BUILD_DIR:-$root/build-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target smartscan-frame-probe smartscan-bench --parallel "${HL_JOBS:-3}" >/dev/null
  probe=$build/bench/smartscan-frame-probe
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 1; }
source_home=${TMPDIR:-/tmp}/harrowlight-smartscan-bench-home
if [ ! -f "$source_home/.complete" ]; then
  echo "run bench/smartscan.sh once first: it makes the benchmark home" >&2
  exit 1
fi
work=$(mktemp -d "$(dirname "$source_home")/harrowlight-frames.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -al "$source_home" "$work/home"
xvfb-run -a -s "-screen 0 1440x900x24" "$probe" "$work/home"
