"""qv doctor against the sandbox of the service with the real frps and
frpc, both builds: the whole road gives every line `ok` and exit status 0,
and each link broken in turn gives its `fail` line and 1."""

import hashlib
import json
import shutil
import socket
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "sandbox"))

from frps import frp_program  # noqa: E402
from real_frp import frpc_for  # noqa: E402
from test_frpc_proxy import InternetSettings  # noqa: E402
from test_real_frp import TLSFront  # noqa: E402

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


class Road:
    """The sandbox's road as qv doctor walks it: the account signed in,
    the real frpc, the fake service manager first on the search path and a
    page at the target; each case breaks one link of it."""

    def __init__(self, qv, sandbox, page, tmp_path):
        self.qv, self.sandbox, self.tmp = qv, sandbox, tmp_path
        self.target = str(page)
        self.env = {"QV_FRPC": qv.build.path(frpc_for(qv.build))}
        self.settings = None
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
