#!/usr/bin/env python3
"""Benchmark of how much memory `qv status` (Linux build) takes while it
refuses hostile replies from a local fake of the service:

1. a 512 MiB reply to GET /api/v1/me, streamed (Content-Length given, and
   again chunked without one);
2. a JSON document nested 200 000 deep, as the me record's "limits", and
   again 30 000 deep (what fits in 64 KiB, refused for its depth);
3. a wide one: "usage" holding an array of empty objects, 1 MiB of them,
   and again as many as fit in the 64 KiB that qv reads of a reply (the
   largest wide reply it parses).

Each figure is qv's own peak resident memory, measured by GNU time, which
starts qv itself (the peak that a Python parent reads of a child it forked
would count the parent's pages too), next to its peak on an ordinary reply.
Goal: each hostile reply costs under 16 MiB above that. It reports the
numbers and the goal; it asserts nothing.

Run it after building: bench/hostile_replies.py [--qv build/linux/qv]
"""

import argparse
import contextlib
import io
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
GOAL_KIB = 16 * 1024
STREAM_BYTES = 512 << 20
DEPTH = 200_000
ME = (b'{"account":{"id":"a","email":"e@example.com"},"plan":{"paid":true},'
      b'"limits":{"tunnels":3},"usage":{"tunnels":1},'
      b'"frp":{"server_addr":"s","server_port":7000,"protocol":"tcp","auth_token":"t","user":"u"}}')


def deep(depth):
    return b'{"account":{"id":"a"},"limits":{"x":' + b"[" * depth + b"]" * depth + b"}}"


def wide(size):
    """{"usage":{"x":[{},{},...]}} of at most `size` bytes."""
    head, tail = b'{"usage":{"x":[{}', b"]}}"
    return head + b",{}" * ((size - len(head) - len(tail)) // 3) + tail


BODIES = {"plain": ME, "deep": deep(DEPTH), "deep64": deep(30_000), "wide": wide(1 << 20), "wide64": wide(64 << 10)}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    mode = "plain"

    def log_message(self, *args):
        pass

    def do_GET(self):
        mode = self.server.mode
        chunk = b" " * (1 << 20)
        try:
            if mode in BODIES:
                body = BODIES[mode]
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif mode == "stream":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(STREAM_BYTES))
                self.end_headers()
                self.wfile.write(b"[")
                for _ in range(STREAM_BYTES // len(chunk)):
                    self.wfile.write(chunk)
            elif mode == "chunked":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"1\r\n[\r\n")
                for _ in range(STREAM_BYTES // len(chunk)):
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # qv hung up: what a refusal looks like
        self.close_connection = True


def run(cmd, env, timeout):
    """Runs a command under GNU time: (wall seconds, peak resident KiB,
    exit status, last line of standard error)."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        try:
            p = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + cmd, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
            rc, err = p.returncode, p.stderr.decode(errors="replace").strip().splitlines()
        except subprocess.TimeoutExpired:
            rc, err = "timeout", []
        wall = time.perf_counter() - start
        text = report.read().split()
        return wall, int(text[-1]) if text else 0, rc, (err[-1] if err else "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qv", default=str(ROOT / "build" / "linux" / "qv"))
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--smoke", action="store_true",
                    help="tiny replies, to see that the benchmark runs; prints no figures")
    args = ap.parse_args()
    if args.smoke:
        global STREAM_BYTES
        STREAM_BYTES = 2 << 20
        BODIES.update(deep=deep(2000), deep64=deep(500), wide=wide(16 << 10), wide64=wide(4 << 10))
        with contextlib.redirect_stdout(io.StringIO()):
            results = measure(args)
        if "timeout" in results.values() or results["plain"] != 0:
            print("hostile_replies: smoke run failed: %s" % results)
            return 1
        print("hostile_replies: smoke run ended")
        return 0
    measure(args)
    return 0


def measure(args):
    """Runs qv status against each reply; prints the figures and returns
    each mode's exit status."""

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d" % server.server_address[1]

    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": os.environ["PATH"], "QV_HOME": home, "QV_HOST": url, "QV_TOKEN": "bench"}
        results, statuses = {}, {}
        for mode, what in (("plain", "ordinary me record"),
                           ("stream", "512 MiB reply, Content-Length"),
                           ("chunked", "512 MiB reply, chunked"),
                           ("deep", "JSON nested %d deep" % DEPTH),
                           ("deep64", "JSON nested 30000 deep"),
                           ("wide", "1 MiB wide: [{},{},...]"),
                           ("wide64", "64 KiB wide: [{},{},...]")):
            server.mode = mode
            wall, peak, rc, err = run([args.qv, "status"], env, args.timeout)
            results[mode], statuses[mode] = peak, rc
            print("%-32s peak %8.1f MiB  exit %-7s %6.2f s  %s" % (what, peak / 1024, rc, wall, err[:70]))
    server.shutdown()

    base = results["plain"]
    print("goal: each hostile reply under %d MiB above the ordinary one (%.1f MiB)" %
          (GOAL_KIB // 1024, base / 1024))
    for mode in ("stream", "chunked", "deep", "deep64", "wide", "wide64"):
        extra = results[mode] - base
        print("  %-8s %+8.1f MiB  %s" % (mode, extra / 1024, "met" if extra < GOAL_KIB else "NOT met"))
    return statuses


if __name__ == "__main__":
    sys.exit(main())
