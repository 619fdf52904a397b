#!/usr/bin/python3
"""A local sandbox of the quorvelane service, for trying qv on one machine:
the JSON API (accounts, anonymous keys, tunnel names) and the real frps,
which asks the API (as its server plugin) whom to let in and which tunnels
to open, and serves tunnel URLs (http://<name>.localhost:<port>) on its
public port. Everything listens on 127.0.0.1 and lives in memory.

    python3 tools/sandbox/sandbox.py --port 7800

frps comes from scripts/build-frp (build/frp/<version>/frps) unless --frps
names one. The first line printed is the base URL; then come the other
ports and the tokens of the two accounts it starts with. Tests import it
and start a Sandbox on port 0.
"""

import argparse
import http.client
import signal
import sys
import threading
import time

from accounts import Registry
from api_server import ApiServer
from frps import Frps, FrpsError, frp_program, frp_version
from frps_plugin import FrpsPlugin

# The body of frps's answer for a host that no proxy serves.
NOT_ROUTED = "The page you requested was not found."

FREE_TOKEN = "qvt_sandbox_free"
PAID_TOKEN = "qvt_sandbox_paid"
RESERVED = ("myapp", "demo")


class Sandbox:
    """The API and frps over one Registry. Ports left as None follow the
    API port (port + 1 for frps, port + 2 for its public port), or are
    picked free when the API port is 0. `frps` is the program (default:
    the one scripts/build-frp built); `workdir` keeps frps.toml and
    frps.log (default: a temporary folder removed on close)."""

    def __init__(self, port=0, frp_port=None, public_port=None, free_token=FREE_TOKEN,
                 paid_token=PAID_TOKEN, reserved=RESERVED, anon_ttl=24 * 3600,
                 domain="localhost", clock=time.time, log=None, frps=None, frp_secret=None,
                 workdir=None):
        if frp_port is None:
            frp_port = port + 1 if port else 0
        if public_port is None:
            public_port = port + 2 if port else 0
        self.registry = Registry(anon_ttl, clock, frp_secret)
        self.plugin = FrpsPlugin(self.registry, log)
        self.api = ApiServer(self.registry, port, log, self.plugin)
        self.frp = None
        try:
            self.frp = Frps(frps or frp_program("frps"), frp_port, public_port, domain,
                            self.registry.frp_secret, self.api.port, workdir)
            self.registry.base_url = self.api.url
            self.registry.frp_port = self.frp.port
            self.registry.public_url = self.frp.public_url
            self.free = self.registry.add_account("free@sandbox.test", "free", free_token)
            self.paid = self.registry.add_account("paid@sandbox.test", "paid", paid_token,
                                                  reserved)
            # The API answers once frps is up, so that /healthz means both.
            self.frp.start()
            self.api.serve()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.frp is not None:
            self.frp.close()
        self.api.close()

    # -- addresses ----------------------------------------------------------

    @property
    def url(self):
        return self.api.url

    @property
    def frp_port(self):
        """frps's bindPort, where frpc logs in."""
        return self.frp.port

    @property
    def vhost_port(self):
        """frps's vhostHTTPPort, where tunnel URLs answer."""
        return self.frp.public_port

    def public_url(self, name):
        return self.frp.public_url(name)

    @property
    def frps_log(self):
        return self.frp.log_path

    @staticmethod
    def frp_version():
        return frp_version()

    # -- frps ---------------------------------------------------------------

    def stop_frps(self):
        """Ends frps by its id; its tunnels are offline from then on."""
        self.frp.stop()
        self.registry.drop_all_online()

    def start_frps(self):
        self.frp.start()

    def restart_frps(self):
        """frps ended and started again on the same ports; frpc logs in
        again by itself."""
        self.stop_frps()
        self.start_frps()

    # -- what the API and the plugin saw --------------------------------------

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

    def logins(self):
        """The content of every Login frps asked about (user, metas, run_id...)."""
        return [c.content for c in self.plugin.seen("Login")]

    def wait_login(self, match=lambda content: True, timeout=20.0, after=0):
        """Waits for a Login call whose content `match` accepts; gives the call
        (.content, .reply)."""
        return self.plugin.wait_call("Login", lambda c: match(c.content), timeout, after)

    def wait_refusal(self, op, reason, timeout=40.0, after=0):
        """Waits until the plugin refused `op` with a reason holding `reason`."""
        return self.plugin.wait_call(
            op, lambda c: reason in (c.reply.get("reject_reason") or ""), timeout, after)

    def wait_tunnel(self, name, online=True, timeout=20.0, other_than=None):
        """Waits until a proxy for `name` is online (NewProxy allowed) or
        offline (CloseProxy, or frps ended); gives the Tunnel."""
        return self.registry.wait_online(name, online, timeout, other_than)

    def get(self, name, path="/", headers=None, timeout=10.0):
        """A request to the tunnel URL of `name`, sent to frps's public port
        with its Host header; gives (status, headers, body text)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.vhost_port, timeout=timeout)
        hdrs = {"Host": "%s.%s:%d" % (name, self.frp.domain, self.vhost_port)}
        hdrs.update(headers or {})
        try:
            conn.request("GET", path, headers=hdrs)
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read().decode("utf-8", "replace")
        finally:
            conn.close()

    def wait_serving(self, name, path="/", timeout=20.0):
        """Waits until the tunnel URL of `name` is routed to an frpc (frps
        opens the route just after its plugin allowed the proxy); gives the
        first routed answer (status, headers, body)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                answer = self.get(name, path)
                if not (answer[0] == 404 and NOT_ROUTED in answer[2]):
                    return answer
            except OSError:
                answer = None
            if time.monotonic() > deadline:
                raise TimeoutError("%s not routed within %gs (last answer %r)"
                                   % (self.public_url(name), timeout,
                                      answer and answer[:1]))
            time.sleep(0.05)

    def banner(self, frpc=None):
        frpc = frpc or frp_program("frpc") or "<frpc>"
        lines = [
            self.url,
            "quorvelane sandbox: in memory, on 127.0.0.1 only",
            "  API          %s   (dashboard: %s/dashboard)" % (self.url, self.url),
            "  frps %s  127.0.0.1:%d (log: %s)" % (frp_version() or "", self.frp_port,
                                                  self.frps_log),
            "  tunnel URLs  %s/" % self.public_url("<name>"),
            "  free account %s  token %s" % (self.free.email, self.free.token),
            "  paid account %s  token %s  reserved names: %s"
            % (self.paid.email, self.paid.token, ", ".join(self.paid.reserved) or "none"),
            "Try: QV_HOST=%s QV_FRPC=%s qv http 3000" % (self.url, frpc),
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
    p.add_argument("--frps", help="the frps program (default: the one scripts/build-frp built)")
    p.add_argument("--workdir", help="where frps.toml and frps.log go (default: a temporary "
                   "folder, removed at the end)")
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
                     log=logger(args.quiet), frps=args.frps, workdir=args.workdir)
    except (OSError, ValueError, FrpsError) as e:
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
