"""Background tunnels on Linux against a real systemd user manager: a private
`systemd --user` started for the test, which runs the unit qv installs, with
the fake service and the fake frpc behind it, then with the sandbox (the
real frps) and the real frpc. Needs root (the manager runs without systemd
as PID 1 only when /run/systemd/system exists) and /lib/systemd/systemd;
otherwise the tests skip."""

import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from real_frp import frpc_for, get, live_pids, serves, start_page
from sandbox import Sandbox
from test_http import FRP, me
from waiting import wait_until

# The sanitizer settings that conftest put into this process's environment
# (none outside a sanitizer run); the manager passes them on to the unit.
SANITIZER_OPTIONS = {k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")
                     if k in os.environ}

SYSTEMD = "/lib/systemd/systemd"
MARKER = Path("/run/systemd/system")
# Every wait has a deadline far above the usual time. A killed tunnel is
# started again after the unit's RestartSec=60.
START = 60
RESTART = 180


@pytest.fixture
def linux_root(build):
    if build.windows:
        pytest.skip("the Windows build runs scheduled tasks")
    if os.geteuid() != 0:
        pytest.skip("a private systemd user manager without systemd as PID 1 needs root")
    if not os.access(SYSTEMD, os.X_OK):
        pytest.skip(SYSTEMD + " is missing")


class Manager:
    """A private `systemd --user` with its own HOME and XDG_RUNTIME_DIR. The
    variables given to it reach its units: that is how the fake frpc's
    record files get in."""

    def __init__(self, tmp, unit_env):
        self.user = tmp / "user"
        self.run_dir = tmp / "run"
        for d in (self.user, self.run_dir):
            d.mkdir(mode=0o700)
        self.made_marker = not MARKER.exists()
        if self.made_marker:
            MARKER.mkdir(parents=True)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": str(self.user),
                    "XDG_RUNTIME_DIR": str(self.run_dir)}
        self.log_path = tmp / "manager.log"
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([SYSTEMD, "--user"], env=dict(self.env, **unit_env),
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.pids = []  # processes of the units, ended by their ids at the end
        if not wait_until(lambda: self.state() in ("running", "degraded"), START):
            state = self.state()
            self.close()
            pytest.fail("the user manager did not start (%s):\n%s"
                        % (state, self.log_path.read_text(errors="replace")))

    def systemctl(self, *args):
        return subprocess.run(["systemctl", "--user"] + list(args), env=self.env,
                              capture_output=True, timeout=60)

    def state(self):
        if self.proc.poll() is not None:
            return "ended with %s" % self.proc.returncode
        return self.systemctl("is-system-running").stdout.decode().strip()

    def main_pid(self, unit):
        out = self.systemctl("show", "-p", "MainPID", "--value", unit).stdout.decode().strip()
        pid = int(out or 0)
        if pid and pid not in self.pids:
            self.pids.append(pid)
        return pid

    def close(self):
        for pid in self.pids:
            kill(pid)
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=30)
        self.log.close()
        if self.made_marker:
            MARKER.rmdir()


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def alive(pid):
    """True while the process runs (a zombie counts as ended)."""
    try:
        return Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def cmdline(pid):
    try:
        return Path("/proc/%d/cmdline" % pid).read_bytes().split(b"\0")[:-1]
    except (FileNotFoundError, ProcessLookupError):
        return None


def environ(pid):
    raw = Path("/proc/%d/environ" % pid).read_bytes().split(b"\0")[:-1]
    return dict(e.split(b"=", 1) for e in raw)


@pytest.fixture
def manager(linux_root, tmp_path):
    records = tmp_path / "records"
    records.mkdir()
    unit_env = {"FAKE_LOG": str(records / "frpc.log"),
                "FAKE_PID_FILE": str(records / "frpc.pid"),
                "FAKE_ARGS": str(records / "frpc.args"),
                "FAKE_VALUES": str(records / "frpc.values")}
    unit_env.update(SANITIZER_OPTIONS)
    m = Manager(tmp_path, unit_env)
    m.records = records
    yield m
    m.close()


def test_unit_runs_under_a_real_user_manager(qv, service, manager):
    # A home and a qv path that the unit has to quote and escape.
    home = qv.tmp / "h ome 100% $HOME \"q\" 'a' caf\u00e9"
    exe = qv.tmp / "my qv 100% \u00e9t\u00e9" / "qv"
    exe.parent.mkdir()
    shutil.copy(qv.build.exe("qv"), exe)
    # The stand-in records the arguments, environment and values the unit gave it.
    frpc = os.path.realpath(qv.build.exe("fake_frpc"))
    service.on("GET", "/api/v1/me", me(paid=True))
    service.on("POST", "/api/v1/names", {"name": "myapp", "url": "https://myapp.example",
                                         "kind": "reserved"})
    env = dict(manager.env, QV_HOME=str(home), QV_HOST=service.url, QV_TOKEN="tok", QV_FRPC=frpc,
               LANG="C.UTF-8", **SANITIZER_OPTIONS)

    def qv_run(*args):
        return subprocess.run([str(exe), "service"] + list(args), env=env, capture_output=True,
                              timeout=120, cwd=qv.tmp)

    unit = "qv-myapp.service"
    log = home / "logs" / "qv-myapp.log"
    frpc_pid = manager.records / "frpc.pid"
    toml = str(home / "frpc-myapp.toml")

    def running(port):
        """The unit's main process once it runs `qv http` for the port, with
        the fake frpc it started reading the home's file; else 0."""
        pid = manager.main_pid(unit)
        want = [str(exe).encode(), b"http", b"127.0.0.1:%d" % port, b"--name", b"myapp"]
        if not pid or cmdline(pid) != want or not frpc_pid.exists():
            return 0
        fpid = int(frpc_pid.read_text())
        if fpid not in manager.pids:
            manager.pids.append(fpid)
        args = (manager.records / "frpc.args").read_text()
        return pid if alive(fpid) and args == "-c\n%s\n" % toml else 0

    r = qv_run("install", "3000", "--name", "myapp")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(b"Installed user service qv-myapp.service.")
    assert wait_until(lambda: running(3000), START), (manager.systemctl("status", unit).stdout,
                                                      log.read_bytes() if log.exists() else b"")
    first = running(3000)
    unit_env = environ(first)
    assert unit_env[b"QV_HOME"] == str(home).encode()
    assert unit_env[b"QV_FRPC"] == frpc.encode()
    values = json.loads((manager.records / "frpc.values").read_text())
    assert (values["serverAddr"], values["metadatas.token"]) == (FRP["server_addr"], "tok")
    assert values["proxies"][0]["localPort"] == 3000
    banner = "quorvelane: https://myapp.example \u2192 http://127.0.0.1:3000\n".encode()
    assert wait_until(lambda: log.exists() and banner in log.read_bytes(), START), \
        log.read_bytes() if log.exists() else b""

    r = qv_run("list")
    assert r.returncode == 0 and b"qv-myapp.service" in r.stdout and b"running" in r.stdout, r
    r = qv_run("status", "myapp")
    assert r.returncode == 0 and b"active (running)" in r.stdout, r
    assert (b"Main PID: %d" % first) in r.stdout, r
    logs = qv.tmp / "logs.out"
    with open(logs, "wb") as out:
        tail = subprocess.Popen([str(exe), "service", "logs", "myapp"], env=env, stdout=out,
                                stderr=subprocess.STDOUT, cwd=qv.tmp, start_new_session=True)
    try:
        assert wait_until(lambda: banner in logs.read_bytes(), START), logs.read_bytes()
        assert logs.read_bytes().startswith(str(log).encode() + b"\n")
    finally:
        os.killpg(tail.pid, signal.SIGKILL)
        tail.wait(timeout=30)

    # Installed again with another port: the running tunnel is replaced.
    r = qv_run("install", "4000", "--name", "myapp")
    assert r.returncode == 0, r.stderr
    assert wait_until(lambda: running(4000), START), manager.systemctl("status", unit).stdout
    second = running(4000)
    assert second != first and not alive(first)

    # A tunnel that dies is started again by the manager after RestartSec.
    os.kill(second, signal.SIGKILL)
    assert wait_until(lambda: manager.systemctl("show", "-p", "SubState", "--value", unit)
                      .stdout.strip() == b"auto-restart", START)
    assert wait_until(lambda: running(4000) not in (0, second), RESTART), \
        manager.systemctl("status", unit).stdout
    third = running(4000)
    assert manager.systemctl("show", "-p", "NRestarts", "--value", unit).stdout.strip() == b"1"
    last_frpc = int(frpc_pid.read_text())

    # A unit that is not running: status fails, as systemctl status does.
    assert manager.systemctl("stop", unit).returncode == 0
    assert wait_until(lambda: not alive(third) and not alive(last_frpc), START)
    r = qv_run("status", "myapp")
    assert b"inactive (dead)" in r.stdout, r
    assert (r.returncode, r.stderr) == (
        1, b"qv: qv-myapp.service is not running (systemctl status: exit status 3)\n"), r

    r = qv_run("uninstall", "myapp")
    assert (r.returncode, r.stdout) == (0, b"Removed qv-myapp.\n"), r
    assert not (manager.user / ".config" / "systemd" / "user" / unit).exists()
    assert manager.systemctl("is-active", unit).stdout.strip() in (b"inactive", b"failed")
    r = qv_run("status", "myapp")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: no background tunnel qv-myapp\n")


def test_unit_serves_the_page_through_the_real_frp(qv, manager):
    """The unit runs `qv http` with the real frpc against the sandbox's real
    frps: the URL serves the local page while the unit runs."""
    frpc = frpc_for(qv.build)
    page = start_page()
    home = qv.tmp / "home"
    unit = "qv-myapp.service"
    try:
        with Sandbox(port=0) as sb:
            env = dict(manager.env, QV_HOME=str(home), QV_HOST=sb.url, QV_TOKEN=sb.paid.token,
                       QV_FRPC=frpc, LANG="C.UTF-8", **SANITIZER_OPTIONS)

            def qv_service(*args):
                return subprocess.run([qv.build.exe("qv"), "service"] + list(args), env=env,
                                      capture_output=True, timeout=120, cwd=qv.tmp)

            r = qv_service("install", str(page.server_address[1]), "--name", "myapp")
            assert r.returncode == 0, r.stderr
            assert wait_until(lambda: serves(sb, "myapp"), START), (
                manager.systemctl("status", unit).stdout, get(sb, "myapp"))
            main = manager.main_pid(unit)
            frpc_pids = live_pids(b"-c\0" + str(home / "frpc-myapp.toml").encode())
            manager.pids.extend(frpc_pids)
            assert main and len(frpc_pids) == 1
            assert sb.wait_tunnel("myapp").account is sb.paid

            r = qv_service("uninstall", "myapp")
            assert r.returncode == 0, r.stderr
            assert wait_until(lambda: not alive(main) and not alive(frpc_pids[0]), START)
            sb.wait_tunnel("myapp", online=False, timeout=START)
            assert not serves(sb, "myapp")
    finally:
        page.shutdown()
        page.server_close()
