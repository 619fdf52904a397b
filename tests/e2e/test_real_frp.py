"""qv http with the real frpc (frpc.exe for qv.exe under Wine) against the
sandbox running the real frps, whose server plugin is the service: the URL
serves the local page, values reach frps byte for byte, IPv6 targets, the
ways qv ends, frpc killed, frps restarted, the plan's limit, websocket, a
CONNECT proxy and wss."""

import json
import re
import os
import signal
import socket
import subprocess
import sys
from pathlib import Path

import pytest

from real_frp import STOP_LIMIT, STOP_MARGIN, UP, TLSFront, get, kill, serves, start_page, wait_serves
from frps import frp_program
from sandbox import Sandbox
import frps_plugin  # noqa: E402
import local_page  # noqa: E402
from test_frpc_proxy import InternetSettings
from waiting import wait_until

# The sandbox runs the real frps; without it every test would fail at its
# fixture.
pytestmark = pytest.mark.skipif(frp_program("frps") is None,
                                reason="no frp in build/frp: run scripts/build-frp")

# Text that a template, a TOML reader or a careless quoting would change:
# frpc and frps render their files as Go templates before they read them.
ODD = 'a{{ .Envs.HOME }}b{{printf `%c` 10}}c "q" \'s\' \\d\\ caf\u00e9 \u65e5\u672c \U0001F600'


def serving(tunnels, sb, page, env=None):
    """An anonymous `qv http <page>` whose URL serves the page."""
    t = tunnels([str(page)], dict({"QV_HOST": sb.url}, **(env or {})))
    t.wait_url()
    wait_serves(sb, t.name)
    return t


def test_the_road(qv, sandbox, page, tunnels):
    t = tunnels([str(page)], {"QV_HOST": sandbox.url})
    assert t.wait_url() == sandbox.public_url(t.name)
    wait_serves(sandbox, t.name)
    status, body = get(sandbox, t.name, "/the-road?x=1")
    assert status == 200 and "<code>/the-road?x=1</code>" in body
    # frps asked the service about the log-in with the account's frp user
    # and the anonymous key qv uses as its token.
    key = json.loads(qv.file("anonymous.json").read_text())["api_key"]
    acct = sandbox.registry.account(key)
    assert [(c["user"], c["metas"]) for c in sandbox.logins()] == [(acct.frp_user, {"token": key})]
    assert sandbox.wait_tunnel(t.name).account is acct
    assert b"frpc stopped" not in t.stderr()


def test_values_reach_frps_byte_for_byte(qv, page, tunnels):
    token, user = "qvt " + ODD, "user " + ODD
    with Sandbox(port=0, frp_secret="frp " + ODD) as sb:
        sb.registry.add_account("odd@sandbox.test", "paid", token, ["odd-values"], frp_user=user)
        t = tunnels([str(page), "--name", "odd-values"], {"QV_HOST": sb.url, "QV_TOKEN": token})
        t.wait_url()
        # frps took the frp credential (else no proxy would open) and asked
        # the service with the user and token as they are.
        wait_serves(sb, "odd-values")
        login = sb.wait_login()
        assert (login.content["user"], login.content["metas"]) == (user, {"token": token})
        sent = {r.headers["authorization"].encode("latin-1") for r in sb.requests}
        assert sent == {b"Bearer " + token.encode()}
        t.end()


def test_ipv6_target(sandbox, tunnels):
    try:
        srv = start_page("::1")
    except OSError as e:
        pytest.skip("no IPv6 loopback here: %s" % e)
    try:
        port = srv.server_address[1]
        t = tunnels(["[::1]:%d" % port], {"QV_HOST": sandbox.url})
        t.wait_url()
        assert t.stdout().split(b"\n")[0].endswith(b" http://[::1]:%d" % port)
        wait_serves(sandbox, t.name)
        assert "on 127.0.0.1:%d" % port in get(sandbox, t.name)[1]  # the page's own text
    finally:
        srv.shutdown()
        srv.server_close()


@pytest.mark.parametrize("how", ["ctrl-c", "sigterm", "interrupt-qv-alone"])
def test_stopping(build, sandbox, page, tunnels, how):
    """Ctrl-C at a terminal reaches the whole foreground group, frpc too; a
    termination request or an interrupt sent to qv alone leaves frpc to qv.
    Under Wine, SIGINT is a console Ctrl-C: sent to the group it ends
    frpc.exe too (with status 0 under Wine, where Windows gives 0xC000013A);
    sent to qv.exe alone, qv.exe cannot interrupt frpc.exe and ends it by
    force at the limit."""
    if build.windows and how == "sigterm":
        pytest.skip("Wine ends a program on SIGTERM itself; the console close event has no "
                    "stand-in")
    t = serving(tunnels, sandbox, page)
    frpc = t.frpc_pid()
    config = t.config_path()
    assert config.exists()
    if how == "ctrl-c":
        os.killpg(t.proc.pid, signal.SIGINT)
    else:
        os.kill(t.proc.pid, signal.SIGTERM if how == "sigterm" else signal.SIGINT)
    # Bounded: the wait fails when qv takes longer than the stop limit and a margin.
    assert t.proc.wait(timeout=STOP_LIMIT + STOP_MARGIN) == 0, t.said()
    assert wait_until(lambda: frpc not in t.frpc_pids(), STOP_MARGIN), t.frpc_pids()
    assert not config.exists()
    sandbox.wait_tunnel(t.name, online=False)
    assert not serves(sandbox, t.name)
    if how != "ctrl-c":
        # frpc ended because qv asked it to.
        assert b"frpc stopped" not in t.stderr()
    elif b"frpc stopped" in t.stderr():
        # Ctrl-C reached frpc too, which ended before qv took the notice:
        # qv logged how it ended, then ended in the restart wait.
        ended = b"<nil>" if build.windows else b"signal: interrupt"
        assert b" qv: frpc stopped (%s); restarting in 1s\n" % ended in t.stderr()


def test_frpc_killed_is_started_again(sandbox, page, tunnels):
    t = serving(tunnels, sandbox, page)
    first = sandbox.wait_tunnel(t.name)
    kill(t.frpc_pid())
    t.wait_said(b"; restarting in 1s\n")
    t.wait_said(b" qv: tunnel back up: %s\n" % t.url.encode())
    sandbox.wait_tunnel(t.name, other_than=first, timeout=UP)
    wait_serves(sandbox, t.name)
    assert t.proc.poll() is None


def test_frps_restarted_frpc_logs_in_again(sandbox, page, tunnels):
    t = serving(tunnels, sandbox, page)
    frpc = t.frpc_pid()
    calls = len(sandbox.plugin.seen())
    sandbox.restart_frps()
    # frpc's own reconnection (loginFailExit = false): the same qv and frpc.
    sandbox.wait_login(after=calls, timeout=UP)
    wait_serves(sandbox, t.name)
    assert t.proc.poll() is None and t.frpc_pids() == [frpc]
    assert b"frpc stopped" not in t.stderr() and b"tunnel back up" not in t.stderr()


def test_second_anonymous_tunnel_is_refused(sandbox, page, tunnels):
    first = serving(tunnels, sandbox, page)
    other = start_page()
    try:
        # The same home, so the same anonymous key; another target, another name.
        second = tunnels([str(other.server_address[1])], {"QV_HOST": sandbox.url})
        second.wait_url()
        assert second.name != first.name
        refusal = sandbox.wait_refusal("NewProxy", "tunnel limit reached", timeout=UP)
        reason = refusal.reply["reject_reason"]
        assert reason == "tunnel limit reached: 1 online of 1"
        # frpc says why, in qv's output, and both keep running.
        second.wait_said(reason.encode())
        # qv says it once, with what to do.
        second.wait_said(b" qv: the frp server refused the tunnel: %s\n" % reason.encode())
        second.wait_said(b" qv: the plan's tunnels are all online elsewhere: qv status shows "
                         b"what is online\n")
        assert second.proc.poll() is None and len(second.frpc_pids()) == 1
        assert serves(sandbox, first.name) and not serves(sandbox, second.name)
    finally:
        other.shutdown()
        other.server_close()


def test_websocket(sandbox, page, tunnels):
    sandbox.registry.frp_protocol = "websocket"
    t = serving(tunnels, sandbox, page)
    lines = t.config_path().read_text().split("\n")
    assert lines[6] == 'transport.protocol = "websocket"'


@pytest.fixture
def connect_proxy(build, tmp_path, request):
    """tests/e2e/connect_proxy.py on 127.0.0.1, wanting a user and password
    on Linux (the URL carries them; the password is the test's parameter,
    "proxy-pw" without one); WinHTTP's settings carry none. Gives its port,
    its log file and the credentials. Ended by its id."""
    log = tmp_path / "proxy.log"
    creds = None if build.windows else "proxy-user:" + getattr(request, "param", "proxy-pw")
    proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("connect_proxy.py")),
                             str(log)] + ([creds] if creds else []), stdout=subprocess.PIPE)
    try:
        port = proc.stdout.readline()
        assert port.strip().isdigit(), port
        yield int(port), log, creds
    finally:
        proc.kill()
        proc.wait(timeout=10)


@pytest.fixture
def proxy_settings(build, tmp_path):
    """Sets the proxy as qv finds it: the variables on Linux, the Internet
    settings of the Wine prefix on Windows (put back afterwards)."""
    settings = InternetSettings(build, tmp_path) if build.windows else None

    def use(port, creds):
        if settings is None:
            return {"HTTPS_PROXY": "http://%s@127.0.0.1:%d" % (creds, port)}
        # https only: the sandbox's API is plain http and stays direct.
        settings.set(proxy="https=127.0.0.1:%d" % port)
        return {}

    yield use
    if settings is not None:
        settings.clear()


# A password as libcurl takes it from the variable, and as frpc's file holds
# it: a lone % that Go's URL parser would refuse (and print with the
# password at each attempt) goes in as %25.
@pytest.mark.parametrize("connect_proxy,in_file", [("proxy-pw", "proxy-pw"), ("50%off", "50%25off")],
                         indirect=["connect_proxy"], ids=["plain", "lone-percent"])
def test_through_a_connect_proxy(build, sandbox, page, tunnels, connect_proxy, proxy_settings,
                                 in_file):
    port, log, creds = connect_proxy
    if build.windows and in_file != "proxy-pw":
        pytest.skip("WinHTTP's settings carry no password")
    t = serving(tunnels, sandbox, page, proxy_settings(port, creds))
    want = "http://%s127.0.0.1:%d" % ("proxy-user:" + in_file + "@" if creds else "", port)
    assert 'transport.proxyURL = "%s"' % want in t.config_path().read_text()
    # frpc's connection to frps went through it (frpc carries the log-in and
    # the requests' work connections on that one connection), with the
    # password the proxy wants.
    through = "CONNECT 127.0.0.1:%d 200" % sandbox.frp_port
    assert through in log.read_text().splitlines(), log.read_text()
    if creds:
        assert creds.split(":")[1].encode() not in t.said()
        assert in_file.encode() not in t.said()


def test_wss_through_a_tls_front(sandbox, page, tunnels, tmp_path):
    front = TLSFront(tmp_path, sandbox.frp_port)
    try:
        sandbox.registry.frp_protocol = "wss"
        sandbox.registry.frp_port = front.port
        t = serving(tunnels, sandbox, page)
        text = t.config_path().read_text()
        assert 'transport.protocol = "wss"' in text and "serverPort = %d\n" % front.port in text
        assert front.handshakes >= 1  # frpc's one connection, which carries everything
    finally:
        front.close()


# -- what qv reads from frpc's output -------------------------------------

def test_ready_once_the_proxy_has_started(sandbox, page, tunnels):
    t = serving(tunnels, sandbox, page)
    t.wait_said(b" qv: ready: %s (frpc connected in " % t.url.encode())
    line = [l for l in t.stderr().split(b"\n") if b" qv: ready: " in l]
    assert len(line) == 1 and line[0].endswith(b" ms)"), t.stderr()
    # frpc's info lines are read by qv, not shown.
    assert b"start proxy success" not in t.said()


def test_refusal_reason_never_reaches_the_terminal_raw(sandbox, page, tunnels):
    reason = "no\x1b]0;pwned\x07\x1b[31m red\r\nqv: tunnel up\x9b"
    sandbox.plugin.ops["NewProxy"] = lambda content: frps_plugin.reject(reason)
    t = tunnels([str(page)], {"QV_HOST": sandbox.url})
    t.wait_url()
    t.wait_said(b"the frp server refused the tunnel: ")
    t.wait_said(b"qv: tunnel up\\u009b\n")
    said = t.said()
    for raw in (b"\x1b", b"\x07", b"\r", b"\xc2\x9b"):
        assert raw not in said, said
    # frpc writes the reason's line break as it stands: the rest is a line
    # of its own, escaped too.
    assert (b" qv: the frp server refused the tunnel: no\\x1b]0;pwned\\a\\x1b[31m red\n"
            in t.stderr()), t.stderr()
    assert b"qv: tunnel up\\u009b\n" in t.stdout(), t.stdout()
    assert t.stderr().count(b"the frp server refused the tunnel") == 1


def test_second_run_on_a_served_name_stops_at_once(qv, sandbox, page, tunnels):
    first = serving(tunnels, sandbox, page)
    before = first.config_path().read_bytes()
    second = tunnels([str(page)], {"QV_HOST": sandbox.url})
    assert second.proc.wait(timeout=UP) == 1
    # Under Wine the id is the Windows one, which the test cannot know.
    pid = rb"\d+" if first.build.windows else str(first.proc.pid).encode()
    assert re.fullmatch(rb"qv: another qv on this machine is already serving %s \(pid %s\)\n"
                        % (first.name.encode(), pid), second.stderr()), second.stderr()
    assert second.stdout() == b""
    assert first.config_path().read_bytes() == before
    assert serves(sandbox, first.name) and first.proc.poll() is None


def test_changed_frp_credential_is_fetched_again(sandbox, page, tunnels):
    t = serving(tunnels, sandbox, page)
    acct = sandbox.wait_tunnel(t.name).account
    acct.user = "renamed-frp-user"
    calls = len(sandbox.plugin.seen())
    sandbox.restart_frps()
    t.wait_said(b"fetching the account again", timeout=2 * UP)
    t.wait_said(b" qv: tunnel back up: %s\n" % t.url.encode(), timeout=UP)
    sandbox.wait_login(lambda c: c["user"] == "renamed-frp-user", timeout=UP, after=calls)
    wait_serves(sandbox, t.name)
    assert t.proc.poll() is None


def test_target_lines(sandbox, tunnels):
    # A free port: nothing answers there until the page starts on it.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    t = tunnels([str(port)], {"QV_HOST": sandbox.url})
    t.wait_url()
    t.wait_said(b" qv: nothing answers at 127.0.0.1:%d yet: visitors get an error page until "
                b"it does\n" % port)
    srv = local_page.start(port)
    try:
        t.wait_said(b" qv: 127.0.0.1:%d answers now\n" % port)
        wait_serves(sandbox, t.name)
    finally:
        srv.shutdown()
        srv.server_close()
    assert t.stderr().count(b"answers now") == 1


def test_target_on_ipv6_only_is_named(sandbox, tunnels):
    srv = start_page("::1")
    port = srv.server_address[1]
    try:
        t = tunnels([str(port)], {"QV_HOST": sandbox.url})
        t.wait_url()
        t.wait_said(b"something answers at [::1]:%d (a service on IPv6 only): qv http [::1]:%d "
                    b"serves it\n" % (port, port))
    finally:
        srv.shutdown()
        srv.server_close()
