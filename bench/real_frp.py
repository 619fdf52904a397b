#!/usr/bin/env python3
"""Benchmark of `qv http` (Linux build) with the real frpc and frps (from
scripts/build-frp), against the sandbox of the service, side by side with
frpc started directly on the same file:

1. time to a working URL: from starting `qv http` to the first 200 through
   the URL, and from starting frpc on the file qv wrote to the same (goal:
   qv adds at most 20 ms); and from starting `qv http` to its "ready:" line
   (qv reads frpc's output through pipes and tries the target meanwhile);
2. recovery: from frpc's death (killed by its id) to the URL serving again
   under qv (goal: qv's 1 s restart delay plus frpc's own time to a working
   URL), and from an frps restart to the URL serving again, under qv and
   with frpc alone;
3. memory: qv and the frpc it runs, idle: each one's peak (VmHWM of the
   process itself) and private memory (smaps_rollup) after the idle time,
   and qv's share of the two.

Run it after building (scripts/build, scripts/setup for frp):
bench/real_frp.py [--runs 5] [--idle-seconds 60] [--smoke]
(--smoke: one run and one idle second, to see that the benchmark works)
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools" / "sandbox"))
import local_page  # noqa: E402
from frps import frp_program, frp_version  # noqa: E402
from sandbox import Sandbox  # noqa: E402

QV = ROOT / "build" / "linux" / "qv"
NAME = "myapp"
POLL = 0.002          # seconds between requests while waiting for the URL
WAIT = 60.0           # the longest wait for anything


def serving(sb):
    try:
        return sb.get(NAME, timeout=2)[0] == 200
    except OSError:
        return False


def wait(check, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise RuntimeError("%s: not within %gs" % (what, timeout))
        time.sleep(POLL)


def children(pid):
    kids = []
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            kids.extend(int(k) for k in (task / "children").read_text().split())
        except OSError:
            pass    # a thread that ended meanwhile
    return kids


def frpc_of(qv):
    found = []
    wait(lambda: found.extend(children(qv.pid)) or found, "qv starting frpc")
    return found[0]


class Bench:
    def __init__(self, sb, page, tmp):
        self.sb = sb
        self.page = page
        self.tmp = tmp
        self.frpc = frp_program("frpc")
        self.config = tmp / "frpc-direct.toml"
        self.home = tmp / "home"
        self.home.mkdir()

    def start_qv(self, stderr=subprocess.DEVNULL):
        env = {"PATH": os.environ["PATH"], "QV_HOME": str(self.home), "QV_HOST": self.sb.url,
               "QV_TOKEN": self.sb.paid.token, "QV_FRPC": self.frpc}
        return subprocess.Popen([str(QV), "http", str(self.page), "--name", NAME], env=env,
                                stdout=subprocess.DEVNULL, stderr=stderr)

    def start_frpc(self):
        return subprocess.Popen([self.frpc, "-c", str(self.config)], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def stop(self, proc, sig=signal.SIGINT):
        if proc.poll() is None:
            proc.send_signal(sig)
        proc.wait(timeout=20)
        self.sb.wait_tunnel(NAME, online=False, timeout=WAIT)

    def timed_start(self, start):
        t0 = time.monotonic()
        proc = start()
        wait(lambda: serving(self.sb), "the URL")
        return proc, time.monotonic() - t0

    def capture_config(self):
        """Runs qv once and keeps a copy of the file it writes for frpc."""
        qv, _ = self.timed_start(self.start_qv)
        shutil.copyfile(self.home / ("frpc-%s.toml" % NAME), self.config)
        self.stop(qv)

    def qv_to_frpc(self):
        """Starts qv; gives it and the time until it had started frpc."""
        t0 = time.monotonic()
        qv = self.start_qv()
        wait(lambda: children(qv.pid), "qv starting frpc")
        return qv, time.monotonic() - t0

    def first_url(self, runs):
        by_qv, by_frpc, before_frpc = [], [], []
        for i in range(runs):
            order = [(self.start_qv, by_qv), (self.start_frpc, by_frpc)]
            for start, out in (order if i % 2 == 0 else order[::-1]):
                proc, took = self.timed_start(start)
                out.append(took)
                self.stop(proc)
            qv, took = self.qv_to_frpc()
            before_frpc.append(took)
            wait(lambda: serving(self.sb), "the URL")
            self.stop(qv)
        return by_qv, by_frpc, before_frpc

    def ready_line(self, runs):
        """From starting qv to its "ready:" line, and the "frpc connected in"
        figure of that line (frpc's own part), in seconds."""
        took, frpc_part = [], []
        log = self.tmp / "qv.err"
        for _ in range(runs):
            with open(log, "wb") as err:
                t0 = time.monotonic()
                qv = self.start_qv(stderr=err)
            try:
                wait(lambda: b" qv: ready: " in log.read_bytes(), "the ready line")
                took.append(time.monotonic() - t0)
                line = next(l for l in log.read_bytes().split(b"\n") if b" qv: ready: " in l)
                frpc_part.append(int(line.rsplit(b" in ", 1)[1].split(b" ")[0]) / 1000)
            finally:
                self.stop(qv)
        return took, frpc_part

    def qv_version(self, runs):
        took = []
        for _ in range(runs):
            t0 = time.monotonic()
            subprocess.run([str(QV), "version"], stdout=subprocess.DEVNULL, check=True)
            took.append(time.monotonic() - t0)
        return took

    def frpc_death(self, runs):
        """A new qv each run: its first restart comes after 1 s (a later one,
        within 2 minutes of the last, after 2, 4 ... s)."""
        took = []
        for _ in range(runs):
            qv, _ = self.timed_start(self.start_qv)
            try:
                old = frpc_of(qv)
                t0 = time.monotonic()
                os.kill(old, signal.SIGKILL)
                wait(lambda: old not in children(qv.pid) and children(qv.pid)
                     and serving(self.sb), "the URL after frpc's death")
                took.append(time.monotonic() - t0)
            finally:
                self.stop(qv)
        return took

    def frps_restart(self, start, runs):
        proc, _ = self.timed_start(start)
        took = []
        try:
            for _ in range(runs):
                t0 = time.monotonic()
                self.sb.restart_frps()
                wait(lambda: serving(self.sb), "the URL after frps's restart")
                took.append(time.monotonic() - t0)
        finally:
            self.stop(proc)
        return took

    def memory(self, seconds):
        qv, _ = self.timed_start(self.start_qv)
        try:
            frpc = frpc_of(qv)
            time.sleep(seconds)
            return memory_of(qv.pid), memory_of(frpc)
        finally:
            self.stop(qv)


def memory_of(pid):
    """(peak resident, private) in KiB of one process."""
    status = Path("/proc/%d/status" % pid).read_text().splitlines()
    peak = int(next(line for line in status if line.startswith("VmHWM:")).split()[1])
    private = 0
    for line in Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            private += int(line.split()[1])
    return peak, private


def ms(values):
    return "median %4.0f ms, range %4.0f-%4.0f ms" % (
        statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle-seconds", type=int, default=60)
    ap.add_argument("--smoke", action="store_true", help="one run, one idle second")
    args = ap.parse_args()
    if args.smoke:
        args.runs, args.idle_seconds = 1, 1
    if not QV.exists() or not frp_program("frpc") or not frp_program("frps"):
        sys.exit("bench: build qv (scripts/build) and frp (scripts/build-frp) first")
    version = subprocess.run([str(QV), "version"], capture_output=True, text=True).stdout.strip()
    print("frp %s (frpc and frps from build/frp/%s); %s; load average %s"
          % (frp_version(), frp_version(), version,
             " ".join(Path("/proc/loadavg").read_text().split()[:3])))
    page = local_page.start(0)
    with tempfile.TemporaryDirectory() as d, \
            Sandbox(port=0, workdir=Path(d) / "frps") as sb:
        b = Bench(sb, page.server_address[1], Path(d))
        b.capture_config()

        by_qv, by_frpc, before_frpc = b.first_url(args.runs)
        extra = statistics.median(by_qv) - statistics.median(by_frpc)
        print("time to a working URL, %d runs each, alternating:" % args.runs)
        print("  qv http:            %s" % ms(by_qv))
        print("  frpc on qv's file:  %s" % ms(by_frpc))
        print("  qv adds (medians):  %.0f ms (goal: at most 20 ms)" % (extra * 1000))
        print("  qv http until it has started frpc (its two API requests, the file): %s"
              % ms(before_frpc))
        print("  of which a process start: qv version takes %s" % ms(b.qv_version(args.runs)))
        ready, frpc_part = b.ready_line(args.runs)
        print("  qv http until its ready line: %s" % ms(ready))
        print("    of which frpc's start to its proxy's start, as the line says: %s"
              % ms(frpc_part))

        death = b.frpc_death(args.runs)
        print("recovery, %d runs each:" % args.runs)
        print("  frpc killed, under qv:      %s (goal: 1 s + frpc's own %.0f ms)"
              % (ms(death), statistics.median(by_frpc) * 1000))
        print("  frps restarted, under qv:   %s" % ms(b.frps_restart(b.start_qv, args.runs)))
        print("  frps restarted, frpc alone: %s" % ms(b.frps_restart(b.start_frpc, args.runs)))

        (qv_peak, qv_private), (frpc_peak, frpc_private) = b.memory(args.idle_seconds)
        print("memory after %d s idle (KiB -> MiB):" % args.idle_seconds)
        print("  qv:   peak %5.1f MiB, private %5.1f MiB" % (qv_peak / 1024, qv_private / 1024))
        print("  frpc: peak %5.1f MiB, private %5.1f MiB" % (frpc_peak / 1024, frpc_private / 1024))
        print("  qv's share: %.0f%% of the peaks, %.0f%% of the private memory"
              % (100 * qv_peak / (qv_peak + frpc_peak),
                 100 * qv_private / (qv_private + frpc_private)))
    page.shutdown()
    page.server_close()


if __name__ == "__main__":
    main()
