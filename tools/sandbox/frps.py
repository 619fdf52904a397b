"""The real frps behind the sandbox: its configuration file, the process
(started, ended by its id, restarted on the same ports) and its log file.
frps is built from frp's Go module by scripts/build-frp into
build/frp/<version>/; build/frp/VERSION names the version."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FRP_DIR = ROOT / "build" / "frp"
PLUGIN_PATH = "/_frps/plugin"
PLUGIN_OPS = ("Login", "NewProxy", "CloseProxy", "Ping")
START_TIMEOUT = 20.0     # seconds for frps to listen on both ports
STOP_TIMEOUT = 10.0


def frp_version():
    """The frp version scripts/build-frp built, or None."""
    try:
        return (FRP_DIR / "VERSION").read_text().strip() or None
    except OSError:
        return None


def frp_program(name):
    """build/frp/<version>/<name> (frpc, frps, frpc.exe), or None when
    scripts/build-frp has not built it."""
    version = frp_version()
    if not version:
        return None
    path = FRP_DIR / version / name
    return str(path) if path.is_file() else None


def toml_string(text):
    """A TOML basic string that frps's template step leaves as it is: JSON's
    escapes (which TOML shares), with the braces escaped too."""
    out = json.dumps(text, ensure_ascii=False)
    return out.replace("{", "\\u007b").replace("}", "\\u007d")


def config_text(bind_port, vhost_port, domain, auth_token, plugin_port):
    """frps's configuration: 127.0.0.1 only, token auth, the sandbox's API
    as server plugin, the log on standard output without colours."""
    ops = ", ".join(toml_string(op) for op in PLUGIN_OPS)
    return "".join(line + "\n" for line in [
        "# frps for the quorvelane sandbox",
        'bindAddr = "127.0.0.1"',
        "bindPort = %d" % bind_port,
        'proxyBindAddr = "127.0.0.1"',
        "vhostHTTPPort = %d" % vhost_port,
        "subDomainHost = %s" % toml_string(domain),
        'auth.method = "token"',
        "auth.token = %s" % toml_string(auth_token),
        "detailedErrorsToClient = true",
        'log.to = "console"',
        'log.level = "info"',
        "log.disablePrintColor = true",
        "",
        "[[httpPlugins]]",
        'name = "quorvelane-sandbox"',
        'addr = "127.0.0.1:%d"' % plugin_port,
        "path = %s" % toml_string(PLUGIN_PATH),
        "ops = [%s]" % ops,
    ])


def free_port():
    """A port of 127.0.0.1 that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class FrpsError(Exception):
    pass


class Frps:
    """One frps process at a time, on fixed ports. `workdir` holds
    frps.toml and frps.log; without one, a temporary folder removed on
    close."""

    def __init__(self, program, bind_port, vhost_port, domain, auth_token, plugin_port,
                 workdir=None):
        if not program or not os.path.isfile(program):
            raise FrpsError("no frps at %s: run scripts/build-frp" % program)
        self.program = program
        self.port = bind_port or free_port()
        self.public_port = vhost_port or free_port()
        while self.public_port == self.port:
            self.public_port = free_port()
        self.domain = domain
        self.own_dir = workdir is None
        self.dir = Path(tempfile.mkdtemp(prefix="qv-frps.") if workdir is None else workdir)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.config = self.dir / "frps.toml"
        self.log_path = self.dir / "frps.log"
        self.config.write_text(config_text(self.port, self.public_port, domain, auth_token,
                                           plugin_port))
        self.proc = None
        self.starts = 0

    def public_url(self, name):
        port = "" if self.public_port == 80 else ":%d" % self.public_port
        return "http://%s.%s%s" % (name, self.domain, port)

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def start(self):
        """Starts frps and waits until both its ports answer."""
        if self.proc is not None:
            raise FrpsError("frps is already running (pid %d)" % self.proc.pid)
        self.starts += 1
        with open(self.log_path, "ab") as log:
            log.write(b"-- frps start %d\n" % self.starts)
            log.flush()
            self.proc = subprocess.Popen([self.program, "-c", str(self.config)],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + START_TIMEOUT
        while not (listening(self.port) and listening(self.public_port)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise FrpsError("frps did not start on 127.0.0.1:%d and :%d; its log:\n%s"
                                % (self.port, self.public_port, self.log_tail()))
            time.sleep(0.05)

    def stop(self):
        """Ends frps by its id (SIGKILL: nothing of it needs a clean end)."""
        proc, self.proc = self.proc, None
        if proc is None:
            return
        if proc.poll() is None:
            proc.kill()
        proc.wait(timeout=STOP_TIMEOUT)

    def restart(self):
        self.stop()
        self.start()

    def log_tail(self, limit=4000):
        try:
            return self.log_path.read_text(errors="replace")[-limit:]
        except OSError:
            return ""

    def close(self):
        self.stop()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
