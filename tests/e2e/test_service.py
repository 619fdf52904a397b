"""Background tunnels on Windows: the scheduled task's definition and qv
service, run against stand-ins for schtasks and powershell that record what
they get, with Wine's Task Scheduler and cmd.exe. What the commands decide
(tools in order, messages, refusals, the definition's bytes) is checked in
process, src/cli/service_test.cpp and service_install_test.cpp; here stays
what needs the Windows build's own processes, paths and access lists. The
Linux build's systemd units: test_service_systemd.py."""

import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from waiting import wait_until


@pytest.fixture
def windows_only(build):
    if not build.windows:
        pytest.skip("the Linux build runs systemd units (test_service_systemd.py)")


@pytest.fixture
def wine_only(build):
    if not build.windows:
        pytest.skip("needs Wine's Task Scheduler")


def probe(qv, *args, env=None):
    r = qv.probe(*args, env=env)
    assert r.returncode == 0, r.stderr
    return r.stdout


def version(qv):
    out = qv.run("version").stdout.decode()
    return out[len("qv "):-len(" (frpc 0.71.1)\n")]


def test_service_ids_and_quoting(qv):
    ids = [
        ("127.0.0.1", "3000", "", "qv-3000"),
        ("192.168.1.20", "8080", "", "qv-192-168-1-20-8080"),
        ("My.Host", "80", "", "qv-my-host-80"),
        ("[::1]", "80", "", "qv-1--80"),
        ("10.0.0.1", "80", "MyApp", "qv-myapp"),
        ("x", "1", "!!!", "qv-"),
        ("127.0.0.1", "1", "\u212aelvin", "qv-kelvin"),
        ("127.0.0.1", "1", "caf\u00e9", "qv-caf"),
    ]
    args = [a for host, port, name, _ in ids for a in (host, port, name)]
    assert probe(qv, "service-id", *args).decode().splitlines() == [i[3] for i in ids]

    quoted = probe(qv, "win-quote", "", 'a"b', "D:\\My Tools\\qv.exe", "D:\\tools\\qv.exe")
    assert quoted.decode().splitlines() == ['""', '"a\\"b"', '"D:\\My Tools\\qv.exe"',
                                             "D:\\tools\\qv.exe"]
    escaped = probe(qv, "xml-esc", "a\"b&c<d>e", "it's plain \u00e9")
    assert escaped.decode().splitlines() == ["a&quot;b&amp;c&lt;d&gt;e", "it's plain \u00e9"]


def xml_esc(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def definition(v, sid, cmd):
    """The bytes of a task definition for the id and cmd.exe argument string."""
    text = (Path(__file__).parent.parent / "golden" / "task_definition.xml").read_text()
    text = text.replace("@ID@", sid).replace("@VERSION@", v).replace("@SHORT_ID@", sid[3:])
    text = text.replace("@ARGUMENTS@", xml_esc(cmd))
    return b"\xff\xfe" + text.encode("utf-16-le")


def test_worked_example_bytes(qv):
    v = version(qv)
    got = probe(qv, "windows-task", "qv-3000", "D:\\My Tools\\qv.exe", "http", "127.0.0.1:3000",
                env={"QV_HOME": "D:\\tun"})
    cmd = ('/d /c "set QV_HOME=D:\\tun&& "D:\\My Tools\\qv.exe" http 127.0.0.1:3000 >> '
           'D:\\tun\\logs\\qv-3000.log 2>&1"')
    assert len(cmd) == 101 and len(xml_esc(cmd)) == 142
    assert got == definition(v, "qv-3000", cmd)


class Tools:
    """The fake schtasks and powershell, first on the search path."""

    def __init__(self, qv):
        self.build = qv.build
        self.bin = qv.tmp / "bin"
        self.bin.mkdir()
        for name in ["schtasks", "powershell", "systemctl", "loginctl", "tail"]:
            shutil.copy(qv.build.exe("fake_tool"), self.bin / (name + qv.build.ext))
        self.log = qv.tmp / "calls.log"
        self.xml = qv.tmp / "definition.xml"
        self.env = {"FAKE_LOG": qv.build.path(self.log), "FAKE_XML": qv.build.path(self.xml)}
        if qv.build.windows:
            self.env["WINEPATH"] = qv.build.path(self.bin)
        else:
            self.env["PATH"] = "%s:%s" % (self.bin, os.environ.get("PATH", "/usr/bin:/bin"))

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def said(self, call, stream):
        """What the fake prints for the call: its word is the first argument
        that does not start with "--"."""
        word = next((a for a in call[1:] if not a.startswith("--")), "")
        return ("fake %s %s: %s\n" % (call[0], word, stream)).encode()


def test_logs_path_with_single_quote(qv, tools, windows_only):
    # Stays: the PowerShell command line as the tool receives it on Windows.
    home = qv.tmp / "it's home"
    r = qv.run("service", "logs", "3000", env=dict(tools.env, QV_HOME=qv.build.path(home)))
    log = qv.build.path(home / "logs" / "qv-3000.log")
    assert r.returncode == 0 and r.stdout.startswith((log + "\n").encode())
    command = tools.calls()[-1][3]
    assert command == "Get-Content -Wait -Tail 100 -Path '%s'" % log.replace("'", "''")


def test_run_passes_arguments_intact(qv, tools):
    args = ["a b", 'x"y', "tail\\", "", "C:\\dir with\\", 'q\\"', "\u00e9"]
    out = probe(qv, "run", "schtasks", *args, env=tools.env)
    assert out == b"fake schtasks a b: out\n"
    assert tools.calls() == [["schtasks"] + args]
    out = probe(qv, "run", "no-such-tool", env=tools.env)
    where = "%PATH%" if qv.build.windows else "$PATH"
    assert out == ('exec: "no-such-tool": executable file not found in %s\n' % where).encode()


ME = {"account": {"id": "u1", "email": "a@b.c"}, "plan": {"paid": True}}
NOTE = (b"Note: without --name the URL is a random name. It stays the same across restarts, but "
        b"changes if the\nservice is down for more than 10 minutes. Reserved names (paid plans) "
        b"never change.\n")


class Install:
    """qv service install against the fake service and the fake tools."""

    def __init__(self, qv, tools, service):
        self.qv, self.tools, self.service = qv, tools, service
        service.on("GET", "/api/v1/me", ME)
        service.on("POST", "/api/v1/names", {"name": "myapp", "url": "https://myapp.example",
                                             "kind": "reserved"})
        (qv.tmp / "frpc").write_bytes(b"")  # install runs nothing of it, but it must be there
        self.frpc = qv.build.path(qv.tmp / "frpc")
        self.env = dict(tools.env, QV_HOST=service.url, QV_TOKEN="tok", QV_FRPC=self.frpc)

    def run(self, *args, **env):
        return self.qv.run("service", "install", *args, env=dict(self.env, **env))

    def home(self):
        return self.qv.build.path(self.qv.home)

    def exe(self):
        return self.qv.build.path(os.path.realpath(self.qv.build.exe("qv")))

    def cmd(self, sid, args, frpc=True):
        """The task's cmd.exe line; QV_FRPC is set as install was given it."""
        log = self.home().replace("/", "\\") + "\\logs\\" + sid + ".log"
        frpc = "set QV_FRPC=%s&& " % self.frpc if frpc else ""
        return '/d /c "set QV_HOME=%s&& %s%s %s >> %s 2>&1"' % (self.home(), frpc, self.exe(), args,
                                                               log)

    def definition_file(self, sid):
        return self.qv.home / (sid + ".task.xml")

    def nothing_created(self):
        return not self.qv.home.exists() and self.tools.calls() == []


def test_install(qv, tools, install, windows_only):
    # Stays: the whole install by the Windows build, the definition as schtasks
    # reads it from the path on its command line, and the tools' own output
    # passed through (or, for /End, discarded).
    r = install.run("3000", FAKE_FAIL="/End,/Run")  # a failed start is the tool's to report
    create = ["schtasks", "/Create", "/TN", "\\quorvelane\\qv-3000", "/XML",
              qv.build.path(install.definition_file("qv-3000")), "/F"]
    end = ["schtasks", "/End", "/TN", "\\quorvelane\\qv-3000"]
    start = ["schtasks", "/Run", "/TN", "\\quorvelane\\qv-3000"]
    # An instance still running an earlier definition is ended first; /End's
    # output is discarded and its failure ignored.
    assert tools.calls() == [create, end, start]
    assert r.stdout == (tools.said(create, "out") + tools.said(start, "out") +
                        b"Installed task \\quorvelane\\qv-3000. It starts when you log in.\n" + NOTE +
                        b"Status: qv service status 3000   Logs: qv service logs 3000\n")
    assert (r.returncode, r.stderr) == (0, tools.said(create, "err") + tools.said(start, "err"))
    assert install.service.paths() == ["GET /api/v1/me"]
    assert tools.xml.read_bytes() == definition(version(qv), "qv-3000",
                                                install.cmd("qv-3000", "http 127.0.0.1:3000"))
    assert not install.definition_file("qv-3000").exists()
    assert (qv.home / "logs").is_dir()
    # The task reads config.json alone: it holds what install checked.
    assert qv.config() == {"host": install.service.url, "token": "tok"}
    if not qv.build.windows:
        assert (qv.home / "logs").stat().st_mode & 0o777 == 0o700


def test_install_without_qv_frpc_keeps_the_definition(qv, tools, install, windows_only):
    """Windows paths: without QV_FRPC (the frpc.exe installed in the home)
    the task sets QV_HOME alone, byte for byte as before; a relative QV_FRPC
    is made absolute from the working folder."""
    frpc = qv.home / "frp" / "0.71.1" / "frpc.exe"
    frpc.parent.mkdir(parents=True)
    frpc.write_bytes(b"")
    r = install.run("3000", QV_FRPC=None)
    assert r.returncode == 0, r.stderr
    assert tools.xml.read_bytes() == definition(
        version(qv), "qv-3000", install.cmd("qv-3000", "http 127.0.0.1:3000", frpc=False))

    (qv.tmp / "bin" / "my frpc.exe").write_bytes(b"")
    r = install.run("3000", QV_FRPC="bin\\my frpc.exe")
    assert r.returncode == 0, r.stderr
    install.frpc = qv.build.path(qv.tmp / "bin" / "my frpc.exe")
    assert tools.xml.read_bytes() == definition(
        version(qv), "qv-3000", install.cmd("qv-3000", "http 127.0.0.1:3000"))


SAFE_FRPC = "the background tunnel runs it at each log-on, so it must be a file that only you or " \
            "the system can change"


def test_install_refuses_a_qv_frpc_that_is_not_there(qv, tools, install, windows_only):
    """QV_FRPC is found as qv http finds it: a bare name on the search path,
    not in the working folder; and it must be a file. Stays: Windows' search
    path and paths."""
    (qv.tmp / "frpc.exe").write_bytes(b"")
    (qv.tmp / "folder").mkdir()
    for frpc, why in [
        ("frpc", 'exec: "frpc": executable file not found in %PATH%'),
        ("none.exe", 'exec: "none.exe": executable file not found in %PATH%'),
        (".\\none.exe", '"%s" names "%s": it does not exist; %s' % (
            ".\\\\none.exe", qv.build.path(qv.tmp / "none.exe").replace("\\", "\\\\"), SAFE_FRPC)),
    ]:
        r = install.run("3000", QV_FRPC=frpc)
        if why.startswith("exec"):
            why = '"%s": %s' % (frpc, why)
        assert (r.returncode, r.stdout, r.stderr) == (
            1, b"", ("qv: cannot install: QV_FRPC %s\n" % why).encode()), frpc
    r = install.run("3000", QV_FRPC=qv.build.path(qv.tmp / "folder"))
    shown = qv.build.path(qv.tmp / "folder").replace("\\", "\\\\")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", (
        'qv: cannot install: QV_FRPC "%s" names "%s": it is not a regular file; %s\n'
        % (shown, shown, SAFE_FRPC)).encode())
    assert install.service.paths() == [] and install.nothing_created()


@pytest.mark.parametrize("where", ["its folder", "a folder above"])
def test_install_refuses_a_qv_others_can_change(qv, tools, install, where, windows_only):
    # The task runs qv itself at each log-on, so qv is judged as QV_FRPC is.
    # Stays: Windows' access lists, and qv's own path as Windows gives it.
    shared = qv.tmp / "shared"
    exe = (shared if where == "its folder" else shared / "tools") / "qv.exe"
    exe.parent.mkdir(parents=True)
    shutil.copy(qv.build.exe("qv"), exe)
    shared.chmod(0o777)  # Wine shows others' write bits as entries for everyone
    r = subprocess.run(qv.build.command(qv.build.path(exe), ["service", "install", "3000"]),
                       env=qv.env_for(install.env), capture_output=True, timeout=60, cwd=qv.tmp)
    shown = [qv.build.path(p).replace("\\", "\\\\") for p in (exe, shared)]
    assert (r.returncode, r.stdout, r.stderr.decode()) == (1, b"", (
        'qv: cannot install: qv is "%s": the access list of "%s" lets others change it; %s\n'
        % (shown[0], shown[1], SAFE_FRPC)))
    assert install.service.paths() == [] and install.nothing_created()


def test_wine_task_scheduler(build, qv, service, wine_only):
    """Wine's own schtasks registers the definition and deletes the task."""
    service.on("GET", "/api/v1/me", ME)
    # Should the task ever start here, it talks to the fake service only.
    qv.home.mkdir()
    (qv.home / "config.json").write_text(json.dumps({"host": service.url, "token": "tok"}))
    stored = Path(build.wine.prefix) / "drive_c/windows/system32/tasks/quorvelane/qv-3000"
    (qv.tmp / "frpc").write_bytes(b"")
    env = {"QV_FRPC": build.path(qv.tmp / "frpc")}
    try:
        r = qv.run("service", "install", "3000", env=env)
        assert r.returncode == 0, r.stderr
        assert b"Installed task \\quorvelane\\qv-3000." in r.stdout
        assert stored.is_file()
        r = qv.run("service", "uninstall", "3000", env=env)
        assert (r.returncode, r.stdout) == (0, b"Removed qv-3000.\n"), r.stderr
        assert not stored.exists()
        r = qv.run("service", "uninstall", "3000", env=env)
        assert r.returncode == 1 and r.stderr.endswith(b"qv: schtasks failed: exit status 1\n")
    finally:
        subprocess.run(build.command("schtasks", ["/Delete", "/TN", "\\quorvelane\\qv-3000", "/F"]),
                       env=build.env({}), capture_output=True, timeout=60)


def test_task_action_as_the_task_scheduler_starts_it(qv, tools, install, windows_only):
    """The action of the definition qv wrote, started with CreateProcessW as
    the Task Scheduler does at log-on, with no QV_ variable in its
    environment: Wine's own cmd.exe reads the line, sets QV_HOME and QV_FRPC,
    and runs the tunnel with its output in the task's log."""
    install.service.on("POST", "/api/v1/names", {"name": "myapp", "url": "https://myapp.example",
                                                 "kind": "reserved"})
    install.service.on("GET", "/api/v1/me", dict(ME, frp={
        "server_addr": "frp.example", "server_port": 7000, "protocol": "wss",
        "auth_token": "frp-secret", "user": "u1"}))
    qv.home = qv.tmp / "h (x) !a! 'b';c,d=e caf\u00e9"
    # The stand-in records the arguments and environment the task's tunnel gave it.
    install.frpc = qv.build.path(os.path.realpath(qv.build.exe("fake_frpc")))
    r = install.run("3000", "--name", "myapp", QV_HOME=install.home(), QV_FRPC=install.frpc)
    assert r.returncode == 0, r.stderr

    records = qv.tmp / "records"
    records.mkdir()
    env = qv.build.env({"FAKE_ARGS": qv.build.path(records / "args"),
                        "FAKE_LOG": qv.build.path(records / "frpc.log"),
                        "FAKE_VALUES": qv.build.path(records / "values")})
    assert not any(k.startswith("QV_") for k in env)
    launch = subprocess.Popen(qv.build.command(qv.build.exe("task_launch"),
                                               [qv.build.path(tools.xml)]),
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=qv.tmp, start_new_session=True)
    log = qv.home / "logs" / "qv-myapp.log"
    toml = qv.build.path(qv.home / "frpc-myapp.toml")
    try:
        args = records / "args"
        assert wait_until(lambda: args.exists() and args.read_text(encoding="utf-8") ==
                          "-c\n%s\n" % toml, 60), log.read_bytes() if log.exists() else b""
        assert wait_until(lambda: b"quorvelane: https://myapp.example " in log.read_bytes(), 60), \
            log.read_bytes()
        assert b"no frpc build" not in log.read_bytes()
        # frpc read the file as it reads it, and took the service's values.
        assert wait_until((records / "values").exists, 60), (records / "frpc.log").read_text()
        assert json.loads((records / "values").read_text())["metadatas.token"] == "tok"
        out, err = launch.communicate(b"\n", timeout=120)
        assert launch.returncode == 0 and out.split()[-1] == b"ended", (out, err)
    finally:
        if launch.poll() is None:
            os.killpg(launch.pid, signal.SIGKILL)
            launch.wait(timeout=30)
