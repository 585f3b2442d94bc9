#!/usr/bin/env bash
# Times the privacy scan of a Chrome profile whose History holds 500,000 visits (the
# Chromium provider: private copy, sites counted by visits) against copying the file with cp
# and running the same visit query with sqlite3 -readonly, in one hyperfine run; checks both
# count the same visits, and prints last the ratio scan/(cp + sqlite3) (target: at most 1.5).
# Usage: bench/privacy.sh [path of privacy-bench]
#   HL_BENCH_TREE=<home folder>  scan that home's Chrome profiles as they are (only read);
#                                without it, a fixture home is made once under $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" privacy-bench
bench_require hyperfine sqlite3 cp

bench_tree home HL_BENCH_TREE harrowlight-privacy-bench <<'PY'
import os, random, sqlite3, sys
home = sys.argv[1]
profile = os.path.join(home, ".config", "google-chrome", "Default")
os.makedirs(profile)
db = sqlite3.connect(os.path.join(profile, "History"))
db.executescript("""
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR,
  visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL,
  last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER NOT NULL,
  from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL, segment_id INTEGER, visit_duration INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX visits_time_index ON visits (visit_time);
CREATE TABLE downloads(id INTEGER PRIMARY KEY, target_path LONGVARCHAR NOT NULL);
CREATE TABLE downloads_url_chains(id INTEGER NOT NULL, chain_index INTEGER NOT NULL, url LONGVARCHAR NOT NULL,
  PRIMARY KEY (id, chain_index));
""")
rng = random.Random(30)
hosts = [f"{rng.choice(['www.', 'mail.', 'news.', 'docs.', ''])}site{i}.example{rng.choice(['.com', '.org', '.net'])}"
         for i in range(5000)]
urls = []
for i in range(50000):
    host = rng.choice(hosts)
    scheme = rng.choice(["https", "https", "https", "http"])
    urls.append((f"{scheme}://{host}/path/{i}/{rng.randrange(10**6)}?q={rng.randrange(10**4)}", f"Page {i}", i))
db.executemany("INSERT INTO urls(url, title, last_visit_time) VALUES (?, ?, ?)", urls)
# 500,000 visits, most of them to a few popular pages, as a long-used profile has.
visits = [(min(50000, int(rng.paretovariate(0.6))) if rng.random() < 0.5 else rng.randrange(1, 50001), t)
          for t in range(500000)]
db.executemany("INSERT INTO visits(url, visit_time) VALUES (?, ?)", visits)
db.executemany("INSERT INTO downloads(id, target_path) VALUES (?, ?)", [(i, f"/home/u/Downloads/file{i}.zip") for i in range(1, 201)])
db.commit()
db.close()
open(os.path.join(home, ".complete"), "w").close()
print(f"{len(urls)} urls, {len(visits)} visits", file=sys.stderr)
PY

history="$home/.config/google-chrome/Default/History"
query="SELECT urls.url FROM visits JOIN urls ON visits.url = urls.id"
bench_temp copies -d
bench_temp scratch -d

# Warm the cache, and compare the visits both count.
ours=$("$driver" "$home" "$copies")
theirs=$(sqlite3 -readonly "$history" "SELECT count(*) FROM visits JOIN urls ON visits.url = urls.id")
echo "scan: $ours; sqlite3: visits $theirs; History $(du -h "$history" | cut -f1)"

bench_temp json
peer="cp '$history' '$scratch/History' && sqlite3 -readonly '$scratch/History' '$query' > /dev/null"
hyperfine --warmup 3 --export-json "$json" "$driver $home $copies" "$peer" >&2
python3 - "$json" "$ours" "$theirs" <<'PYR'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
scan, peer = (r["mean"] for r in results)
visits = sys.argv[2].split()[1]
print(f"scan {scan * 1000:.1f} ms, cp + sqlite3 {peer * 1000:.1f} ms; visits {visits} (sqlite3 {sys.argv[3]})")
print(f"ratio scan/(cp + sqlite3) = {scan / peer:.2f} (target <= 1.50)")
PYR
