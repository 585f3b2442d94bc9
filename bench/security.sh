#!/usr/bin/env bash
# Times the threat scan (10,000 signatures over a folder of 500 launchd property lists, the
# scanner as the view model runs it) against grep -rliwF -f of the pack's tokens over the same
# folder; warm cache, one hyperfine run; prints the timings and last the ratio scan/grep
# (target: at most 3.0). GNU grep spends seconds on -i with that many fixed strings, so the
# case-sensitive grep -rlwF (which misses items written in another case) is timed beside it
# as the quicker reference.
# Usage: bench/security.sh [path of security-bench]
#   HL_BENCH_SECURITY=<folder>  use that folder as it is (only read): it holds pack.json and the
#                               property lists in agents/; without it one is made under $TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" security-bench
bench_require hyperfine grep python3

bench_tree tree HL_BENCH_SECURITY harrowlight-security-bench <<'PY'
import json, os, plistlib, random, sys
root = sys.argv[1]
rng = random.Random(20260131)
agents = os.path.join(root, "agents")
os.makedirs(agents)
words = ["update", "helper", "agent", "search", "sync", "daemon", "launcher", "service", "monitor", "cloud"]

# 10,000 signatures: vendors' reverse-domain labels, program folders and bare names, a third of
# them with evidence rules (as the graver entries of a real pack are written).
pack = []
for n in range(10000):
    vendor = f"vendor{n:05d}"
    word = rng.choice(words)
    if n % 3 == 0:
        pack.append({
            "id": f"trojan.{vendor}", "name": f"{vendor.title()} {word}", "category": "trojan", "severity": 2,
            "match": [],
            "evidence": [{
                "filenames": [f"com.{vendor}.{word}"],
                "labels": [f"com.{vendor}"],
                "programPaths": [f"/Library/Application Support/{vendor}/", f"{vendor}{word}"],
                "arguments": [f"--{vendor}-{word}"],
                "minimumMatches": 2,
            }],
            "references": ["https://example.org/threats"],
        })
    else:
        pack.append({
            "id": f"adware.{vendor}", "name": vendor.title(), "category": "adware", "severity": 1,
            "match": [f"com.{vendor}", f"{vendor}.{word}", f"{vendor}{word}"],
        })
with open(os.path.join(root, "pack.json"), "w") as f:
    json.dump(pack, f)

# 500 property lists of ordinary vendors, 25 of them a listed threat.
for i in range(500):
    if i % 20 == 0:
        vendor = f"vendor{rng.randrange(10000):05d}"
    else:
        vendor = f"example{i:03d}"
    word = rng.choice(words)
    label = f"com.{vendor}.{word}"
    program = f"/Library/Application Support/{vendor.title()}/{word}/{vendor}{word}"
    item = {
        "Label": label,
        "ProgramArguments": [program, f"--{word}", "--interval", str(rng.randrange(60, 86400))],
        "RunAtLoad": True,
        "KeepAlive": {"SuccessfulExit": False},
        "StandardOutPath": f"/tmp/{vendor}.log",
        "EnvironmentVariables": {"LANG": "en_US.UTF-8", "HOME": "/Users/someone"},
    }
    with open(os.path.join(agents, label + ".plist"), "wb") as f:
        plistlib.dump(item, f)
open(os.path.join(root, ".complete"), "w").close()
PY

bench_temp tokens
"$driver" "$tree/agents" "$tree/pack.json" --tokens >"$tokens"
echo "tokens: $(wc -l <"$tokens"), property lists: $(find "$tree/agents" -name '*.plist' | wc -l)" >&2
# Warm the cache and show what each side found.
"$driver" "$tree/agents" "$tree/pack.json" >/dev/null
echo "grep: $(grep -rliwF -f "$tokens" "$tree/agents" | wc -l) files with a token" >&2
bench_temp json
hyperfine --warmup 1 --runs 7 --export-json "$json" -N \
  "$driver $tree/agents $tree/pack.json" "grep -rlwF -f $tokens $tree/agents" "grep -rliwF -f $tokens $tree/agents" >&2
python3 - "$json" <<'PYR'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
scan, exact, grep = (r["mean"] for r in results)
print(f"threat scan {scan * 1000:.1f} ms, grep -rlwF {exact * 1000:.1f} ms, grep -rliwF {grep * 1000:.1f} ms")
print(f"scan/(grep -rlwF) = {scan / exact:.2f}")
print(f"ratio: scan/grep = {scan / grep:.2f} (target <= 3.00)")
PYR
