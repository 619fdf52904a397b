"""Name reservation: which name is offered, remembering random names per
target, and refusals that end at once. The retries and their waits are
tested in process, in src/tunnel/supervisor_test.cpp."""

from fake_service import Reply

ME = {"account": {"id": "a1", "email": "dev@example.com"}, "plan": {"paid": False}}


def names_reply(name="calm-river", kind="random"):
    return {"name": name, "url": "https://%s.example" % name, "kind": kind}


def prepare(qv, service, target, *args, token="tok"):
    env = {"QV_HOST": service.url, "QV_TOKEN": token}
    r = qv.probe("prepare", target, *args, env=env)
    return r


def bodies(service):
    return [r.body for r in service.requests if r.path == "/api/v1/names"]


def test_bodies_across_runs_and_targets(qv, service):
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", names_reply())
    r = prepare(qv, service, "3000")
    assert r.returncode == 0, r.stderr
    assert r.stdout == b"ok calm-river https://calm-river.example random dev@example.com\n"
    assert bodies(service) == [b'{"fallback_random":true}']
    assert qv.config()["last_names"] == {"127.0.0.1:3000": "calm-river"}

    for target, body in [
        ("localhost:3000", b'{"fallback_random":true,"name":"calm-river"}'),
        ("3000", b'{"fallback_random":true,"name":"calm-river"}'),
        ("03000", b'{"fallback_random":true}'),
        ("4000", b'{"fallback_random":true}'),
    ]:
        service.requests.clear()
        assert prepare(qv, service, target).returncode == 0
        assert bodies(service) == [body], target
    assert service.requests[0].headers["authorization"] == "Bearer tok"


def test_reserved_name_and_other_kinds_leave_the_file_alone(qv, service):
    qv.write_config({"host": "x", "token": "", "last_names": {"127.0.0.1:3000": "calm-river"}})
    before = qv.file("config.json").read_bytes()
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", names_reply("myapp", "reserved"))
    assert prepare(qv, service, "3000", "--name", "myapp").returncode == 0
    assert bodies(service) == [b'{"fallback_random":false,"name":"myapp"}']
    assert qv.file("config.json").read_bytes() == before


def test_last_name_is_offered_only_while_no_target_has_a_name(qv, service):
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", names_reply("new-name"))
    qv.write_config({"host": "x", "token": "", "last_name": "old"})
    assert prepare(qv, service, "3000").returncode == 0
    assert bodies(service) == [b'{"fallback_random":true,"name":"old"}']
    cfg = qv.config()
    assert "last_name" not in cfg and cfg["last_names"] == {"127.0.0.1:3000": "new-name"}

    service.requests.clear()
    qv.write_config({"host": "x", "token": "", "last_name": "old",
                     "last_names": {"10.0.0.1:80": "elsewhere"}})
    assert prepare(qv, service, "3000").returncode == 0
    assert bodies(service) == [b'{"fallback_random":true}']


def test_anonymous_run_saves_the_name_but_not_the_key(qv, service):
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", names_reply())
    r = qv.probe("prepare", "3000", "--anon", "anon-key", env={"QV_HOST": service.url})
    assert r.returncode == 0, r.stderr
    assert all(req.headers["authorization"] == "Bearer anon-key" for req in service.requests)
    cfg = qv.config()
    assert cfg["token"] == "" and cfg["last_names"] == {"127.0.0.1:3000": "calm-river"}
    assert b"anon-key" not in qv.file("config.json").read_bytes()

    # A token in the configuration takes over from the run's anonymous key.
    service.requests.clear()
    r = qv.probe("prepare", "3000", "--anon", "anon-key", env={"QV_HOST": service.url, "QV_TOKEN": "acct"})
    assert r.returncode == 0
    assert all(req.headers["authorization"] == "Bearer acct" for req in service.requests)


def test_permanent_refusals_end_at_once(qv, service):
    for route, reply, message in [
        (("GET", "/api/v1/me"), Reply(401, {"detail": "bad token"}), b"qv: bad token\n"),
        (("POST", "/api/v1/names"), Reply(404, "nope"), b"qv: HTTP 404\n"),
    ]:
        service.requests.clear()
        service.on("GET", "/api/v1/me", ME)
        service.on(*route, reply)
        r = prepare(qv, service, "3000")
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", message)


def test_saved_configuration_round_trips_html_characters(qv, service):
    qv.write_config({"host": "ignored", "token": "",
                     "last_names": {"10.0.0.1:80": "a<b>&c", "127.0.0.9:1": "z"}})
    service.on("GET", "/api/v1/me", ME)
    service.on("POST", "/api/v1/names", names_reply())
    r = prepare(qv, service, "3000", token="tok<&>")
    assert r.returncode == 0, r.stderr
    # QV_HOST and QV_TOKEN are saved with the record, as loaded.
    assert qv.file("config.json").read_bytes() == (
        b'{\n  "host": "%s",\n  "token": "tok\\u003c\\u0026\\u003e",\n  "last_names": {\n'
        b'    "10.0.0.1:80": "a\\u003cb\\u003e\\u0026c",\n    "127.0.0.1:3000": "calm-river",\n'
        b'    "127.0.0.9:1": "z"\n  }\n}' % service.url.encode())
    assert qv.config()["last_names"]["10.0.0.1:80"] == "a<b>&c"


def test_invalid_name_from_the_service_is_not_remembered(qv, service):
    # The name is checked before it goes into config.json, not only when
    # frpc's file is written.
    qv.write_config({"host": "x", "token": "", "last_names": {"127.0.0.1:4000": "kept-name"}})
    before = qv.file("config.json").read_bytes()
    service.on("GET", "/api/v1/me", ME)
    for name in ["../../Evil Name", "a" * 41]:
        service.on("POST", "/api/v1/names", names_reply(name))
        r = prepare(qv, service, "3000")
        assert (r.returncode, r.stdout) == (1, b""), name
        assert r.stderr.decode() == f'qv: the server sent an invalid tunnel name "{name}"\n'
        assert qv.file("config.json").read_bytes() == before
