"""Behind a proxy: frpc's file names the proxy that qv's own requests would
take to the frp server (the environment on Linux, WinHTTP's settings on
Windows), and nothing when none applies. Credentials in a proxy URL go into
the file and nowhere else."""

import tomllib

import pytest

from test_frpc_config import inputs, write_config
from test_http import Tunnel, api  # noqa: F401  (api is a fixture)

SECRET = "s3cret-pw"


@pytest.fixture
def linux(build):
    if build.windows:
        pytest.skip("the proxy variables are Linux's; Windows takes WinHTTP's settings")
    return build


def config_lines(build, tmp_path, env, **values):
    """The file qv_probe writes for the frp server frp.example.com:7000."""
    tmp_path.mkdir(exist_ok=True)
    r = write_config(build, tmp_path, inputs(addr="frp.example.com", **values), env=env)
    assert (r.returncode, r.stderr) == (0, b"")
    return (tmp_path / "home" / "frpc-myapp.toml").read_text().split("\n")


@pytest.mark.parametrize("env,protocol,want", [
    ({"HTTPS_PROXY": "http://proxy.example:3128"}, "tcp", "http://proxy.example:3128"),
    ({"https_proxy": "http://low.example:1", "HTTPS_PROXY": "http://up.example:2"}, "wss",
     "http://low.example:1"),
    ({"ALL_PROXY": "socks5://all.example:1080"}, "websocket", "socks5://all.example:1080"),
    ({"HTTPS_PROXY": "Proxy.Example:3128"}, "tcp", "http://Proxy.Example:3128"),
    ({"HTTPS_PROXY": "http://u%40x:%7Bpw%7D@proxy.example:3128"}, "tcp",
     "http://u%40x:%7Bpw%7D@proxy.example:3128"),
    ({"HTTPS_PROXY": "http://proxy.example:3128", "NO_PROXY": "localhost, example.com"}, "tcp",
     None),
    ({"HTTPS_PROXY": "http://proxy.example:3128", "no_proxy": "other.example",
      "NO_PROXY": "example.com"}, "tcp", "http://proxy.example:3128"),
    ({"HTTPS_PROXY": "http://proxy.example:3128", "NO_PROXY": "*"}, "tcp", None),
    ({"HTTPS_PROXY": "http://proxy.example:3128"}, "quic", None),
    ({"HTTPS_PROXY": "http://proxy.example:3128"}, "kcp", None),
    ({"http_proxy": "http://proxy.example:3128"}, "tcp", None),
    ({}, "tcp", None),
])
def test_which_proxy(linux, tmp_path, env, protocol, want):
    lines = config_lines(linux, tmp_path / "with", env, protocol=protocol)
    without = config_lines(linux, tmp_path / "without", {}, protocol=protocol)
    assert len(without) == 19 and without[-1] == ""
    if want is None:
        assert lines == without
    else:
        assert lines == without[:7] + ['transport.proxyURL = "%s"' % want] + without[7:]
        assert tomllib.loads("\n".join(lines))["transport"]["proxyURL"] == want


def run_tunnel(qv, service, env, frpc="run"):
    """qv http with the fake frpc until its last start; gives the last file
    frpc was given and everything qv printed."""
    t = Tunnel(qv, service, "3000", frpc=frpc, env=env)
    t.wait_frpc_starts(len(frpc.split(",")))
    t.interrupt()
    rc, out, err = t.finish()
    assert rc == 0, err
    return (qv.tmp / "frpc-config-copy").read_text(), out.decode() + err


def test_credentials_go_into_the_file_only(linux, qv, api):
    proxy = "http://proxy-user:%s@proxy.example:3128" % SECRET
    config, output = run_tunnel(qv, api, {"HTTPS_PROXY": proxy})
    assert 'transport.protocol = "wss"\ntransport.proxyURL = "%s"\n' % proxy in config
    assert SECRET not in output and "proxy-user" not in output


def test_a_proxy_frpc_cannot_use_is_logged_once(linux, qv, api):
    # Two starts of frpc, two files, one line; no credentials in it.
    config, output = run_tunnel(qv, api, {"HTTPS_PROXY": "socks5h://proxy-user:%s@p.example:1080"
                                          % SECRET}, frpc="exit 1,run")
    assert config.count("\n") == 18 and "proxyURL" not in config
    said = [l for l in output.splitlines() if "frpc cannot use" in l]
    assert len(said) == 1 and said[0].endswith(
        ' qv: frpc cannot use the proxy "socks5h://p.example:1080": it takes http, https, socks5 '
        "and ntlm proxies only, so its configuration names none")
    assert SECRET not in output and "proxy-user" not in output
