"""frpc's download, verification and installation, on both builds: the
lower-level install through qv_probe against a local server and a digest
table of the test's own, and ensureFrpc as the shipped program runs it."""

import gzip
import hashlib
import io
import os
import signal
import subprocess
import tarfile
import threading
import zipfile
from pathlib import Path

import pytest

from fake_service import Reply
from waiting import wait_until

ROOT = Path(__file__).resolve().parents[2]
DOWNLOADING = "qv: downloading frpc 0.71.1 (official frp release) ...\n"
WAITING = "qv: another qv is installing frpc; waiting for it ...\n"
CAP = 209715200


class Release:
    """The build's platform key, archive kind and frpc file name."""

    def __init__(self, build):
        self.windows = build.windows
        self.key = "windows_amd64" if build.windows else "linux_amd64"
        self.ext = ".zip" if build.windows else ".tar.gz"
        self.frpc = "frpc.exe" if build.windows else "frpc"
        self.asset = f"frp_0.71.1_{self.key}{self.ext}"

    def archive(self, frpc_bytes, frpc_name=None):
        top = f"frp_0.71.1_{self.key}/"
        files = [(top + "LICENSE", b"license"), (top + (frpc_name or self.frpc), frpc_bytes),
                 (top + "frps" + (".exe" if self.windows else ""), b"server")]
        b = io.BytesIO()
        if self.windows:
            with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
                for name, data in files:
                    z.writestr(name, data)
            return b.getvalue()
        with tarfile.open(fileobj=b, mode="w") as t:
            for name, data in files:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mode = 0o755
                t.addfile(info, io.BytesIO(data))
        return gzip.compress(b.getvalue())


FRPC = b"#!frpc 0.71.1\n" + bytes(range(256)) * 64


@pytest.fixture
def release(build):
    return Release(build)


class Install:
    def __init__(self, build, tmp_path, service, release):
        self.build = build
        self.home = tmp_path / "home"
        self.dir = self.home / "frp" / "0.71.1"
        self.path = self.dir / release.frpc
        self.tmp = self.dir / (release.frpc + ".tmp")
        self.record = self.dir / "frpc.sha256"
        self.service = service
        self.release = release
        self.base = service.url + "/dl/"
        self.url = f"{self.base}v0.71.1/{release.asset}"

    def probe(self, *args, env=None, stderr=subprocess.PIPE):
        cmd = self.build.command(self.build.exe("qv_probe"), list(args))
        e = {"QV_HOME": self.build.path(self.home)}
        e.update(env or {})
        r = subprocess.run(cmd, env=self.build.env(e), stdout=subprocess.PIPE, stderr=stderr,
                           timeout=120)
        return r.returncode, r.stdout.decode(), (r.stderr or b"").decode()

    def install(self, body, digest=None, *extra, status=200):
        """Serves `body` at the download URL and runs the install against a
        table holding `digest` (the body's own digest unless given)."""
        self.service.on("GET", f"/dl/v0.71.1/{self.release.asset}", Reply(status, body))
        digest = hashlib.sha256(body).hexdigest() if digest is None else digest
        return self.probe("install-frpc", self.base, f"{self.release.key}={digest}", *extra)

    def files(self):
        return sorted(str(p.relative_to(self.home)) for p in self.home.rglob("*")) \
            if self.home.exists() else []


@pytest.fixture
def inst(build, tmp_path, service, release):
    return Install(build, tmp_path, service, release)


def test_download_verify_install(inst, release, build, service):
    archive = release.archive(FRPC)
    # The release download answers with a redirect, as the real one does.
    service.on("GET", f"/dl/v0.71.1/{release.asset}", Reply(302, b"", {"Location": "/objects/a1"}))
    service.on("GET", "/objects/a1", Reply(200, archive))
    status, out, err = inst.probe("install-frpc", inst.base,
                                  f"{release.key}={hashlib.sha256(archive).hexdigest()}")
    assert (status, out, err) == (0, build.path(inst.path) + "\n", DOWNLOADING)
    assert service.paths() == [f"GET /dl/v0.71.1/{release.asset}", "GET /objects/a1"]
    assert inst.path.read_bytes() == FRPC
    assert sorted(inst.files()) == sorted(["frp", "frp/0.71.1", f"frp/0.71.1/{release.frpc}",
                                           "frp/0.71.1/frpc.sha256"])
    # frpc's own digest, to check it against before each start.
    assert inst.record.read_bytes() == hashlib.sha256(FRPC).hexdigest().encode() + b"\n"
    if not build.windows:
        assert os.stat(inst.path).st_mode & 0o777 == 0o755
        assert os.stat(inst.dir).st_mode & 0o777 == 0o700


def test_a_failed_first_install_leaves_the_home_private(inst, release, build):
    # The clean-up of a failed download removes the folders it made below the
    # home, never the home: a run waiting for the install lock would make it
    # again. Every folder made here is private.
    status, out, err = inst.install(b"Not Found", status=404)
    assert (status, out, err) == (1, "", f"{DOWNLOADING}qv: download frpc: HTTP 404 from {inst.url}\n")
    assert inst.home.is_dir() and inst.files() == []
    assert inst.install(release.archive(FRPC))[0] == 0
    # Wine keeps a private list as the folder's mode bits, the Administrators
    # as its group.
    for folder in (inst.home, inst.home / "frp", inst.dir):
        assert os.stat(folder).st_mode & 0o777 == (0o750 if build.windows else 0o700), folder


def test_tmp_of_an_earlier_run_is_overwritten(inst, release, build):
    inst.dir.mkdir(parents=True)
    inst.tmp.write_bytes(b"left over by a failed run, and longer than the new file" * 1000)
    os.chmod(inst.tmp, 0o600)
    part = inst.dir / (release.asset + ".tmp")
    part.write_bytes(b"an archive cut short by a power cut" * 1000)
    # A run's own names, left by one that was killed.
    killed = [inst.dir / (release.asset + ".4242.tmp"), inst.dir / (release.frpc + ".4242.tmp")]
    for path in killed:
        path.write_bytes(b"left by a killed run")
    status, out, err = inst.install(release.archive(FRPC))
    assert (status, err) == (0, DOWNLOADING)
    assert inst.path.read_bytes() == FRPC and not inst.tmp.exists() and not part.exists()
    assert sorted(p.name for p in inst.dir.iterdir()) == sorted([release.frpc, "frpc.sha256"])
    if not build.windows:
        assert os.stat(inst.path).st_mode & 0o777 == 0o755


def test_failures_write_nothing(inst, release, service):
    archive = release.archive(FRPC)
    cases = [
        (dict(body=b"Not Found", status=404), f"qv: download frpc: HTTP 404 from {inst.url}\n"),
        (dict(body=archive, status=500), f"qv: download frpc: HTTP 500 from {inst.url}\n"),
        (dict(body=archive, digest=hashlib.sha256(archive + b"x").hexdigest()),
         f"qv: frpc download failed its checksum ({release.asset}). Not running it.\n"),
        # The comparison is exact: an upper-case digest in the table never matches.
        (dict(body=archive, digest=hashlib.sha256(archive).hexdigest().upper()),
         f"qv: frpc download failed its checksum ({release.asset}). Not running it.\n"),
        (dict(body=release.archive(FRPC, "FRPC" + release.frpc[4:])),
         f"qv: unpack frpc: {release.frpc} not in archive\n"),
    ]
    for kwargs, message in cases:
        body = kwargs.pop("body")
        status, out, err = inst.install(body, **kwargs)
        assert (status, out, err) == (1, "", DOWNLOADING + message)
        assert inst.files() == [], kwargs

    # No digest for the platform: nothing is fetched.
    service.requests.clear()
    status, out, err = inst.probe("install-frpc", inst.base, "linux_arm64=" + "0" * 64)
    assert (status, out) == (1, "")
    assert err == (f"qv: no frpc build for {release.key}. Install frpc 0.71.1 yourself and set "
                   "QV_FRPC=/path/to/frpc\n")
    assert service.paths() == []

    # A request that fails names the URL.
    status, out, err = inst.probe("install-frpc", "http://127.0.0.1:1/dl/", f"{release.key}=" + "0" * 64)
    assert status == 1 and err.startswith(DOWNLOADING + "qv: download frpc: ")
    assert "http://127.0.0.1:1/dl/v0.71.1/" + release.asset in err
    assert inst.files() == []


def test_body_is_read_up_to_the_limit(inst, release):
    archive = release.archive(FRPC)
    status, out, err = inst.install(archive, None, "--max-body", str(len(archive)))
    assert (status, err) == (0, DOWNLOADING)
    assert inst.path.read_bytes() == FRPC
    inst.path.unlink()
    before = inst.files()
    # One byte more is refused, before the body is read, and changes nothing.
    status, out, err = inst.install(archive, None, "--max-body", str(len(archive) - 1))
    assert (status, err) == (1, DOWNLOADING + f'qv: download frpc: Get "{inst.url}": the reply is '
                                              f"larger than {len(archive) - 1} bytes\n")
    assert inst.files() == before


def test_the_limit_is_200_mib(inst, release):
    body = bytes(CAP)
    # All of the 200 MiB are read and pass the check, and then are no archive.
    status, out, err = inst.install(body)
    unpack = "zip: not a valid zip file" if release.windows else "gzip: invalid header"
    assert (status, err) == (1, DOWNLOADING + f"qv: unpack frpc: {unpack}\n")
    assert inst.files() == []
    # A byte more is refused.
    status, out, err = inst.install(body + b"\0")
    assert (status, err) == (1, DOWNLOADING + f'qv: download frpc: Get "{inst.url}": the reply is '
                                              f"larger than {CAP} bytes\n")
    assert inst.files() == []


def test_ensure_frpc(inst, release, build, service):
    # QV_FRPC is taken as it is, without looking at it.
    missing = build.path(inst.home / "no" / "such-frpc")
    assert inst.probe("ensure-frpc", env={"QV_FRPC": missing}) == (0, missing + "\n", "")
    # An installed frpc (whatever it holds) is used, without a download.
    inst.dir.mkdir(parents=True)
    inst.path.write_bytes(b"")
    assert inst.probe("ensure-frpc", env={"QV_FRPC": ""}) == (0, build.path(inst.path) + "\n", "")
    inst.path.unlink()
    inst.path.mkdir()
    assert inst.probe("ensure-frpc") == (0, build.path(inst.path) + "\n", "")


def tamper(inst):
    inst.path.write_bytes(FRPC + b"changed")


def drop_record(inst):
    inst.record.unlink()


def wrong_record(inst):
    inst.record.write_text(hashlib.sha256(b"other").hexdigest() + "\n")


def drop_frpc(inst):
    inst.path.unlink()


@pytest.mark.parametrize("change", [None, tamper, drop_record, wrong_record, drop_frpc])
def test_ensure_frpc_checks_the_installed_frpc(inst, release, build, service, change):
    # With a digest in the table, the installed frpc runs only while its
    # bytes match the record written at install; otherwise it is fetched
    # and verified again.
    archive = release.archive(FRPC)
    table = f"{release.key}={hashlib.sha256(archive).hexdigest()}"
    status, out, err = inst.install(archive)
    assert (status, err) == (0, DOWNLOADING)
    service.requests.clear()
    if change:
        change(inst)
    status, out, err = inst.probe("ensure-frpc", inst.base, table)
    assert (status, out) == (0, build.path(inst.path) + "\n")
    assert err == ("" if change is None else DOWNLOADING)
    assert len(service.requests) == (0 if change is None else 1)
    assert inst.path.read_bytes() == FRPC
    assert inst.record.read_bytes() == hashlib.sha256(FRPC).hexdigest().encode() + b"\n"


def test_ensure_frpc_refuses_a_changed_frpc_it_cannot_fetch_again(inst, release, build):
    archive = release.archive(FRPC)
    assert inst.install(archive)[0] == 0
    tamper(inst)
    # The download fails its digest this time: the changed frpc is not run.
    status, out, err = inst.probe("ensure-frpc", inst.base,
                                  f"{release.key}={hashlib.sha256(b'x').hexdigest()}")
    assert (status, out) == (1, "")
    assert err == DOWNLOADING + f"qv: frpc download failed its checksum ({release.asset}). Not running it.\n"
    assert inst.path.read_bytes() == FRPC + b"changed"


def shipped_digest(key):
    text = (ROOT / "src" / "frpc" / "frp_sha256_checksums.txt").read_text()
    return any(f"_{key}." in line for line in text.splitlines() if not line.startswith("#"))


def test_ensure_frpc_fails_closed_without_a_digest(inst, release):
    if shipped_digest(release.key):
        pytest.skip("the shipped table has a digest for this platform")
    status, out, err = inst.probe("ensure-frpc")
    assert (status, out) == (1, "")
    assert err == (f"qv: no frpc build for {release.key}. Install frpc 0.71.1 yourself and set "
                   "QV_FRPC=/path/to/frpc\n")
    assert inst.files() == []


def test_progress_on_a_terminal(inst, release, build, service):
    if build.windows:
        pytest.skip("a Unix terminal is no Windows console")
    import pty
    archive = release.archive(os.urandom(3 << 20))
    service.on("GET", f"/dl/v0.71.1/{release.asset}", Reply(200, archive))
    leader, follower = pty.openpty()
    try:
        status, out, _ = inst.probe("install-frpc", inst.base,
                                    f"{release.key}={hashlib.sha256(archive).hexdigest()}",
                                    stderr=follower)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
        if follower is not None:
            os.close(follower)
    assert status == 0
    shown = shown.decode().replace("\r\n", "\n")
    assert shown.startswith(DOWNLOADING + "\r  ")
    size = len(archive) / 1048576
    last = f"  {size:.1f} MiB of {size:.1f} MiB (100%)"
    assert shown.endswith("\r" + last + "\r" + " " * len(last) + "\r"), shown[-200:]


def test_qv_http_fails_closed_without_a_digest(qv, service, release):
    if shipped_digest(release.key):
        pytest.skip("the shipped table has a digest for this platform")
    service.on("POST", "/api/v1/anonymous", {"api_key": "anon-1", "claim_url": "",
                                             "expires_at": 4102444800})
    r = qv.run("http", "3000", env={"QV_HOST": service.url})
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr.decode() == (f"qv: no frpc build for {release.key}. Install frpc 0.71.1 "
                                 "yourself and set QV_FRPC=/path/to/frpc\n")
    assert not (qv.home / "frp").exists()


@pytest.mark.parametrize("installed", [False, True])
def test_failure_halfway_through_the_body_leaves_nothing(inst, release, build, service, installed):
    # The body goes to a file as it arrives: a connection that ends halfway
    # leaves no part of it, and no folder made for it.
    big = release.archive(os.urandom(1 << 20))
    if installed:
        assert inst.install(release.archive(FRPC))[0] == 0
    before = inst.files()
    service.on("GET", f"/dl/v0.71.1/{release.asset}", Reply(200, big, cut=len(big) // 2))
    status, out, err = inst.probe("install-frpc", inst.base,
                                  f"{release.key}={hashlib.sha256(big).hexdigest()}")
    assert (status, out) == (1, "")
    if build.windows:
        # Wine's WinHTTP takes the closed connection for the body's end: the
        # digest refuses what came.
        assert err == DOWNLOADING + (f"qv: frpc download failed its checksum ({release.asset}). "
                                     "Not running it.\n")
    else:
        assert err.startswith(DOWNLOADING + "qv: download frpc: ") and err.count("\n") == 2, err
    assert inst.files() == before
    if installed:
        assert inst.path.read_bytes() == FRPC


def test_interrupt_halfway_through_the_body_leaves_nothing(inst, release, build, service):
    big = release.archive(os.urandom(4 << 20))
    # Half the body, then a pause the test ends with Ctrl-C (SIGINT).
    service.on("GET", f"/dl/v0.71.1/{release.asset}", Reply(200, big, body_delay=60))
    cmd = build.command(build.exe("qv_probe"), ["install-frpc", inst.base,
                                                f"{release.key}={hashlib.sha256(big).hexdigest()}"])
    p = subprocess.Popen(cmd, env=build.env({"QV_HOME": build.path(inst.home)}),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        def part():
            found = list(inst.dir.glob(release.asset + ".*.tmp")) if inst.dir.exists() else []
            return found[0] if found else None
        assert wait_until(lambda: part() and part().stat().st_size >= len(big) // 2)
        part = part()
        # Owner-only while it is written.
        if not build.windows:
            assert os.stat(part).st_mode & 0o777 == 0o600
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=20)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait(timeout=10)
    # Ended the default way, as before (Wine turns SIGINT into Ctrl-C, whose
    # ending it reports as status 0), without the half-written archive.
    if not build.windows:
        assert p.returncode == -signal.SIGINT
    assert (out, err.decode()) == (b"", DOWNLOADING)
    assert list(inst.dir.iterdir()) == []


def test_concurrent_installs_into_one_home(inst, release, build, service, tmp_path):
    # Two runs install into one home at once (two background tunnels that
    # start at log-on): the first downloads while holding the install
    # folder's lock; the second waits for it, then uses what it installed.
    archive = release.archive(FRPC)
    go = threading.Event()

    def held(req):
        # The first download is answered once the second run waits.
        go.wait(60)
        return Reply(200, archive)

    service.on("GET", f"/dl/v0.71.1/{release.asset}", held)
    cmd = build.command(build.exe("qv_probe"), ["install-frpc", inst.base,
                                                f"{release.key}={hashlib.sha256(archive).hexdigest()}"])
    env = build.env({"QV_HOME": build.path(inst.home)})
    second_err = tmp_path / "second.err"
    first = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    second = None
    try:
        assert service.wait_for(1, timeout=60)
        with open(second_err, "wb") as err_file:
            second = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=err_file)
        assert wait_until(lambda: WAITING in second_err.read_text(), timeout=60), \
            second_err.read_text()
        go.set()
        out1, err1 = first.communicate(timeout=60)
        out2, _ = second.communicate(timeout=60)
    finally:
        go.set()
        for p in (first, second):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait(timeout=10)
    assert (first.returncode, out1.decode(), err1.decode()) == (0, build.path(inst.path) + "\n",
                                                              DOWNLOADING)
    assert (second.returncode, out2.decode(), second_err.read_text()) == \
        (0, build.path(inst.path) + "\n", WAITING)
    assert service.paths() == [f"GET /dl/v0.71.1/{release.asset}"]
    assert inst.path.read_bytes() == FRPC
    assert sorted(inst.files()) == sorted(["frp", "frp/0.71.1", f"frp/0.71.1/{release.frpc}",
                                           "frp/0.71.1/frpc.sha256"])
