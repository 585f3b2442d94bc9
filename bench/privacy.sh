#!/usr/bin/env bash
# Times the privacy scan of Chrome profiles (the Chromium provider: private copies, sites
# counted by visits) against copying each profile's History with its companions with cp and
# running the same visit query on the copy with sqlite3 -readonly, in one hyperfine run; checks
# both count the same visits, and prints a ratio scan/(cp + sqlite3) per home, the last one the
# long-used home's (target: at most 1.0). The homes:
#   one profile   a History of 500,000 visits;
#   WAL tail      two profiles of 400,000 visits in all, the last 60,000 of one only in its
#                 History-wal, as a browser that is running or was killed leaves them.
# Usage: bench/privacy.sh [path of privacy-bench]
#   HL_BENCH_TREE=<home folder>      scan that home's Chrome profiles as they are (only read), alone;
#   HL_BENCH_TREE_WAL=<home folder>  the WAL-tail home to use as it is (only read);
#   without them, the fixture homes are made once under $TMPDIR and kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program driver "${1:-}" privacy-bench
bench_require hyperfine sqlite3 cp

# The tables of a Chrome History both homes share; each adds its own downloads table.
export HL_HISTORY_TABLES="
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT, url LONGVARCHAR, title LONGVARCHAR,
  visit_count INTEGER DEFAULT 0 NOT NULL, typed_count INTEGER DEFAULT 0 NOT NULL,
  last_visit_time INTEGER NOT NULL, hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT, url INTEGER NOT NULL, visit_time INTEGER NOT NULL,
  from_visit INTEGER, transition INTEGER DEFAULT 0 NOT NULL, segment_id INTEGER, visit_duration INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX visits_url_index ON visits (url);
CREATE INDEX visits_time_index ON visits (visit_time);
CREATE TABLE downloads_url_chains(id INTEGER NOT NULL, chain_index INTEGER NOT NULL, url LONGVARCHAR NOT NULL,
  PRIMARY KEY (id, chain_index));
"

bench_tree home_one HL_BENCH_TREE harrowlight-privacy-bench <<'PY'
import os, random, sqlite3, sys
home = sys.argv[1]
profile = os.path.join(home, ".config", "google-chrome", "Default")
os.makedirs(profile)
db = sqlite3.connect(os.path.join(profile, "History"))
# An older layout of downloads, without guid and start time.
db.executescript(os.environ["HL_HISTORY_TABLES"]
                 + "CREATE TABLE downloads(id INTEGER PRIMARY KEY, target_path LONGVARCHAR NOT NULL);")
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

homes=("$home_one")
names=("one profile")
if [ -z "${HL_BENCH_TREE:-}" ]; then
  bench_tree home_wal HL_BENCH_TREE_WAL harrowlight-privacy-bench-wal <<'PY'
import os, random, sqlite3, sys
home = sys.argv[1]
schema = os.environ["HL_HISTORY_TABLES"] + """
CREATE TABLE downloads(id INTEGER PRIMARY KEY, guid VARCHAR NOT NULL, target_path LONGVARCHAR NOT NULL,
  start_time INTEGER NOT NULL);
"""
rng = random.Random(31)
hosts = [f"{rng.choice(['www.', 'mail.', 'news.', 'docs.', ''])}site{i}.example{rng.choice(['.com', '.org', '.net'])}"
         for i in range(5000)]

def visits(n, urls, start):
    # Most visits go to a few popular pages, as in a long-used profile.
    return [(min(urls, int(rng.paretovariate(0.6))) if rng.random() < 0.5 else rng.randrange(1, urls + 1), t)
            for t in range(start, start + n)]

def profile(name, checkpointed, in_wal):
    folder = os.path.join(home, ".config", "google-chrome", name)
    os.makedirs(folder)
    path = os.path.join(folder, "History")
    db = sqlite3.connect(path)
    db.executescript(schema)
    urls = [(f"{rng.choice(['https', 'https', 'http'])}://{rng.choice(hosts)}/path/{i}/{rng.randrange(10**6)}", f"Page {i}", i)
            for i in range(40000)]
    db.executemany("INSERT INTO urls(url, title, last_visit_time) VALUES (?, ?, ?)", urls)
    db.executemany("INSERT INTO visits(url, visit_time) VALUES (?, ?)", visits(checkpointed, len(urls), 0))
    db.executemany("INSERT INTO downloads VALUES (?, ?, ?, ?)",
                   [(i, f"guid-{name}-{i}", f"/home/u/Downloads/file{i}.zip", 13300000000000000 + i) for i in range(1, 201)])
    db.commit()
    db.execute("PRAGMA journal_mode = WAL")
    db.close()
    if not in_wal:
        return
    # The newest visits committed by a browser that then died: they stay in History-wal, never
    # checkpointed into History.
    pid = os.fork()
    if pid == 0:
        db = sqlite3.connect(path)
        db.execute("PRAGMA wal_autocheckpoint = 0")
        db.executemany("INSERT INTO visits(url, visit_time) VALUES (?, ?)", visits(in_wal, len(urls), checkpointed))
        db.commit()
        os._exit(0)
    os.waitpid(pid, 0)
    assert os.path.getsize(path + "-wal") > 0

profile("Default", 200000, 0)
profile("Profile 1", 140000, 60000)
open(os.path.join(home, ".complete"), "w").close()
print("two profiles, 400000 visits, 60000 of them only in a History-wal", file=sys.stderr)
PY
  homes+=("$home_wal")
  names+=("WAL tail")
fi

query="SELECT urls.url FROM visits JOIN urls ON visits.url = urls.id"
count="SELECT count(*) FROM visits JOIN urls ON visits.url = urls.id"
bench_temp copies -d
bench_temp scratch -d

# Per home: warm the cache, compare the visits both count, and make the peer's command: each
# profile's History and companions copied with cp, the visit query run on the copy.
commands=()
summaries=()
for i in "${!homes[@]}"; do
  home=${homes[$i]}
  ours=$("$driver" "$home" "$copies")
  theirs=0
  peer="true"
  n=0
  for history in "$home"/.config/google-chrome/*/History; do
    n=$((n + 1))
    mkdir -p "$scratch/$i-$n"
    theirs=$((theirs + $(sqlite3 -readonly "$history" "$count")))
    peer+=" && cp '$history' '$history'-* '$scratch/$i-$n/' 2>/dev/null; sqlite3 -readonly '$scratch/$i-$n/History' '$query' > /dev/null"
    peer+=" && rm -f '$scratch/$i-$n'/*"
  done
  echo "${names[$i]}: scan: $ours; sqlite3: visits $theirs; $n profile(s), $(du -ch "$home"/.config/google-chrome/*/History* | tail -1 | cut -f1)"
  commands+=("$driver $home $copies" "$peer")
  summaries+=("${names[$i]}|$ours|$theirs")
done

bench_temp json
hyperfine --warmup 3 --export-json "$json" "${commands[@]}" >&2
python3 - "$json" "${summaries[@]}" <<'PYR'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for i, summary in enumerate(sys.argv[2:]):
    name, ours, theirs = summary.split("|")
    scan, peer = results[2 * i]["mean"], results[2 * i + 1]["mean"]
    print(f"{name}: scan {scan * 1000:.1f} ms, cp + sqlite3 {peer * 1000:.1f} ms; visits {ours.split()[1]} (sqlite3 {theirs})")
for i, summary in enumerate(sys.argv[2:]):
    scan, peer = results[2 * i]["mean"], results[2 * i + 1]["mean"]
    print(f"{summary.split('|')[0]}: ratio scan/(cp + sqlite3) = {scan / peer:.2f} (target <= 1.00)")
PYR
