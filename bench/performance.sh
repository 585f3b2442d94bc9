#!/usr/bin/env bash
# What the performance sampling costs: the driver lists the running applications and samples
# them for 10 s back to back for 60 s, beside 500 idle child processes of its own, and reports
# the CPU time it used (getrusage); top -b -d1 -n60 runs in the same hyperfine run as the peer.
# Prints both CPU times and last the ratio sampler/top (the driver's loop against top's run).
# Target: at most 1 % of a core (0.6 s of CPU in 60 s) for the loop.
# Usage: bench/performance.sh [path of performance-bench]
#   HL_BENCH_SECONDS=<n>  a shorter or longer window than 60 s
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" performance-bench
bench_require hyperfine top
seconds=${HL_BENCH_SECONDS:-60}

bench_temp json
bench_temp report
export HL_BENCH_REPORT=$report
hyperfine -N --runs 1 --export-json "$json" --output pipe \
  "$driver $seconds" "top -b -d1 -n$seconds" >&2
cat "$report"
python3 - "$json" "$seconds" "$report" <<'PY'
import json, re, sys
results = json.load(open(sys.argv[1]))["results"]
seconds = float(sys.argv[2])
sampler, top = results
cpu = lambda r: r["user"] + r["system"]
# The driver's own figure covers the sampling loop alone; what hyperfine sees also holds
# starting and ending the 500 children (their exec and exit are counted to the driver).
loop = re.search(r"cpu ([0-9.]+) s over ([0-9.]+) s", open(sys.argv[3]).read())
loop_cpu, loop_wall = float(loop.group(1)), float(loop.group(2))
print(f"sampler, the loop: {loop_cpu:.3f} s of CPU in {loop_wall:.1f} s = {loop_cpu / loop_wall * 100:.2f} % of a core "
      f"(target <= 1 %, {seconds * 0.01:.2f} s)")
print(f"sampler, whole run with its 500 children: {cpu(sampler):.3f} s of CPU in {sampler['mean']:.1f} s")
print(f"top -b -d1: {cpu(top):.3f} s of CPU in {top['mean']:.1f} s = {cpu(top) / top['mean'] * 100:.2f} % of a core")
print(f"ratio sampler/top = {loop_cpu / cpu(top):.2f}")
PY
