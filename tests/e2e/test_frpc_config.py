"""frpc's configuration file, written through qv_probe on both builds and
read back with a real TOML reader. Its text and the names it refuses are
tested in process (src/tunnel/frpc_config_test.cpp)."""

import json
import os
import subprocess
import tomllib


def write_config(build, tmp_path, inputs, env=None):
    (tmp_path / "home").mkdir(exist_ok=True)
    return write_config_in(build, tmp_path, inputs, tmp_path / "home", env)


def write_config_in(build, tmp_path, inputs, home, env=None):
    path = tmp_path / "inputs.json"
    path.write_text(json.dumps(inputs))
    cmd = build.command(build.exe("qv_probe"), ["frpc-config", build.path(path)])
    env = build.env(dict(env or {}, QV_HOME=build.path(home)))
    return subprocess.run(cmd, env=env, capture_output=True, timeout=60)


def program_version(build):
    r = subprocess.run(build.command(build.exe("qv"), ["version"]), env=build.env({}),
                       capture_output=True, timeout=60)
    return r.stdout.decode().split(" ")[1]


def inputs(name="myapp", url="https://myapp.example.com", addr="frp.example.com", user="u1",
           token="tok", auth="secret", protocol="tcp", host="127.0.0.1", port="3000"):
    return {
        "token": token,
        "me": {"frp": {"server_addr": addr, "server_port": 7000, "protocol": protocol,
                       "auth_token": auth, "user": user}},
        "name": {"name": name, "url": url, "kind": "random"},
        "host": host,
        "port": port,
    }


def test_values_read_back_as_written(build, tmp_path):
    tricky = {
        "url": 'https://x.example\nserverAddr = "evil.example"\r\n[[proxies]]\nname = "x"',
        "addr": 'a"b\\c <tag> & more',
        "user": "",
        "token": "t\u00e9st \u2028 \u2029 \U0001F600 \x01\x1f\t",
        "auth": "line1\nline2\r\n\b\f",
        "protocol": "'single' # not a comment",
        "host": "::1",
        "port": "+3000",
    }
    r = write_config(build, tmp_path, inputs(**tricky))
    assert (r.returncode, r.stderr) == (0, b"")
    path = tmp_path / "home" / "frpc-myapp.toml"
    assert r.stdout.decode() == build.path(path) + "\n"
    data = path.read_bytes()
    lines = data.split(b"\n")
    assert len(lines) == 19 and lines[-1] == b"" and b"\r\n" not in data
    # The URL's line breaks stay inside the comment.
    assert lines[0] == (f"# written by qv {program_version(build)}; quorvelane tunnel "
                        'https://x.example serverAddr = "evil.example"  [[proxies]] name = "x"'
                        ).encode()
    assert tomllib.loads(data.decode()) == {
        "serverAddr": tricky["addr"],
        "serverPort": 7000,
        "auth": {"token": tricky["auth"]},
        "user": "",
        "metadatas": {"token": tricky["token"]},
        "transport": {"protocol": tricky["protocol"], "heartbeatInterval": 30,
                      "heartbeatTimeout": 90},
        "loginFailExit": False,
        "log": {"level": "info"},
        "proxies": [{"name": "myapp", "type": "http", "localIP": "::1", "localPort": 3000,
                     "subdomain": "myapp"}],
    }
    if not build.windows:
        assert os.stat(path).st_mode & 0o777 == 0o600

    # A second call replaces the file; nothing of the longer first one stays.
    r = write_config(build, tmp_path, inputs(addr="s"))
    assert r.returncode == 0
    second = path.read_bytes()
    assert second.count(b"\n") == 18 and tomllib.loads(second.decode())["serverAddr"] == "s"
    assert second.split(b"\n")[13:] == [b'name = "myapp"', b'type = "http"',
                                        b'localIP = "127.0.0.1"', b"localPort = 3000",
                                        b'subdomain = "myapp"', b""]


def test_file_frpc_can_read_whatever_it_is_given(build, tmp_path):
    # DEL must be escaped in TOML, a port typed with a leading zero is
    # written as a TOML integer, a missing home is created, and a left-over
    # file with a looser permission is replaced by an owner-only one.
    r = write_config_in(build, tmp_path, inputs(auth="a\x7fb", port="03000"), home=tmp_path / "new" / "home")
    assert (r.returncode, r.stderr) == (0, b"")
    path = tmp_path / "new" / "home" / "frpc-myapp.toml"
    data = tomllib.loads(path.read_text())
    assert data["auth"]["token"] == "a\x7fb"
    assert data["proxies"][0]["localPort"] == 3000
    if not build.windows:
        assert os.stat(path.parent).st_mode & 0o777 == 0o700
        path.chmod(0o644)
        r = write_config_in(build, tmp_path, inputs(), home=path.parent)
        assert r.returncode == 0 and os.stat(path).st_mode & 0o777 == 0o600
