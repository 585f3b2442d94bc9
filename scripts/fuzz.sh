#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz (clang-14, address and undefined-behaviour sanitizers).
#
#   scripts/fuzz.sh <target> <seconds>   one target, -fork=$HL_JOBS workers
#   scripts/fuzz.sh --all <seconds>      every target in turn, then a table of the results
#   scripts/fuzz.sh --ci [seconds]       every target over its seeds plus $HL_FUZZ_SECONDS (20)
#                                        each, several at once; ends with "fuzz: N passed, M failed"
#
# Configures and builds build-fuzz when needed. The growing corpus is kept in
# build-fuzz/corpus/<target>, seeded from tests/fuzz/corpus/<target>; crashes, leaks, time-outs
# and out-of-memory inputs land in build-fuzz/crashes/<target>/. Exits non-zero when any target
# produced one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${HL_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${HL_JOBS:-$(nproc)}

targets=(plist plist_rewrite app_info_plist app_macho junk_rules vendor_rules threat_signatures runtime_config
         signed_manifest update_feed trashinfo docker_output brew_output simctl_output log_text systemctl_show
         user_defaults text_format scan_rules residual_monitor icns helper_request desktop_entry proc_files
         autostart_entry systemdata_history tmutil_output threat_match launch_item launchctl_output
         chromium_store host_normalize safari_downloads os_release user_dirs)

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

build() {
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DHL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  fi
  cmake --build "$build_dir" --parallel "$jobs" --target "${@/#/fuzz_}"
}

# The built-in packs double as seeds of their readers.
extra_corpus() {
  case $1 in
    junk_rules) echo resources/rules/junk-rules.json ;;
    vendor_rules) echo resources/rules/vendor-rules.json ;;
    threat_signatures) echo resources/rules/threat-signatures.json ;;
    runtime_config) echo resources/rules/runtime-config.json ;;
  esac
}

# run_target <target> <seconds> <fork workers, 0 for one process> <log file>
run_target() {
  local target=$1 seconds=$2 fork=$3 log=$4
  local corpus=$build_dir/corpus/$target crashes=$build_dir/crashes/$target
  mkdir -p "$corpus" "$crashes"
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
              -artifact_prefix="$crashes/")
  if [ "$fork" -gt 0 ]; then
    # Keep going past a finding so one run shows them all; each leaves its file in $crashes.
    args+=(-fork="$fork" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  if [ -f "tests/fuzz/$target.dict" ]; then args+=(-dict="tests/fuzz/$target.dict"); fi
  local seeds=(tests/fuzz/corpus/$target)
  local extra
  extra=$(extra_corpus "$target") || true
  # libFuzzer reads a file given among the corpus folders as one input only with -seed_inputs.
  if [ -n "$extra" ]; then args+=(-seed_inputs="$extra"); fi
  local stamp=$build_dir/crashes/.$target.stamp
  touch "$stamp"
  sleep 1  # artifacts of this run are newer than the stamp
  local status=0
  (cd "$root" && "$build_dir/fuzz/fuzz_$target" "${args[@]}" "$corpus" "${seeds[@]}") >"$log" 2>&1 || status=$?
  local found
  found=$(find "$crashes" -maxdepth 1 -type f -newer "$stamp" | wc -l) || true
  # A sanitizer report without an artifact (a leak at exit) still counts.
  if [ "$found" -eq 0 ] && { [ "$status" -ne 0 ] || grep -q 'ERROR: \(AddressSanitizer\|LeakSanitizer\|libFuzzer\)\|runtime error:' "$log"; }; then
    found=1
  fi
  local execs cov
  execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#') || true
  local done_runs
  done_runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1) || true
  if [ -n "$done_runs" ]; then execs=$done_runs; fi
  local stat_runs
  stat_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{s+=$1} END {if (NR) print s}') || true
  if [ -n "$stat_runs" ] && [ -z "$done_runs" ] && [ "$fork" -eq 0 ]; then execs=$stat_runs; fi
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}') || true
  printf '%s %s %s %s\n' "$target" "${execs:-0}" "${cov:-0}" "$found"
}

table() {
  printf '%-18s %12s %8s %8s\n' target executions cov findings
  awk '{printf "%-18s %12s %8s %8s\n", $1, $2, $3, $4}' "$1"
}

[ $# -ge 1 ] || usage
mode=$1
logs=$build_dir/logs
case $mode in
  --all)
    seconds=${2:-60}
    build "${targets[@]}"
    mkdir -p "$logs"
    results=$(mktemp)
    for t in "${targets[@]}"; do
      echo "== $t ($seconds s)"
      run_target "$t" "$seconds" "$jobs" "$logs/$t.log" | tee -a "$results"
    done
    echo
    table "$results"
    failed=$(awk '$4 > 0' "$results" | wc -l)
    rm -f "$results"
    if [ "$failed" -gt 0 ]; then
      echo "findings in $failed target(s): see $build_dir/crashes/ and $logs/" >&2
      exit 1
    fi
    ;;
  --ci)
    seconds=${2:-${HL_FUZZ_SECONDS:-20}}
    build "${targets[@]}"
    mkdir -p "$logs"
    results=$(mktemp -d)
    # One process per target, as many at once as there are cores.
    running=0
    for t in "${targets[@]}"; do
      run_target "$t" "$seconds" 0 "$logs/$t.log" >"$results/$t" &
      running=$((running + 1))
      if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
      fi
    done
    wait || true
    for t in "${targets[@]}"; do
      [ -s "$results/$t" ] || echo "$t 0 0 1" >"$results/$t"
    done
    cat "$results"/* >"$results/all"
    table "$results/all"
    passed=$(awk '$4 == 0' "$results/all" | wc -l)
    failed=$(awk '$4 > 0' "$results/all" | wc -l)
    for t in $(awk '$4 > 0 {print $1}' "$results/all"); do
      echo "---- $t: last lines of $logs/$t.log"
      tail -40 "$logs/$t.log"
    done
    rm -rf "$results"
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    ;;
  -*)
    usage
    ;;
  *)
    [ $# -eq 2 ] || usage
    printf '%s\n' "${targets[@]}" | grep -qx "$mode" || { echo "unknown target: $mode (one of: ${targets[*]})" >&2; exit 2; }
    build "$mode"
    mkdir -p "$logs"
    line=$(run_target "$mode" "$2" "$jobs" "$logs/$mode.log")
    tail -5 "$logs/$mode.log"
    echo
    table <(echo "$line")
    [ "$(echo "$line" | awk '{print $4}')" -eq 0 ]
    ;;
esac
