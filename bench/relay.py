#!/usr/bin/env python3
"""Benchmark of `qv http --inspect` (Linux build): the relay against
straight to the same target on loopback, with a fast target and load client
(bench/httpload, Go, built into build/bench/), in one run:

1. added latency per request, 1 KiB answers, keep-alive, at 1 and at 100
   connections: median and 99th percentile, relay minus direct (goals:
   0.2 ms and 1 ms);
2. throughput of one large download (1 GiB), relay against direct (goal:
   at least 80 %);
3. memory: qv's resident size while the download flows with the request
   store holding its 500 exchanges (goal: 64 MiB + 8 MiB), from /proc (qv alone)
   and GNU time's maximum at the end (qv and the frpc it waited for); and
   qv's wake-ups while idle with the page's event stream open (goal: none);
4. through the real frp: the round trip of a 1 KiB request through frps's
   public port, with and without --inspect.

The relay is reached at the port that qv names in frpc's file, so (1)-(3)
see no frp. Run it after building (scripts/build, scripts/setup for frp):
bench/relay.py [--requests 5000] [--download-mib 1024] [--idle-seconds 10]
bench/relay.py --smoke      tiny sizes, to check that it runs
"""

import argparse
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools" / "sandbox"))
from frps import frp_program, frp_version  # noqa: E402
from sandbox import Sandbox  # noqa: E402

QV = ROOT / "build" / "linux" / "qv"
LOAD = ROOT / "build" / "bench" / "httpload"
LOAD_SOURCE = ROOT / "bench" / "httpload"
GO = "/usr/local/go/bin/go"
GNU_TIME = "/usr/bin/time"
NAME = "myapp"
WAIT = 60.0
HELD = 500                  # exchanges the store holds at most
HELD_BODY = 256 * 1024      # answer size while filling it: 500 of them pass its 64 MiB


def wait(check, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise RuntimeError("%s: not within %gs" % (what, timeout))
        time.sleep(0.01)


def build_load():
    """Builds bench/httpload when its binary is missing or older than its source."""
    sources = list(LOAD_SOURCE.glob("*.go")) + [LOAD_SOURCE / "go.mod"]
    if LOAD.exists() and all(s.stat().st_mtime <= LOAD.stat().st_mtime for s in sources):
        return
    LOAD.parent.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, GOPROXY="off", GOFLAGS="-mod=mod", CGO_ENABLED="0")
    subprocess.run([GO, "build", "-o", str(LOAD), "."], cwd=LOAD_SOURCE, env=env, check=True)


def load(*args):
    out = subprocess.run([str(LOAD)] + [str(a) for a in args], capture_output=True, text=True,
                         timeout=3600)
    if out.returncode != 0:
        raise RuntimeError("httpload %s: %s" % (" ".join(map(str, args)), out.stderr.strip()))
    return json.loads(out.stdout)


def status_of(pid, *keys):
    """Values (in kB or counts) from /proc/<pid>/status."""
    found = {}
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        key, _, value = line.partition(":")
        if key in keys:
            found[key] = int(value.split()[0])
    return found


def wakeups(pid):
    """Context switches of all of a process's threads so far."""
    total = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            for line in (task / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        except OSError:
            pass    # a thread that ended meanwhile
    return total


class Peak:
    """Samples a process's resident size in a thread until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            try:
                self.peak = max(self.peak, status_of(self.pid, "VmRSS")["VmRSS"])
            except (OSError, KeyError):
                return
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


class Run:
    """`qv http <target> --name myapp [--inspect]` under GNU time."""

    def __init__(self, sb, target, tmp, inspect):
        self.sb = sb
        self.tmp = tmp
        self.home = tmp / ("home-inspect" if inspect else "home")
        self.home.mkdir(exist_ok=True)
        self.err = tmp / ("qv-inspect.err" if inspect else "qv.err")
        self.rss_file = tmp / "time.txt"
        env = {"PATH": os.environ["PATH"], "QV_HOME": str(self.home), "QV_HOST": sb.url,
               "QV_TOKEN": sb.paid.token, "QV_FRPC": frp_program("frpc")}
        cmd = [str(QV), "http", str(target), "--name", NAME] + (["--inspect"] if inspect else [])
        if inspect:
            cmd = [GNU_TIME, "-f", "%M", "-o", str(self.rss_file)] + cmd
        with open(self.err, "wb") as err:
            self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                         start_new_session=True)
        self.pid = self.proc.pid
        if inspect:
            wait(lambda: self.children(self.proc.pid), "GNU time starting qv")
            self.pid = self.children(self.proc.pid)[0]
        wait(self.serving, "the tunnel URL")

    @staticmethod
    def children(pid):
        try:
            return [int(k) for k in Path("/proc/%d/task/%d/children" % (pid, pid)).read_text().split()]
        except OSError:
            return []

    def serving(self):
        try:
            return self.sb.get(NAME, timeout=2)[0] == 200
        except OSError:
            return False

    def relay(self):
        """The address frpc's file names as the local one: qv's relay."""
        text = (self.home / ("frpc-%s.toml" % NAME)).read_text()
        ip = re.search(r'^localIP = "([^"]+)"', text, re.M).group(1)
        port = re.search(r"^localPort = (\d+)", text, re.M).group(1)
        return "%s:%s" % (ip, port)

    def inspector(self):
        """(host:port, secret) of the request page, from qv's log."""
        found = []
        wait(lambda: found.extend(re.findall(rb"http://(127\.0\.0\.1:\d+)/\?secret=([A-Za-z0-9_-]+)",
                                             self.err.read_bytes())) or found, "the request page's address")
        return found[0][0].decode(), found[0][1].decode()

    def stop(self):
        """Interrupts qv; gives GNU time's maximum resident size (KiB) when it ran under it."""
        if self.proc.poll() is None:
            os.kill(self.pid, signal.SIGINT)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(timeout=20)
        self.sb.wait_tunnel(NAME, online=False, timeout=WAIT)
        if self.rss_file.exists():
            lines = self.rss_file.read_text().split()
            return int(lines[-1]) if lines and lines[-1].isdigit() else None
        return None


def side_by_side(direct, relay, conns, n):
    """Latency at `conns` connections, direct then relay then direct then relay."""
    got = {"direct": [], "relay": []}
    for _ in range(2):
        got["direct"].append(load("latency", direct, conns, n))
        got["relay"].append(load("latency", relay, conns, n))
    best = {k: min(v, key=lambda r: r["median_ms"]) for k, v in got.items()}
    return best["direct"], best["relay"]


def open_events(addr, secret):
    """An open event stream of the request page, as the page holds one."""
    host, port = addr.rsplit(":", 1)
    conn = http.client.HTTPConnection(host, int(port), timeout=10)
    conn.request("GET", "/api/events", headers={"X-Qv-Secret": secret})
    resp = conn.getresponse()
    return conn, resp.status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--requests", type=int, default=5000,
                    help="requests at one connection (100 connections make a 50th each)")
    ap.add_argument("--download-mib", type=int, default=1024)
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--smoke", action="store_true", help="tiny sizes: only checks that it runs")
    args = ap.parse_args()
    held, held_body = HELD, HELD_BODY
    if args.smoke:
        args.requests, args.download_mib, args.idle_seconds = 100, 8, 0.5
        held, held_body = 20, 4096
    if not QV.exists() or not frp_program("frpc") or not frp_program("frps"):
        sys.exit("bench: build qv (scripts/build) and frp (scripts/build-frp) first")
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("bench: no GNU time at %s (scripts/setup installs it)" % GNU_TIME)
    build_load()
    version = subprocess.run([str(QV), "version"], capture_output=True, text=True).stdout.strip()
    print("%s; frp %s; target and client bench/httpload; load average %s%s"
          % (version, frp_version(), " ".join(Path("/proc/loadavg").read_text().split()[:3]),
             " (smoke: tiny sizes, figures mean nothing)" if args.smoke else ""))

    server = subprocess.Popen([str(LOAD), "serve"], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        direct = "127.0.0.1:%d" % port
        with tempfile.TemporaryDirectory() as d, Sandbox(port=0, workdir=Path(d) / "frps") as sb:
            tmp = Path(d)
            run = Run(sb, port, tmp, inspect=True)
            try:
                bench_relay(run, direct, args, held, held_body)
                inspected = load("latency", "127.0.0.1:%d" % sb.vhost_port, 1, args.requests, "/1k",
                                 "%s.localhost:%d" % (NAME, sb.vhost_port))
            finally:
                time_rss = run.stop()
            plain_run = Run(sb, port, tmp, inspect=False)
            try:
                plain = load("latency", "127.0.0.1:%d" % sb.vhost_port, 1, args.requests, "/1k",
                             "%s.localhost:%d" % (NAME, sb.vhost_port))
            finally:
                plain_run.stop()
        print("memory, GNU time's maximum resident size of qv (and the frpc it waited for): "
              "%s" % ("%.1f MiB" % (time_rss / 1024) if time_rss else "not reported"))
        print("through the real frp (frps's public port, 1 KiB, keep-alive, %d requests):"
              % args.requests)
        print("  without --inspect: median %.3f ms, p99 %.3f ms"
              % (plain["median_ms"], plain["p99_ms"]))
        print("  with --inspect:    median %.3f ms, p99 %.3f ms" % (inspected["median_ms"], inspected["p99_ms"]))
        print("  --inspect adds:    median %+.3f ms, p99 %+.3f ms"
              % (inspected["median_ms"] - plain["median_ms"], inspected["p99_ms"] - plain["p99_ms"]))
    finally:
        server.kill()
        server.wait(timeout=10)


def bench_relay(run, direct, args, held, held_body):
    relay = run.relay()
    print("relay %s, direct %s" % (relay, direct))
    print("added latency, 1 KiB answers, keep-alive (the better of two alternating runs each):")
    for conns in (1, 100):
        n = max(1, args.requests // conns) if conns > 1 else args.requests
        d, r = side_by_side(direct, relay, conns, n)
        print("  %3d connection%s, %d requests: direct median %.3f ms p99 %.3f ms; relay median "
              "%.3f ms p99 %.3f ms; added median %+.3f ms (goal 0.2), p99 %+.3f ms (goal 1)"
              % (conns, "s" if conns > 1 else " ", d["requests"], d["median_ms"], d["p99_ms"],
                 r["median_ms"], r["p99_ms"], r["median_ms"] - d["median_ms"],
                 r["p99_ms"] - d["p99_ms"]))

    # The store full: its newest exchanges, past its byte bound.
    load("latency", relay, 1, held, "/bytes/%d" % held_body)
    before = status_of(run.pid, "VmRSS", "VmHWM")
    size = args.download_mib << 20
    peak = Peak(run.pid)
    through = load("download", relay, size)
    rss = peak.stop()
    straight = load("download", direct, size)
    print("one download of %d MiB: direct %.0f MiB/s, relay %.0f MiB/s: %.0f%% (goal 80%%)"
          % (args.download_mib, straight["mib_per_s"], through["mib_per_s"],
             100 * through["mib_per_s"] / straight["mib_per_s"]))
    print("memory of qv (/proc): %.1f MiB resident with %d exchanges of %d KiB held; %.1f MiB at "
          "most while the download flowed (goal 72 MiB); peak so far %.1f MiB"
          % (before["VmRSS"] / 1024, held, held_body // 1024, rss / 1024,
             status_of(run.pid, "VmHWM")["VmHWM"] / 1024))

    addr, secret = run.inspector()
    conn, status = open_events(addr, secret)
    try:
        time.sleep(0.2)
        start = wakeups(run.pid)
        time.sleep(args.idle_seconds)
        woke = wakeups(run.pid) - start
        print("idle %.1f s with the event stream open (status %d): qv's threads switched %d times"
              " (goal: none)" % (args.idle_seconds, status, woke))
    finally:
        conn.close()


if __name__ == "__main__":
    main()
