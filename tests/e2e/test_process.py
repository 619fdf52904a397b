"""Child processes and stop notices, through `qv_probe child`, which runs the
fake frpc the way the tunnel supervisor runs frpc: start, wait on another
thread, interrupt on a stop notice, kill after a limit. The fake frpc,
because these tests need exit statuses and an ignored interrupt on cue."""

import os
import signal
import subprocess
import uuid

import pytest

from waiting import wait_until


def live_pids(marker):
    """Host processes (not zombies) whose command line holds `marker`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if marker.encode() in cmdline and state != "Z":
            pids.append(int(entry))
    return pids


class Child:
    """qv_probe child, running the fake frpc in a directory of its own."""

    def __init__(self, build, tmp, behaviour, limit_ms=500):
        self.build = build
        self.tmp = tmp
        self.log = tmp / "log"
        self.args_file = tmp / "args"
        self.config = tmp / "frpc-demo.toml"
        self.config.write_bytes(b'serverAddr = "127.0.0.1"\n')
        self.marker = "--marker=" + uuid.uuid4().hex
        self.limit_ms = limit_ms
        self.env = build.env({
            "FAKE_LOG": build.path(self.log),
            "FAKE_ARGS": build.path(self.args_file),
            "FAKE_CONFIG_COPY": build.path(tmp / "copy"),
            "FAKE_FRPC": behaviour,
        })
        self.proc = None

    def command(self, program, *args):
        return self.build.command(self.build.exe("qv_probe"),
                                  ["child", str(self.limit_ms), program, *args])

    def fake(self):
        return self.build.path(self.build.exe("fake_frpc"))

    def run(self, *args, program=None):
        cmd = self.command(program or self.fake(), *args)
        return subprocess.run(cmd, env=self.env, capture_output=True, timeout=60, cwd=self.tmp)

    def start(self):
        """Starts the probe with the fake and waits until the fake is ready."""
        cmd = self.command(self.fake(), "-c", self.build.path(self.config), self.marker)
        self.proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=self.tmp, start_new_session=True)
        assert wait_until(lambda: self.log.exists() and self.log.read_text().startswith("frpc"))

    def finish(self):
        out, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, out.decode(), err.decode()

    def close(self):
        for pid in live_pids(self.marker):
            os.kill(pid, signal.SIGKILL)
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(timeout=10)


@pytest.fixture
def child(build, tmp_path):
    made = []

    def make(behaviour, **kw):
        c = Child(build, tmp_path, behaviour, **kw)
        made.append(c)
        return c

    yield make
    for c in made:
        c.close()


@pytest.mark.parametrize("behaviour,want", [
    ("exit 0", "exit: <nil>\n"),
    ("exit 3", "exit: exit status 3\n"),
    ("sleep 200 7", "exit: exit status 7\n"),
])
def test_exit_results(child, build, behaviour, want):
    c = child(behaviour)
    # Arguments arrive as they were given (on Windows: through the quoted
    # command line), and standard output is shared with the probe.
    args = ["-c", build.path(c.config), "a b", "", 'say "hi"', "dir\\", "x\\\\\"y", "é"]
    r = c.run(*args)
    assert (r.returncode, r.stdout.decode()) == (0, want)
    assert c.args_file.read_text(encoding="utf-8") == "".join(a + "\n" for a in args)
    assert (c.tmp / "copy").read_bytes() == c.config.read_bytes()


def test_bare_name_is_found_on_the_search_path(child, build):
    c = child("exit 5")
    var = "WINEPATH" if build.windows else "PATH"
    c.env[var] = build.path(build.dir) + (";" if build.windows else ":") + c.env.get(var, "")
    r = c.run(program="fake_frpc")
    assert r.stdout.decode() == "exit: exit status 5\n"

    r = c.run(program="qv-no-such-program")
    path = "%PATH%" if build.windows else "$PATH"
    assert (r.returncode, r.stdout.decode()) == (
        1, f"start: exec qv-no-such-program: executable file not found in {path}\n")


def test_stop_notice_interrupts_the_child(child, build):
    c = child("run")
    c.start()
    c.proc.send_signal(signal.SIGINT)  # a console Ctrl-C under Wine
    rc, out, _ = c.finish()
    if build.windows:
        # Windows can't send Ctrl-C to one other program: the child is
        # killed at the limit instead.
        assert out == ("interrupt: interrupt: not supported on Windows\n"
                       "kill: <nil>\nexit: exit status 1\n")
    else:
        assert out == "interrupt: <nil>\nexit: <nil>\n"
        assert c.log.read_text().splitlines()[1:] == ["interrupted"]
    assert rc == 0


def test_termination_request_interrupts_the_child(child, build):
    if build.windows:
        pytest.skip("Wine ends a program on SIGTERM itself; the console close event has no stand-in")
    c = child("run")
    c.start()
    c.proc.send_signal(signal.SIGTERM)
    assert c.finish() == (0, "interrupt: <nil>\nexit: <nil>\n", "")


def test_child_that_ignores_the_interrupt_is_killed(child, build):
    c = child("ignore", limit_ms=300)
    c.start()
    c.proc.send_signal(signal.SIGINT)
    rc, out, _ = c.finish()
    interrupt = "interrupt: not supported on Windows" if build.windows else "<nil>"
    killed = "exit status 1" if build.windows else "signal: killed"
    assert (rc, out) == (0, f"interrupt: {interrupt}\nkill: <nil>\nexit: {killed}\n")
    assert live_pids(c.marker) == []


def test_child_dies_when_its_parent_is_killed(child, build):
    c = child("run")
    c.start()
    assert len(live_pids(c.marker)) == 2  # the probe and the fake
    # Under Wine the probe is the wine64 process itself (it execs the loader).
    c.proc.kill()
    c.proc.wait(timeout=10)
    assert wait_until(lambda: live_pids(c.marker) == [], timeout=10)
