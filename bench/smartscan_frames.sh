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
source "$here/lib.sh"
bench_program probe "${1:-}" smartscan-frame-probe smartscan-bench
bench_require_display
source_home=${TMPDIR:-/tmp}/harrowlight-smartscan-bench-home
if [ ! -f "$source_home/.complete" ]; then
  echo "run bench/smartscan.sh once first: it makes the benchmark home" >&2
  exit 1
fi
bench_temp work -d "$(dirname "$source_home")/harrowlight-frames.XXXXXX"
cp -al "$source_home" "$work/home"
bench_on_display "$probe" "$work/home"
