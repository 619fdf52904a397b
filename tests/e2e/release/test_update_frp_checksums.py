"""scripts/update-frp-checksums against a release server of the test's own:
HTTPS on 127.0.0.1 with a certificate from a test authority, in a copy of
the tree so the real digest file is never touched."""

import os
import re
import shutil
import ssl
import subprocess
from pathlib import Path

import pytest

from certificates import make_certificates
from fake_service import FakeService, Reply

ROOT = Path(__file__).resolve().parents[3]
A, B, C = "a" * 64, "0123456789abcdef" * 4, "f" * 64
GOOD = (f"{A}  frp_0.71.1_darwin_arm64.tar.gz\n"
        f"{B}  frp_0.71.1_linux_amd64.tar.gz\n"
        f"{C}  frp_0.71.1_windows_amd64.zip\n")
OTHER = GOOD.replace(A, "b" * 64)
ASSET = "/v0.71.1/frp_sha256_checksums.txt"


class Tree:
    """A copy of what the script reads: CMakeLists.txt, cmake/, scripts/, src/."""

    def __init__(self, tmp_path, server):
        self.root = tmp_path / "tree"
        self.root.mkdir()
        for d in ["cmake", "scripts", "src"]:
            shutil.copytree(ROOT / d, self.root / d)
        shutil.copy(ROOT / "CMakeLists.txt", self.root)
        target = re.search(r"^set\(QV_CHECKSUMS \$\{CMAKE_SOURCE_DIR\}/(.*)\)$",
                           (self.root / "CMakeLists.txt").read_text(), re.M).group(1)
        self.digests = self.root / target
        self.digests.write_text("# before\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path),
                    "CURL_CA_BUNDLE": str(tmp_path / "ca.pem"), "QV_FRP_RELEASES_URL": server.url}

    def run(self, *args, env=None):
        merged = dict(self.env, **(env or {}))
        return subprocess.run([str(self.root / "scripts" / "update-frp-checksums"), *args],
                              env={k: v for k, v in merged.items() if v is not None},
                              capture_output=True, text=True, timeout=120)


@pytest.fixture
def server(tmp_path):
    make_certificates(tmp_path)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(tmp_path / "server.pem", tmp_path / "server.key")
    s = FakeService(ctx)
    yield s
    s.close()


@pytest.fixture
def tree(tmp_path, server):
    return Tree(tmp_path, server)


def test_writes_the_release_file_unchanged_and_checks_it(tree, server):
    body = "# frp v0.71.1\r\n" + GOOD + f"{A}  frp_sha256_checksums.txt\n"
    server.on("GET", ASSET, Reply(200, body))
    r = tree.run("--check")
    assert (r.returncode, r.stdout) == (1, "") and "differs" in r.stderr
    assert tree.digests.read_text() == "# before\n"

    r = tree.run()
    assert r.returncode == 0, r.stderr
    assert tree.digests.read_bytes() == body.encode()
    r = tree.run("--check")
    assert (r.returncode, r.stderr) == (0, "") and "matches frp v0.71.1" in r.stdout

    # The release's file changed: --check says so and leaves the tree alone.
    server.on("GET", ASSET, Reply(200, OTHER))
    r = tree.run("--check")
    assert r.returncode == 1 and "differs" in r.stderr
    assert tree.digests.read_bytes() == body.encode()
    assert server.paths() == ["GET " + ASSET] * 4
    assert [rq.headers.get("authorization") for rq in server.requests] == [None] * 4

    # The build takes what the script wrote.
    out = tree.root / "table.cpp"
    r = subprocess.run(["cmake", f"-DIN={tree.digests}", f"-DOUT={out}", "-DFRP_VERSION=0.71.1",
                        "-P", str(tree.root / "cmake" / "checksums.cmake")], capture_output=True,
                       timeout=60)
    assert r.returncode == 0 and f'{{"linux_amd64", "{B}"}}' in out.read_text()


def test_frp_version_comes_from_cmakelists(tree, server):
    lists = tree.root / "CMakeLists.txt"
    lists.write_text(lists.read_text().replace('set(QV_FRP_VERSION "0.71.1")',
                                               'set(QV_FRP_VERSION "0.72.0")'))
    server.on("GET", "/v0.72.0/frp_sha256_checksums.txt", Reply(200, GOOD.replace("0.71.1", "0.72.0")))
    r = tree.run()
    assert r.returncode == 0, r.stderr
    assert "frp_0.72.0_windows_amd64.zip" in tree.digests.read_text()
    assert server.paths() == ["GET /v0.72.0/frp_sha256_checksums.txt"]


@pytest.mark.parametrize("reply,error", [
    (Reply(404, "Not Found"), "404"),
    (Reply(500, "oops"), "500"),
    (Reply(200, GOOD + "linux_amd64 = something\n"), "not a checksum line: linux_amd64 = something"),
    (Reply(200, GOOD + f"{A.upper()}  frp_0.71.1_linux_arm64.tar.gz\n"), "not a SHA-256 digest"),
    (Reply(200, GOOD.replace("0.71.1", "0.61.0")), "is not from frp 0.71.1"),
    (Reply(200, GOOD + f"{A}  frp_0.71.1_linux_amd64.zip\n"), "linux_amd64 is given twice"),
    (Reply(200, f"{A}  frp_0.71.1_linux_amd64.tar.gz\n"), "no digest for frp 0.71.1 windows_amd64"),
    (Reply(200, ""), "no digest for frp 0.71.1 windows_amd64"),
    (Reply(200, GOOD.encode() + b"\x1b[2J\x00\n"), "not a text file"),
    (Reply(200, "x" * (1024 * 1024 + 1)), "Maximum file size exceeded"),
    (Reply(302, headers={"Location": "http://127.0.0.1:9/frp_sha256_checksums.txt"}), "cannot download"),
])
def test_refusals_leave_the_file_alone(tree, server, reply, error):
    server.on("GET", ASSET, reply)
    for args in [(), ("--check",)]:
        r = tree.run(*args)
        assert (r.returncode, r.stdout) == (2, ""), r.stderr
        assert r.stderr.startswith("update-frp-checksums: ") and error in r.stderr, r.stderr
        assert "\x1b" not in r.stderr
        assert tree.digests.read_text() == "# before\n"


def test_only_a_trusted_https_server(tree, server):
    server.on("GET", ASSET, Reply(200, GOOD))
    for env, error in [
        ({"CURL_CA_BUNDLE": None}, "certificate"),
        ({"QV_FRP_RELEASES_URL": server.url.replace("https:", "http:")}, "must be https://"),
    ]:
        r = tree.run(env=env)
        assert r.returncode == 2 and error in r.stderr, r.stderr
    assert tree.digests.read_text() == "# before\n"
    assert tree.run("--check", "extra").returncode == 2
    assert server.requests == []
