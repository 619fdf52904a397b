"""The anonymous key: obtained, kept in anonymous.json and reused while it
is good for more than ten minutes, came from the same base URL and the
service still accepts it."""

import json
import os
import stat
import time

from fake_service import Reply


def new_key(service, key="anon-new", claim="http://claim.example/c?a=1&b=2"):
    service.on("POST", "/api/v1/anonymous",
               {"api_key": key, "claim_url": claim, "expires_at": int(time.time()) + 3600,
                "base_url": "http://ignored"})


def kept(qv, service, expires_in=3600, base=None, raw=None):
    qv.home.mkdir(parents=True, exist_ok=True)
    text = raw or json.dumps({"api_key": "anon-kept", "claim_url": "c",
                              "expires_at": int(time.time()) + expires_in,
                              "base_url": base or service.url})
    (qv.home / "anonymous.json").write_text(text)


def probe_key(qv, service):
    r = qv.probe("anonymous", env={"QV_HOST": service.url})
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def test_no_file_gives_one_post_and_a_written_file(qv, service):
    new_key(service)
    key = probe_key(qv, service)
    assert service.paths() == ["POST /api/v1/anonymous"]
    req = service.requests[0]
    assert req.headers["authorization"] == "Bearer anonymous"
    assert req.body == b"{}"
    assert key == {"api_key": "anon-new", "claim_url": "http://claim.example/c?a=1&b=2",
                   "expires_at": key["expires_at"], "base_url": service.url}
    text = (qv.home / "anonymous.json").read_bytes()
    assert text == ('{"api_key":"anon-new","claim_url":"http://claim.example/c?a=1\\u0026b=2",'
                    '"expires_at":%d,"base_url":"%s"}' % (key["expires_at"], service.url)).encode()
    if qv.build.name == "linux":
        assert stat.S_IMODE(os.stat(qv.home / "anonymous.json").st_mode) == 0o600


def test_kept_key_is_reused_after_one_get(qv, service):
    kept(qv, service)
    service.on("GET", "/api/v1/me", {"account": {"anonymous": True}})
    before = (qv.home / "anonymous.json").read_bytes()
    assert probe_key(qv, service)["api_key"] == "anon-kept"
    assert service.paths() == ["GET /api/v1/me"]
    assert service.requests[0].headers["authorization"] == "Bearer anon-kept"
    assert (qv.home / "anonymous.json").read_bytes() == before


def test_stale_or_foreign_or_refused_keys_are_replaced(qv, service):
    new_key(service)
    cases = [
        (dict(expires_in=600), ["POST /api/v1/anonymous"]),  # exactly ten minutes is not enough
        (dict(base="http://other.example"), ["POST /api/v1/anonymous"]),
        (dict(raw='{"api_key":"k","expires_at":2.5,"base_url":"%s"}' % service.url),
         ["POST /api/v1/anonymous"]),
        (dict(), ["GET /api/v1/me", "POST /api/v1/anonymous"]),  # refused by GET below
    ]
    service.on("GET", "/api/v1/me", Reply(401, {"detail": "expired"}))
    for how, paths in cases:
        service.requests.clear()
        kept(qv, service, **how)
        assert probe_key(qv, service)["api_key"] == "anon-new", how
        assert service.paths() == paths, how
        stored = json.loads((qv.home / "anonymous.json").read_text())
        assert stored["base_url"] == service.url and stored["api_key"] == "anon-new"


def test_get_that_cannot_reach_the_service_leads_to_a_post(qv, service):
    kept(qv, service)
    new_key(service)
    service.on("GET", "/api/v1/me", Reply(drop=True))
    assert probe_key(qv, service)["api_key"] == "anon-new"
    assert service.paths() == ["GET /api/v1/me", "POST /api/v1/anonymous"]


def test_refusal_of_a_new_key_ends_with_its_detail(qv, service):
    service.on("POST", "/api/v1/anonymous", Reply(429, {"detail": "slow down"}))
    r = qv.probe("anonymous", env={"QV_HOST": service.url})
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: slow down\n")


def test_home_that_cannot_be_created_still_gives_the_key(qv, service, tmp_path):
    new_key(service)
    blocker = tmp_path / "file"
    blocker.write_text("not a directory")
    home = qv.build.path(blocker / "home")
    r = qv.probe("anonymous", env={"QV_HOST": service.url, "QV_HOME": home})
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["api_key"] == "anon-new"
    assert blocker.read_text() == "not a directory"
