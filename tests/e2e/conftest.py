"""Fixtures for the end-to-end tests: every test runs once against the Linux
binary and once against qv.exe under Wine, in a temporary home directory with
a clean environment.

QV_E2E_LINUX_BUILD=build/asan (a build directory, relative to the top of the
tree or absolute) runs only the tests of the Linux binary, against that
build: made for the sanitizer build (preset asan). Its programs then write
any AddressSanitizer or UBSan report to a directory of the run, exit with
status 86, and the test during which a report appeared fails.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from fake_service import FakeService

ROOT = Path(__file__).resolve().parents[2]
# The service's sandbox with the real frps, for the tests that run the real frp.
sys.path.insert(0, str(ROOT / "tools" / "sandbox"))
# A run started in the background by a non-interactive shell has SIGINT
# ignored, and every child would keep it ignored through exec: the children
# get the default back, as in a run from a terminal, so that the tests that
# stop qv as Ctrl-C does see what a user sees.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

LINUX_BUILD = os.environ.get("QV_E2E_LINUX_BUILD", "")
# Where the sanitized programs write their reports, one file per process.
# Leak checks are off: qv ends with std::_Exit in places, where
# LeakSanitizer never runs, and objects alive at exit() are not leaks.
SANITIZER_REPORTS = tempfile.mkdtemp(prefix="qv-sanitizer-") if LINUX_BUILD else ""
SANITIZER_OPTIONS = {
    "ASAN_OPTIONS": "halt_on_error=1:exitcode=86:detect_leaks=0:log_path=%s/asan" % SANITIZER_REPORTS,
    "UBSAN_OPTIONS": "halt_on_error=1:exitcode=86:print_stacktrace=1:log_path=%s/ubsan"
    % SANITIZER_REPORTS,
} if LINUX_BUILD else {}
# Programs started with the test runner's own environment get them too.
os.environ.update(SANITIZER_OPTIONS)


class Wine:
    """One Wine prefix for the whole run; its first start takes seconds.

    The run's temporary directory (`tmp_root`, private to the user) is drive
    T: there. Under Z: it would sit below /tmp, which Wine shows as a folder
    everyone may change (an access list has no sticky bit), and qv.exe
    refuses a home below such a folder, as Windows should."""

    def __init__(self, tmp_root):
        self.exe = WINE
        self.tmp_root = str(tmp_root)
        self.prefix = tempfile.mkdtemp(prefix="qv-wine-")
        self.env = {
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "HOME": self.prefix,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        # The first start makes the prefix and sets Wine's own programs going
        # in the background; the tests start once all of that has ended.
        subprocess.run([WINE, "cmd", "/c", "exit"], env=self.env, timeout=120, **quiet)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120, **quiet)
        os.symlink(self.tmp_root, Path(self.prefix, "dosdevices", "t:"))
        self.add_bcryptprimitives()
        # A server that stays up makes each later start take a tenth of a second.
        subprocess.run([WINESERVER, "-p"], env=self.env, timeout=30, **quiet)
        subprocess.run([WINE, "cmd", "/c", "exit"], env=self.env, timeout=120, **quiet)

    def add_bcryptprimitives(self):
        """Wine 8 has no bcryptprimitives.dll, without which Go programs (the
        real frpc.exe) stop at start; the Windows build makes one of ours
        (tests/wine/)."""
        dll = ROOT / "build" / "windows" / "bcryptprimitives.dll"
        if dll.exists():
            shutil.copy(dll, Path(self.prefix, "drive_c", "windows", "system32"))

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=30)
        shutil.rmtree(self.prefix, ignore_errors=True)


class Build:
    """One build of the program (linux or windows) and how to run it."""

    def __init__(self, name, wine=None):
        self.name = name
        self.dir = ROOT / "build" / name
        if name == "linux" and LINUX_BUILD:
            self.dir = ROOT / LINUX_BUILD
        self.wine = wine
        self.windows = name == "windows"
        self.ext = ".exe" if self.windows else ""

    def exe(self, name):
        return str(self.dir / (name + self.ext))

    def path(self, p):
        """A path as the program sees it (T:\\... for the run's temporary
        directory and Z:\\... for the rest under Wine)."""
        p = str(p)
        if not self.windows:
            return p
        root = self.wine.tmp_root
        if p == root or p.startswith(root + "/"):
            return "T:" + (p[len(root):] or "/").replace("/", "\\")
        return "Z:" + p.replace("/", "\\")

    def command(self, program, args):
        return ([WINE, program] if self.windows else [program]) + list(args)

    def env(self, extra):
        if self.windows:
            env = dict(self.wine.env)
        else:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        env["LANG"] = "C.UTF-8"
        if not self.windows:
            env.update(SANITIZER_OPTIONS)
        env.update(extra)
        return env


def pytest_collection_modifyitems(config, items):
    """With QV_E2E_LINUX_BUILD, only the tests of the Linux binary run."""
    if not LINUX_BUILD:
        return
    keep, drop = [], []
    for item in items:
        callspec = getattr(item, "callspec", None)
        linux = callspec is not None and callspec.params.get("build") == "linux"
        (keep if linux else drop).append(item)
    if drop:
        config.hook.pytest_deselected(items=drop)
    items[:] = keep


@pytest.fixture(autouse=True)
def no_sanitizer_report():
    """Fails the test during which a sanitized program wrote a report."""
    if not SANITIZER_REPORTS:
        yield
        return
    before = set(os.listdir(SANITIZER_REPORTS))
    yield
    new = sorted(set(os.listdir(SANITIZER_REPORTS)) - before)
    if new:
        # The first lines of each: the error and the top of its stack.
        text = "\n".join("\n".join(Path(SANITIZER_REPORTS, n).read_text(errors="replace")
                                   .splitlines()[:40]) for n in new)
        pytest.fail("sanitizer report:\n" + text, pytrace=False)


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    w = Wine(tmp_path_factory.getbasetemp())
    yield w
    w.close()


@pytest.fixture(scope="session", params=["linux", "windows"])
def build(request):
    if request.param == "windows":
        return Build("windows", request.getfixturevalue("wine"))
    return Build("linux")


class Qv:
    """Runs the program in a home directory of its own."""

    def __init__(self, build, tmp):
        self.build = build
        self.tmp = tmp
        self.home = tmp / "home"
        self.env = {"QV_HOME": build.path(self.home)}
        self.procs = []

    def env_for(self, env):
        merged = dict(self.env)
        merged.update(env or {})
        for k, v in list(merged.items()):
            if v is None:
                del merged[k]
        return self.build.env(merged)

    def run(self, *args, env=None, timeout=60, input=None, program="qv"):
        cmd = self.build.command(self.build.exe(program), args)
        return subprocess.run(cmd, env=self.env_for(env), capture_output=True,
                              timeout=timeout, input=input, cwd=self.tmp)

    def probe(self, *args, env=None, timeout=60):
        """Runs qv_probe, which exercises one internal piece of qv."""
        return self.run(*args, env=env, timeout=timeout, program="qv_probe")

    def file(self, name):
        return self.home / name

    def config(self):
        return json.loads((self.home / "config.json").read_text())

    def write_config(self, data):
        self.home.mkdir(parents=True, exist_ok=True)
        (self.home / "config.json").write_text(json.dumps(data))

    def start(self, *args, env=None):
        """Starts qv in the background; the fixture ends it by its id."""
        cmd = self.build.command(self.build.exe("qv"), args)
        p = subprocess.Popen(cmd, env=self.env_for(env), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=self.tmp, start_new_session=True)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait(timeout=10)


@pytest.fixture
def qv(build, tmp_path):
    q = Qv(build, tmp_path)
    yield q
    q.close()


@pytest.fixture
def service():
    s = FakeService()
    yield s
    s.close()


# Fixtures that tests of several files share.
@pytest.fixture
def api(service):
    """The fake service answering who the user is and which name to use."""
    from test_http import NAME, me
    service.on("GET", "/api/v1/me", me())
    service.on("POST", "/api/v1/names", NAME)
    return service


@pytest.fixture
def tools(qv):
    from test_service import Tools
    return Tools(qv)


@pytest.fixture
def install(qv, tools, service):
    from test_service import Install
    return Install(qv, tools, service)


@pytest.fixture
def sandbox():
    """The sandbox of the service with the real frps, on free ports."""
    from sandbox import Sandbox
    with Sandbox(port=0) as sb:
        yield sb


@pytest.fixture
def page():
    """The local page on 127.0.0.1: its port."""
    from real_frp import start_page
    srv = start_page()
    yield srv.server_address[1]
    srv.shutdown()
    srv.server_close()


@pytest.fixture
def tunnels(qv):
    """Starts `qv http` runs; ends each one, and its frpc, by id."""
    from real_frp import Tunnel
    made = []

    def start(args, env):
        t = Tunnel(qv, args, env)
        made.append(t)
        return t

    yield start
    for t in made:
        t.end()
