"""Background tunnels on Linux: qv service with systemd user units, run
against stand-ins for systemctl, loginctl and tail that record what they get.
What the commands decide (tools in order, messages, refusals, each unit's
bytes) is checked in process, src/cli/service_test.cpp and
service_install_test.cpp; here stays what needs the real program: its own
path, the working directory and PATH, the tools' output passed through, and
systemd-analyze verify of the units it writes."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

from test_service import NOTE, Install, probe, version

GOLDEN = Path(__file__).parent.parent / "golden" / "systemd_unit.service"
RELOAD = ["systemctl", "--user", "daemon-reload"]
LINGER_NOTE = b"To keep it running while you are logged out: loginctl enable-linger\n"


@pytest.fixture
def linux(build):
    if build.windows:
        pytest.skip("the Windows build runs scheduled tasks (test_service.py)")


def enable(sid):
    return ["systemctl", "--user", "enable", sid + ".service"]


def restart(sid):
    return ["systemctl", "--user", "restart", sid + ".service"]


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
    # Stays: systemd-analyze verify of each unit the program writes, with its
    # real path (links resolved) and the tools' output around its report.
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
    out, err = tool_out(tools, [RELOAD, enable(sid), restart(sid)])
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
    verify(qv.tmp, unit)


def test_install_frpc_reaches_the_unit(qv, tools, units):
    """A relative QV_FRPC is made absolute from the working directory (which
    stays: the process's own), and the unit that holds it is one systemd
    takes."""
    unit = units.unit("qv-3000")
    args = ["http", "127.0.0.1:3000"]
    (qv.tmp / "my $frpc 100%").write_bytes(b"")
    r = units.run("3000", QV_FRPC="./my $frpc 100%")
    assert r.returncode == 0, r.stderr
    with_frpc = plain_unit(version(qv), "qv-3000", units.exe(), args, units.home(), "odd")
    assert unit.read_bytes() == with_frpc.replace(b'"QV_FRPC=odd"',
                                                  b'"QV_FRPC=%s/my $frpc 100%%%%"' % bytes(qv.tmp))
    verify(qv.tmp, unit)


def test_install_finds_qv_frpc_as_qv_http_does(qv, tools, units):
    """A bare name is looked up on PATH, links are resolved (which stays:
    the process's own PATH)."""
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
