#!/usr/bin/env python3
"""Benchmark: frpc's provisioning as `qv http` does it on first use
(download, verify, unpack, install) and at every later start (the check of
the installed frpc against its record), from a local HTTPS release whose
archive's digest is in the table, through qv_probe install-frpc and
ensure-frpc (Linux build), which run the same code.

Archives: the fixtures (a zip and a tar.gz holding frpc and frps, about
--size-mb each, compressing about 2:1 like Go executables), plus a tar.gz
and a zip whose frpc is --random-mb MiB of random bytes, made here at run
time, to show how memory grows with the size (it should not).

Figures, medians over --runs runs, each process measured by GNU time (its
own peak resident memory, not this large Python process's):
- the peak of each step above that of an ordinary `qv status` against the
  same local HTTPS server (goal: at most 8 MiB, whatever the size);
- provisioning time next to `curl -o` + `sha256sum` + `tar -xzO` /
  `unzip -p` doing the same work in the same run (goal: at most 0.6x).
It prints the figures and the goals; it asserts nothing.

    bench/frpc_download.py [--runs 5] [--size-mb 15] [--random-mb 100]
                           [--build build/linux]

--build names the Linux build directory to measure (another checkout's, to
compare two versions in the same conditions).
"""

import argparse
import contextlib
import hashlib
import io
import os
import random
import shutil
import ssl
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from certificates import make_certificates  # noqa: E402
from fake_service import FakeService, Reply  # noqa: E402

TOP = "frp_0.71.1_{key}/"
MIB = 2**20
GOAL_MIB = 8
GOAL_RATIO = 0.6
ME = {"account": {"id": "a", "email": "bench@example.com"}, "plan": {"paid": True},
      "limits": {"tunnels": 3}, "usage": {"tunnels": 1},
      "frp": {"server_addr": "s", "server_port": 7000, "protocol": "tcp", "auth_token": "t",
              "user": "u"}}


def binary_like(size, seed):
    """Bytes that compress about as well as a Go executable (roughly 2:1)."""
    rng = random.Random(seed)
    words = [rng.randbytes(rng.randint(2, 12)) for _ in range(4000)]
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(1024)
        for _ in range(400):
            out += words[int(rng.paretovariate(1.2)) % len(words)]
    return bytes(out[:size])


def pack(ext, key, files):
    """A release archive of the kind `ext` holding the (name, bytes) files."""
    b = io.BytesIO()
    if ext == ".zip":
        with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for name, data in files:
                z.writestr(TOP.format(key=key) + name, data)
    else:
        with tarfile.open(fileobj=b, mode="w:gz", compresslevel=6) as t:
            for name, data in files:
                info = tarfile.TarInfo(TOP.format(key=key) + name)
                info.size = len(data)
                info.mode = 0o755
                t.addfile(info, io.BytesIO(data))
    return b.getvalue()


def make_cases(size_mb, random_mb):
    """(label, ext, key, archive bytes, frpc bytes) for each archive. The
    frpc entry is named as the Linux build installs it, which runs the
    benchmark; the key only picks the table entry."""
    small = [("LICENSE", b"Apache License\n" * 700), ("frpc.toml", b'serverAddr = "127.0.0.1"\n')]
    frpc = binary_like(int(size_mb * 0.92 * 1.1 * MIB), 1)
    frps = binary_like(int(size_mb * 0.92 * MIB), 2)
    cases = []
    for ext, key in ((".tar.gz", "linux_amd64"), (".zip", "windows_amd64")):
        files = small + [("frpc", frpc), ("frps", frps)]
        cases.append((f"fixture {ext}", ext, key, pack(ext, key, files), frpc))
    if random_mb:
        noise = os.urandom(int(random_mb * MIB))
        for ext, key in ((".tar.gz", "linux_amd64"), (".zip", "windows_amd64")):
            cases.append((f"random {ext}", ext, key, pack(ext, key, small + [("frpc", noise)]),
                          noise))
    return cases


def run(cmd, env, stdout=subprocess.DEVNULL, stdin=None):
    """Runs a command under GNU time: (wall seconds, peak resident KiB, exit
    status). time starts the command itself, so the peak is its own."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        rc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + cmd, env=env,
                            stdout=stdout, stderr=subprocess.DEVNULL, stdin=stdin).returncode
        wall = time.perf_counter() - start
        return wall, int(report.read().split()[-1]), rc


class Bench:
    def __init__(self, build, work, service, ca):
        self.qv = build / "qv"
        self.probe = build / "qv_probe"
        self.work = work
        self.service = service
        self.ca = ca
        self.base = service.url + "/dl/"
        self.home = work / "home"
        self.env = {"PATH": os.environ["PATH"], "QV_HOME": str(self.home), "SSL_CERT_FILE": ca}

    def status(self):
        env = dict(self.env, QV_HOST=self.service.url, QV_TOKEN="bench")
        wall, rss, rc = run([str(self.qv), "status"], env)
        assert rc == 0, "qv status failed"
        return rss

    def release(self, ext, key, digest):
        return [self.base, f"{key}={digest}", "--key", key, "--ext", ext]

    def first(self, ext, key, digest, frpc):
        shutil.rmtree(self.home, ignore_errors=True)
        wall, rss, rc = run([str(self.probe), "install-frpc"] + self.release(ext, key, digest), self.env)
        installed = self.home / "frp" / "0.71.1" / "frpc"
        assert rc == 0 and installed.read_bytes() == frpc, "qv_probe install-frpc failed"
        return wall, rss

    def later(self, ext, key, digest):
        requests = len(self.service.requests)
        wall, rss, rc = run([str(self.probe), "ensure-frpc"] + self.release(ext, key, digest), self.env)
        assert rc == 0 and len(self.service.requests) == requests, "ensure-frpc downloaded again"
        return rss

    def pipeline(self, url, ext, key, digest, frpc):
        archive = self.work / ("archive" + ext)
        out = self.work / "frpc.out"
        for p in (archive, out):
            p.unlink(missing_ok=True)
        member = TOP.format(key=key) + "frpc"
        total = 0.0
        wall, _, rc = run(["curl", "-sS", "--fail", "--cacert", self.ca, "-o", str(archive), url],
                          self.env)
        assert rc == 0, "curl failed"
        total += wall
        r, w = os.pipe()
        os.write(w, f"{digest}  {archive}\n".encode())
        os.close(w)
        wall, _, rc = run(["sha256sum", "--check", "--status", "-"], self.env, stdin=r)
        os.close(r)
        assert rc == 0, "sha256sum failed"
        total += wall
        with open(out, "wb") as sink:
            unpack = (["unzip", "-p", str(archive), member] if ext == ".zip"
                      else ["tar", "-xzO", "-f", str(archive), member])
            wall, _, rc = run(unpack, self.env, stdout=sink)
        assert rc == 0 and out.read_bytes() == frpc, "unpacking gave other bytes"
        return total + wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--size-mb", type=float, default=15)
    ap.add_argument("--random-mb", type=float, default=100)
    ap.add_argument("--build", default=str(ROOT / "build" / "linux"))
    ap.add_argument("--smoke", action="store_true",
                    help="one run over tiny archives, to see that the benchmark runs; no figures")
    args = ap.parse_args()
    if args.smoke:
        args.runs, args.size_mb, args.random_mb = 1, 0.25, 0.25
        with contextlib.redirect_stdout(io.StringIO()):
            measure(args)
        print("frpc_download: smoke run ended")
        return
    measure(args)


def measure(args):
    build = Path(args.build).resolve()
    for p in (build / "qv", build / "qv_probe"):
        if not p.exists():
            sys.exit(f"build the Linux preset first ({p} is missing)")

    with tempfile.TemporaryDirectory(prefix="qv-bench-") as tmp:
        work = Path(tmp)
        make_certificates(work)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(work / "server.pem", work / "server.key")
        service = FakeService(ctx)
        service.on("GET", "/api/v1/me", ME)
        bench = Bench(build, work, service, str(work / "ca.pem"))
        cases = make_cases(args.size_mb, args.random_mb)
        base = statistics.median(bench.status() for _ in range(args.runs)) / 1024
        print(f"qv status (one HTTPS request): peak {base:.1f} MiB, median of {args.runs} runs")
        for label, ext, key, data, frpc in cases:
            path = f"/dl/v0.71.1/frp_0.71.1_{key}{ext}"
            service.on("GET", path, Reply(200, data))
            digest = hashlib.sha256(data).hexdigest()
            firsts, laters, pipes = [], [], []
            for _ in range(args.runs):
                firsts.append(bench.first(ext, key, digest, frpc))
                laters.append(bench.later(ext, key, digest))
                pipes.append(bench.pipeline(service.url + path, ext, key, digest, frpc))
            service.requests.clear()
            wall = statistics.median(w for w, _ in firsts)
            first = statistics.median(r for _, r in firsts) / 1024 - base
            later = statistics.median(laters) / 1024 - base
            pipe = statistics.median(pipes)
            ratio = wall / pipe
            print(f"{label}: archive {len(data) / MIB:.1f} MiB, frpc {len(frpc) / MIB:.1f} MiB")
            print(f"  first qv http (download, verify, unpack, install): peak {first:+6.1f} MiB "
                  f"above qv status ({'met' if first <= GOAL_MIB else 'MISSED'}: <= {GOAL_MIB})")
            print(f"  later qv http (check of the installed frpc):     peak {later:+6.1f} MiB "
                  f"above qv status ({'met' if later <= GOAL_MIB else 'MISSED'}: <= {GOAL_MIB})")
            print(f"  time {wall * 1000:.0f} ms vs curl -o + sha256sum + unpack {pipe * 1000:.0f} ms:"
                  f" {ratio:.2f}x ({'met' if ratio <= GOAL_RATIO else 'MISSED'}: <= {GOAL_RATIO}x)")
        service.close()


if __name__ == "__main__":
    main()
