"""The whole road on one machine, against the sandbox of the service
(tools/sandbox, which runs the real frps) with the real frpc, both built by
scripts/build-frp: an anonymous tunnel whose URL answers with the local
page, frpc crashing and coming back under the same name, Ctrl-C; then qv
login with a sandbox token, qv status, and a reserved name. Behind a
CONNECT proxy, the same road with frpc going through it."""

import os
import queue
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sandbox"))

import local_page  # noqa: E402
from waiting import wait_until  # noqa: E402
from frps import frp_program  # noqa: E402

FRPC = frp_program("frpc")
pytestmark = pytest.mark.skipif(FRPC is None or frp_program("frps") is None,
                                reason="no frp in build/frp: run scripts/build-frp")


class Output:
    """The lines of one of a started program's pipes, read as they come."""

    def __init__(self, pipe):
        self.lines = queue.Queue()
        self.seen = []
        self.reader = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.reader.start()

    def _read(self, pipe):
        for line in pipe:
            self.lines.put(line)
        self.lines.put(None)

    def line(self, timeout=20.0):
        """The next line; b"" at the end of the output."""
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no line within %gs after %r" % (timeout, self.seen)) from None
        if line is None:
            self.lines.put(None)
            return b""
        self.seen.append(line)
        return line

    def wait_for(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            line = self.line(max(0.0, deadline - time.monotonic()))
            if text in line or not line:
                return line


class Tunnel:
    """`qv http ...` running in the background, with its output."""

    def __init__(self, qv, args, env):
        self.proc = qv.start("http", *args, env=env)
        self.out = Output(self.proc.stdout)
        self.err = Output(self.proc.stderr)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        return self.proc.wait(timeout=20)


@pytest.fixture
def connect_proxy(tmp_path):
    """A CONNECT proxy on 127.0.0.1 that wants a user and password; gives
    its port and its log file. Ended by its id."""
    log = tmp_path / "proxy.log"
    proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("connect_proxy.py")),
                             str(log), "proxy-user:proxy-pw"], stdout=subprocess.PIPE)
    try:
        port = Output(proc.stdout).line(timeout=20)
        assert port.strip().isdigit(), port
        yield int(port), log
    finally:
        proc.kill()
        proc.wait(timeout=10)


def frpc_of(proc):
    """The pid of the frpc that qv (running as `proc`) started."""
    found = []

    def look():
        for task in Path("/proc/%d/task" % proc.pid).iterdir():
            found.extend(int(p) for p in (task / "children").read_text().split())
        return found
    assert wait_until(look), "qv has no child process"
    assert len(found) == 1, found
    return found[0]


def start_tunnel(qv, args, env):
    t = Tunnel(qv, args, env)
    first = t.out.line()
    if first == b"":
        err = b"".join(iter(lambda: t.err.line(5), b""))
        raise AssertionError("qv http ended: %r" % err)
    return t, first


def test_the_whole_road(build, qv, sandbox, page):
    if build.windows:
        pytest.skip("it finds frpc among qv's child processes, which qv.exe's are not "
                    "under Wine: test_real_frp.py runs the road with frpc.exe")
    env = {"QV_HOST": sandbox.url, "QV_FRPC": FRPC}
    local = "127.0.0.1:%d" % page

    # Anonymous: a random name, the claim notice, and the page at the URL.
    t, first = start_tunnel(qv, [str(page)], env)
    prefix = b"quorvelane: "
    assert first.startswith(prefix) and first.endswith((" \u2192 http://%s\n" % local).encode())
    url = first[len(prefix):first.index(b" ", len(prefix))].decode()
    name = url.split("//")[1].split(".")[0]
    tunnel = sandbox.wait_tunnel(name, timeout=20)
    acct = tunnel.account
    assert sandbox.logins()[-1]["user"] == acct.id
    assert sandbox.logins()[-1]["metas"] == {"token": acct.token}
    claim = sandbox.registry.anonymous_reply(acct)["claim_url"]
    assert [t.out.line() for _ in range(3)] == [
        b"Anonymous tunnel (no qv login): 1 tunnel, 60-minute sessions, gone after 24 hours.\n",
        b"Keep it: open %s and sign in.\n" % claim.encode(),
        b"Press Ctrl-C to stop.\n",
    ]
    assert url == sandbox.public_url(name)
    status, _, body = sandbox.wait_serving(name, "/road")
    assert status == 200 and local_page.TITLE in body

    # frpc crashes: qv starts it again under the same name.
    os.kill(frpc_of(t.proc), signal.SIGKILL)
    assert b"; restarting in 1s\n" in t.err.wait_for(b"frpc stopped (")
    assert t.err.wait_for(b"tunnel back up: ").endswith(b" qv: tunnel back up: %s\n" % url.encode())
    again = sandbox.wait_tunnel(name, other_than=tunnel, timeout=20)
    assert again.account is tunnel.account
    assert sandbox.wait_serving(name)[0] == 200

    # Ctrl-C: frpc is stopped, its file removed, and qv ends with 0.
    assert t.stop() == 0
    sandbox.wait_tunnel(name, online=False)
    assert not list(qv.home.glob("frpc-*.toml"))

    # Signed in with the paid account: status, then a reserved name.
    r = qv.run("login", sandbox.paid.token, env={"QV_HOST": sandbox.url})
    acct = sandbox.paid
    assert (r.returncode, r.stdout, r.stderr) == (
        0, b"Signed in as %s (account %s).\n" % (acct.email.encode(), acct.id.encode()), b"")
    r = qv.run("status")
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == (b"Account   %s (%s)\nPlan      paid\nTunnels   0 online of 10\n"
                        b"Bandwidth 0.0 B used of unlimited\n"
                        % (acct.email.encode(), acct.id.encode()))

    t, first = start_tunnel(qv, [str(page), "--name", "myapp"], {"QV_FRPC": FRPC})
    assert first == ("quorvelane: %s \u2192 http://%s\n"
                     % (sandbox.public_url("myapp"), local)).encode()
    assert t.out.line() == b"Press Ctrl-C to stop.\n"
    sandbox.wait_tunnel("myapp", timeout=20)
    assert local_page.TITLE in sandbox.wait_serving("myapp")[2]
    assert b"Tunnels   1 online of 10\n" in qv.run("status").stdout
    assert t.stop() == 0
    sandbox.wait_tunnel("myapp", online=False)


def test_the_road_through_a_proxy(build, qv, sandbox, page, connect_proxy):
    if build.windows:
        pytest.skip("qv.exe takes its proxy from the Internet settings, not HTTPS_PROXY: "
                    "test_real_frp.py sets those for frpc.exe's road through a proxy")
    port, log = connect_proxy
    # The API is plain http, which HTTPS_PROXY leaves alone: only frpc's
    # way to the frp server goes through the proxy.
    env = {"QV_HOST": sandbox.url, "QV_FRPC": FRPC,
           "HTTPS_PROXY": "http://proxy-user:proxy-pw@127.0.0.1:%d" % port}
    t, first = start_tunnel(qv, [str(page)], env)
    url = first.split(b" ")[1].decode()
    name = url.split("//")[1].split(".")[0]
    sandbox.wait_tunnel(name, timeout=20)
    status, _, body = sandbox.wait_serving(name, "/through-the-proxy")
    assert status == 200 and local_page.TITLE in body
    # frpc's connection to frps went through it (frpc multiplexes its work
    # connections over that one).
    through = "CONNECT 127.0.0.1:%d 200" % sandbox.frp_port
    assert through in log.read_text().splitlines(), log.read_text()
    assert t.stop() == 0
    rest = [line for out in (t.out, t.err) for line in iter(lambda: out.line(5), b"")]
    said = b"".join(t.out.seen + t.err.seen + rest)
    assert b"proxy-pw" not in said and b"proxy-user" not in said
