#!/usr/bin/env python3
"""Benchmark of `qv http` (Linux build) while it supervises frpc:

1. idle: qv's resident memory and CPU time while it watches an idle frpc
   for a minute (goal: a few MiB, no CPU time: no wake-ups while idle);
2. restarts: how far each restart of an frpc that exits at once lands from
   its due time (1, 2, 4, 8, 16 s after the exit; goal: within 50 ms);
3. with a table entry: qv http (through qv_probe http, the same command
   with the release and its digest table of the benchmark's own) that
   downloads a 13 MiB frpc from a local release, checks it against its
   record before each of 5 restarts, and then watches it: its private
   memory and wake-ups while idle after that (goal: at most 4 MiB, none),
   and its peak over the whole run from GNU time.

Run it after building: bench/supervisor.py [--idle-seconds 60]
"""

import argparse
import contextlib
import gzip
import hashlib
import io
import os
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from fake_service import FakeService, Reply  # noqa: E402

QV = ROOT / "build" / "linux" / "qv"
PROBE = ROOT / "build" / "linux" / "qv_probe"
FAKE_FRPC = ROOT / "build" / "linux" / "fake_frpc"
ME = {"account": {"id": "a", "email": "e"}, "plan": {"paid": True},
      "frp": {"server_addr": "s", "server_port": 7000, "protocol": "tcp", "auth_token": "t", "user": "u"}}
NAME = {"name": "bench-name", "url": "https://bench-name.example", "kind": "reserved"}

# An frpc that notes when it started (monotonic clock) and exits with
# status 1 at once; built small so that starting it costs next to nothing.
TIMED_FRPC = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
int main(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  FILE* f = fopen(getenv("BENCH_LOG"), "a");
  fprintf(f, "start %ld.%09ld\n", (long)t.tv_sec, t.tv_nsec);
  clock_gettime(CLOCK_MONOTONIC, &t);
  fprintf(f, "end %ld.%09ld\n", (long)t.tv_sec, t.tv_nsec);
  fclose(f);
  return 1;
}
"""


def proc_stats(pid):
    status = Path("/proc/%d/status" % pid).read_text()
    field = lambda name: int(next(l for l in status.splitlines() if l.startswith(name)).split()[1])
    rss_kb = (field("VmRSS:"), field("RssAnon:"))
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    return rss_kb, cpu


def thread_switches(pid):
    total = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        for l in (task / "status").read_text().splitlines():
            if l.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(l.split()[1])
    return total


def start_qv(home, service, frpc, extra_env):
    home.mkdir(parents=True, exist_ok=True)
    env = {"PATH": os.environ["PATH"], "QV_HOME": str(home), "QV_HOST": service.url,
           "QV_TOKEN": "bench", "QV_FRPC": str(frpc)}
    env.update(extra_env)
    return subprocess.Popen([str(QV), "http", "3000"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def idle(service, tmp, seconds):
    log = tmp / "idle.log"
    p = start_qv(tmp / "home-idle", service, FAKE_FRPC, {"FAKE_LOG": str(log), "FAKE_FRPC": "run"})
    try:
        deadline = time.monotonic() + 20
        while not (log.exists() and "frpc" in log.read_text()) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(1)
        rss0, cpu0 = proc_stats(p.pid)
        sw0 = thread_switches(p.pid)
        time.sleep(seconds)
        rss1, cpu1 = proc_stats(p.pid)
        sw1 = thread_switches(p.pid)
        print("idle %ds: resident %.1f MiB of which %.1f MiB private (at the start %.1f MiB), "
              "CPU %.3f s, context switches %d"
              % (seconds, rss1[0] / 1024, rss1[1] / 1024, rss0[0] / 1024, cpu1 - cpu0, sw1 - sw0))
    finally:
        p.send_signal(signal.SIGINT)
        p.wait(timeout=10)


def restarts(service, tmp, due=(1, 2, 4, 8, 16)):
    source = tmp / "timed-frpc.c"
    source.write_text(TIMED_FRPC)
    script = tmp / "timed-frpc"
    subprocess.run(["cc", "-O2", "-static", "-o", str(script), str(source)], check=True)
    log = tmp / "restarts.log"
    p = start_qv(tmp / "home-restarts", service, script, {"BENCH_LOG": str(log)})
    try:
        deadline = time.monotonic() + sum(due) + 20
        while time.monotonic() < deadline:
            if log.exists() and log.read_text().count("start") > len(due):
                break
            time.sleep(0.2)
    finally:
        p.send_signal(signal.SIGINT)
        p.wait(timeout=10)
    events = [l.split() for l in log.read_text().splitlines()]
    starts = [float(t) for k, t in events if k == "start"]
    ends = [float(t) for k, t in events if k == "end"]
    worst = 0.0
    for i, d in enumerate(due):
        late = (starts[i + 1] - ends[i]) - d
        worst = max(worst, abs(late))
        print("restart after %2ds: landed %+.0f ms from its due time" % (d, late * 1000))
    print("worst: %.0f ms (this includes reloading the configuration, the two requests to the"
          " local fake service, writing frpc's file and starting frpc)" % (worst * 1000))


# An frpc that exits with status 1 at its first five starts (BENCH_FAILS)
# and then stays up; 13 MiB of random bytes follow the script, which the
# shell never reads.
COUNTING_FRPC = b"""#!/bin/sh
n=$(cat "$BENCH_COUNT" 2>/dev/null || echo 0)
echo $((n + 1)) > "$BENCH_COUNT"
[ "$n" -lt "$BENCH_FAILS" ] && exit 1
exec sleep 100000
"""


def child_of(pid):
    """The one child of a process (qv under GNU time), once it is there."""
    path = Path("/proc/%d/task/%d/children" % (pid, pid))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        kids = path.read_text().split()
        if kids:
            return int(kids[0])
        time.sleep(0.01)
    raise RuntimeError("qv did not start")


def with_table(service, tmp, seconds, fails=5, padding=13 << 20):
    frpc = COUNTING_FRPC + os.urandom(padding)
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w") as t:
        info = tarfile.TarInfo("frp_0.71.1_linux_amd64/frpc")
        info.size = len(frpc)
        info.mode = 0o755
        t.addfile(info, io.BytesIO(frpc))
    archive = gzip.compress(b.getvalue(), 1)
    service.on("GET", "/dl/v0.71.1/frp_0.71.1_linux_amd64.tar.gz", Reply(200, archive))
    home = tmp / "home-table"
    home.mkdir()
    count = tmp / "starts"
    report = tmp / "time.txt"
    env = {"PATH": os.environ["PATH"], "QV_HOME": str(home), "QV_HOST": service.url,
           "QV_TOKEN": "bench", "BENCH_COUNT": str(count),
           "BENCH_FAILS": str(fails)}
    release = [service.url + "/dl/", "linux_amd64=" + hashlib.sha256(archive).hexdigest(),
               "--key", "linux_amd64", "--ext", ".tar.gz"]
    timed = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", str(report), str(PROBE),
                              "http"] + release + ["--", "3000"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    qv = child_of(timed.pid)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if count.exists() and count.read_text().strip() == str(fails + 1):
                break
            time.sleep(0.2)
        else:
            raise RuntimeError("frpc did not reach its start after the failures")
        time.sleep(1)
        _, cpu0 = proc_stats(qv)
        sw0 = thread_switches(qv)
        time.sleep(seconds)
        rss1, cpu1 = proc_stats(qv)
        sw1 = thread_switches(qv)
    finally:
        os.kill(qv, signal.SIGINT)
        timed.wait(timeout=20)
    peak = int(report.read_text().split()[-1])
    private = rss1[1] / 1024
    print("with a table entry, a 13 MiB frpc checked before each of 5 restarts, then idle %ds:"
          % seconds)
    print("  private %.1f MiB (resident %.1f MiB), CPU %.3f s, context switches %d "
          "(goal: <= 4 MiB private, none)" % (private, rss1[0] / 1024, cpu1 - cpu0, sw1 - sw0))
    print("  peak over the whole run (download, install, 5 checks): %.1f MiB" % (peak / 1024))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle-seconds", type=int, default=60)
    ap.add_argument("--smoke", action="store_true",
                    help="1 s idle, one restart, a small frpc: to see that the benchmark runs;"
                         " prints no figures")
    args = ap.parse_args()
    service = FakeService()
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", NAME)
    with tempfile.TemporaryDirectory() as d:
        tmp = Path(d)
        if args.smoke:
            with contextlib.redirect_stdout(io.StringIO()):
                idle(service, tmp, 1)
                restarts(service, tmp, due=(1,))
                with_table(service, tmp, 1, fails=1, padding=64 << 10)
            print("supervisor: smoke run ended")
        else:
            idle(service, tmp, args.idle_seconds)
            restarts(service, tmp)
            with_table(service, tmp, args.idle_seconds)
    service.close()


if __name__ == "__main__":
    main()
