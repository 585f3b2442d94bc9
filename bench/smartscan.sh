#!/usr/bin/env bash
# Times the smart scan as the screen runs it (the real view model, offscreen, developer tools
# pointed at nothing, ending at "smart_scan_completed") against du -s over the folders its
# catalog lists, warm cache, in one hyperfine run; prints both timings and last the ratio
# scan/du (target: at most 1.0).
# Usage: bench/smartscan.sh [path of smartscan-bench]
#   HL_BENCH_HOME=<folder>  use that fixture home as it is; without it a home whose
#                           Library/Caches holds 200,000 files is made once under $TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" smartscan-bench
bench_require hyperfine du python3

bench_tree home HL_BENCH_HOME harrowlight-smartscan-bench-home <<'PY'
import os, sys
home = sys.argv[1]
caches = os.path.join(home, "Library", "Caches")
data = b"c" * 12000
count = 0
# 40 applications' caches of 5,000 files each, two levels deep: 200,000 files.
for app in range(40):
    for a in range(50):
        folder = os.path.join(caches, f"com.example.app{app}", f"d{a}")
        os.makedirs(folder)
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        for i in range(100):
            f = os.open(f"f{i}.cache", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(f, data[: 1 + (count * 53) % 12000])
            os.close(f)
            count += 1
        os.close(fd)
os.makedirs(os.path.join(home, "Library", "Logs"), exist_ok=True)
open(os.path.join(home, ".complete"), "w").close()
PY

paths=$("$driver" "$home" --list | tr '\n' ' ')
[ -n "$paths" ] || { echo "the catalog lists nothing under $home" >&2; exit 1; }
# Warm the cache and show what each side found.
"$driver" "$home" >/dev/null 2>&1
echo "du: $(du -scB1 $paths | tail -1 | cut -f1) bytes over $(echo $paths | wc -w) folders"
bench_temp json
hyperfine --warmup 2 --runs 10 --export-json "$json" -N "$driver $home" "du -s $paths" >&2
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
scan, du = (r["mean"] for r in results)
print(f"smart scan {scan * 1000:.1f} ms, du -s {du * 1000:.1f} ms")
print(f"ratio scan/du = {scan / du:.2f} (target <= 1.00)")
PY
