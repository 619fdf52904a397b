"""qv http from end to end: the banner, frpc's runs and restarts, and the
stop, against the fake service and the fake frpc. The fake frpc, because
these tests need frpc to exit, ignore an interrupt or tell what it read on
cue; test_real_frp.py runs the real one. The loop's delays, messages and
requests are tested in process (src/tunnel/supervisor_test.cpp); these
tests keep what needs a real process, its signals and its pipes."""

import json
import os
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from fake_service import Reply
from waiting import wait_until

FRP = {"server_addr": "frp.example", "server_port": 7000, "protocol": "wss",
       "auth_token": "frp-secret", "user": "u1"}
NAME = {"name": "calm-river", "url": "https://calm-river.example", "kind": "random"}
ANON_KEY = {"api_key": "anon-1", "claim_url": "https://quorvelane.example/claim/1",
            "expires_at": 4102444800}


def me(paid=False, anonymous=False):
    return {"account": {"id": "a1", "email": "e@x", "anonymous": anonymous},
            "plan": {"paid": paid}, "frp": FRP}


class Tunnel:
    """One `qv http` run with the fake frpc; its standard error goes to a file
    so that the test can wait for log lines."""

    def __init__(self, qv, service, *args, frpc="run", token="tok", env=None):
        self.qv = qv
        self.log = qv.tmp / "frpc.log"
        self.errfile = qv.tmp / "qv.err"
        self.outfile = qv.tmp / "qv.out"
        b = qv.build
        full = {"QV_HOST": service.url, "QV_TOKEN": token,
                "QV_FRPC": b.path(b.exe("fake_frpc")),
                "FAKE_LOG": b.path(self.log), "FAKE_FRPC": frpc,
                "FAKE_CONFIG_COPY": b.path(qv.tmp / "frpc-config-copy"),
                "FAKE_PID_FILE": b.path(qv.tmp / "frpc.pid")}
        full.update(env or {})
        cmd = b.command(b.exe("qv"), ("http",) + args)
        self.proc = subprocess.Popen(cmd, env=qv.env_for(full), stdout=open(self.outfile, "wb"),
                                     stderr=open(self.errfile, "wb"), cwd=qv.tmp,
                                     start_new_session=True)
        qv.procs.append(self.proc)

    def frpc_lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def stderr(self):
        return self.errfile.read_text()

    def wait_frpc_starts(self, n):
        assert wait_until(lambda: sum(l.startswith("frpc ") for l in self.frpc_lines()) >= n), \
            (self.frpc_lines(), self.stderr())

    def wait_stderr(self, text, timeout=20):
        assert wait_until(lambda: text in self.stderr(), timeout), self.stderr()

    def interrupt(self):
        os.kill(self.proc.pid, signal.SIGINT)

    def finish(self, timeout=20):
        rc = self.proc.wait(timeout=timeout)
        return rc, self.outfile.read_bytes(), self.stderr()


@pytest.mark.parametrize("account,token,lines", [
    (me(paid=True), "tok", []),
    (me(paid=False), "tok",
     ["Free plan: browsers see a short warning page first; sessions last 2 hours, then qv reconnects."]),
    (me(anonymous=True), "",
     ["Anonymous tunnel (no qv login): 1 tunnel, 60-minute sessions, gone after 24 hours.",
      "Keep it: open https://quorvelane.example/claim/1 and sign in."]),
    # An anonymous account's token from the configuration: no claim URL this run.
    (me(anonymous=True), "tok",
     ["Free plan: browsers see a short warning page first; sessions last 2 hours, then qv reconnects."]),
])
def test_banner_and_stop(qv, api, account, token, lines):
    api.on("GET", "/api/v1/me", account)
    api.on("POST", "/api/v1/anonymous", ANON_KEY)
    t = Tunnel(qv, api, "localhost:3000", token=token)
    t.wait_frpc_starts(1)
    config = (qv.tmp / "frpc-config-copy").read_text()
    assert 'subdomain = "calm-river"' in config and "localPort = 3000" in config
    assert 'metadatas.token = "%s"' % (token or "anon-1") in config
    t.interrupt()
    rc, out, err = t.finish()
    expected = ["quorvelane: https://calm-river.example \u2192 http://127.0.0.1:3000"] + lines + \
               ["Press Ctrl-C to stop."]
    assert rc == 0, err
    assert out.decode() == "".join(l + "\n" for l in expected)
    assert not (qv.home / "frpc-calm-river.toml").exists()
    args = t.frpc_lines()[0].split(" ")
    assert args[1] == "-c" and args[2].endswith("frpc-calm-river.toml")
    if qv.build.name == "linux":
        assert t.frpc_lines()[-1] == "interrupted"  # asked, not forced
    # The anonymous key is never written into config.json.
    assert "anon-1" not in (qv.home / "config.json").read_text()


TEMPLATES = ["{{ .Envs.HOME }}", "{{printf `%c` 10}}webServer.addr = {{printf `%c` 34}}0.0.0.0",
             'x"}}\\{{', "caf\u00e9 {\u2028}"]


@pytest.mark.parametrize("text", TEMPLATES)
def test_frpc_reads_the_values_the_service_sent(qv, api, text):
    """The fake frpc reads the file as frpc does (a template first, then
    strict TOML): every value the service sent reaches it unchanged, and an
    IPv6 target reaches it without brackets."""
    frp = {"server_addr": text, "server_port": 7000, "protocol": "wss",
           "auth_token": text + "a", "user": text + "u"}
    api.on("GET", "/api/v1/me", {"account": {"id": "a1", "email": "e@x"}, "plan": {"paid": True},
                                 "frp": frp})
    api.on("POST", "/api/v1/names", dict(NAME, url="https://x.example/" + text))
    values = qv.tmp / "values.json"
    t = Tunnel(qv, api, "[::1]:3000", token=text + "t",
               env={"FAKE_VALUES": qv.build.path(values)})
    t.wait_frpc_starts(1)
    assert wait_until(values.exists), (t.frpc_lines(), t.stderr())
    t.interrupt()
    assert t.finish()[0] == 0
    assert json.loads(values.read_text(encoding="utf-8")) == {
        "serverAddr": text, "serverPort": 7000, "auth.token": text + "a", "user": text + "u",
        "metadatas.token": text + "t", "transport.protocol": "wss",
        "transport.heartbeatInterval": 30, "transport.heartbeatTimeout": 90,
        "loginFailExit": False, "log.level": "info",
        "proxies": [{"name": "calm-river", "type": "http", "localIP": "::1", "localPort": 3000,
                     "subdomain": "calm-river"}]}
    assert not any(l.startswith("refused") for l in t.frpc_lines())
    assert "{{" not in (qv.tmp / "frpc-config-copy").read_text(encoding="utf-8")


def test_interrupt_during_restart_wait(qv, api):
    t = Tunnel(qv, api, "3000", frpc="exit 1")
    t.wait_stderr("restarting in 2s")
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0
    assert sum(l.startswith("frpc ") for l in t.frpc_lines()) == 2
    assert not (qv.home / "frpc-calm-river.toml").exists()


def test_interrupt_during_the_retry_wait(qv, api):
    # The service is down: the name reservation waits to try again, and the
    # stop ends the run there with status 0 and nothing more said.
    api.on("GET", "/api/v1/me", Reply(503, "down"))
    t = Tunnel(qv, api, "3000")
    t.wait_stderr("trying again in 2s")
    t.interrupt()
    rc, out, err = t.finish()
    assert (rc, out) == (0, b""), err
    logs = [l.split(" qv: ", 1)[1] for l in err.splitlines()]
    assert logs[:2] == ["HTTP 503; trying again in 1s", "HTTP 503; trying again in 2s"]
    assert all("; trying again in " in l for l in logs), logs
    assert t.frpc_lines() == []


@pytest.fixture(scope="session")
def slow_exit(tmp_path_factory):
    """A Linux library whose destructor makes exit() take 600 ms."""
    lib = tmp_path_factory.mktemp("slow_exit") / "slow_exit.so"
    source = Path(__file__).resolve().parents[1] / "fakes" / "slow_exit.c"
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(lib), str(source)], check=True, timeout=60)
    return lib


def test_stop_ends_with_status_0_however_slow_the_exit(qv, api, slow_exit):
    # Under Wine a process that ends through the C library's exit() is
    # killed by wineserver when exit() takes more than half a second; the
    # library makes it take longer. qv's exit does not go through exit().
    if not qv.build.windows:
        pytest.skip("wineserver's kill of a slow exit is Wine's alone")
    api.on("GET", "/api/v1/me", Reply(503, "down"))
    t = Tunnel(qv, api, "3000", env={"LD_PRELOAD": str(slow_exit)})
    t.wait_stderr("trying again in 1s")
    t.interrupt()
    rc, out, err = t.finish()
    assert (rc, out) == (0, b""), err


def test_frpc_that_ignores_the_interrupt_is_killed(qv, api):
    t = Tunnel(qv, api, "3000", frpc="ignore")
    t.wait_frpc_starts(1)
    started = time.monotonic()
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0
    assert time.monotonic() - started >= 2.5  # it had its three seconds first
    assert "interrupted" not in t.frpc_lines()
    assert not (qv.home / "frpc-calm-river.toml").exists()


def test_frpc_dies_with_qv(qv, api):
    if qv.build.name == "windows":
        pytest.skip("the process tie on Windows is shown by the process tests")
    t = Tunnel(qv, api, "3000")
    t.wait_frpc_starts(1)
    pid = int((qv.tmp / "frpc.pid").read_text())
    os.kill(t.proc.pid, signal.SIGKILL)
    t.proc.wait(timeout=10)

    def gone():
        try:
            os.kill(pid, 0)
            return False
        except ProcessLookupError:
            return True
    assert wait_until(gone, 10)


def test_frpc_that_cannot_start(qv, api, tmp_path):
    missing = qv.build.path(tmp_path / "no-such-frpc")
    r = qv.run("http", "3000", env={"QV_HOST": api.url, "QV_TOKEN": "t", "QV_FRPC": missing},
               timeout=30)
    assert r.returncode == 1
    assert r.stderr.decode().startswith("qv: start frpc: ")
    # The file with the credentials was written for frpc (the banner comes
    # after it), and goes with the run. The name's lock stays: it holds a
    # process id only, and no run holds it any more.
    assert r.stdout.startswith(b"quorvelane: ")
    assert sorted(p.name for p in qv.home.iterdir()) == ["config.json", "frpc-calm-river.lock"]
    assert (qv.home / "frpc-calm-river.lock").read_text().strip().isdigit()


def test_interrupt_during_name_reservation(qv, api):
    # The names reply is held back while the interrupt comes: the run ends
    # there, with no banner, no file holding the credentials and no frpc.
    api.on("POST", "/api/v1/names", Reply(200, NAME, delay=2))
    t = Tunnel(qv, api, "3000")
    assert wait_until(lambda: "POST /api/v1/names" in api.paths())
    t.interrupt()
    rc, out, err = t.finish()
    assert (rc, out, err) == (0, b"", "")
    assert t.frpc_lines() == []
    assert not (qv.home / "frpc-calm-river.toml").exists()
    assert not (qv.tmp / "frpc-config-copy").exists()


@pytest.mark.parametrize("token,request_line,delay", [("", "POST /api/v1/anonymous", 60),
                                                      ("tok", "GET /api/v1/me", 2)])
def test_interrupt_during_the_first_request(qv, api, token, request_line, delay):
    # The first request is held back (its host a name, which libcurl
    # resolves on a thread of its own) while the interrupt comes. Before the
    # stop handling is set up (the anonymous key) it ends qv at once the
    # default way, long before the reply; once it is set up (the account),
    # the request is answered and the run ends there with status 0. Either
    # way nothing is said, no frpc started and no file of frpc's left.
    method, path = request_line.split(" ")
    reply = ANON_KEY if method == "POST" else me()
    api.on(method, path, Reply(200, reply, delay=delay))
    url = api.url.replace("127.0.0.1", "localhost")
    t = Tunnel(qv, api, "3000", token=token, env={"QV_HOST": url})
    assert wait_until(lambda: request_line in api.paths()), api.paths()
    t.interrupt()
    rc, out, err = t.finish()
    if qv.build.windows:
        # Wine turns SIGINT into Ctrl-C, whose default ending it reports as 0.
        assert rc == 0
    else:
        assert rc == (-signal.SIGINT if method == "POST" else 0)
    assert (out, err) == (b"", "")
    assert api.paths()[0] == request_line
    if method == "POST":
        assert api.paths() == [request_line]
    assert t.frpc_lines() == []
    assert not qv.home.exists() or sorted(p.name for p in qv.home.iterdir()) in ([], ["config.json"])


def test_login_while_the_service_is_down_is_kept(qv, api):
    # config.json holds token old; the service answers 503 to the running
    # tunnel until `qv login new` has gone through in between. The tunnel's
    # save of its remembered name must keep the new token.
    logged_in = threading.Event()

    def me_reply(req):
        if req.headers["authorization"] == "Bearer new" or logged_in.is_set():
            return me()
        return Reply(503, "down")
    api.on("GET", "/api/v1/me", me_reply)
    qv.write_config({"host": api.url, "token": "old", "last_names": {"10.0.0.1:80": "other"}})
    t = Tunnel(qv, api, "3000", env={"QV_HOST": None, "QV_TOKEN": None})
    t.wait_stderr("HTTP 503; trying again in 1s")
    r = qv.run("login", "new")
    assert r.returncode == 0, r.stderr
    assert qv.config()["token"] == "new"
    logged_in.set()
    t.wait_frpc_starts(1)
    assert qv.config() == {"host": api.url, "token": "new",
                           "last_names": {"10.0.0.1:80": "other", "127.0.0.1:3000": "calm-river"}}
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0, err


def test_frpc_output_passes_through_printable(qv, api):
    # frpc's own colours go; other control characters show escaped; the last
    # line without its break is not lost when frpc ends.
    say = "\x1b[1;33m2025-01-02 03:04:05.678 [W] [x.go:1] \x1b]0;pwned\x07 hi\r\nqv: forged\x1b[31m\n" \
          "\x1b[0m\x1b[1;34m2025-01-02 03:04:05.678 [I] [x.go:2] read, not shown\nlast words"
    # Wine passes the environment through a code page that lacks U+009B.
    c1 = "" if qv.build.windows else "\x9b"
    t = Tunnel(qv, api, "3000", frpc="exit 3",
               env={"FAKE_SAY": say, "FAKE_SAY_ERR": "err \x1b[2J%s\nerr end" % c1})
    t.wait_stderr("restarting in 1s")
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0, err
    assert out.decode().endswith(
        "Press Ctrl-C to stop.\n"
        "2025-01-02 03:04:05.678 [W] [x.go:1] \\x1b]0;pwned\\a hi\n"
        "qv: forged\\x1b[31m\n"
        "last words\n"), out
    assert b"\x1b" not in out and b"read, not shown" not in out
    assert "err \\x1b[2J%s\nerr end\n" % ("\\u009b" if c1 else "") in err, err
    assert "\x1b" not in err and "\x9b" not in err
    # Both streams were drained before qv said that frpc stopped.
    assert err.index("err end\n") < err.index("frpc stopped (exit status 3)"), err


def test_unfinished_frpc_line_is_shown(qv, api):
    # frpc keeps running after it: the line is shown as it stands, and its
    # end comes when frpc ends.
    t = Tunnel(qv, api, "3000", env={"FAKE_SAY": "\x1b[1;33mhalf a line\x07"})
    assert wait_until(lambda: t.outfile.read_bytes().endswith(b"half a line\\a"), 20), \
        t.outfile.read_bytes()
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0, err
    assert out.endswith(b"Press Ctrl-C to stop.\nhalf a line\\a\n"), out
