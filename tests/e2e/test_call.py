"""The service client on both builds, driven through qv_probe: the request as
the service receives it, refusals and fatal, redirects and where the token
goes, the time limit, and the HTTP layer beneath (body limit, progress,
HTTPS trust, proxy)."""

import contextlib
import hashlib
import json
import select
import socket
import ssl
import subprocess
import sys
from pathlib import Path

import pytest

from certificates import make_certificates
from fake_service import FakeService, Reply

ME = {
    "account": {"id": "acc_1", "email": "ada@example.com", "anonymous": False},
    "plan": {"paid": True},
    "limits": {"tunnels_online": 3},
    "usage": {"tunnels_online": 1},
    "frp": {"server_addr": "frp.example.com", "server_port": 7000, "protocol": "wss",
            "auth_token": "ft", "user": "u1"},
}


def probe(qv, *args, env=None):
    r = qv.probe(*args, env=env)
    out = json.loads(r.stdout)
    assert r.returncode == (0 if out["ok"] else 1), r.stderr
    return out


def call(qv, method, host, path, *flags, env=None):
    return probe(qv, "call", method, host, path, *flags, env=env)


def refused(msg, status=0, fatal=False):
    return {"ok": False, "msg": msg, "status": status, "fatal": fatal}


def closed_port():
    """A socket bound to a port of 127.0.0.1 but not listening: connecting
    to it is refused for as long as the socket is held, and no other
    program can take the port meanwhile."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


def test_request_as_the_service_receives_it(qv, service):
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", {"name": "a", "url": "https://a.example", "kind": "random"})
    service.on("POST", "/api/v1/anonymous", {"api_key": "k1", "claim_url": "https://c", "expires_at": 17})

    out = call(qv, "GET", service.url, "/api/v1/me", "--token", "tok", "--reply", "me")
    assert out == {"ok": True, "reply": {
        "ID": "acc_1", "Email": "ada@example.com", "Anonymous": False, "Paid": True,
        "Limits": {"tunnels_online": 3}, "Usage": {"tunnels_online": 1},
        "ServerAddr": "frp.example.com", "ServerPort": 7000, "Protocol": "wss",
        "AuthToken": "ft", "User": "u1"}}
    out = call(qv, "POST", service.url, "/api/v1/names", "--token", "tok", "--reply", "name",
               "--body", '{"name": "a<b>&\u2028", "fallback_random": true}')
    assert out == {"ok": True, "reply": {"Name": "a", "URL": "https://a.example", "Kind": "random"}}
    out = call(qv, "POST", service.url, "/api/v1/anonymous", "--body", "{}", "--reply", "anon")
    assert out["reply"] == {"api_key": "k1", "claim_url": "https://c", "expires_at": 17, "base_url": ""}

    version = qv.run("version").stdout.split()[1].decode()
    get, post, anon = service.requests
    for req, auth in [(get, "Bearer tok"), (post, "Bearer tok"), (anon, "Bearer")]:
        assert req.headers["authorization"].rstrip() == auth
        assert req.headers["content-type"] == "application/json"
        assert req.headers["user-agent"] == "qv/" + version
    assert get.body == b"" and "content-length" not in get.headers
    assert "transfer-encoding" not in get.headers
    # Keys in ascending order, compact, with the program's escapes.
    sent = b'{"fallback_random":true,"name":"a\\u003cb\\u003e\\u0026\\u2028"}'
    assert (post.body, post.headers["content-length"]) == (sent, str(len(sent)))
    assert (anon.body, anon.headers["content-length"]) == (b"{}", "2")


@pytest.mark.parametrize("status,body,msg,fatal", [
    (401, {"detail": "token expired"}, "token expired", True),
    (404, b"", "HTTP 404", True),
    (503, "<html><body><h1>503 Service Unavailable</h1></body></html>", "HTTP 503", False),
    (429, {"detail": "slow down"}, "slow down", False),
    (408, {"detail": "too slow"}, "too slow", False),
    (400, {"detail": ""}, "HTTP 400", True),
    (422, {"detail": 7}, "HTTP 422", True),
    (409, {"detail": ["taken"]}, "HTTP 409", True),
    (500, {"detail": "boom"}, "boom", False),
    (302, b"", "HTTP 302", False),  # a redirect without a Location is the reply
])
def test_refusals(qv, service, status, body, msg, fatal):
    service.on("POST", "/api/v1/names", Reply(status, body))
    out = call(qv, "POST", service.url, "/api/v1/names", "--body", '{"name":"x"}', "--reply", "name")
    assert {k: out[k] for k in ("ok", "msg", "status", "fatal")} == refused(msg, status, fatal)


def test_successful_replies_that_do_not_decode(qv, service):
    service.on("GET", "/empty", Reply(204))
    service.on("GET", "/text", Reply(200, "not json"))
    service.on("GET", "/typed", {"name": 5, "url": "https://u", "kind": "random"})

    out = call(qv, "GET", service.url, "/empty", "--reply", "name")
    assert (out["ok"], out["status"], out["fatal"]) == (False, 0, False)
    assert out["msg"].startswith("json: ")
    assert call(qv, "GET", service.url, "/text") == {"ok": True}
    out = call(qv, "GET", service.url, "/text", "--reply", "name")
    assert (out["ok"], out["status"]) == (False, 0) and out["msg"].startswith("json: ")
    # A wrong-typed value is an error, yet the other fields are filled.
    out = call(qv, "GET", service.url, "/typed", "--reply", "name")
    assert (out["ok"], out["status"]) == (False, 0)
    assert out["reply"] == {"Name": "", "URL": "https://u", "Kind": "random"}


def test_failures_that_reach_no_server(qv, service):
    out = call(qv, "GET", "", "/api/v1/me", "--token", "t")
    assert out == refused('Get "/api/v1/me": unsupported protocol scheme ""')
    with closed_port() as held:
        port = held.getsockname()[1]
        out = call(qv, "POST", "http://127.0.0.1:%d" % port, "/api/v1/names", "--body", "{}")
    prefix = 'Post "http://127.0.0.1:%d/api/v1/names": ' % port
    assert out["msg"].startswith(prefix) and len(out["msg"]) > len(prefix)
    assert (out["ok"], out["status"], out["fatal"]) == (False, 0, False)
    assert service.requests == []


@pytest.mark.parametrize("status,method,where,final_method,keeps_body,keeps_token", [
    (302, "GET", "same", "GET", False, True),
    (303, "POST", "same", "GET", False, True),
    (307, "POST", "same", "POST", True, True),
    (301, "POST", "localhost", "GET", False, False),
    (308, "POST", "localhost", "POST", True, False),
    (302, "GET", "other port", "GET", False, False),
])
def test_redirects(qv, service, status, method, where, final_method, keeps_body, keeps_token):
    other = FakeService()
    try:
        target = {"same": service.url, "localhost": "http://localhost:%d" % service.port,
                  "other port": other.url}[where]
        server = other if where == "other port" else service
        service.on(method, "/api/v1/start", Reply(status, headers={"Location": target + "/api/v1/end"}))
        server.on(final_method, "/api/v1/end", {"name": "n"})
        out = call(qv, method, service.url, "/api/v1/start", "--token", "secret", "--reply", "name",
                   *(["--body", '{"name":"n"}'] if method == "POST" else []))
        assert out == {"ok": True, "reply": {"Name": "n", "URL": "", "Kind": ""}}
        final = server.requests[-1]
        assert (final.method, final.path) == (final_method, "/api/v1/end")
        assert final.body == (b'{"name":"n"}' if keeps_body else b"")
        assert final.headers.get("authorization") == ("Bearer secret" if keeps_token else None)
        assert final.headers["user-agent"].startswith("qv/")
    finally:
        other.close()


def test_at_most_ten_redirects(qv, service):
    service.on("GET", "/r0", {})
    for n in range(1, 12):
        service.on("GET", "/r%d" % n, Reply(302, headers={"Location": "/r%d" % (n - 1)}))
    assert call(qv, "GET", service.url, "/r10") == {"ok": True}
    assert len(service.requests) == 11
    out = call(qv, "GET", service.url, "/r11")
    assert out == refused('Get "%s/r1": stopped after 10 redirects' % service.url)


def test_time_limit_covers_the_whole_exchange(qv, service):
    service.on("GET", "/slow", Reply(200, {}, delay=5))
    # Each reply comes within the limit; together they do not.
    service.on("GET", "/hop1", Reply(302, headers={"Location": "/hop2"}, delay=0.6))
    service.on("GET", "/hop2", Reply(200, {}, delay=0.6))
    for path, failing in [("/slow", "/slow"), ("/hop1", "/hop2")]:
        out = call(qv, "GET", service.url, path, "--limit-ms", "1000")
        assert out == refused('Get "%s%s": timed out after 1s' % (service.url, failing))

    # Reading the body is part of it: what arrived is kept.
    service.on("GET", "/dribble", Reply(200, b"0123456789", body_delay=5))
    out = probe(qv, "fetch", service.url + "/dribble", "--limit-ms", "1000")
    assert (out["status"], out["length"], out["readError"]) == (200, 5, "timed out after 1s")
    # A reply cut short fails the call, even one whose body nobody reads.
    for flags in ([], ["--reply", "name"]):
        out = call(qv, "GET", service.url, "/dribble", "--limit-ms", "1000", *flags)
        assert {k: out[k] for k in ("ok", "msg", "status", "fatal")} == refused(
            'Get "%s/dribble": timed out after 1s' % service.url)


def test_body_limit_and_progress(qv, service):
    data = bytes(range(256)) * 800
    service.on("GET", "/file", Reply(200, data))
    out = probe(qv, "fetch", service.url + "/file")
    assert (out["status"], out["length"]) == (200, len(data))
    assert out["sha256"] == hashlib.sha256(data).hexdigest() and "readError" not in out
    got = [g for g, _ in out["progress"]]
    assert got == sorted(set(got)) and out["progress"][-1] == [len(data), len(data)]

    out = probe(qv, "fetch", service.url + "/file", "--max-body", str(len(data)))
    assert (out["status"], out["length"]) == (200, len(data)) and "readError" not in out
    # A longer body is an error, announced or not, and nothing of it is kept.
    for reply in [Reply(200, data), Reply(200, data, stream=True)]:
        service.on("GET", "/file", reply)
        out = probe(qv, "fetch", service.url + "/file", "--max-body", "1000")
        assert out == {"ok": False, "msg": 'Get "%s/file": the reply is larger than 1000 bytes'
                       % service.url}


def test_sha256(qv, tmp_path):
    for name, data in [("empty", b""), ("bytes", bytes(range(256)) * 4099)]:
        (tmp_path / name).write_bytes(data)
        r = qv.probe("sha256", qv.build.path(tmp_path / name))
        assert (r.returncode, r.stdout) == (0, (hashlib.sha256(data).hexdigest() + "\n").encode())


@contextlib.contextmanager
def https_service(tmp_path):
    """The fake service over HTTPS, answering GET /api/v1/me, with a
    certificate from a CA of the test's own (tmp_path/ca.pem). Closed after."""
    make_certificates(tmp_path)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(tmp_path / "server.pem", tmp_path / "server.key")
    server = FakeService(ctx)
    try:
        server.on("GET", "/api/v1/me", ME)
        yield server
    finally:
        server.close()


def test_https_trusts_the_ca_named_by_ssl_cert_file_or_dir(qv, tmp_path):
    if qv.build.windows:
        pytest.skip("the Windows build trusts the system's certificate store")
    with https_service(tmp_path) as server:
        out = call(qv, "GET", server.url, "/api/v1/me", "--token", "t")
        assert (out["ok"], out["status"]) == (False, 0)
        assert out["msg"].startswith('Get "%s/api/v1/me": ' % server.url)
        assert "certificate" in out["msg"]
        assert call(qv, "GET", server.url, "/api/v1/me",
                    env={"SSL_CERT_FILE": str(tmp_path / "ca.pem")}) == {"ok": True}

        certs = tmp_path / "certs"
        certs.mkdir()
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", "ca.pem"], cwd=tmp_path,
                                capture_output=True, text=True, check=True, timeout=60).stdout.strip()
        (certs / (digest + ".0")).write_bytes((tmp_path / "ca.pem").read_bytes())
        assert call(qv, "GET", server.url, "/api/v1/me", env={"SSL_CERT_DIR": str(certs)}) == {"ok": True}
        assert [r.path for r in server.requests] == ["/api/v1/me"] * 2


def test_proxy_from_the_environment(qv, service):
    if qv.build.windows:
        pytest.skip("the Windows build uses the system's proxy settings")
    service.on("GET", "http://qv.invalid/api/v1/me", ME)
    out = call(qv, "GET", "http://qv.invalid", "/api/v1/me", "--token", "t",
               env={"http_proxy": service.url})
    assert out == {"ok": True}
    assert service.requests[0].headers["authorization"] == "Bearer t"


@contextlib.contextmanager
def connect_proxy(log, *credentials):
    """The CONNECT proxy of the tests on 127.0.0.1, logging to `log`: its
    URL. Ended by its id."""
    proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("connect_proxy.py")),
                             str(log), *credentials], stdout=subprocess.PIPE)
    try:
        assert select.select([proc.stdout], [], [], 20)[0], "the proxy did not start"
        port = proc.stdout.readline().strip()
        assert port.isdigit(), port
        yield "http://127.0.0.1:%s" % port.decode()
    finally:
        proc.kill()
        proc.wait(timeout=10)


def test_through_a_connect_proxy_only_the_server_replies(qv, tmp_path):
    # The proxy's "200 Connection established" is not the service's reply,
    # nor is its refusal of the tunnel a refusal by the service.
    if qv.build.windows:
        pytest.skip("the Windows build uses the system's proxy settings")
    with https_service(tmp_path) as server:
        failed = 'Get "%s/api/v1/me": ' % server.url
        log = tmp_path / "proxy.log"
        with connect_proxy(log) as proxy:
            env = {"https_proxy": proxy}
            for flags in ([], ["--reply", "me"]):  # the certificate is not trusted
                out = call(qv, "GET", server.url, "/api/v1/me", "--token", "t", *flags, env=env)
                assert (out["ok"], out["status"], out["fatal"]) == (False, 0, False)
                assert out["msg"].startswith(failed) and "certificate" in out["msg"], out["msg"]
            env["SSL_CERT_FILE"] = str(tmp_path / "ca.pem")
            out = call(qv, "GET", server.url, "/api/v1/me", "--token", "t", "--reply", "me", env=env)
            assert out["ok"] and out["reply"]["Email"] == "ada@example.com"
            assert log.read_text() == "CONNECT 127.0.0.1:%d 200\n" % server.port * 3
        with connect_proxy(tmp_path / "proxy-407.log", "proxy-user:pw") as proxy:
            out = call(qv, "GET", server.url, "/api/v1/me", "--token", "t", env={"https_proxy": proxy})
            assert (out["ok"], out["status"], out["fatal"]) == (False, 0, False)
            assert out["msg"].startswith(failed) and "407" in out["msg"], out["msg"]
        assert [r.path for r in server.requests] == ["/api/v1/me"]


@pytest.mark.parametrize("proxy,shown", [
    ("ntlm://proxy-user:s3cret@p.invalid:1", "ntlm://p.invalid:1"),
    ("http://proxy-user:s3cret@[p.invalid:1", "http://[p.invalid:1"),
    # libcurl cuts its text at 256 bytes: the URL is not there whole.
    ("foo://proxy-user:s3cret@%s:1" % ("a" * 300), "foo://aaaa"),
])
def test_proxy_credentials_stay_out_of_errors(qv, service, proxy, shown):
    # libcurl names a proxy it cannot use with the whole URL.
    if qv.build.windows:
        pytest.skip("the Windows build uses the system's proxy settings")
    r = qv.probe("call", "GET", service.url, "/api/v1/me", "--token", "t",
                 env={"http_proxy": proxy})
    said = r.stdout.decode() + r.stderr.decode()
    assert not json.loads(r.stdout)["ok"] and shown in said
    assert "s3cret" not in said and "proxy-user" not in said
