"""Helpers for tests that use the sandbox: a clock the test moves, requests
to the API and to tunnel URLs, frpc configuration files written the way qv
writes them, and real frpc processes whose output is collected."""

import http.client
import json
import os
import queue
import subprocess
import threading
import time
from pathlib import Path

from frps import frp_program

HERE = Path(__file__).resolve().parent


class Clock:
    def __init__(self):
        self.offset = 0.0

    def __call__(self):
        return time.time() + self.offset

    def advance(self, seconds):
        self.offset += seconds


class Api:
    def __init__(self, sb):
        self.sb = sb

    def call(self, method, path, token=None, body=None, raw=None, headers=None):
        """Gives (status, JSON reply or text)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.sb.api.port, timeout=10)
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        hdrs = {"Content-Type": "application/json"}
        if token is not None:
            hdrs["Authorization"] = "Bearer " + token
        hdrs.update(headers or {})
        try:
            conn.request(method, path, body=data, headers=hdrs)
            resp = conn.getresponse()
            text = resp.read().decode()
        finally:
            conn.close()
        if resp.getheader("Content-Type", "").startswith("application/json"):
            return resp.status, json.loads(text)
        return resp.status, text

    def ok(self, method, path, token=None, body=None):
        status, reply = self.call(method, path, token, body)
        assert status == 200, reply
        return reply

    def anonymous(self):
        return self.ok("POST", "/api/v1/anonymous", "anonymous", {})

    def reserve(self, token, **body):
        return self.ok("POST", "/api/v1/names", token, body)


def toml(text):
    """A TOML basic string, written as qv writes it (a JSON string literal
    with braces escaped, which frpc's template step leaves alone)."""
    out = json.dumps(text, ensure_ascii=False)
    for c in "<>&{}":
        out = out.replace(c, "\\u%04x" % ord(c))
    return out


def frpc_config(me, name, token, port, host="127.0.0.1", version="0.1.0"):
    """The 18 lines qv writes for one tunnel."""
    frp = me["frp"]
    return "".join(line + "\n" for line in [
        "# written by qv %s; quorvelane tunnel %s" % (version, name["url"]),
        "serverAddr = %s" % toml(frp["server_addr"]),
        "serverPort = %d" % frp["server_port"],
        "auth.token = %s" % toml(frp["auth_token"]),
        "user = %s" % toml(frp["user"]),
        "metadatas.token = %s" % toml(token),
        "transport.protocol = %s" % toml(frp["protocol"]),
        "transport.heartbeatInterval = 30",
        "transport.heartbeatTimeout = 90",
        "loginFailExit = false",
        'log.level = "warn"',
        "",
        "[[proxies]]",
        "name = %s" % toml(name["name"]),
        'type = "http"',
        "localIP = %s" % toml(host),
        "localPort = %s" % port,
        "subdomain = %s" % toml(name["name"]),
    ])


class Frpc:
    """One real frpc process; its output (frpc logs on standard output) is
    collected line by line."""

    def __init__(self, path, program=None):
        program = program or frp_program("frpc")
        if not program:
            raise RuntimeError("no frpc: run scripts/build-frp")
        self.proc = subprocess.Popen([program, "-c", str(path)], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     errors="replace")
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def wait_line(self, text, timeout=20.0):
        """Waits for a line of output holding `text`."""
        deadline = time.monotonic() + timeout
        while not any(text in line for line in self.seen):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in %r" % (text, self.seen))
            try:
                self.seen.append(self.lines.get(timeout=left))
            except queue.Empty:
                pass
        return True

    def output(self):
        """What it has written so far; all of it once it has exited."""
        if self.proc.poll() is not None:
            self.reader.join(timeout=10)
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        return "".join(self.seen)

    def signal(self, signum):
        os.kill(self.proc.pid, signum)

    def wait(self, timeout=10.0):
        return self.proc.wait(timeout=timeout)

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)


def public_get(sb, name, path="/", headers=None):
    """A request to a tunnel URL, sent to the public port with its Host."""
    conn = http.client.HTTPConnection("127.0.0.1", sb.frp.public_port, timeout=10)
    hdrs = {"Host": "%s.localhost:%d" % (name, sb.frp.public_port)}
    hdrs.update(headers or {})
    try:
        conn.request("GET", path, headers=hdrs)
        resp = conn.getresponse()
        return resp.status, dict(resp.getheaders()), resp.read().decode()
    finally:
        conn.close()
