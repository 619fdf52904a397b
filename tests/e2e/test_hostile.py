"""Replies and inputs made to do harm: JSON nested too deep, bodies beyond
their bound, terminal control sequences in what the service sends, and
texts a task definition can't carry."""

import json

import pytest

from fake_service import Reply
from test_http import NAME, Tunnel, me

ME = {"account": {"id": "acct_1", "email": "dev@example.com"}, "plan": {"paid": False},
      "usage": {"tunnels_online": 1}, "limits": {"tunnels_online": 3}}
DEEP = b"qv: json: nesting deeper than 512 levels\n"


def nested(depth):
    return "[" * depth + "]" * depth


def deep_me(field, depth):
    return Reply(200, '{"account":{"id":"a","email":"e"},"%s":{"tunnels_online":%s}}'
                 % (field, nested(depth)))


@pytest.fixture
def env(service):
    return {"QV_HOST": service.url, "QV_TOKEN": "tok"}


# 30 000 deep is as deep as a reply within the 64 KiB bound can nest.
@pytest.mark.parametrize("field,depth", [("limits", 10000), ("usage", 30000)])
def test_deep_json_is_refused(qv, service, env, field, depth):
    service.on("GET", "/api/v1/me", deep_me(field, depth))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", DEEP)
    r = qv.run("login", "--host", service.url, "tok")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: login failed: " + DEEP[4:])
    assert not qv.file("config.json").exists()


def test_nesting_up_to_512_is_read(qv, service, env):
    # The record's object and "limits" are two levels of the 512.
    service.on("GET", "/api/v1/me", deep_me("limits", 510))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.splitlines()[2] == b"Tunnels   <nil> online of " + nested(510).encode()
    service.on("GET", "/api/v1/me", deep_me("limits", 511))
    assert qv.run("status", env=env).stderr == DEEP


def test_deep_json_stops_service_install(qv, tools, install):  # noqa: F811
    install.service.on("GET", "/api/v1/me", deep_me("limits", 10000))
    r = install.run("3000")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", DEEP)
    # Linux asks for the user's systemd manager first; nothing is installed.
    probed = [] if qv.build.windows else [["systemctl", "--user", "show-environment"]]
    assert install.service.paths() == ["GET /api/v1/me"] and tools.calls() == probed


def test_deep_json_in_http_is_retried(qv, service):
    service.on("GET", "/api/v1/me", deep_me("usage", 10000))
    t = Tunnel(qv, service, "3000")
    t.wait_stderr("json: nesting deeper than 512 levels; trying again in 1s\n")
    t.interrupt()
    rc, out, err = t.finish()
    assert out == b"" and t.frpc_lines() == []


def padded_me(size):
    text = json.dumps(ME).encode()
    return text + b" " * (size - len(text))


@pytest.mark.parametrize("reply", [
    Reply(200, b"{}", length=10 ** 12),
    Reply(200, b"{}", length=2 ** 63 - 1),
    Reply(200, b"{}", length=2 ** 64 + 5),
    Reply(200, padded_me((64 << 10) + 1)),
    Reply(200, padded_me(2 << 20), stream=True),
    Reply(401, b'{"detail":"no"}' + b" " * (64 << 10)),
    Reply(200, b'{"usage":{"x":[' + b"{}," * 349524 + b"{}]}}"),
], ids=["1e12", "int64-max", "overflow", "64KiB+1", "streamed", "refusal", "wide"])
def test_replies_beyond_64_kib_are_refused(qv, service, env, reply):
    service.on("GET", "/api/v1/me", reply)
    r = qv.run("status", env=env)
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == b'qv: Get "%s/api/v1/me": the reply is larger than 65536 bytes\n' \
        % service.url.encode()


@pytest.mark.parametrize("stream", [False, True])
def test_reply_of_64_kib_is_read(qv, service, env, stream):
    service.on("GET", "/api/v1/me", Reply(200, padded_me(64 << 10), stream=stream))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.startswith(b"Account   dev@example.com (acct_1)\n")


# What a reply may try on a terminal: retitle it, write the clipboard,
# clear it, move up over the printed URL; C1 controls and bytes that are no
# UTF-8 as well.
HOSTILE = "\x1b]0;owned\x07\x1b]52;c;aGk=\x1b\\\x1b[2J\x1b[1A\x1b[2K\u009b\x7f\r\n"
SHOWN = b"\\x1b]0;owned\\a\\x1b]52;c;aGk=\\x1b\\\\x1b[2J\\x1b[1A\\x1b[2K\\u009b\\x7f\\r\\n"


def test_control_sequences_in_account_texts(qv, service, env):
    service.on("GET", "/api/v1/me", dict(ME, account={"id": "id" + HOSTILE, "email": HOSTILE + "e"},
                                         limits={"tunnels_online": "3" + HOSTILE}))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.splitlines()[0] == b"Account   " + SHOWN + b"e (id" + SHOWN + b")"
    assert r.stdout.splitlines()[2] == b"Tunnels   1 online of 3" + SHOWN
    r = qv.run("login", "--host", service.url, "tok")
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == b"Signed in as " + SHOWN + b"e (account id" + SHOWN + b").\n"


def test_control_sequences_in_a_refusal(qv, service, env):
    service.on("GET", "/api/v1/me", Reply(403, {"detail": "denied " + HOSTILE}))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: denied " + SHOWN + b"\n")


def test_reply_bytes_in_a_json_error(qv, service, env):
    # The parser's message quotes what it read: a byte that is no UTF-8.
    service.on("GET", "/api/v1/me", Reply(200, b"tru\xc2\x9b"))
    r = qv.run("status", env=env)
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == (b"qv: json: parse error at line 1, column 4: syntax error while parsing "
                        b"value - invalid literal; last read: 'tru\xef\xbf\xbd'\n")


def test_control_sequences_in_the_tunnel_url(qv, service):
    service.on("GET", "/api/v1/me", me(anonymous=True))
    service.on("POST", "/api/v1/names", dict(NAME, url="https://calm-river.example" + HOSTILE))
    service.on("POST", "/api/v1/anonymous",
               {"api_key": "anon-1", "claim_url": "https://q.example/claim" + HOSTILE,
                "expires_at": 4102444800})
    t = Tunnel(qv, service, "3000", frpc="exit 3,run", token="")
    t.wait_stderr("tunnel back up: ")
    t.wait_frpc_starts(2)
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0, err
    assert out.splitlines()[0] == \
        b"quorvelane: https://calm-river.example" + SHOWN + " \u2192 http://127.0.0.1:3000".encode()
    assert out.splitlines()[2] == b"Keep it: open https://q.example/claim" + SHOWN + b" and sign in."
    assert "tunnel back up: https://calm-river.example" + SHOWN.decode() + "\n" in err
    assert "\x1b" not in err and "\x1b" not in out.decode()
    # The configuration's comment line keeps its own form: spaces.
    config = (qv.tmp / "frpc-config-copy").read_text().splitlines()
    assert config[0].endswith("calm-river.example ]0;owned  ]52;c;aGk= \\ [2J [1A [2K\u009b   ")
    assert config[1].startswith("serverAddr = ")


@pytest.mark.parametrize("home,shown", [
    ("home\x04", 'home\\x04 holds "\\x04"'),
    ("ho\rme", 'ho\\rme holds "\\r"'),
    ("ho\x1b[2Jme", 'ho\\x1b[2Jme holds "\\x1b"'),
    ("home\uffff", 'home\uffff holds "\\uffff"'),
])
def test_install_refuses_what_a_task_definition_cannot_carry(qv, tools, install, home,  # noqa: F811
                                                              shown):
    if not qv.build.windows:
        pytest.skip("a task definition is what the Windows build installs")
    qv.home = qv.tmp / home
    path = qv.build.path(qv.home)
    r = install.run("3000", QV_HOME=path)
    shown = path[:-len(home)] + shown
    assert (r.returncode, r.stdout, r.stderr.decode()) == (
        1, b"", "qv: cannot install: the home directory %s, which a task definition cannot "
                "carry\n" % shown)
    assert install.service.paths() == [] and install.nothing_created()
