#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that draw run on a virtual
# display (label "ui"); benchmarks (label "bench") are run by hand only. Then the fuzz targets
# (scripts/fuzz.sh, build-fuzz/) run over their seeds plus HL_FUZZ_SECONDS (20) each; any crash,
# leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
bash scripts/build.sh
cd "${HL_BUILD_DIR:-build}"
jobs=${HL_JOBS:-$(nproc)}
status=0
ctest --output-on-failure --parallel "$jobs" --label-exclude 'ui|bench' || status=1
# Counted into a variable: a "grep -q" on ctest's listing would close the pipe early and,
# under pipefail, silently skip the drawing tests.
ui_tests=$(ctest -N --label-regex '^ui$' | sed -n 's/^Total Tests: //p')
if [ "${ui_tests:-0}" -gt 0 ]; then
  xvfb-run -a -s "-screen 0 1440x900x24" ctest --output-on-failure --label-regex '^ui$' || status=1
fi
cd "$root"
HL_FUZZ_SECONDS=${HL_FUZZ_SECONDS:-20} bash scripts/fuzz.sh --ci || status=1
exit $status
