#!/usr/bin/env bash
# A quit in the middle of a big clean: the real program (its test build, which takes its home
# from HL_TEST_HOME and is driven on stdin as the program tests drive it) scans a home whose one
# cache holds 200,000 files and starts the default clean; once the cache is being emptied, with
# six busy loops beside it, it gets SIGTERM, as at logout or shutdown. Timed from the signal
# to the program's exit, three runs; each run also checks that the program ended with status 0,
# that the clean was cut short (the cache still holds files) and that the activity history
# holds exactly one record.
# No peer tool quits a clean half way, so there is no ratio to print: the last line is the time
# to exit of the three runs (target: each within 2 s).
# Usage: bench/quitclean.sh [path of the program's test build, e.g. build/tests/app/harrowlight_testentry]
#   HL_BENCH_HOME=<folder>  that fixture home, only read; without it a home whose
#                           Library/Caches/com.example.big holds 200,000 files is made once under
#                           $TMPDIR. Each run cleans a copy of it made of hard links: the clean
#                           removes the links, the benchmark's files stay.
#   HL_BENCH_BUSY=<n>       busy loops beside the program (6); HL_BENCH_RUNS=<n> runs (3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_program program "${1:-}" quitclean-entry
bench_require python3 cp

bench_tree home HL_BENCH_HOME harrowlight-quitclean-bench-home <<'PY'
import os, sys
home = sys.argv[1]
cache = os.path.join(home, "Library", "Caches", "com.example.big")
# One application's cache: 2,000 folders of 100 small files, 200,000 files of a block each.
for a in range(2000):
    folder = os.path.join(cache, f"d{a:04}")
    os.makedirs(folder)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for i in range(100):
        f = os.open(f"f{i}.cache", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, b"c" * (1 + (a * 100 + i) % 4000))
        os.close(f)
    os.close(fd)
os.makedirs(os.path.join(home, "Library", "Logs"), exist_ok=True)
open(os.path.join(home, ".complete"), "w").close()
PY

bench_temp work -d "$(dirname "$home")/harrowlight-quitclean.XXXXXX"
python3 - "$program" "$home" "$work" "${HL_BENCH_BUSY:-6}" "${HL_BENCH_RUNS:-3}" <<'PY'
import os, select, shutil, signal, sqlite3, subprocess, sys, time

program, source, work, busy_count, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
cache_rel = os.path.join("Library", "Caches", "com.example.big")


class Program:
    def __init__(self, home, runtime):
        env = dict(os.environ)
        env.pop("HARROWLIGHT_BACKGROUND_LAUNCH", None)
        env.update(HL_TEST_HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        self.log = os.path.join(home, "Library", "Logs", "Harrowlight-Ostra", "diagnostics.log")
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.buffer = b""

    def line(self, limit):
        deadline = time.monotonic() + limit
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise RuntimeError("the program gave no answer")
            if select.select([self.proc.stdout], [], [], left)[0]:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise RuntimeError("the program closed its output")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.strip().decode()

    def command(self, text, expected):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.line(120)
        if answer != expected:
            raise RuntimeError(f"{text!r} answered {answer!r}")

    def wait_for_event(self, name, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                with open(self.log, encoding="utf-8", errors="replace") as f:
                    if any(f" {name}" in line and line.split("] ", 2)[-1].split(" ")[0] == name for line in f):
                        return
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        raise RuntimeError(f"no {name} within {limit} s")


def records(home):
    path = os.path.join(home, "Library", "Application Support", "Harrowlight-Ostra", "activity.sqlite")
    if not os.path.exists(path):
        return 0
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return db.execute("SELECT COUNT(*) FROM activity_log").fetchone()[0]
    finally:
        db.close()


folders = len(os.listdir(os.path.join(source, cache_rel)))
times = []
failed = False
for run in range(1, runs + 1):
    run_dir = os.path.join(work, f"run{run}")
    home, runtime = os.path.join(run_dir, "home"), os.path.join(run_dir, "runtime")
    os.makedirs(runtime, mode=0o700)
    subprocess.run(["cp", "-al", source, home], check=True)
    cache = os.path.join(home, cache_rel)
    busy = []
    program_run = Program(home, runtime)
    try:
        if program_run.line(600) != "ready":
            raise RuntimeError("the program did not start")
        program_run.command("go scan", "screen scan")
        program_run.wait_for_event("smart_scan_completed", 1800)
        busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy_count)]
        program_run.command("click smartScanCleanButton", "clicked")
        program_run.wait_for_event("smart_clean_started", 120)
        # The clean first measures the cache, then empties it folder by folder: the signal
        # comes a second after the first of its folders has gone.
        deadline = time.monotonic() + 1800
        while len(os.listdir(cache)) >= folders:
            if time.monotonic() > deadline or program_run.proc.poll() is not None:
                raise RuntimeError("the cache was never emptied")
            time.sleep(0.05)
        time.sleep(1.0)
        load = os.getloadavg()[0]
        start = time.monotonic()
        program_run.proc.send_signal(signal.SIGTERM)
        status = program_run.proc.wait()
        took = time.monotonic() - start
        left = len(os.listdir(cache))
        count = records(home)
        ok = status == 0 and count == 1 and left > 0
        failed |= not ok
        times.append(took)
        print(f"run {run}: exit {took:.2f} s after SIGTERM, status {status}, {count} activity record(s), "
              f"{left} of {folders} cache folders left, load {load:.1f} with {busy_count} busy loops"
              + ("" if ok else "  <- not as expected"), flush=True)
    finally:
        for loop in busy:
            loop.kill()
            loop.wait()
        if program_run.proc.poll() is None:
            program_run.proc.kill()
            program_run.proc.wait()
        shutil.rmtree(run_dir, ignore_errors=True)

summary = " / ".join(f"{t:.2f}" for t in times)
print(f"time from SIGTERM to exit: {summary} s (max {max(times):.2f} s, target <= 2 s)")
sys.exit(1 if failed else 0)
PY
