"""The whole tunnel on one machine: an frpc stand-in logs in to the
sandbox with the configuration qv would write, the tunnel URL answers with
the local page, and the stand-in behaves as frpc does when it is killed,
interrupted, refused or cut off."""

import shutil
import signal
import socket
import subprocess

import pytest

from testkit import Api, frpc_config, public_get
from local_page import TITLE
from sandbox import Sandbox


def open_tunnel(api, standins, token, port, **body):
    """Does what qv does before it starts frpc; gives (name, stand-in)."""
    me = api.ok("GET", "/api/v1/me", token)
    name = api.reserve(token, **(body or {"fallback_random": True}))
    return name["name"], standins(frpc_config(me, name, token, port))


@pytest.fixture
def closed_port():
    """A port of 127.0.0.1 bound but not listening for the whole test:
    connecting to it is refused, and no other program can take it."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        yield s.getsockname()[1]


def test_url_answers_through_the_standin_until_it_stops(sb, api, page, standins):
    key = api.anonymous()["api_key"]
    name, first = open_tunnel(api, standins, key, page)
    tunnel = sb.wait_tunnel(name)
    assert tunnel.pid == first.proc.pid

    status, headers, body = public_get(sb, name, "/hello?x=1")
    assert status == 200 and TITLE in body
    assert "Path: <code>/hello?x=1</code>" in body
    assert "Host: <code>%s.localhost:%d</code>" % (name, sb.frp.public_port) in body
    assert "X-Forwarded-For: <code>127.0.0.1</code>" in body
    if shutil.which("curl"):
        # curl finds *.localhost on its own, so the URL works as printed.
        url = api.reserve(key, fallback_random=True, name=name)["url"]
        r = subprocess.run(["curl", "-sS", "--max-time", "10", url + "/"],
                           capture_output=True, text=True, timeout=30)
        assert r.returncode == 0 and TITLE in r.stdout
    usage = api.ok("GET", "/api/v1/me", key)["usage"]
    assert usage["tunnels_online"] == 1 and usage["bandwidth_bytes"] > len(body)

    # An anonymous key has room for one tunnel; frpc reports the refusal and stays up.
    _, second = open_tunnel(api, standins, key, page)
    second.wait_line("start error: tunnel limit reached: 1 online of 1")
    assert second.proc.poll() is None

    # A crash takes the tunnel down; a new start brings it back under the same name.
    first.proc.kill()
    first.wait()
    sb.wait_tunnel(name, online=False)
    assert public_get(sb, name)[0] == 404
    again = standins(frpc_config(api.ok("GET", "/api/v1/me", key),
                                 api.reserve(key, fallback_random=True, name=name), key, page))
    assert sb.wait_tunnel(name, other_than=tunnel).pid == again.proc.pid
    assert public_get(sb, name)[0] == 200

    # Ctrl-C: frpc ends with status 0 and the tunnel goes.
    again.signal(signal.SIGINT)
    assert again.wait() == 0
    sb.wait_tunnel(name, online=False)
    second.signal(signal.SIGTERM)
    assert second.wait() == 0


@pytest.mark.parametrize("change,error", [
    (("auth.token = ", 'auth.token = "wr\u00f6ng"'),
     "authorization failed: auth.token does not match"),
    (("metadatas.token = ", 'metadatas.token = "qvt_nobody"'),
     "metadatas.token: invalid API token"),
    (("user = ", 'user = "acct_other"'), "user 'acct_other' is not the frp user"),
])
def test_refused_login(sb, api, page, standins, change, error):
    me = api.ok("GET", "/api/v1/me", sb.free.token)
    name = api.reserve(sb.free.token, fallback_random=True)
    lines = frpc_config(me, name, sb.free.token, page).split("\n")

    def edited(fail_exit):
        out = [change[1] if line.startswith(change[0]) else line for line in lines]
        return "\n".join(out).replace("loginFailExit = false", "loginFailExit = " + fail_exit)

    # loginFailExit = true: frpc gives up at once.
    s = standins(edited("true"))
    assert s.wait() == 1
    assert "login to the server failed: " + error in s.stderr()
    # loginFailExit = false: it keeps trying until it is stopped.
    s = standins(edited("false"))
    s.wait_line(error)
    assert s.proc.poll() is None
    s.signal(signal.SIGTERM)
    assert s.wait() == 0


def test_public_port_answers(sb, api, page, standins, closed_port):
    free_name, _ = open_tunnel(api, standins, sb.free.token, page)
    paid_name, _ = open_tunnel(api, standins, sb.paid.token, page,
                               fallback_random=False, name="myapp")
    down_name, _ = open_tunnel(api, standins, sb.free.token, closed_port)
    for name in (free_name, paid_name, down_name):
        sb.wait_tunnel(name)
    browser = {"User-Agent": "Mozilla/5.0 (X11; Linux x86_64)"}

    status, _, body = public_get(sb, free_name, "/a?b=c", browser)
    assert status == 200 and "You are about to visit" in body and TITLE not in body
    assert 'href="/__qv/continue?to=%2Fa%3Fb%3Dc"' in body
    status, headers, _ = public_get(sb, free_name, "/__qv/continue?to=%2Fa%3Fb%3Dc", browser)
    assert status == 302 and headers["Location"] == "/a?b=c"
    cookie = headers["Set-Cookie"].split(";")[0]
    assert TITLE in public_get(sb, free_name, "/a", dict(browser, Cookie=cookie))[2]
    for to in ("//evil.test", "/x%0d%0aSet-Cookie:%20a=b"):
        status, headers, _ = public_get(sb, free_name, "/__qv/continue?to=" + to, browser)
        assert headers["Location"] == "/"
    # Paid tunnels and programs such as curl see no warning.
    assert TITLE in public_get(sb, paid_name, "/", browser)[2]
    assert TITLE in public_get(sb, free_name, "/")[2]

    status, _, body = public_get(sb, down_name)
    assert status == 502 and "is not answering" in body
    status, _, body = public_get(sb, "no-such-tunnel")
    assert status == 404 and "There is no tunnel named <b>no-such-tunnel</b>" in body

    sb.free.bandwidth_used = sb.free.plan.bandwidth
    assert public_get(sb, free_name)[0] == 429


def test_standin_logs_in_again_when_the_server_drops_it(page, standins):
    with Sandbox(port=0, heartbeat_timeout=1.0) as sb:
        from testkit import Api
        api = Api(sb)
        name, s = open_tunnel(api, standins, sb.paid.token, page)
        tunnel = sb.wait_tunnel(name)
        # The stand-in pings every 30 s; the server gives up after 1 s and the
        # stand-in comes back on its own.
        s.wait_line("connection to the server closed")
        back = sb.wait_tunnel(name, other_than=tunnel)
        assert back.pid == s.proc.pid and s.proc.poll() is None
