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
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
ctest --output-on-failure --parallel "$jobs" --label-exclude 'ui|bench' 2>&1 | tee "$logs/tests" || status=1
# Counted into a variable: a "grep -q" on ctest's listing would close the pipe early and,
# under pipefail, silently skip the drawing tests.
ui_tests=$(ctest -N --label-regex '^ui$' | sed -n 's/^Total Tests: //p')
if [ "${ui_tests:-0}" -gt 0 ]; then
  xvfb-run -a -s "-screen 0 1440x900x24" ctest --output-on-failure --label-regex '^ui$' 2>&1 | tee "$logs/ui" || status=1
fi
cd "$root"
HL_FUZZ_SECONDS=${HL_FUZZ_SECONDS:-20} bash scripts/fuzz.sh --ci 2>&1 | tee "$logs/fuzz" || status=1
# One closing line for the three runs together.
awk '
  / tests passed, [0-9]+ tests? failed out of [0-9]+/ { f = $(NF - 5); passed += $NF - f; failed += f }
  /^fuzz: [0-9]+ passed, [0-9]+ failed$/ { passed += $2; failed += $4 }
  END { printf "all: %d passed, %d failed\n", passed, failed }' "$logs"/*
exit $status
