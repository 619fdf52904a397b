"""Behind a proxy: frpc's file names the proxy that qv's own requests would
take to the frp server (the environment on Linux, WinHTTP's settings on
Windows), and nothing when none applies. Credentials in a proxy URL go into
the file and nowhere else."""

import http.server
import struct
import subprocess
import threading
import tomllib

import pytest

from test_frpc_config import inputs, write_config
from test_http import Tunnel

SECRET = "s3cret-pw"


@pytest.fixture
def linux(build):
    if build.windows:
        pytest.skip("the proxy variables are Linux's; Windows takes WinHTTP's settings")
    return build


def config_lines(build, tmp_path, env, **values):
    """The file qv_probe writes, for the frp server frp.example.com:7000
    unless `values` say otherwise."""
    tmp_path.mkdir(exist_ok=True)
    r = write_config(build, tmp_path, inputs(**dict({"addr": "frp.example.com"}, **values)),
                     env=env)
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
    frpc was given and everything qv printed. The stand-in keeps a copy of
    the file, for proxies that do not exist (test_real_frp.py goes through a
    real one)."""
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


# Windows under Wine. The Internet settings keep a static proxy and a script
# as ProxyEnable, ProxyServer, ProxyOverride and AutoConfigURL, and all of it
# in the Connections key's DefaultConnectionSettings: the values Windows
# shows, and the record Wine's WinHTTP reads (it reads no other).
SETTINGS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
DIRECT, STATIC, SCRIPT = 1, 2, 4


def connection_settings(flags, proxy, bypass, script):
    data = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        data += struct.pack("<I", len(text)) + text.encode()
    return data + bytes(32)


class InternetSettings:
    """Sets the Internet settings of the Wine prefix's user; `clear` puts
    them back as the prefix had them (none)."""

    def __init__(self, build, tmp_path):
        self.build = build
        self.file = tmp_path / "settings.reg"

    def regedit(self, values, connections):
        lines = ["REGEDIT4", "", "[%s]" % SETTINGS] + values
        lines += ["", "[%s\\Connections]" % SETTINGS, connections, ""]
        self.file.write_text("\r\n".join(lines))
        r = subprocess.run(self.build.command("regedit", ["/S", self.build.path(self.file)]),
                           env=self.build.env({}), capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr

    def set(self, proxy="", bypass="", script=""):
        flags = DIRECT | (STATIC if proxy else 0) | (SCRIPT if script else 0)
        blob = connection_settings(flags, proxy, bypass, script)
        self.regedit(['"ProxyEnable"=dword:%08x' % (1 if proxy else 0),
                      '"ProxyServer"="%s"' % proxy, '"ProxyOverride"="%s"' % bypass,
                      '"AutoConfigURL"="%s"' % script],
                     '"DefaultConnectionSettings"=hex:' + ",".join("%02x" % b for b in blob))

    def clear(self):
        self.regedit(['"%s"=-' % v for v in ("ProxyEnable", "ProxyServer", "ProxyOverride",
                                             "AutoConfigURL")],
                     '"DefaultConnectionSettings"=-')


@pytest.fixture
def internet_settings(build, tmp_path):
    if not build.windows:
        pytest.skip("WinHTTP's settings are Windows'")
    s = InternetSettings(build, tmp_path)
    yield s
    s.clear()


@pytest.fixture
def pac_server():
    """Serves proxy.pac on 127.0.0.1: pac.example:8080 for the frp server,
    no proxy for other hosts."""
    script = (b'function FindProxyForURL(url, host) {\n'
              b'  if (host == "frp.example.com") return "PROXY pac.example:8080; DIRECT";\n'
              b'  return "DIRECT";\n}\n')

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
            self.send_header("Content-Length", str(len(script)))
            self.end_headers()
            self.wfile.write(script)

        def log_message(self, *args):
            pass

    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    yield "http://127.0.0.1:%d/proxy.pac" % srv.server_address[1]
    srv.shutdown()
    srv.server_close()


@pytest.mark.parametrize("settings,addr,want", [
    ({"proxy": "proxy.example:3128", "bypass": "127.0.0.1;<local>"}, "frp.example.com",
     "http://proxy.example:3128"),
    ({"proxy": "http=h.example:1;https=s.example:2"}, "frp.example.com", "http://s.example:2"),
    ({"proxy": "proxy.example"}, "frp.example.com", "http://proxy.example:80"),
    ({"proxy": "proxy.example:3128", "bypass": "127.0.0.1;*.example.com"}, "frp.example.com",
     None),
    ({"proxy": "proxy.example:3128", "bypass": "<local>"}, "frp", None),
    ({"proxy": "http=h.example:1"}, "frp.example.com", None),
])
def test_windows_static_proxy(internet_settings, tmp_path, settings, addr, want):
    build = internet_settings.build
    without = config_lines(build, tmp_path / "without", {}, addr=addr)
    internet_settings.set(**settings)
    lines = config_lines(build, tmp_path / "with", {}, addr=addr)
    if want is None:
        assert lines == without and len(lines) == 19
    else:
        assert lines == without[:7] + ['transport.proxyURL = "%s"' % want] + without[7:]


@pytest.mark.parametrize("addr,want", [
    ("frp.example.com", "http://pac.example:8080"),
    # The script's DIRECT stands over the static proxy.
    ("other.example.org", None),
])
def test_windows_proxy_script(internet_settings, pac_server, tmp_path, addr, want):
    build = internet_settings.build
    without = config_lines(build, tmp_path / "without", {}, addr=addr)
    internet_settings.set(proxy="static.example:3128", script=pac_server)
    lines = config_lines(build, tmp_path / "with", {}, addr=addr)
    if want is None:
        assert lines == without
    else:
        assert lines[7] == 'transport.proxyURL = "%s"' % want
