"""Background tunnels on Linux: qv service with systemd user units, run
against stand-ins for systemctl, loginctl and tail that record what they get.
Every unit written is checked byte for byte and with systemd-analyze verify."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from fake_service import Reply
from test_service import NOTE, Install, probe, version

GOLDEN = Path(__file__).parent.parent / "golden" / "systemd_unit.service"
PROBE = ["systemctl", "--user", "show-environment"]
RELOAD = ["systemctl", "--user", "daemon-reload"]
LINGER = ["loginctl", "show-user", "zoe", "--property=Linger"]
LINGER_NOTE = b"To keep it running while you are logged out: loginctl enable-linger\n"
NO_MANAGER = b"qv: background services on Linux need a systemd user session (systemctl --user " \
             b"show-environment: %s)\n"


@pytest.fixture
def linux(build):
    if build.windows:
        pytest.skip("the Windows build runs scheduled tasks (test_service.py)")


def enable(sid):
    return ["systemctl", "--user", "enable", sid + ".service"]


def restart(sid):
    return ["systemctl", "--user", "restart", sid + ".service"]


def disable(sid):
    return ["systemctl", "--user", "disable", "--now", sid + ".service"]


def word(text):
    """A word that needs no escape in a unit (checked), as the unit holds it."""
    assert not set(text) & set('"\\%$\n'), text
    return '"%s"' % text


def unit_bytes(v, sid, exec_start, environment, log):
    """The golden unit filled in with the texts the unit must hold, given
    as they stand in it: the ExecStart= line's words, the Environment=
    values and the log's path."""
    text = GOLDEN.read_text()
    fill = [("@ID@", sid), ("@VERSION@", v), ("@SHORT_ID@", sid[3:]),
            ("@EXEC_START@", exec_start), ("@ENVIRONMENT@", "\nEnvironment=".join(environment)),
            ("@LOG@", log)]
    for key, value in fill:
        text = text.replace(key, value)
    return text.encode()


def plain_unit(v, sid, exe, args, home, frpc=None):
    """The unit for an exe, arguments, home and QV_FRPC that need no escape;
    with QV_FRPC given at install, one more Environment=."""
    environment = [word("QV_HOME=" + home)] + ([word("QV_FRPC=" + frpc)] if frpc else [])
    return unit_bytes(v, sid, " ".join(word(w) for w in [exe] + args), environment,
                      "%s/logs/%s.log" % (home, sid))


def verify(tmp, unit):
    """systemd-analyze verify, as the user's manager would load the unit."""
    runtime = tmp / "verify-runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp), "XDG_RUNTIME_DIR": str(runtime),
           "XDG_CONFIG_HOME": str(tmp / "verify-config")}
    r = subprocess.run(["systemd-analyze", "--user", "verify", str(unit)], env=env,
                       capture_output=True, timeout=60)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b""), r.stderr.decode()


class Units(Install):
    """qv service against the fake service, systemctl, loginctl and tail, with
    the user's unit directory under the test's own directory."""

    def __init__(self, qv, tools, service):
        super().__init__(qv, tools, service)
        self.config = qv.tmp / "config"
        self.env.update(XDG_CONFIG_HOME=str(self.config), USER="zoe",
                        FAKE_OUT_loginctl="Linger=no\n")

    def unit(self, sid):
        return self.config / "systemd" / "user" / (sid + ".service")

    def command(self, *args, program=None, **env):
        program = program or self.qv.build.exe("qv")
        return subprocess.run([str(program)] + list(args), env=self.qv.env_for(dict(self.env, **env)),
                              capture_output=True, timeout=60, cwd=self.qv.tmp)

    def nothing_created(self):
        return not self.qv.home.exists() and not self.config.exists()


@pytest.fixture
def units(qv, tools, service, linux):
    return Units(qv, tools, service)


def tool_out(tools, calls):
    return (b"".join(tools.said(c, "out") for c in calls), b"".join(tools.said(c, "err") for c in calls))


# The unit's words in double quotes, with " and \ escaped by a backslash, %
# doubled, and $ doubled in ExecStart='s arguments (systemd expands $NAME
# there); the log's path, unquoted, with % doubled. Each case gives its
# ExecStart= arguments, and its home inside QV_HOME= and in the log's path,
# as the unit must hold them.
@pytest.mark.parametrize("target,name,home,exe_dir,args_in_unit,home_in_env,home_in_log", [
    ("3000", None, "home", None, '"http" "127.0.0.1:3000"', "home", "home"),
    ("3000", None, 'my "tun" 100% $HOME \\x', "my tools 100%x", '"http" "127.0.0.1:3000"',
     r'my \"tun\" 100%% $HOME \\x', r'my "tun" 100%% $HOME \x'),
    ("localhost:8080", "Zo\u00eb's caf\u00e9 $HOME %h \"q\" \\", "home", None,
     '"http" "127.0.0.1:8080" "--name" "Zo\u00eb\'s caf\u00e9 $$HOME %%h \\"q\\" \\\\"', "home", "home"),
    ('odd$host%"x\\:80', None, "home", None, r'"http" "odd$$host%%\"x\\:80"', "home", "home"),
    # A word of its own, not a command separator.
    ("3000", ";", "home", None, '"http" "127.0.0.1:3000" "--name" ";"', "home", "home"),
])
def test_install_writes_the_unit(qv, tools, units, target, name, home, exe_dir, args_in_unit,
                                 home_in_env, home_in_log):
    qv.home = qv.tmp / home
    units.env["QV_HOME"] = str(qv.home)
    exe = os.path.realpath(qv.build.exe("qv"))
    if exe_dir:
        exe = str(qv.tmp / exe_dir / "qv")
        os.mkdir(os.path.dirname(exe))
        shutil.copy(qv.build.exe("qv"), exe)
    args = ["service", "install", target] + (["--name", name] if name else [])
    r = units.command(*args, program=exe)
    assert r.returncode == 0, r.stderr

    host, port = target.rsplit(":", 1) if ":" in target else ("127.0.0.1", target)
    sid = probe(qv, "service-id", host, port, name or "").decode().strip()
    calls = [RELOAD, enable(sid), restart(sid)]
    assert tools.calls() == [PROBE] + calls + [LINGER]
    out, err = tool_out(tools, calls)
    short = sid[3:]
    assert r.stdout == (out + b"Installed user service %s.service. It starts when you log in.\n"
                        % sid.encode() + (b"" if name else NOTE) +
                        b"Status: qv service status %s   Logs: qv service logs %s\n"
                        % (short.encode(), short.encode()) + LINGER_NOTE)
    assert r.stderr == err

    unit = units.unit(sid)
    exe_in_unit = '"%s/my tools 100%%%%x/qv"' % qv.tmp if exe_dir else word(exe)
    environment = ['"QV_HOME=%s/%s"' % (qv.tmp, home_in_env), word("QV_FRPC=" + units.frpc)]
    log = "%s/%s/logs/%s.log" % (qv.tmp, home_in_log, sid)
    assert unit.read_bytes() == unit_bytes(version(qv), sid, exe_in_unit + " " + args_in_unit,
                                           environment, log)
    assert unit.stat().st_mode & 0o777 == 0o600
    assert (qv.home / "logs").stat().st_mode & 0o777 == 0o700
    assert b"tok" not in unit.read_bytes()
    verify(qv.tmp, unit)


def test_install_replaces_the_unit(qv, tools, units):
    unit = units.unit("qv-myapp")
    unit.parent.mkdir(parents=True)
    unit.write_text("[Service]\nExecStart=/bin/false\n")
    unit.chmod(0o644)
    for target in ["3000", "localhost:4000"]:
        r = units.run(target, "--name", "MyApp")
        assert r.returncode == 0, r.stderr
        assert unit.read_bytes() == plain_unit(version(qv), "qv-myapp", units.exe(),
                                               ["http", "127.0.0.1:" + target.split(":")[-1],
                                                "--name", "MyApp"], units.home(), units.frpc)
        assert os.listdir(unit.parent) == ["qv-myapp.service"]
        assert unit.stat().st_mode & 0o777 == 0o600
    # Each install restarts the unit, so a running tunnel takes the new target.
    assert [c for c in tools.calls() if c[0] == "systemctl"] == [
        PROBE, RELOAD, enable("qv-myapp"), restart("qv-myapp")] * 2
    verify(qv.tmp, unit)


def test_install_frpc_and_configuration_reach_the_unit(qv, tools, units):
    """Without QV_FRPC (an installed frpc in the home) the unit is byte for
    byte as before; a relative QV_FRPC is made absolute. config.json gets
    the host and token that install checked."""
    frpc = qv.home / "frp" / "0.71.1" / "frpc"
    frpc.parent.mkdir(parents=True)
    frpc.write_bytes(b"")
    unit = units.unit("qv-3000")
    args = ["http", "127.0.0.1:3000"]
    r = units.run("3000", QV_FRPC=None)
    assert r.returncode == 0, r.stderr
    assert unit.read_bytes() == plain_unit(version(qv), "qv-3000", units.exe(), args, units.home())
    assert qv.config() == {"host": units.service.url, "token": "tok"}

    (qv.tmp / "my $frpc 100%").write_bytes(b"")
    r = units.run("3000", QV_FRPC="./my $frpc 100%")
    assert r.returncode == 0, r.stderr
    with_frpc = plain_unit(version(qv), "qv-3000", units.exe(), args, units.home(), "odd")
    assert unit.read_bytes() == with_frpc.replace(b'"QV_FRPC=odd"',
                                                  b'"QV_FRPC=%s/my $frpc 100%%%%"' % bytes(qv.tmp))
    verify(qv.tmp, unit)

    (qv.tmp / "fr\npc").write_bytes(b"")
    r = units.run("3000", QV_FRPC=str(qv.tmp / "fr\npc"))
    assert (r.returncode, r.stdout, r.stderr) == (
        1, b"", b"qv: cannot install: QV_FRPC %s/fr\\npc holds \"\\n\", %s\n"
        % (bytes(qv.tmp), CANNOT_CARRY.encode()))


SAFE_FRPC = "the background tunnel runs it at each log-on, so it must be a file that only you or " \
            "the system can change"


def test_install_finds_qv_frpc_as_qv_http_does(qv, tools, units):
    """A bare name is looked up on PATH, links are resolved, and the file
    must be one that no one else can change or replace."""
    real = tools.bin / "frpc-0.71.1"
    real.write_bytes(b"")
    real.chmod(0o755)
    (tools.bin / "frpc").symlink_to(real.name)
    r = units.run("3000", QV_FRPC="frpc")
    assert r.returncode == 0, r.stderr
    assert units.unit("qv-3000").read_bytes() == plain_unit(
        version(qv), "qv-3000", units.exe(), ["http", "127.0.0.1:3000"], units.home(), str(real))
    # Not found on PATH, though there is one in the working directory.
    (qv.tmp / "nofrpc").write_bytes(b"")
    r = units.run("3000", QV_FRPC="nofrpc")
    assert (r.returncode, r.stdout, r.stderr) == (
        1, b"", b'qv: cannot install: QV_FRPC "nofrpc": exec: "nofrpc": executable file not found '
                b"in $PATH\n")


@pytest.mark.parametrize("case", ["missing", "directory", "group-writable", "other owner",
                                  "open folder", "other's folder", "sticky folder"])
def test_install_refuses_a_qv_frpc_others_can_change(qv, tools, units, case):
    folder = qv.tmp / "frpc-folder"
    folder.mkdir()
    frpc = folder / "frpc"
    if case != "missing":
        frpc.mkdir() if case == "directory" else frpc.write_bytes(b"")
    why = {
        "missing": "it does not exist",
        "directory": "it is not a regular file",
        "group-writable": "its group or others can write it",
        "other owner": "it belongs to another user",
        "open folder": 'others can write in "%s"' % folder,
        "other's folder": '"%s" belongs to another user' % folder,
        "sticky folder": None,  # others may write in it, but not replace what is yours
    }[case]
    if case in ("other owner", "other's folder") and os.geteuid() != 0:
        pytest.skip("giving a file to another user needs root")
    if case == "group-writable":
        frpc.chmod(0o664)
    elif case == "other owner":
        os.chown(frpc, 65534, 65534)
    elif case == "open folder":
        folder.chmod(0o777)
    elif case == "other's folder":
        os.chown(folder, 65534, 65534)
    elif case == "sticky folder":
        folder.chmod(0o1777)
    r = units.run("3000", QV_FRPC=str(frpc))
    if why is None:
        assert r.returncode == 0, r.stderr
        return
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", (
        'qv: cannot install: QV_FRPC "%s" names "%s": %s; %s\n' % (frpc, frpc, why, SAFE_FRPC)).encode())
    assert units.service.paths() == [] and tools.calls() == [] and units.nothing_created()


@pytest.mark.parametrize("where", ["its folder", "a folder above"])
def test_install_refuses_a_qv_others_can_change(qv, tools, units, where):
    # The unit runs qv itself at each log-on, so qv is judged as QV_FRPC is.
    shared = qv.tmp / "shared"
    exe = (shared if where == "its folder" else shared / "tools") / "qv"
    exe.parent.mkdir(parents=True)
    shutil.copy(qv.build.exe("qv"), exe)
    shared.chmod(0o777)
    r = units.command("service", "install", "3000", program=exe)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (1, b"", (
        'qv: cannot install: qv is "%s": others can write in "%s"; %s\n' % (exe, shared, SAFE_FRPC)))
    assert units.service.paths() == [] and tools.calls() == [] and units.nothing_created()
    # Sticky, as /tmp: others may write in it but not replace what is the user's.
    shared.chmod(0o1777)
    r = units.command("service", "install", "3000", program=exe)
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("env,expect_call,note", [
    ({"FAKE_OUT_loginctl": "Linger=yes\n"}, True, b""),
    ({"FAKE_OUT_loginctl": "Linger=no\n"}, True, LINGER_NOTE),
    ({"FAKE_OUT_loginctl": "Linger=yes\n", "FAKE_FAIL": "loginctl"}, True, LINGER_NOTE),
    ({"USER": None}, False, LINGER_NOTE),
])
def test_install_linger_note(tools, units, env, expect_call, note):
    r = units.run("3000", **env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.endswith(b"Logs: qv service logs 3000\n" + note)
    assert (tools.calls()[-1] == LINGER) == expect_call
    verify(units.qv.tmp, units.unit("qv-3000"))


def test_install_without_loginctl(qv, tools, units):
    (tools.bin / "loginctl").unlink()
    # Only the fakes: the system's own loginctl is out of reach.
    r = units.run("3000", PATH=str(tools.bin))
    assert r.returncode == 0, r.stderr
    assert r.stdout.endswith(b"Logs: qv service logs 3000\n" + LINGER_NOTE)


@pytest.mark.parametrize("fail,calls", [
    ("daemon-reload", [RELOAD]),
    ("enable", [RELOAD, enable("qv-3000")]),
    ("restart", [RELOAD, enable("qv-3000"), restart("qv-3000")]),
])
def test_install_systemctl_fails(tools, units, fail, calls):
    r = units.run("3000", FAKE_FAIL=fail)
    out, err = tool_out(tools, calls)
    assert (r.returncode, r.stdout, r.stderr) == (
        1, out, err + b"qv: systemctl failed: exit status 1\n")
    assert tools.calls() == [PROBE] + calls
    verify(units.qv.tmp, units.unit("qv-3000"))


def test_install_stops_before_creating_anything(qv, tools, units, service):
    r = units.run("3000", QV_TOKEN=None)
    assert (r.returncode, r.stdout) == (1, b"") and r.stderr.startswith(
        b"qv: background services need an account")
    assert service.paths() == [] and tools.calls() == [] and units.nothing_created()

    service.on("POST", "/api/v1/names", Reply(409, {"detail": "name taken"}))
    r = units.run("3000", "--name", "taken")
    assert r.returncode == 1 and r.stdout == b"" and r.stderr.startswith(b"qv: ")
    assert service.paths() == ["GET /api/v1/me", "POST /api/v1/names"]
    assert tools.calls() == [PROBE] and units.nothing_created()


CANNOT_CARRY = "which a systemd unit cannot carry"
NOT_IN_PROGRAM = "which systemd does not take in the path of the program a unit runs"


@pytest.mark.parametrize("args,home,exe_dir,message", [
    (["3000"], "tun\nx", None, 'the home directory {home} holds "\\n", ' + CANNOT_CARRY),
    (["3000"], "rel", None, "the home directory rel is not an absolute path, which a systemd "
                            "unit needs"),
    (["3000", "--name", "a\tb"], None, None, 'the name a\\tb holds "\\t", ' + CANNOT_CARRY),
    (["3000", "--name", "a\udcffb"], None, None, 'the name a\ufffdb holds "\\xff", ' + CANNOT_CARRY),
    (["ho\x1bst:80"], None, None, 'the target ho\\x1bst:80 holds "\\x1b", ' + CANNOT_CARRY),
    # systemd refuses a unit holding a noncharacter as not UTF-8 clean.
    (["3000", "--name", "a\ufdd0b"], None, None, 'the name a\ufdd0b holds "\\ufdd0", ' + CANNOT_CARRY),
    (["3000"], "tun\U0010ffff", None, 'the home directory {home} holds "\\U0010ffff", ' + CANNOT_CARRY),
    (["3000"], None, 'to"ols', 'the path of qv {exe} holds "\\"", ' + NOT_IN_PROGRAM),
    (["3000"], None, "to\\ols", 'the path of qv {exe} holds "\\\\", ' + NOT_IN_PROGRAM),
    (["3000"], None, "it's", 'the path of qv {exe} holds "\'", ' + NOT_IN_PROGRAM),
    (["3000"], None, "to$ols", 'the path of qv {exe} holds "$", ' + NOT_IN_PROGRAM),
])
def test_install_refuses_what_a_unit_cannot_carry(qv, tools, units, args, home, exe_dir, message):
    env = {}
    if home:
        qv.home = qv.tmp / home if home != "rel" else qv.tmp / "rel"
        env["QV_HOME"] = str(qv.home) if home != "rel" else "rel"
    exe = qv.build.exe("qv")
    if exe_dir:
        exe = str(qv.tmp / exe_dir / "qv")
        os.mkdir(os.path.dirname(exe))
        shutil.copy(qv.build.exe("qv"), exe)
    r = units.command("service", "install", *args, program=exe, **env)
    # The text is shown with its control characters escaped.
    message = message.format(home=(env.get("QV_HOME") or "").replace("\n", "\\n"), exe=exe)
    assert (r.returncode, r.stdout, r.stderr) == (
        1, b"", b"qv: cannot install: " + os.fsencode(message) + b"\n")
    assert units.service.paths() == [] and tools.calls() == [] and units.nothing_created()


@pytest.mark.parametrize("args", [
    ["install", "3000"], ["list"], ["ls"], ["status", "3000"], ["uninstall", "3000"],
    ["remove", "3000"],
])
def test_no_user_manager(qv, tools, units, args):
    """No systemctl at all, or one that cannot reach a user manager."""
    units.unit("qv-3000").parent.mkdir(parents=True)
    units.unit("qv-3000").write_text("[Service]\nExecStart=/bin/true\n")
    empty = qv.tmp / "empty"
    empty.mkdir()
    r = units.command("service", *args, PATH=str(empty))
    assert (r.returncode, r.stdout, r.stderr) == (
        1, b"", NO_MANAGER % b'exec: "systemctl": executable file not found in $PATH')
    r = units.command("service", *args, FAKE_FAIL="show-environment")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", NO_MANAGER % b"exit status 1")
    assert tools.calls() == [PROBE]
    assert units.service.paths() == [] and not qv.home.exists()


def test_uninstall_stays_in_the_unit_folder(qv, tools, units):
    precious = units.config / "other" / "precious.service"
    precious.parent.mkdir(parents=True)
    precious.write_text("keep")
    r = units.command("service", "uninstall", "x/../../../other/precious")
    assert (r.returncode, r.stdout) == (1, b"") and r.stderr.startswith(b"qv: invalid service id ")
    assert precious.read_text() == "keep" and tools.calls() == []


def test_list_status_logs(qv, tools, units):
    for sid in ["qv-3000", "qv-My.Host-80"]:
        units.unit(sid).parent.mkdir(parents=True, exist_ok=True)
        units.unit(sid).write_text("[Service]\nExecStart=/bin/true\n")
    env = {"FAKE_FAIL": "list-units,tail"}  # failures are the tools' to report
    listing = ["systemctl", "--user", "list-units", "--all", "--no-pager", "qv-*.service"]
    status = ["systemctl", "--user", "status", "--no-pager", "qv-3000.service"]
    runs = [
        (["ls", "extra", "words"], listing, {}, b""),
        (["list"], listing, {}, b""),
        (["status", "3000"], status, {}, b""),
        (["status", "qv-My.Host-80"],
         ["systemctl", "--user", "status", "--no-pager", "qv-My.Host-80.service"], {}, b""),
        # A unit that is not running: systemctl status exits with 3, and qv fails too.
        (["status", "qv-3000"], status, {"FAKE_FAIL": "status", "FAKE_STATUS": "3"},
         b"qv: qv-3000.service is not running (systemctl status: exit status 3)\n"),
    ]
    for args, call, more, message in runs:
        before = len(tools.calls())
        r = units.command("service", *args, **dict(env, **more))
        assert (r.returncode, r.stdout, r.stderr) == (1 if message else 0, tools.said(call, "out"),
                                                      tools.said(call, "err") + message), args
        assert tools.calls()[before:] == [PROBE, call]

    log = str(qv.home / "logs" / "qv-3000.log")
    before = len(tools.calls())
    r = units.command("service", "logs", "3000", **env)
    call = ["tail", "-n", "100", "-F", log]
    assert tools.calls()[before:] == [call]
    assert (r.returncode, r.stdout, r.stderr) == (0, (log + "\n").encode() + tools.said(call, "out"),
                                                  tools.said(call, "err"))


@pytest.mark.parametrize("args", [["status", "3000"], ["logs", "qv-3000"], ["uninstall", "3000"],
                                  ["remove", "3000"]])
def test_what_is_not_installed(qv, tools, units, args):
    # Said before any tool runs: no systemctl, no tail (which would wait for ever).
    r = units.command("service", *args)
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: no background tunnel qv-3000\n")
    assert tools.calls() == []


def test_logs_without_tail(qv, tools, units):
    # A tool that cannot be started is a failure of qv's, not the tool's silence.
    units.unit("qv-3000").parent.mkdir(parents=True)
    units.unit("qv-3000").write_text("[Service]\nExecStart=/bin/true\n")
    log = (str(qv.home / "logs" / "qv-3000.log") + "\n").encode()
    (tools.bin / "tail").unlink()
    r = units.command("service", "logs", "3000", PATH=str(tools.bin))
    assert (r.returncode, r.stdout, r.stderr) == (
        1, log, b'qv: cannot run tail: exec: "tail": executable file not found in $PATH\n')
    assert tools.calls() == []


def test_uninstall(qv, tools, units):
    unit = units.unit("qv-3000")
    unit.parent.mkdir(parents=True)
    unit.write_text("[Service]\nExecStart=/bin/true\n")
    # disable fails (not loaded): its output is discarded, its failure ignored.
    r = units.command("service", "uninstall", "3000", FAKE_FAIL="disable")
    out, err = tool_out(tools, [RELOAD])
    assert (r.returncode, r.stdout, r.stderr) == (0, out + b"Removed qv-3000.\n", err)
    assert tools.calls() == [PROBE, disable("qv-3000"), RELOAD]
    assert not unit.exists()

    # Gone: a second uninstall says so.
    r = units.command("service", "remove", "qv-3000")
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", b"qv: no background tunnel qv-3000\n")
    assert len(tools.calls()) == 3
