"""The stand-in reads qv's frpc configuration the way frpc does: the
18-line file parses with the right types, and each way a file can go wrong
is refused with a message that names the key."""

import subprocess

import pytest

import frpc_toml
from testkit import SAMPLE, frpc_config
from sandbox import STANDIN

LINES = SAMPLE.read_text().split("\n")[:-1]


def with_line(number, text):
    """The sample with line `number` (from 1) replaced; None deletes it."""
    lines = list(LINES)
    if text is None:
        del lines[number - 1]
    else:
        lines[number - 1] = text
    return ("\n".join(lines) + "\n").encode()


def test_sample_file_is_read_with_its_types():
    data = SAMPLE.read_bytes()
    assert data.endswith(b"\n") and b"\r" not in data and len(LINES) == 18
    assert frpc_toml.load(data) == {
        "serverAddr": "127.0.0.1",
        "serverPort": 7801,
        "auth": {"token": "3f9c2a7d5e1b48c6a0d4e2f1b7c9a853"},
        "user": "anon_5b2e9c1d",
        "metadatas": {"token": "qva_8d1f4c7a2e9b3f6d0c5a8e1b4d7f2a9c6e3b0d5f"},
        "transport": {"protocol": "tcp", "heartbeatInterval": 30, "heartbeatTimeout": 90},
        "loginFailExit": False,
        "log": {"level": "warn"},
        "proxies": [{"name": "calm-river-4821", "type": "http", "localIP": "127.0.0.1",
                     "localPort": 3000, "subdomain": "calm-river-4821"}],
    }


def test_the_tests_write_files_as_the_sample():
    me = {"frp": {"server_addr": "127.0.0.1", "server_port": 7801, "protocol": "tcp",
                  "auth_token": "3f9c2a7d5e1b48c6a0d4e2f1b7c9a853", "user": "anon_5b2e9c1d"}}
    name = {"name": "calm-river-4821", "url": "http://calm-river-4821.localhost:7802"}
    text = frpc_config(me, name, "qva_8d1f4c7a2e9b3f6d0c5a8e1b4d7f2a9c6e3b0d5f", "3000")
    assert text == SAMPLE.read_text()


@pytest.mark.parametrize("line,text,key,value", [
    (17, "localPort = +3000", ("proxies", 0, "localPort"), 3000),
    (6, r'metadatas.token = "a\u003cb\u003e\u0026c\\d\"e"', ("metadatas", "token"), 'a<b>&c\\d"e'),
    (5, 'user = ""', ("user",), ""),
    (2, 'serverAddr = "h\u00f4te\u2028"', ("serverAddr",), "h\u00f4te\u2028"),
])
def test_accepted_values(line, text, key, value):
    cfg = frpc_toml.load(with_line(line, text))
    for k in key:
        cfg = cfg[k]
    assert cfg == value


def test_proxy_line_is_read_when_there():
    cfg = frpc_toml.load(with_line(7, 'transport.protocol = "tcp"\n'
                                      'transport.proxyURL = "http://u:p%40w@127.0.0.1:3128"'))
    assert cfg["transport"]["proxyURL"] == "http://u:p%40w@127.0.0.1:3128"
    assert frpc_toml.proxy_address(cfg["transport"]["proxyURL"]) == ("127.0.0.1", 3128, "u", "p@w")
    assert "proxyURL" not in frpc_toml.load(SAMPLE.read_bytes())["transport"]


@pytest.mark.parametrize("data,error", [
    (with_line(3, 'serverPort = "7801"'), "serverPort: expected integer, got string"),
    (with_line(17, 'localPort = "3000"'), "proxies[0].localPort: expected integer, got string"),
    (with_line(8, "transport.heartbeatInterval = 30.0"),
     "transport.heartbeatInterval: expected integer, got float"),
    (with_line(10, 'loginFailExit = "false"'), "loginFailExit: expected boolean, got string"),
    (with_line(4, "auth.token = 12"), "auth.token: expected string, got integer"),
    (with_line(17, "localPort = 03000"), "not valid TOML"),
    (with_line(2, "serverPort = 1"), "not valid TOML"),
    (with_line(5, 'user = "abc'), "not valid TOML"),
    # TOML wants DEL escaped in a basic string.
    (with_line(5, 'user = "a\u007f"'), "not valid TOML"),
    (with_line(4, None), "missing key auth"),
    (with_line(6, 'metadatas.other = "x"'), "unknown key metadatas.other"),
    (with_line(11, 'log.level = "warn"\nwebServer.port = 7400'), "unknown key webServer"),
    (with_line(13, "[proxies]"), "proxies: expected an array of tables, got table"),
    (with_line(15, 'type = "web"'), "proxies[0].type: unknown proxy type 'web'"),
    (with_line(15, 'type = "tcp"'), "proxies[0].type: the sandbox serves http only"),
    (with_line(7, 'transport.protocol = "kcp"'), "transport.protocol: the sandbox serves tcp only"),
    (with_line(11, 'log.level = "loud"'), "log.level: unknown level 'loud'"),
    (with_line(7, 'transport.protocol = "tcp"\ntransport.proxyURL = "socks5://p:1080"'),
     "transport.proxyURL: the stand-in dials through http://host:port proxies only"),
    (with_line(7, 'transport.protocol = "tcp"\ntransport.proxyURL = 3128'),
     "transport.proxyURL: expected string, got integer"),
    (with_line(18, 'subdomain = ""'), "proxies[0].subdomain: an http proxy needs one"),
    (with_line(17, "localPort = 70000"), "proxies[0].localPort: 70000 is not a port"),
    (with_line(3, "serverPort = 0"), "serverPort: 0 is not a port"),
    (with_line(5, 'user = "x"').replace(b'"x"', b'"\xff"'), "not UTF-8 text"),
])
def test_refused_files(data, error):
    with pytest.raises(frpc_toml.ConfigError) as e:
        frpc_toml.load(data)
    assert error in str(e.value)


@pytest.mark.parametrize("args,error", [
    ([], "usage: frpc_standin -c <config file>"),
    (["-c"], "usage: frpc_standin -c <config file>"),
    (["-c", "x.toml", "--other"], "usage: frpc_standin -c <config file>"),
    (["-c", "/nonexistent/frpc.toml"], "No such file or directory"),
])
def test_standin_command_line_refusals(args, error):
    r = subprocess.run([STANDIN] + args, capture_output=True, text=True, timeout=30)
    assert r.returncode == 1 and error in r.stderr


def test_standin_exits_on_a_file_frpc_would_refuse(tmp_path):
    path = tmp_path / "frpc-calm-river-4821.toml"
    path.write_bytes(with_line(17, 'localPort = "3000"'))
    r = subprocess.run([STANDIN, "-c", str(path)], capture_output=True, text=True, timeout=30)
    assert r.returncode == 1
    assert r.stderr == ("frpc_standin: %s: proxies[0].localPort: expected integer, got string\n"
                        % path)
