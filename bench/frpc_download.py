#!/usr/bin/env python3
"""Benchmark: download, verify and unpack a release-sized frp archive from a
local server, as qv does on first use (qv_probe install-frpc, Linux build),
side by side with the same work done by `curl -o`, `sha256sum` and
`tar -xzO` / `unzip -p`. Reports wall time and peak memory (the largest
resident set of any one process) as medians over several runs.

    bench/frpc_download.py [--runs 7] [--size-mb 15]
"""

import argparse
import hashlib
import io
import os
import random
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PROBE = ROOT / "build" / "linux" / "qv_probe"
TOP = "frp_0.71.1_{key}/"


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


def make_archives(size_mb):
    """A zip and a tar.gz holding frpc, frps and a few small files, each
    about size_mb megabytes. Gives {ext: (archive bytes, frpc bytes)}."""
    frpc = binary_like(int(size_mb * 1.1 * 2**20), 1)
    frps = binary_like(int(size_mb * 1.0 * 2**20), 2)
    small = {"LICENSE": b"Apache License\n" * 700, "frpc.toml": b'serverAddr = "127.0.0.1"\n'}
    out = {}
    b = io.BytesIO()
    key = "windows_amd64"
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in small.items():
            z.writestr(TOP.format(key=key) + name, data)
        # Named as the Linux build installs it, which runs the benchmark.
        z.writestr(TOP.format(key=key) + "frpc", frpc)
        z.writestr(TOP.format(key=key) + "frps", frps)
    out[".zip"] = (b.getvalue(), frpc)
    b = io.BytesIO()
    key = "linux_amd64"
    with tarfile.open(fileobj=b, mode="w:gz", compresslevel=6) as t:
        for name, data in list(small.items()) + [("frpc", frpc), ("frps", frps)]:
            info = tarfile.TarInfo(TOP.format(key=key) + name)
            info.size = len(data)
            info.mode = 0o755
            t.addfile(info, io.BytesIO(data))
    out[".tar.gz"] = (b.getvalue(), frpc)
    return out


def serve(files):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            data = files.get(self.path)
            if data is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(cmd, **kw):
    """Runs a command under GNU time; gives (wall seconds, peak resident
    KiB, exit status). The process is started by time, not forked from this
    large Python process, so its peak is its own."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        rc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + cmd, **kw).returncode
        wall = time.perf_counter() - start
        return wall, int(report.read().split()[-1]), rc


def bench_qv(url_base, key, ext, digest, frpc, work):
    home = work / "home"
    shutil.rmtree(home, ignore_errors=True)
    env = {"PATH": os.environ["PATH"], "QV_HOME": str(home)}
    wall, rss, rc = run([str(PROBE), "install-frpc", url_base, f"{key}={digest}", "--key", key,
                         "--ext", ext], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    installed = home / "frp" / "0.71.1" / "frpc"
    assert rc == 0 and installed.read_bytes() == frpc, "qv_probe failed"
    return wall, rss


def bench_pipeline(url, key, ext, digest, frpc, work):
    archive = work / ("archive" + ext)
    out = work / "frpc.out"
    for p in (archive, out):
        p.unlink(missing_ok=True)
    member = TOP.format(key=key) + "frpc"
    steps = [
        (["curl", "-sS", "--fail", "-o", str(archive), url], None),
        (["sha256sum", "--check", "--status", "-"], f"{digest}  {archive}\n"),
        (["unzip", "-p", str(archive), member] if ext == ".zip"
         else ["tar", "-xzO", "-f", str(archive), member], None),
    ]
    total, peak = 0.0, 0
    for cmd, stdin_text in steps:
        with open(out, "wb") as sink:
            kw = {"stdout": sink if cmd[0] in ("unzip", "tar") else subprocess.DEVNULL}
            if stdin_text is not None:
                r, w = os.pipe()
                os.write(w, stdin_text.encode())
                os.close(w)
                kw["stdin"] = r
            wall, rss, rc = run(cmd, **kw)
            if stdin_text is not None:
                os.close(r)
        assert rc == 0, f"{cmd[0]} failed"
        total += wall
        peak = max(peak, rss)
    assert out.read_bytes() == frpc, "pipeline gave other bytes"
    return total, peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--size-mb", type=float, default=15)
    args = ap.parse_args()
    if not PROBE.exists():
        sys.exit(f"build the Linux preset first ({PROBE} is missing)")

    archives = make_archives(args.size_mb * 0.92)  # about 2:1, frpc and frps
    files, cases = {}, []
    for ext, (data, frpc) in archives.items():
        key = "windows_amd64" if ext == ".zip" else "linux_amd64"
        path = f"/dl/v0.71.1/frp_0.71.1_{key}{ext}"
        files[path] = data
        cases.append((ext, key, path, data, frpc))
    server = serve(files)
    base = f"http://127.0.0.1:{server.server_address[1]}/dl/"

    with tempfile.TemporaryDirectory(prefix="qv-bench-") as tmp:
        work = Path(tmp)
        for ext, key, path, data, frpc in cases:
            digest = hashlib.sha256(data).hexdigest()
            url = base[:-len("/dl/")] + path
            qv, pipe = [], []
            for _ in range(args.runs):
                qv.append(bench_qv(base, key, ext, digest, frpc, work))
                pipe.append(bench_pipeline(url, key, ext, digest, frpc, work))
            qv_wall = statistics.median(w for w, _ in qv)
            qv_rss = statistics.median(r for _, r in qv) / 1024
            p_wall = statistics.median(w for w, _ in pipe)
            p_rss = statistics.median(r for _, r in pipe) / 1024
            mib = 2**20
            goal = (2 * len(data) + len(frpc)) / mib
            tool = "unzip -p" if ext == ".zip" else "tar -xzO"
            print(f"{ext}: archive {len(data) / mib:.1f} MiB, frpc {len(frpc) / mib:.1f} MiB, "
                  f"median of {args.runs} runs")
            print(f"  qv (download, verify, unpack, install)  {qv_wall * 1000:7.1f} ms  "
                  f"peak {qv_rss:6.1f} MiB")
            print(f"  curl -o + sha256sum + {tool:9}         {p_wall * 1000:7.1f} ms  "
                  f"peak {p_rss:6.1f} MiB")
            print(f"  wall-time ratio qv/pipeline {qv_wall / p_wall:.2f}; "
                  f"memory goal < {goal:.1f} MiB: {'met' if qv_rss < goal else 'MISSED'}")
    server.shutdown()


if __name__ == "__main__":
    main()
