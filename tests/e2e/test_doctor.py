"""qv doctor against the sandbox of the service with the real frps and
frpc, both builds: the whole road gives every line `ok` and exit status 0,
and each link broken in turn gives its `fail` line and 1; the frp server
through a CONNECT proxy and over websocket, and the issuer of the service's
certificate, directly and through proxies that do and do not intercept
TLS."""

import hashlib
import json
import select
import shutil
import socket
import ssl
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sandbox"))

from frps import frp_program  # noqa: E402
from real_frp import TLSFront, frpc_for, serve_each  # noqa: E402
from test_frpc_proxy import InternetSettings  # noqa: E402
from certificates import make_certificates  # noqa: E402

pytestmark = pytest.mark.skipif(frp_program("frpc") is None or frp_program("frps") is None,
                                reason="no frp in build/frp: run scripts/build-frp")

CHECKS = ["home", "configuration", "proxy", "service", "clock", "frpc", "frp server", "target",
          "background tunnels"]
LIMIT = 15 + 10  # the run's own bound, and room for starting it (Wine)


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def relay(a, b):
    """Carries bytes both ways between two TLS sockets on one thread (an
    SSL socket must not be read and written from two at once) until one
    side ends or nothing moves for 30 s; closes both."""
    peer = {a: b, b: a}
    try:
        while True:
            ready = [s for s in peer if s.pending()] or select.select(list(peer), [], [], 30)[0]
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                peer[s].sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            s.close()


class InterceptingProxy:
    """A CONNECT proxy that inspects TLS, as some networks' proxies do: it
    ends the client's TLS itself, with a certificate of another CA of the
    test's own ("qv intercepting CA", in `ca`), and opens its own TLS to the
    server, without checking it."""

    def __init__(self, tmp):
        d = tmp / "intercept"
        d.mkdir()
        make_certificates(d, "qv intercepting CA")
        self.ca = d / "ca.pem"
        self.front = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.front.load_cert_chain(d / "server.pem", d / "server.key")
        self.back = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        self.back.check_hostname = False
        self.back.verify_mode = ssl.CERT_NONE
        self.srv = socket.create_server(("127.0.0.1", 0))
        self.port = self.srv.getsockname()[1]
        serve_each(self.srv, self.serve)

    def serve(self, conn):
        try:
            conn.settimeout(10)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 16384:
                data = conn.recv(4096)
                if not data:
                    raise OSError("closed")
                head += data
            host, _, port = head.split(b" ")[1].decode().rpartition(":")
            up = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            tls = self.front.wrap_socket(conn, server_side=True)
            up_tls = self.back.wrap_socket(up, server_hostname=host)
        except (OSError, ValueError, IndexError):
            conn.close()
            return
        relay(tls, up_tls)

    def close(self):
        self.srv.close()


class Road:
    """The sandbox's road as qv doctor walks it: the account signed in,
    the real frpc, the fake service manager first on the search path and a
    page at the target; each case breaks one link of it."""

    def __init__(self, qv, sandbox, page, tmp_path):
        self.qv, self.sandbox, self.tmp = qv, sandbox, tmp_path
        self.target = str(page)
        self.env = {"QV_FRPC": qv.build.path(frpc_for(qv.build))}
        self.settings = None
        self.procs = []
        qv.write_config({"host": sandbox.url, "token": sandbox.paid.token})
        bin_dir = tmp_path / "bin"
        bin_dir.mkdir()
        for name in ["schtasks", "systemctl"]:
            shutil.copy(qv.build.exe("fake_tool"), bin_dir / (name + qv.build.ext))
        if qv.build.windows:
            self.env["WINEPATH"] = qv.build.path(bin_dir)
        else:
            self.env["PATH"] = "%s:/usr/bin:/bin" % bin_dir

    def doctor(self, *args):
        r = self.qv.run("doctor", self.target, *args, env=self.env, timeout=LIMIT)
        lines = r.stdout.decode().splitlines()
        return r.returncode, lines, r.stderr

    def line(self, lines, check):
        """The first line of a check."""
        return [x for x in lines if x.split(":")[0].split(" ", 1)[1] == check][0]

    # -- ways to the service and the frp server -------------------------------

    def use_proxy(self, port, creds=None):
        """The proxy for https URLs (the frp server's, and a service's on
        https): HTTPS_PROXY on Linux, the Internet settings on Windows,
        which carry no user and password."""
        if self.qv.build.windows:
            self.settings = InternetSettings(self.qv.build, self.tmp)
            self.settings.set(proxy="https=127.0.0.1:%d" % port)
        else:
            self.env["HTTPS_PROXY"] = "http://%s127.0.0.1:%d" % (creds + "@" if creds else "", port)

    def connect_proxy(self, creds=None):
        """tests/e2e/connect_proxy.py, wanting `creds` when given: its port
        and log file. Ended by its id."""
        log = self.tmp / "proxy.log"
        proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("connect_proxy.py")),
                                 str(log)] + ([creds] if creds else []), stdout=subprocess.PIPE)
        self.procs.append(proc)
        port = proc.stdout.readline()
        assert port.strip().isdigit(), port
        return int(port), log

    def tls_service(self):
        """The service behind TLS with a certificate of the test's own CA."""
        self.front = TLSFront(self.tmp, self.sandbox.api.port)
        self.env["QV_HOST"] = "https://127.0.0.1:%d" % self.front.port
        return self.env["QV_HOST"]

    # -- the links, each broken in turn --------------------------------------

    def api_down(self):
        self.env["QV_HOST"] = "http://127.0.0.1:%d" % closed_port()

    def untrusted_certificate(self):
        self.front = TLSFront(self.tmp, self.sandbox.api.port)
        self.env["QV_HOST"] = "https://127.0.0.1:%d" % self.front.port

    def proxy_refuses(self):
        port = closed_port()
        if self.qv.build.windows:
            self.settings = InternetSettings(self.qv.build, self.tmp)
            self.settings.set(proxy="https=127.0.0.1:%d" % port)
        else:
            self.env["HTTPS_PROXY"] = "http://127.0.0.1:%d" % port

    def frps_down(self):
        self.sandbox.stop_frps()

    def changed_frpc(self):
        # The installed frpc, with the digest recorded at install no longer
        # matching its bytes.
        del self.env["QV_FRPC"]
        version = self.qv.run("version").stdout.decode().split("(frpc ")[1].rstrip(")\n")
        folder = self.qv.home / "frp" / version
        folder.mkdir(parents=True)
        frpc = folder / ("frpc" + self.qv.build.ext)
        shutil.copy(frpc_for(self.qv.build), frpc)
        (folder / "frpc.sha256").write_text(hashlib.sha256(b"another file").hexdigest() + "\n")

    def nothing_at_target(self):
        self.target = str(closed_port())

    def bad_config(self):
        (self.qv.home / "config.json").write_text('{"host": ')
        self.env.update({"QV_HOST": self.sandbox.url, "QV_TOKEN": self.sandbox.paid.token})

    def close(self):
        for proc in self.procs:
            proc.kill()
            proc.wait(timeout=10)
        if self.settings is not None:
            self.settings.clear()
        if getattr(self, "front", None) is not None:
            self.front.close()


@pytest.fixture
def road(qv, sandbox, page, tmp_path):
    r = Road(qv, sandbox, page, tmp_path)
    yield r
    r.close()


def test_the_whole_road(road):
    status, lines, err = road.doctor()
    assert (status, err) == (0, b""), lines
    assert [line.split(":")[0] for line in lines] == ["ok " + c for c in CHECKS], lines
    assert "%s answers" % road.sandbox.url in lines[3] and "paid@sandbox.test" in lines[3]
    assert lines[6] == "ok frp server: 127.0.0.1:%d (tcp) answers" % road.sandbox.frp_port
    assert lines[7] == "ok target: 127.0.0.1:%s answers" % road.target
    assert lines[8] == "ok background tunnels: none installed"

    status, out, _ = road.doctor("--json")
    report = json.loads("\n".join(out))
    assert status == 0 and report["ok"] is True
    assert [(c["verdict"], c["check"]) for c in report["checks"]] == [("ok", c) for c in CHECKS]


@pytest.mark.parametrize("breaks,line", [
    ("api_down", "fail service: 127.0.0.1:"),
    ("untrusted_certificate", "fail service: the certificate of https://127.0.0.1:"),
    ("proxy_refuses", "fail frp server: 127.0.0.1:"),
    ("frps_down", "fail frp server: 127.0.0.1:"),
    ("changed_frpc", "fail frpc: "),
    ("nothing_at_target", "fail target: 127.0.0.1:"),
    ("bad_config", "fail configuration: "),
])
def test_each_broken_link(road, breaks, line):
    getattr(road, breaks)()
    status, lines, err = road.doctor()
    assert (status, err) == (1, b""), lines
    failing = [x for x in lines if x.startswith("fail ")]
    assert len(failing) == 1 and failing[0].startswith(line), lines
    assert "; to fix: " in failing[0]
    status, out, _ = road.doctor("--json")
    report = json.loads("\n".join(out))
    assert status == 1 and report["ok"] is False
    assert [c["check"] for c in report["checks"] if c["verdict"] == "fail"] == \
        [failing[0][5:].split(":")[0]]


# -- the frp server: through frpc's proxy, and over websocket ----------------

def test_frp_server_through_a_connect_proxy(road):
    # Linux: the proxy wants the user and password that HTTPS_PROXY gives;
    # Windows' Internet settings carry none, so there it wants none.
    creds = None if road.qv.build.windows else "proxy-user:proxy-pw"
    port, log = road.connect_proxy(creds)
    road.use_proxy(port, creds)
    status, lines, err = road.doctor()
    assert (status, err) == (0, b""), "\n".join(lines)
    frp = road.sandbox.frp_port
    assert road.line(lines, "frp server") == \
        "ok frp server: 127.0.0.1:%d (tcp) answers through http://127.0.0.1:%d " \
        "(CONNECT: 200 Connection established)" % (frp, port)
    assert "CONNECT 127.0.0.1:%d 200" % frp in log.read_text().splitlines()

    road.sandbox.registry.frp_protocol = "websocket"
    status, lines, err = road.doctor()
    assert (status, err) == (0, b""), "\n".join(lines)
    assert road.line(lines, "frp server") == \
        "ok frp server: 127.0.0.1:%d (websocket) through http://127.0.0.1:%d " \
        "(CONNECT: 200 Connection established) takes the websocket upgrade at /~!frp" % (frp, port)


def test_frp_server_behind_a_proxy_that_wants_a_password(road):
    port, log = road.connect_proxy("proxy-user:proxy-pw")
    road.use_proxy(port, None if road.qv.build.windows else "proxy-user:wrong")
    status, lines, err = road.doctor()
    assert (status, err) == (1, b""), "\n".join(lines)
    assert [x for x in lines if x.startswith("fail ")] == [
        "fail frp server: 127.0.0.1:%d (tcp) through http://127.0.0.1:%d: the proxy answered "
        "CONNECT with 407 Proxy Authentication Required; to fix: the proxy wants a user and "
        "password: give them in its URL (http://user:password@host:port) in %s"
        % (road.sandbox.frp_port, port,
           "the Internet settings (inetcpl.cpl, Connections, LAN settings) or netsh winhttp"
           if road.qv.build.windows else "HTTPS_PROXY")], lines
    # The password is never shown.
    assert "wrong" not in "\n".join(lines)


def test_frp_server_over_websocket(road):
    road.sandbox.registry.frp_protocol = "websocket"
    status, lines, err = road.doctor()
    assert (status, err) == (0, b""), "\n".join(lines)
    assert road.line(lines, "frp server") == \
        "ok frp server: 127.0.0.1:%d (websocket) takes the websocket upgrade at /~!frp " \
        "(101 Switching Protocols)" % road.sandbox.frp_port

    # Something that is not frps at the address: the service's own API.
    road.sandbox.registry.frp_port = road.sandbox.api.port
    status, lines, err = road.doctor()
    assert (status, err) == (1, b""), "\n".join(lines)
    line = road.line(lines, "frp server")
    assert line.startswith("fail frp server: 127.0.0.1:%d (websocket) refused the websocket "
                           "upgrade at /~!frp: 404 " % road.sandbox.api.port), line
    assert "; to fix: something other than an frp server that takes websocket answers" in line


# -- the service's certificate: who issued it ---------------------------------

def test_the_issuer_of_an_untrusted_certificate(road):
    host = road.tls_service()
    status, lines, err = road.doctor()
    assert (status, err) == (1, b""), "\n".join(lines)
    line = road.line(lines, "service")
    assert line.startswith("fail service: the certificate of %s is not trusted (issued by qv "
                           "test CA): " % host), line
    # A proxy that passes TLS on as it is: the same certificate both ways.
    port, log = road.connect_proxy()
    road.use_proxy(port)
    status, lines, err = road.doctor()
    assert (status, err) == (1, b""), "\n".join(lines)
    line = road.line(lines, "service")
    assert line.startswith("fail service: the certificate of %s is not trusted, through the "
                           "proxy http://127.0.0.1:%d as without it (issued by qv test CA both "
                           "ways): " % (host, port)), line
    if not road.qv.build.windows:  # see test_a_tls_intercepting_proxy_is_named
        assert "CONNECT 127.0.0.1:%d 200" % road.front.port in log.read_text().splitlines()


def test_a_tls_intercepting_proxy_is_named(road):
    if road.qv.build.windows:
        # Wine's WinHTTP takes no proxy for WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
        # (Windows takes the user's Internet settings), so qv's own requests
        # there go straight to the service.
        pytest.skip("Wine's WinHTTP sends qv's requests past the Internet settings' proxy")
    host = road.tls_service()
    proxy = InterceptingProxy(road.tmp)
    try:
        road.use_proxy(proxy.port)
        status, lines, err = road.doctor()
        assert (status, err) == (1, b""), "\n".join(lines)
        line = road.line(lines, "service")
        via = "http://127.0.0.1:%d" % proxy.port
        assert line.startswith(
            "fail service: the certificate of %s is not trusted through the proxy %s, which "
            "shows one issued by qv intercepting CA (without the proxy: qv test CA): %s is "
            "most likely a TLS-intercepting proxy: " % (host, via, via)), line
        assert "; to fix: add the proxy's root certificate (qv intercepting CA) to the " \
            "system's trusted certificates" in line
        # Its CA trusted: the road works, and the doctor says who is looking.
        both = road.tmp / "both.pem"
        both.write_text((road.tmp / "ca.pem").read_text() + proxy.ca.read_text())
        road.env["SSL_CERT_FILE"] = str(both)
        status, lines, err = road.doctor()
        assert (status, err) == (0, b""), "\n".join(lines)
        service = [x for x in lines if x.split(":")[0].endswith(" service")]
        assert service[0].startswith(
            "ok service: %s answers (certificate trusted, issued by qv intercepting CA, through "
            "%s): account " % (host, via)), service
        assert service[1] == (
            "warn service: %s is a TLS-intercepting proxy: through it the certificate of %s is "
            "issued by qv intercepting CA, without it by qv test CA (this machine trusts the "
            "proxy's root certificate); to fix: nothing, if the network means to inspect TLS; "
            "else turn off its TLS inspection for %s, or leave 127.0.0.1 out of the proxy "
            "(no_proxy)" % (via, host, host)), service
    finally:
        proxy.close()


def test_the_issuer_of_a_trusted_certificate(road):
    if road.qv.build.windows:
        pytest.skip("trusting the test's CA would change the Wine prefix's store")
    host = road.tls_service()
    road.env["SSL_CERT_FILE"] = str(road.tmp / "ca.pem")
    status, lines, err = road.doctor()
    assert (status, err) == (0, b""), "\n".join(lines)
    assert road.line(lines, "service").startswith(
        "ok service: %s answers (certificate trusted, issued by qv test CA): account paid@"
        % host), lines
