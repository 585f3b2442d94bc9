#!/usr/bin/env bash
# Times the system data scan (the scanner over the catalog of a fixture home, tmutil pointed at
# nothing) against du -s of the folders it measures and gdu -n -p of the home, which holds those
# folders and nothing else; warm cache, one hyperfine run; prints the timings and last the ratios
# scan/du and scan/gdu (target: scan/gdu at most 1.0).
# Usage: bench/systemdata.sh [path of systemdata-bench]
#   HL_BENCH_HOME=<folder>  use that fixture home as it is (only read); without it a home with
#                           about 200,000 files in the catalog's locations and 30 app containers
#                           is made once under $TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" systemdata-bench
bench_require hyperfine du gdu python3

bench_tree home HL_BENCH_HOME harrowlight-systemdata-bench-home <<'PY'
import os, random, sys
home = sys.argv[1]
rng = random.Random(20261216)
data = b"s" * 40000

def fill(folder, files, per_folder=100):
    made = 0
    for d in range((files + per_folder - 1) // per_folder):
        path = os.path.join(folder, f"d{d // 20}", f"e{d}")
        os.makedirs(path, exist_ok=True)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        for i in range(min(per_folder, files - made)):
            f = os.open(f"f{i}", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(f, data[: 1 + int(rng.paretovariate(1.2) * 600) % 40000])
            os.close(f)
            made += 1
        os.close(fd)

lib = os.path.join(home, "Library")
# 30 app containers of 3,000 to 5,000 files: 120,000.
for n in range(30):
    fill(os.path.join(lib, "Containers", f"com.example.app{n:02}", "Data", "Library", "Caches"), 3000 + (n * 67) % 2001)
fill(os.path.join(lib, "Group Containers", "group.com.example.shared"), 8000)
fill(os.path.join(lib, "Developer", "Xcode", "DerivedData", "App-abcdef"), 30000)
fill(os.path.join(lib, "Developer", "Xcode", "Archives", "2026-12-01"), 2000)
fill(os.path.join(lib, "Developer", "CoreSimulator", "Devices", "0A1B"), 12000)
fill(os.path.join(lib, "Application Support", "MobileSync", "Backup", "00008030"), 10000)
fill(os.path.join(lib, "Logs"), 6000)
fill(os.path.join(home, ".cache", "huggingface", "hub"), 4000)
fill(os.path.join(home, ".ollama", "models"), 2000)
open(os.path.join(home, ".complete"), "w").close()
PY

mapfile -t paths < <("$driver" "$home" --list)
[ "${#paths[@]}" -gt 0 ] || { echo "the catalog lists nothing under $home" >&2; exit 1; }
files=$(find "${paths[@]}" -type f | wc -l)
# Warm the cache and show what each side found.
"$driver" "$home"
echo "du: $(du -scB1 "${paths[@]}" | tail -1 | cut -f1) bytes in $files files over ${#paths[@]} folders" >&2
gdu -n -p "$home" >/dev/null
# Folder names hold blanks ("Application Support"): quoted for hyperfine's own splitting.
quoted=$(printf '%q ' "${paths[@]}")
bench_temp json
hyperfine --warmup 2 --runs 10 --export-json "$json" -N "$driver $home" "du -s $quoted" "gdu -n -p $home" >&2
python3 - "$json" <<'PYR'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
scan, du, gdu = (r["mean"] for r in results)
print(f"system data scan {scan * 1000:.1f} ms, du -s {du * 1000:.1f} ms, gdu -n -p {gdu * 1000:.1f} ms")
print(f"ratios: scan/du = {scan / du:.2f}, scan/gdu = {scan / gdu:.2f} (target <= 1.00)")
PYR
