"""The whole tunnel on one machine with the real programs: frpc logs in to
the sandbox's frps with the configuration qv would write, frps asks the
sandbox (its server plugin) whom to let in and which tunnels to open, and
the tunnel URL answers with the local page; refusals reach frpc with their
reasons, and frps restarted brings the tunnel back through frpc alone."""

import shutil
import signal
import subprocess

import pytest

from local_page import TITLE
from sandbox import NOT_ROUTED, Sandbox
from testkit import frpc_config


def open_tunnel(api, frpcs, token, port, **body):
    """Does what qv does before it starts frpc; gives (name, frpc)."""
    me = api.ok("GET", "/api/v1/me", token)
    name = api.reserve(token, **(body or {"fallback_random": True}))
    return name["name"], frpcs(frpc_config(me, name, token, port))


def test_url_answers_through_frpc_until_it_stops(sb, api, page, frpcs):
    key = api.anonymous()["api_key"]
    acct = sb.registry.account(key)
    name, first = open_tunnel(api, frpcs, key, page)
    tunnel = sb.wait_tunnel(name)
    login = sb.logins()[0]
    assert (login["user"], login["metas"]) == (acct.id, {"token": key})
    assert tunnel.proxy_name == "%s.%s" % (acct.id, name)

    status, _, body = sb.wait_serving(name, "/hello?x=1")
    assert status == 200 and TITLE in body
    assert "Path: <code>/hello?x=1</code>" in body
    assert "Host: <code>%s.localhost:%d</code>" % (name, sb.vhost_port) in body
    if shutil.which("curl"):
        # curl finds *.localhost on its own, so the URL works as printed.
        url = api.reserve(key, fallback_random=True, name=name)["url"]
        assert url == sb.public_url(name)
        r = subprocess.run(["curl", "-sS", "--max-time", "10", url + "/"],
                           capture_output=True, text=True, timeout=30)
        assert r.returncode == 0 and TITLE in r.stdout
    assert api.ok("GET", "/api/v1/me", key)["usage"]["tunnels_online"] == 1

    # An anonymous key has room for one tunnel; frpc logs the refusal and stays up.
    _, second = open_tunnel(api, frpcs, key, page)
    second.wait_line("tunnel limit reached: 1 online of 1")
    assert second.proc.poll() is None

    # A crash takes the tunnel down (frps tells the plugin); a new frpc brings
    # it back under the same name.
    first.proc.kill()
    first.wait()
    sb.wait_tunnel(name, online=False)
    status, _, body = sb.get(name)
    assert status == 404 and NOT_ROUTED in body
    assert api.ok("GET", "/api/v1/me", key)["usage"]["tunnels_online"] == 0
    again = frpcs(frpc_config(api.ok("GET", "/api/v1/me", key),
                              api.reserve(key, fallback_random=True, name=name), key, page))
    back = sb.wait_tunnel(name, other_than=tunnel)
    assert back.run_id != tunnel.run_id
    assert sb.wait_serving(name)[0] == 200

    # Ctrl-C ends frpc (by the signal's default action) and the tunnel goes.
    again.signal(signal.SIGINT)
    assert again.wait() == -signal.SIGINT
    sb.wait_tunnel(name, online=False)


@pytest.mark.parametrize("change,error", [
    (("auth.token = ", 'auth.token = "wr\u00f6ng"'), "token in login doesn't match"),
    (("metadatas.token = ", 'metadatas.token = "qvt_nobody"'), "metas.token: invalid API token"),
    (("user = ", 'user = "acct_other"'), 'user "acct_other" is not the frp user'),
])
def test_refused_login(sb, api, page, frpcs, change, error):
    me = api.ok("GET", "/api/v1/me", sb.free.token)
    name = api.reserve(sb.free.token, fallback_random=True)
    lines = frpc_config(me, name, sb.free.token, page).split("\n")

    def edited(fail_exit):
        out = [change[1] if line.startswith(change[0]) else line for line in lines]
        return "\n".join(out).replace("loginFailExit = false", "loginFailExit = " + fail_exit)

    # loginFailExit = true: frpc gives up at once, saying why.
    f = frpcs(edited("true"))
    assert f.wait(timeout=30) == 1
    assert error in f.output()
    # loginFailExit = false: it keeps trying until it is stopped.
    f = frpcs(edited("false"))
    f.wait_line(error)
    assert f.proc.poll() is None
    assert not sb.registry.online


def test_names_and_limits(sb, api, page, frpcs):
    paid_name, _ = open_tunnel(api, frpcs, sb.paid.token, page,
                               fallback_random=False, name="myapp")
    free_name, _ = open_tunnel(api, frpcs, sb.free.token, page)
    other_free, _ = open_tunnel(api, frpcs, sb.free.token, page)
    for name in (paid_name, free_name, other_free):
        sb.wait_tunnel(name)
    assert TITLE in sb.wait_serving(paid_name)[2]
    assert TITLE in sb.wait_serving(free_name)[2]
    assert sb.get("no-such-tunnel")[0] == 404

    # The free plan's third tunnel is refused; a subdomain the account does
    # not hold is refused whatever the plan.
    _, third = open_tunnel(api, frpcs, sb.free.token, page)
    third.wait_line("tunnel limit reached: 2 online of 2")
    me = api.ok("GET", "/api/v1/me", sb.paid.token)
    not_held = frpcs(frpc_config(me, {"name": "demo", "url": ""}, sb.paid.token, page)
                     .replace('subdomain = "demo"', 'subdomain = "calm-river-0001"'))
    not_held.wait_line("subdomain [calm-river-0001] is not reserved for this account")
    assert api.ok("GET", "/api/v1/me", sb.free.token)["usage"]["tunnels_online"] == 2


def test_frps_restarted_on_the_same_ports(sb, api, page, frpcs):
    name, f = open_tunnel(api, frpcs, sb.paid.token, page)
    tunnel = sb.wait_tunnel(name)
    ports = (sb.frp_port, sb.vhost_port)
    sb.restart_frps()
    assert (sb.frp_port, sb.vhost_port) == ports
    # frpc logs in again by itself (loginFailExit = false) and opens the tunnel.
    back = sb.wait_tunnel(name, other_than=tunnel, timeout=60)
    assert back.run_id == tunnel.run_id and f.proc.poll() is None
    assert TITLE in sb.wait_serving(name)[2]


def test_values_reach_frps_as_they_are(page, frpcs):
    # Template actions, quotes, a backslash, a line feed and non-ASCII in the
    # frp credential (frps's file and frpc's), the user and the API token.
    odd = 'x{{ .Envs.HOME }}"\\\n\u00e9{{printf `%c` 10}}\u2028'
    with Sandbox(port=0, frp_secret="s" + odd) as sb:
        acct = sb.registry.add_account("odd@sandbox.test", "free", "qvt_" + odd,
                                       frp_user="u" + odd)
        me = sb.registry.me(acct)
        name = sb.registry.reserve(acct, {"fallback_random": True})
        frpcs(frpc_config(me, name, acct.token, page))
        sb.wait_tunnel(name["name"])
        login = sb.logins()[-1]
        assert (login["user"], login["metas"]) == ("u" + odd, {"token": "qvt_" + odd})
        assert TITLE in sb.wait_serving(name["name"])[2]
