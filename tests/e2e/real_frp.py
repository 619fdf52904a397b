"""Helpers for the end-to-end tests with the real frp (tools/sandbox runs frps
with the service's plugin; qv runs frpc or frpc.exe from scripts/build-frp):
a `qv http` run whose output goes to files, the frpc processes it started,
requests to tunnel URLs, local pages on 127.0.0.1 and ::1, and a TLS front
for frps's port."""

import http.client
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
from http.server import ThreadingHTTPServer
from pathlib import Path

import pytest

from certificates import make_certificates
from waiting import wait_until

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sandbox"))

import local_page  # noqa: E402
from frps import frp_program  # noqa: E402

# Deadlines, far above the usual times. frpc retries a refused proxy every
# 30 s and a lost login with a backoff of up to 20 s.
UP = 40
STOP_LIMIT = 3.0     # qv forces frpc down after this
STOP_MARGIN = 2.0


def frpc_for(build):
    """The real frpc for this build (frpc.exe for qv.exe); skips when
    scripts/build-frp has not built it."""
    program = frp_program("frpc.exe" if build.windows else "frpc")
    if not program:
        pytest.skip("no real frpc in build/frp: run scripts/build-frp")
    return program


def live_pids(marker):
    """Processes (not zombies) whose command line holds `marker` (bytes).
    Under Wine a program's command line is its Windows one."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cmdline = Path("/proc", entry, "cmdline").read_bytes()
            state = Path("/proc", entry, "stat").read_text().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if marker in cmdline and state != "Z":
            pids.append(int(entry))
    return pids


def kill(pid, sig=signal.SIGKILL):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


class Tunnel:
    """`qv http ...` with the real frpc; standard output and error go to files
    so that nothing blocks and the test can wait for lines."""

    count = 0

    def __init__(self, qv, args, env):
        Tunnel.count += 1
        self.qv = qv
        self.build = qv.build
        self.outfile = qv.tmp / ("qv%d.out" % Tunnel.count)
        self.errfile = qv.tmp / ("qv%d.err" % Tunnel.count)
        self.frpc = frpc_for(self.build)
        full = {"QV_FRPC": self.build.path(self.frpc)}
        full.update(env)
        cmd = self.build.command(self.build.exe("qv"), ["http"] + list(args))
        with open(self.outfile, "wb") as out, open(self.errfile, "wb") as err:
            self.proc = subprocess.Popen(cmd, env=qv.env_for(full), stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL, cwd=qv.tmp,
                                         start_new_session=True)
        qv.procs.append(self.proc)
        self.name = None
        self.url = None

    def stdout(self):
        return self.outfile.read_bytes()

    def stderr(self):
        return self.errfile.read_bytes()

    def said(self):
        return self.stdout() + self.stderr()

    def wait_url(self, timeout=UP):
        """Waits for the first line; gives the URL and sets the tunnel's name."""
        ok = wait_until(lambda: b"\n" in self.stdout() or self.proc.poll() is not None, timeout)
        first = self.stdout().split(b"\n")[0]
        assert ok and first.startswith(b"quorvelane: "), (self.proc.poll(), self.said())
        self.url = first.split(b" ")[1].decode()
        self.name = self.url.split("//")[1].split(".")[0]
        return self.url

    def wait_said(self, text, timeout=UP):
        assert wait_until(lambda: text in self.said(), timeout), self.said()

    def config_path(self):
        return self.qv.home / ("frpc-%s.toml" % self.name)

    def frpc_pids(self):
        """The frpc processes running this tunnel's file."""
        return live_pids(b"-c\0" + self.build.path(self.config_path()).encode())

    def frpc_pid(self, timeout=UP):
        assert wait_until(lambda: len(self.frpc_pids()) == 1, timeout), self.said()
        return self.frpc_pids()[0]

    def end(self):
        """Ends qv and its frpc by their ids, whatever state they are in."""
        for pid in self.frpc_pids() if self.name else []:
            kill(pid)
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=30)


def get(sb, name, path="/"):
    """A request to a tunnel URL: frps's vhost port with the name's Host
    header. Gives (status, body), or None when the connection failed."""
    conn = http.client.HTTPConnection("127.0.0.1", sb.vhost_port, timeout=10)
    try:
        conn.request("GET", path, headers={"Host": "%s.localhost:%d" % (name, sb.vhost_port)})
        resp = conn.getresponse()
        return resp.status, resp.read().decode(errors="replace")
    except OSError:
        return None
    finally:
        conn.close()


def serves(sb, name, path="/"):
    """True when the tunnel URL answers with the local page."""
    reply = get(sb, name, path)
    return reply is not None and reply[0] == 200 and local_page.TITLE in reply[1]


def wait_serves(sb, name, timeout=UP):
    assert wait_until(lambda: serves(sb, name), timeout), get(sb, name)


class PageV6(ThreadingHTTPServer):
    address_family = socket.AF_INET6
    daemon_threads = True
    block_on_close = False


def start_page(host="127.0.0.1"):
    """The local page on host (127.0.0.1 or ::1), a free port; gives the server."""
    if host == "127.0.0.1":
        return local_page.start(0)
    srv = PageV6((host, 0), None)
    srv.RequestHandlerClass = local_page.handler(srv.server_address[1])
    threading.Thread(target=srv.serve_forever, args=(0.05,), daemon=True).start()
    return srv


def serve_each(srv, serve):
    """Hands each connection that the listening socket `srv` accepts to
    serve(conn) on a thread of its own, until `srv` is closed."""
    def accept():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()


class TLSFront:
    """TLS in front of frps's port, with a certificate of the test's own:
    frps speaks websocket but not TLS around it (wss), which a front like
    this one ends for it. frpc does not check the certificate without a
    trusted CA of its own."""

    def __init__(self, tmp, backend):
        make_certificates(tmp)
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(tmp / "server.pem", tmp / "server.key")
        self.backend = backend
        self.srv = socket.create_server(("127.0.0.1", 0))
        self.port = self.srv.getsockname()[1]
        self.handshakes = 0
        serve_each(self.srv, self.serve)

    def serve(self, conn):
        try:
            conn.settimeout(10)
            tls = self.ctx.wrap_socket(conn, server_side=True)
            tls.settimeout(None)
            self.handshakes += 1
            up = socket.create_connection(("127.0.0.1", self.backend), timeout=10)
            up.settimeout(None)
        except OSError:
            conn.close()
            return
        threading.Thread(target=pump, args=(up, tls), daemon=True).start()
        pump(tls, up)

    def close(self):
        self.srv.close()


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.close()
        except OSError:
            pass
