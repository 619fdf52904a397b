"""qv login and qv status as a real process: the token from standard input
and from a terminal, a file kept on disk, the lines on both systems. The
command lines, the service's replies, config.json afterwards and the
requests are tested in process (src/cli/account_test.cpp)."""

import fcntl
import os
import re
import select
import signal
import subprocess
import termios

import pytest

from fake_service import Reply
from waiting import wait_until

ME = {"account": {"id": "acct_1", "email": "dev@example.com"}, "plan": {"paid": False},
      "usage": {"tunnels_online": 1, "bandwidth_bytes": 1536},
      "limits": {"tunnels_online": 3, "bandwidth_bytes": -1}}

def test_login_reads_the_token_from_standard_input(qv, service):
    # Stays: the process's own standard input. One line: blanks and the line
    # end around it go, and nothing after it is read.
    service.on("GET", "/api/v1/me", ME)
    for given in [b"  tok-in \t\r\nsecond line\n", b"tok-in"]:
        r = qv.run("login", "--host", service.url, "-", input=given)
        assert (r.returncode, r.stdout, r.stderr) == (
            0, b"Signed in as dev@example.com (account acct_1).\n", b"")
        assert service.requests[-1].headers["authorization"] == "Bearer tok-in"
        assert qv.config() == {"host": service.url, "token": "tok-in"}
    count = len(service.requests)
    for given, err in [
        (b"", b"qv: no token on standard input\n"),
        (b" \r\ntok\n", b"qv: no token on standard input\n"),
        (b"t" * 4097, b"qv: cannot read the token: standard input: a line longer than 4096 bytes\n"),
    ]:
        r = qv.run("login", "--host", service.url, "-", input=given)
        assert (r.returncode, r.stdout, r.stderr) == (1, b"", err), given[:20]
    # A line of 4096 bytes is read whole, and the service judges it.
    service.on("GET", "/api/v1/me", Reply(401, {"detail": "token not recognised"}))
    r = qv.run("login", "--host", service.url, "-", input=b"t" * 4096 + b"\n")
    assert (r.returncode, r.stderr) == (1, b"qv: login failed: token not recognised\n")
    assert service.requests[count].headers["authorization"] == "Bearer " + "t" * 4096
    assert qv.config()["token"] == "tok-in"


class Terminal:
    """`qv login --host URL -` on a pseudo-terminal of its own (its
    controlling terminal, so that Ctrl-C typed there interrupts it), with
    everything it wrote kept as a transcript."""

    def __init__(self, qv, url):
        self.master, self.slave = os.openpty()
        cmd = qv.build.command(qv.build.exe("qv"), ["login", "--host", url, "-"])
        self.proc = subprocess.Popen(
            cmd, env=qv.env_for({}), stdin=self.slave, stdout=self.slave, stderr=self.slave,
            cwd=qv.tmp, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.transcript = b""

    def echo(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def read(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # the other end is gone
                return
            if not data:
                return
            self.transcript += data

    def wait_prompt(self):
        """Until the prompt is written and echo is off."""
        ok = wait_until(lambda: self.read() or (b"Token: " in self.transcript and not self.echo()))
        assert ok, (self.transcript, self.echo())

    def type(self, text):
        os.write(self.master, text)

    def end(self):
        """Waits for qv (bounded); gives its status, the transcript then holding all it wrote."""
        try:
            status = self.proc.wait(timeout=20)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(timeout=10)
        self.read()
        return status

    def close(self):
        os.close(self.master)
        os.close(self.slave)


@pytest.fixture
def terminal(build, qv, service):
    if build.windows:
        pytest.skip("a pseudo-terminal is no Windows console")
    made = []

    def start():
        made.append(Terminal(qv, service.url))
        return made[-1]

    yield start
    for t in made:
        if t.proc.poll() is None:
            t.proc.kill()
            t.proc.wait(timeout=10)
        t.close()


def test_login_on_a_terminal_asks_without_echo(qv, service, terminal):
    # The token typed at a terminal does not show: the prompt is on standard
    # error, echo is off while the line is read, and back on afterwards.
    service.on("GET", "/api/v1/me", ME)
    t = terminal()
    t.wait_prompt()
    t.type(b"tok-secret-1\n")
    assert t.end() == 0
    assert t.transcript == b"Token: \r\nSigned in as dev@example.com (account acct_1).\r\n"
    assert t.echo()
    assert qv.config()["token"] == "tok-secret-1"


def test_login_interrupted_at_its_prompt_puts_echo_back(qv, service, terminal):
    # Ctrl-C ends qv the default way, which skips its destructors: echo comes
    # back all the same, and so it does after a termination request.
    for stop in [lambda t: t.type(b"tok-sec\x03"), lambda t: t.proc.send_signal(signal.SIGTERM)]:
        t = terminal()
        t.wait_prompt()
        stop(t)
        assert t.end() in (-signal.SIGINT, -signal.SIGTERM)
        assert t.echo()
        assert b"tok-sec" not in t.transcript and service.requests == []


def test_login_keeps_a_config_it_cannot_read_as_bad(qv, service, build):
    # Stays: config.json.bad's mode on disk as qv leaves it, and its path as
    # each system spells it.
    service.on("GET", "/api/v1/me", ME)
    qv.home.mkdir()
    broken = b'{\n  "host": "%s",\n  "token": "precious",\n}' % service.url.encode()
    qv.file("config.json").write_bytes(broken)
    qv.file("config.json.bad").write_bytes(b"an older one")
    os.chmod(qv.file("config.json.bad"), 0o644)
    r = qv.run("login", "--host", service.url, "tok-1")
    assert (r.returncode, r.stdout) == (0, b"Signed in as dev@example.com (account acct_1).\n")
    path = re.escape(build.path(qv.file("config.json")))
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d qv: %s is not valid JSON; kept it as %s\.bad\n"
                        % (path, path), r.stderr.decode()), r.stderr
    assert qv.file("config.json.bad").read_bytes() == broken
    if not build.windows:
        assert os.stat(qv.file("config.json.bad")).st_mode & 0o777 == 0o600
    assert qv.config() == {"host": service.url, "token": "tok-1"}


def test_status_lines(qv, service):
    # Stays: the lines as each build writes them, from QV_HOST and QV_TOKEN.
    service.on("GET", "/api/v1/me", ME)
    env = {"QV_HOST": service.url, "QV_TOKEN": "tok"}
    r = qv.run("status", env=env)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == (b"Account   dev@example.com (acct_1)\nPlan      Free\n"
                        b"Tunnels   1 online of 3\nBandwidth 1.5 KB used of unlimited\n")
    assert service.requests[0].headers["authorization"] == "Bearer tok"
