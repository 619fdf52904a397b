"""The sandbox's API: the records of each kind of account, anonymous keys
and their expiry, how names are handed out, the refusals with their
statuses and "detail" texts, injected failures, claims and the command
line."""

import re
import signal
import subprocess
import sys

import pytest

from testkit import HERE

# The pattern qv checks names against.
QV_NAME = re.compile(r"^[a-z0-9](?:[a-z0-9-]{1,38}[a-z0-9])$")


def test_me_of_each_kind_of_account(sb, api):
    anon = api.anonymous()
    cases = [
        (sb.free.token, False, False, 2, 5_000_000_000),
        (sb.paid.token, False, True, 10, -1),
        (anon["api_key"], True, False, 1, 1_000_000_000),
    ]
    for token, anonymous, paid, tunnels, bandwidth in cases:
        me = api.ok("GET", "/api/v1/me", token)
        acct = sb.registry.account(token)
        assert me["account"] == {"id": acct.id, "email": acct.email, "anonymous": anonymous}
        assert me["plan"]["paid"] is paid
        assert me["limits"]["tunnels_online"] == tunnels
        assert me["limits"]["bandwidth_bytes"] == bandwidth
        assert me["usage"]["tunnels_online"] == 0 and me["usage"]["bandwidth_bytes"] == 0
        assert me["frp"] == {"server_addr": "127.0.0.1", "server_port": sb.frp.port,
                             "protocol": "tcp", "auth_token": sb.registry.frp_secret,
                             "user": acct.id}


@pytest.mark.parametrize("method,path,who,body,status,detail", [
    ("GET", "/api/v1/me", None, None, 401, "missing API token"),
    ("GET", "/api/v1/me", "", None, 401, "missing API token"),
    ("GET", "/api/v1/me", "qvt_nobody", None, 401, "invalid API token"),
    ("POST", "/api/v1/names", "qvt_nobody", {"fallback_random": True}, 401, "invalid API token"),
    ("POST", "/api/v1/anonymous", "free", {}, 401, "without an account token"),
    ("POST", "/api/v1/anonymous", "anonymous", [], 400, "must be a JSON object"),
    ("POST", "/api/v1/names", "free", b"{", 400, "not valid JSON"),
    ("POST", "/api/v1/names", "free", [], 400, "must be a JSON object"),
    ("POST", "/api/v1/names", "free", {"fallback_random": "yes"}, 400, '"fallback_random"'),
    ("POST", "/api/v1/names", "paid", {"fallback_random": False, "name": 5}, 400, '"name"'),
    ("POST", "/api/v1/names", "paid", {"fallback_random": False}, 400, 'give a "name"'),
    ("POST", "/api/v1/names", "paid", {"fallback_random": False, "name": "My_App"}, 400,
     "not a valid tunnel name"),
    ("POST", "/api/v1/names", "free", {"fallback_random": False, "name": "myapp"}, 403,
     "need a paid plan"),
    ("POST", "/api/v1/names", "other", {"fallback_random": False, "name": "myapp"}, 409,
     "belongs to another account"),
    ("POST", "/api/v1/names", "paid", {"fallback_random": False, "name": "elsewhere"}, 404,
     "not one of your reserved names"),
    ("GET", "/api/v1/names", "paid", None, 405, "method not allowed"),
    ("GET", "/api/v2/me", "paid", None, 404, "not found"),
])
def test_refusals(sb, api, method, path, who, body, status, detail):
    other = sb.registry.add_account("other@sandbox.test", "paid")
    tokens = {"free": sb.free.token, "paid": sb.paid.token, "other": other.token}
    token = tokens.get(who, who)
    raw = body if isinstance(body, bytes) else None
    got_status, reply = api.call(method, path, token, None if raw else body, raw)
    assert got_status == status
    assert isinstance(reply["detail"], str) and detail in reply["detail"]


def test_anonymous_key_and_its_expiry(sb, api):
    before = int(sb.clock())
    key = api.anonymous()
    after = int(sb.clock())
    req = sb.requests[-1]
    assert req.headers["authorization"] == "Bearer anonymous"
    assert key["api_key"].startswith("qva_")
    assert re.fullmatch(re.escape(sb.url) + r"/claim\?code=[0-9a-f]+&from=qv", key["claim_url"])
    assert before + 24 * 3600 <= key["expires_at"] <= after + 24 * 3600
    assert api.anonymous()["api_key"] != key["api_key"]

    name = api.reserve(key["api_key"], fallback_random=True)["name"]
    sb.clock.advance(24 * 3600 - 5)
    assert api.call("GET", "/api/v1/me", key["api_key"])[0] == 200
    sb.clock.advance(10)
    assert api.call("GET", "/api/v1/me", key["api_key"]) == (
        401, {"detail": "anonymous key expired"})
    # Its names are free again.
    assert api.reserve(sb.free.token, fallback_random=True, name=name)["name"] == name


def test_names_follow_their_account(sb, api):
    first = api.reserve(sb.free.token, fallback_random=True)
    name = first["name"]
    assert QV_NAME.match(name) and first["kind"] == "random"
    assert first["url"] == "http://%s.localhost:%d" % (name, sb.frp.public_port)
    # The name offered again stays with its account; another account gets another.
    assert api.reserve(sb.free.token, fallback_random=True, name=name) == first
    other = api.reserve(sb.paid.token, fallback_random=True, name=name)
    assert other["kind"] == "random" and other["name"] != name and QV_NAME.match(other["name"])

    for body in ({"fallback_random": False, "name": "myapp"},
                 {"fallback_random": True, "name": "myapp"}):
        assert api.reserve(sb.paid.token, **body) == {
            "name": "myapp", "url": "http://myapp.localhost:%d" % sb.frp.public_port,
            "kind": "reserved"}
    # Another account's reserved name, or an invalid one, gives a random name.
    for offered in ("myapp", "Not-Valid", "ab"):
        got = api.reserve(sb.free.token, fallback_random=True, name=offered)
        assert got["kind"] == "random" and got["name"] != offered and QV_NAME.match(got["name"])
    # A remembered name that nobody holds (say, after a restart) is given back.
    assert api.reserve(sb.free.token, fallback_random=True, name="quiet-fern-0042") == {
        "name": "quiet-fern-0042", "kind": "random",
        "url": "http://quiet-fern-0042.localhost:%d" % sb.frp.public_port}


def test_injected_failures(sb, api):
    sb.inject("POST", "/api/v1/names", 503, count=2)
    sb.inject("", "/api/v1/me", 429, detail="slow down")
    for _ in range(2):
        status, text = api.call("POST", "/api/v1/names", sb.free.token, {"fallback_random": True})
        assert status == 503 and text.startswith("<!doctype html>")
    assert api.call("POST", "/api/v1/names", sb.free.token, {"fallback_random": True})[0] == 200
    assert api.call("GET", "/api/v1/me", sb.free.token) == (429, {"detail": "slow down"})
    assert api.call("GET", "/api/v1/me", sb.free.token)[0] == 200

    # The same through the API, as a terminal would ask for it.
    api.ok("POST", "/_sandbox/faults", body={"path": "/api/v1/me", "status": 401,
                                             "detail": "token revoked"})
    assert api.call("GET", "/api/v1/me", sb.paid.token) == (401, {"detail": "token revoked"})
    assert sb.paths() == ["POST /api/v1/names"] * 3 + ["GET /api/v1/me"] * 2 + [
        "POST /_sandbox/faults", "GET /api/v1/me"]


def test_claim_moves_names_to_an_account(sb, api):
    key = api.anonymous()
    name = api.reserve(key["api_key"], fallback_random=True)["name"]
    claim_path = key["claim_url"][len(sb.url):]
    status, text = api.call("GET", claim_path)
    assert status == 200 and name in text

    code = claim_path.split("code=")[1].split("&")[0]
    form = ("code=%s&token=%s" % (code, sb.free.token)).encode()
    hdrs = {"Content-Type": "application/x-www-form-urlencoded"}
    status, text = api.call("POST", "/claim", raw=form, headers=hdrs)
    assert status == 200 and name in text
    assert api.reserve(sb.free.token, fallback_random=True, name=name)["name"] == name
    assert api.call("POST", "/claim", raw=form, headers=hdrs)[0] == 409


def test_command_line(tmp_path):
    p = subprocess.Popen([sys.executable, str(HERE / "sandbox.py"), "--port", "0", "--quiet",
                          "--free-token", "qvt_mine", "--reserved", "one,two"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        url = p.stdout.readline().strip()
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+", url)
        rest = [p.stdout.readline() for _ in range(7)]
        assert any("token qvt_mine" in line for line in rest)
        assert any("reserved names: one, two" in line for line in rest)
        import urllib.request
        req = urllib.request.Request(url + "/api/v1/me",
                                     headers={"Authorization": "Bearer qvt_mine"})
        with urllib.request.urlopen(req, timeout=10) as r:
            assert b'"email": "free@sandbox.test"' in r.read()
        p.send_signal(signal.SIGTERM)
        assert p.wait(timeout=10) == 0
    finally:
        if p.poll() is None:
            p.kill()
            p.wait(timeout=10)
