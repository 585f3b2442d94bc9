#!/usr/bin/env bash
# Times the duplicate finder against jdupes, rmlint and fdupes on one corpus, warm cache, in one
# hyperfine run; checks that our groups equal fdupes' as path sets; runs the per-core hashing
# benchmark. The last line gives the ratios (goal: jdupes/ours and rmlint/ours at least 2.0)
# and the number of group differences (goal: 0).
# Usage: bench/dupes.sh [path of dupes-bench [path of dupes-hash-bench]]
#   HL_BENCH_CORPUS=<folder>  compare on that folder as it is (read only);
#                             without it, a ~60,000-file, ~1 GB corpus is made once under
#                             $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
driver=${1:-}
hash_driver=${2:-}
if [ -z "$driver" ]; then
  # Only the drivers and the libraries they need, in a release build folder of their own.
  build=${HL_BENCH_BUILD_DIR:-$root/build-dupes-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target dupes-bench dupes-hash-bench --parallel "${HL_JOBS:-4}" >/dev/null
  driver=$build/bench/dupes-bench
  hash_driver=$build/bench/dupes-hash-bench
fi
for tool in hyperfine jdupes rmlint fdupes python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [ -n "${HL_BENCH_CORPUS:-}" ]; then
  corpus=$HL_BENCH_CORPUS
  [ -d "$corpus" ] || { echo "HL_BENCH_CORPUS is not a folder: $corpus" >&2; exit 1; }
else
  corpus=${TMPDIR:-/tmp}/harrowlight-dupes-corpus
  if [ ! -f "$corpus.complete" ]; then
    # Ours, and left half made by an interrupted run: made again from scratch.
    rm -rf "$corpus"
    python3 - "$corpus" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(18)
folders = [os.path.join(root, f"d{a:02d}", f"e{b:02d}") for a in range(30) for b in range(20)]
for f in folders:
    os.makedirs(f)
count = 0

def put(data):
    global count
    path = os.path.join(folders[count % len(folders)], f"f{count:06d}.bin")
    with open(path, "wb") as f:
        f.write(data)
    count += 1
    return data

originals = []
# 48,000 unique files of 1 to 28 KB; 300 of 64 KB to 1 MB.
for _ in range(48000):
    originals.append(put(rng.randbytes(rng.randint(1024, 28 * 1024))))
for _ in range(300):
    originals.append(put(rng.randbytes(rng.randint(64 * 1024, 1024 * 1024))))
# Traps: 1,000 files of an original's size with other bytes; 200 with its first 64 KiB and
# a different last byte.
big = [o for o in originals if len(o) > 64 * 1024]
for _ in range(1000):
    o = rng.choice(originals)
    put(rng.randbytes(len(o)))
for _ in range(200):
    o = rng.choice(big)
    put(o[:-1] + bytes([(o[-1] + 1) % 256]))
# 15 % of the corpus are copies: 9,000 copies of 6,000 originals (some copied twice).
chosen = rng.sample(originals, 6000)
for i in range(9000):
    put(chosen[i % 6000])
print(f"{count} files")
PY
    touch "$corpus.complete"
  fi
fi

ours=$(mktemp) theirs=$(mktemp) rmlint_json=$(mktemp --suffix=.json) json=$(mktemp)
trap 'rm -f "$ours" "$theirs" "$rmlint_json" "$json"' EXIT
"$driver" "$corpus" >"$ours"        # also warms the cache
fdupes -r -q "$corpus" >"$theirs"
echo "corpus: $corpus, $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
compared=$(python3 "$here/dupes_compare.py" "$ours" "$theirs" || true)
echo "$compared"
differences=$(echo "$compared" | tail -1 | sed 's/.*differences //')

hyperfine --warmup 3 --export-json "$json" -N \
  "$driver $corpus" "jdupes -r -q $corpus" "rmlint -T df -o json:$rmlint_json $corpus" "fdupes -r -q $corpus" >&2

if [ -n "$hash_driver" ]; then
  "$hash_driver" --benchmark_counters_tabular=true 2>&1 | grep -E "FullContentDigest|bytes_per_second" >&2 || true
fi

python3 - "$json" "$differences" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, jd, rm, fd = (r["mean"] for r in results)
print(f"ours {ours * 1000:.0f} ms, jdupes {jd * 1000:.0f} ms, rmlint {rm * 1000:.0f} ms, fdupes {fd * 1000:.0f} ms")
print(f"ratios jdupes/ours = {jd / ours:.2f}, rmlint/ours = {rm / ours:.2f} (goal >= 2.00); "
      f"group differences from fdupes = {sys.argv[2]} (goal 0)")
PY
