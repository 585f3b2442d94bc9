#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that draw run on a virtual
# display (label "ui"); benchmarks (label "bench") are run by hand only. Then the fuzz targets
# (scripts/fuzz.sh, build-fuzz/) run over their seeds plus HL_FUZZ_SECONDS (20) each; any crash,
# leak or sanitizer report fails the run.
#
# The tests, and then the fuzz targets, run with a temporary folder of their own, which must be
# empty again at the end: a test or target that leaves something behind fails the run. Run as root, a skipped test labelled "root"
# (one that checks what only root can set up: another user's files, the immutable flag, a mount
# namespace) fails the run too. The skipped tests are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
# Everything, the tests too (run.sh builds only the program, in the same folder).
HL_BUILD_TARGETS= bash scripts/build.sh
cd "${HL_BUILD_DIR:-build}"
jobs=${HL_JOBS:-$(nproc)}
status=0
logs=$(mktemp -d)
run_tmp=$(mktemp -d)
# Tests that drop to another user (an unprivileged owner, the helper's callers) must reach their
# fixtures in it: mktemp makes it root's alone.
chmod 0755 "$run_tmp"
# Qt's shader and QML caches and the software renderer's shader cache follow $XDG_CACHE_HOME,
# else they go under the real home's .cache: a folder of the run's own, apart from the one whose
# leftovers are told.
cache_home=$(mktemp -d)
chmod 0755 "$cache_home"
# The fuzz targets' temporary folder: what they leave there fails the run as the tests' does.
fuzz_tmp=$(mktemp -d)
trap 'rm -rf "$logs" "$run_tmp" "$cache_home" "$fuzz_tmp"' EXIT
# The program takes its home from the password database, not from $HOME: a test or child
# program that forgets its test home writes into the real one. What the tests change there is told
# and fails the run: only what this program and its tests write, for other programs of the same
# user (a desktop session, another display's renderer) may write into that home meanwhile.
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
touch "$logs/started"
# Every temporary folder of the tests (and of xvfb-run) goes into this one.
export TMPDIR=$run_tmp
export XDG_CACHE_HOME=$cache_home
ctest --output-on-failure --parallel "$jobs" --label-exclude 'ui|bench' 2>&1 | tee "$logs/tests" || status=1
# Counted into a variable: a "grep -q" on ctest's listing would close the pipe early and,
# under pipefail, silently skip the drawing tests.
ui_tests=$(ctest -N --label-regex '^ui$' | sed -n 's/^Total Tests: //p')
if [ "${ui_tests:-0}" -gt 0 ]; then
  xvfb-run -a -s "-screen 0 1440x900x24" ctest --output-on-failure --label-regex '^ui$' 2>&1 | tee "$logs/ui" || status=1
fi
unset TMPDIR XDG_CACHE_HOME

# What the tests left in their temporary folder, and the skipped tests (among them those that
# root must not skip): told after the fuzz runs, at the very end.
find "$run_tmp" -mindepth 1 | sed "s|^$run_tmp/|  |" > "$logs/leftovers" || true
touched=
if [ -n "$real_home" ] && [ "$real_home" != / ]; then
  # The program's folders and settings file under Library, its login entries, the Trash, and
  # the Qt caches named after the programs the tests run (the test programs, their stand-ins,
  # the program itself).
  own=("$real_home/Library/Application Support/Harrowlight-Ostra" "$real_home/Library/Logs/Harrowlight-Ostra"
       "$real_home/Library/Preferences"/app.qtz.Harrowlight.plist*
       "$real_home/.config/autostart/net.pellucor.Harrowlight.agent.desktop"
       "$real_home/.config/autostart/app.qtz.Harrowlight.desktop"
       "$real_home/.local/share/Trash" "$real_home/.cache/Harrowlight")
  while IFS= read -r program; do
    own+=("$real_home/.cache/$program")
  done < <(find tests Harrowlight.app/Contents/MacOS -type f -perm -u+x -printf '%f\n' 2>/dev/null | sort -u)
  touched=$(find "${own[@]}" -newer "$logs/started" 2>/dev/null | head -n 40 || true)
fi
skipped=$(cat "$logs"/tests "$logs"/ui 2>/dev/null | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' | sort -u || true)
hidden=
if [ -n "$skipped" ] && [ "$(id -u)" -eq 0 ]; then
  root_tests=$(ctest -N --label-regex '^root$' | sed -n 's/^[[:space:]]*Test *#[0-9]*: //p' | sort -u)
  hidden=$(comm -12 <(printf '%s\n' "$skipped") <(printf '%s\n' "$root_tests"))
fi

cd "$root"
TMPDIR=$fuzz_tmp HL_FUZZ_SECONDS=${HL_FUZZ_SECONDS:-20} bash scripts/fuzz.sh --ci 2>&1 | tee "$logs/fuzz" || status=1
find "$fuzz_tmp" -mindepth 1 | sed "s|^$fuzz_tmp/|  |" > "$logs/fuzz-leftovers" || true

if [ -n "$skipped" ]; then
  echo "skipped tests:"
  printf '%s\n' "$skipped" | sed 's/^/  /'
fi
if [ -n "$hidden" ]; then
  echo "run as root, these checks of what only root can set up must not be skipped:"
  printf '%s\n' "$hidden" | sed 's/^/  /'
  status=1
fi
if [ -n "$touched" ]; then
  echo "the tests wrote into the real home ($real_home):"
  printf '%s\n' "$touched" | sed 's/^/  /'
  status=1
fi
if [ -s "$logs/leftovers" ]; then
  echo "the tests left these in their temporary folder:"
  head -n 40 "$logs/leftovers"
  status=1
fi
if [ -s "$logs/fuzz-leftovers" ]; then
  echo "the fuzz targets left these in their temporary folder:"
  head -n 40 "$logs/fuzz-leftovers"
  status=1
fi
# One closing line for the three runs together.
awk '
  / tests passed, [0-9]+ tests? failed out of [0-9]+/ { f = $(NF - 5); passed += $NF - f; failed += f }
  /^fuzz: [0-9]+ passed, [0-9]+ failed$/ { passed += $2; failed += $4 }
  END { printf "all: %d passed, %d failed\n", passed, failed }' "$logs"/*
exit $status
