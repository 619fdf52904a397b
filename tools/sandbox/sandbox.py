#!/usr/bin/python3
"""A local sandbox of the quorvelane service, for trying qv on one machine:
the JSON API (accounts, anonymous keys, tunnel names), the frp server that
the frpc stand-in logs in to, and the public port where tunnel URLs
(http://<name>.localhost:<port>) answer. Everything listens on 127.0.0.1
and lives in memory.

    python3 tools/sandbox/sandbox.py --port 7800

The first line printed is the base URL; then come the other ports and the
tokens of the two accounts it starts with. Tests import it and start a
Sandbox on port 0.
"""

import argparse
import os
import signal
import sys
import threading
import time

from accounts import Registry
from api_server import ApiServer
from frp_server import FrpServer

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "frpc_standin")

FREE_TOKEN = "qvt_sandbox_free"
PAID_TOKEN = "qvt_sandbox_paid"
RESERVED = ("myapp", "demo")


class Sandbox:
    """The three listeners over one Registry. Ports left as None follow the
    API port (port + 1 for frp, port + 2 for the public port), or are picked
    by the system when the API port is 0."""

    def __init__(self, port=0, frp_port=None, public_port=None, free_token=FREE_TOKEN,
                 paid_token=PAID_TOKEN, reserved=RESERVED, anon_ttl=24 * 3600,
                 heartbeat_timeout=90.0, domain="localhost", clock=time.time, log=None):
        if frp_port is None:
            frp_port = port + 1 if port else 0
        if public_port is None:
            public_port = port + 2 if port else 0
        self.registry = Registry(anon_ttl, clock)
        self.api = ApiServer(self.registry, port, log)
        try:
            self.frp = FrpServer(self.registry, frp_port, public_port, domain,
                                 heartbeat_timeout, log)
        except OSError:
            self.api.server.server_close()
            raise
        self.registry.base_url = self.api.url
        self.registry.frp_port = self.frp.port
        self.registry.public_url = self.frp.public_url
        try:
            self.free = self.registry.add_account("free@sandbox.test", "free", free_token)
            self.paid = self.registry.add_account("paid@sandbox.test", "paid", paid_token,
                                                  reserved)
        except ValueError:
            for srv in (self.api.server, self.frp.control, self.frp.public):
                srv.server_close()
            raise
        self.api.serve()
        self.frp.serve()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.api.close()
        self.frp.close()

    @property
    def url(self):
        return self.api.url

    @property
    def requests(self):
        return self.api.requests

    def inject(self, method, path, status, count=1, detail=None, body=None, delay=0.0):
        """Serves the next `count` requests for path with this refusal."""
        self.api.inject(method, path, status, count, detail, body, delay)

    def wait_for(self, count, timeout=20.0):
        return self.api.wait_for(count, timeout)

    def paths(self):
        return self.api.paths()

    def wait_tunnel(self, name, online=True, timeout=10.0, other_than=None):
        return self.registry.wait_online(name, online, timeout, other_than)

    def banner(self):
        lines = [
            self.url,
            "quorvelane sandbox: in memory, on 127.0.0.1 only",
            "  API          %s   (dashboard: %s/dashboard)" % (self.url, self.url),
            "  frp server   127.0.0.1:%d" % self.frp.port,
            "  tunnel URLs  %s/" % self.frp.public_url("<name>"),
            "  free account %s  token %s" % (self.free.email, self.free.token),
            "  paid account %s  token %s  reserved names: %s"
            % (self.paid.email, self.paid.token, ", ".join(self.paid.reserved) or "none"),
            # QV_HOME too: qv saves the base URL it is given into its home's
            # config.json, which would send the user's own later runs here.
            "Try: QV_HOME=$(mktemp -d) QV_HOST=%s QV_FRPC=%s qv http 3000" % (self.url, STANDIN),
        ]
        return "\n".join(lines) + "\n"


def logger(quiet):
    lock = threading.Lock()

    def log(msg):
        if quiet:
            return
        with lock:
            sys.stderr.write("%s sandbox: %s\n" % (time.strftime("%H:%M:%S"), msg))
            sys.stderr.flush()
    return log


def main(argv=None):
    p = argparse.ArgumentParser(description="A local sandbox of the quorvelane service.")
    p.add_argument("--port", type=int, default=7800, help="API port (default 7800; 0: any)")
    p.add_argument("--frp-port", type=int, help="frp server port (default: port + 1)")
    p.add_argument("--public-port", type=int, help="port of tunnel URLs (default: port + 2)")
    p.add_argument("--domain", default="localhost",
                   help="tunnel URLs are http://<name>.DOMAIN:<public port> (default localhost)")
    p.add_argument("--free-token", default=FREE_TOKEN, help="API token of the free account")
    p.add_argument("--paid-token", default=PAID_TOKEN, help="API token of the paid account")
    p.add_argument("--reserved", default=",".join(RESERVED),
                   help="reserved names of the paid account, comma-separated")
    p.add_argument("--anon-ttl", type=int, default=24 * 3600,
                   help="seconds an anonymous key stays valid (default 86400)")
    p.add_argument("--quiet", action="store_true", help="log nothing to standard error")
    args = p.parse_args(argv)

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    # A shell starts background jobs with Ctrl-C ignored; leave it so.
    if signal.getsignal(signal.SIGINT) is not signal.SIG_IGN:
        signal.signal(signal.SIGINT, on_signal)

    reserved = [n for n in args.reserved.split(",") if n]
    try:
        sb = Sandbox(args.port, args.frp_port, args.public_port, args.free_token,
                     args.paid_token, reserved, args.anon_ttl, domain=args.domain,
                     log=logger(args.quiet))
    except (OSError, ValueError) as e:
        sys.stderr.write("sandbox: %s\n" % e)
        return 1
    sys.stdout.write(sb.banner())
    sys.stdout.flush()
    while not stop.wait(1):
        pass
    sb.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
