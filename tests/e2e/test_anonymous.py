"""The anonymous key against the real binary's clock. The rules for
reusing it (its base URL, ten minutes left, the service's check) and what
anonymous.json holds are tested in process (src/api/anonymous_key_test.cpp);
its file mode in test_local_files.py."""

import json
import time


def test_kept_key_is_judged_by_the_system_clock(qv, service):
    # Stays: the system's calendar clock, which the in-process tests replace.
    service.on("POST", "/api/v1/anonymous",
               {"api_key": "anon-new", "claim_url": "c", "expires_at": int(time.time()) + 3600})
    service.on("GET", "/api/v1/me", {"account": {"anonymous": True}})
    qv.home.mkdir()
    for left, key, paths in [(3600, "anon-kept", ["GET /api/v1/me"]),
                             (300, "anon-new", ["POST /api/v1/anonymous"])]:
        service.requests.clear()
        qv.file("anonymous.json").write_text(json.dumps(
            {"api_key": "anon-kept", "claim_url": "c", "expires_at": int(time.time()) + left,
             "base_url": service.url}))
        r = qv.probe("anonymous", env={"QV_HOST": service.url})
        assert r.returncode == 0, r.stderr
        assert json.loads(r.stdout)["api_key"] == key, left
        assert service.paths() == paths, left
