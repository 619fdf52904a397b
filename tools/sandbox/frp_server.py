"""The frp server side of the sandbox: the port that the frpc stand-in logs
in to and registers its tunnels with, and the public HTTP port. A public
request goes to the tunnel its Host header names (<name>.localhost), over
a work connection that the stand-in opens on request, and on to the local
service; the answer comes back the same way."""

import html
import itertools
import secrets
import socket
import socketserver
import threading
import urllib.parse

import wire
from accounts import NAME_RE, Refusal

LOGIN_TIMEOUT = 10.0     # seconds for the first line of a connection
WORK_TIMEOUT = 10.0      # seconds for the stand-in to open a work connection
IDLE_TIMEOUT = 300.0     # seconds without traffic before a public connection is dropped
MAX_HEAD = 64 * 1024
WARNING_COOKIE = "qv_warning_ok=1"
CONTINUE_PATH = "/__qv/continue"


class TCPServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    block_on_close = False


def listen(port, handle):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            handle(self.request, self.client_address)
    return TCPServer(("127.0.0.1", port), Handler)


class Session:
    """One logged-in stand-in: its control connection and its tunnels."""

    def __init__(self, sock, acct, pid):
        self.run_id = secrets.token_hex(8)
        self.sock = sock
        self.acct = acct
        self.pid = pid
        self.lock = threading.Lock()
        self.tunnels = []

    def send(self, msg):
        wire.send(self.sock, msg, self.lock)


class Slot:
    """A public request waiting for its work connection."""

    def __init__(self, run_id):
        self.run_id = run_id
        self.ready = threading.Event()
        self.done = threading.Event()
        self.sock = None
        self.rest = b""


class FrpServer:
    def __init__(self, registry, port=0, public_port=0, domain="localhost",
                 heartbeat_timeout=90.0, log=None):
        self.registry = registry
        self.domain = domain
        self.heartbeat_timeout = heartbeat_timeout
        self.log = log or (lambda msg: None)
        self.lock = threading.Lock()
        self.ids = itertools.count(1)
        self.pending = {}        # work id -> Slot
        self.sessions = set()
        self.control = listen(port, self.handle_control_port)
        self.public = listen(public_port, self.handle_public)

    @property
    def port(self):
        return self.control.server_address[1]

    @property
    def public_port(self):
        return self.public.server_address[1]

    def public_url(self, name):
        port = "" if self.public_port == 80 else ":%d" % self.public_port
        return "http://%s.%s%s" % (name, self.domain, port)

    def serve(self):
        for srv, name in ((self.control, "frp"), (self.public, "public")):
            threading.Thread(target=srv.serve_forever, args=(0.05,), name=name, daemon=True).start()

    def close(self):
        for srv in (self.control, self.public):
            srv.shutdown()
            srv.server_close()
        with self.lock:
            sessions = list(self.sessions)
        for s in sessions:
            try:
                s.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # -- the port the stand-in talks to -------------------------------------

    def handle_control_port(self, sock, addr):
        reader = wire.LineReader(sock)
        try:
            first = reader.read(LOGIN_TIMEOUT)
        except (TimeoutError, wire.WireError):
            return
        if first is None:
            return
        if first.get("type") == "login":
            self.serve_session(sock, reader, first)
        elif first.get("type") == "work":
            self.serve_work(sock, reader, first)

    def serve_session(self, sock, reader, login):
        metadatas = login.get("metadatas") if isinstance(login.get("metadatas"), dict) else {}
        try:
            acct = self.registry.login(login.get("user"), login.get("auth_token"),
                                       metadatas.get("token"))
        except Refusal as r:
            self.log("frp: login refused: %s" % r.detail)
            wire.send(sock, {"type": "login_resp", "run_id": "", "error": r.detail})
            return
        session = Session(sock, acct, login.get("pid", 0))
        with self.lock:
            self.sessions.add(session)
        self.log("frp: %s logged in (pid %s)" % (acct.id, session.pid))
        try:
            session.send({"type": "login_resp", "run_id": session.run_id, "error": ""})
            while True:
                msg = reader.read(self.heartbeat_timeout)
                if msg is None or msg.get("type") == "close":
                    break
                if msg.get("type") == "ping":
                    session.send({"type": "pong"})
                elif msg.get("type") == "new_proxy":
                    self.new_proxy(session, msg)
        except TimeoutError:
            self.log("frp: %s missed its heartbeats; closing" % acct.id)
        except (wire.WireError, OSError) as e:
            self.log("frp: %s: %s" % (acct.id, e))
        finally:
            for t in session.tunnels:
                self.registry.unregister(t)
                self.log("frp: tunnel %s offline" % t.name)
            with self.lock:
                self.sessions.discard(session)
            self.log("frp: %s logged out (pid %s)" % (acct.id, session.pid))

    def new_proxy(self, session, msg):
        name = msg.get("name")
        reply = {"type": "new_proxy_resp", "name": name, "url": "", "error": ""}
        try:
            if msg.get("proxy_type") != "http":
                raise Refusal(400, "proxy type %r is not served here" % msg.get("proxy_type"))
            sub = msg.get("subdomain")
            if not isinstance(sub, str) or not sub:
                raise Refusal(400, "an http proxy needs a subdomain")
            t = self.registry.register(session.acct, sub, session, session.pid)
            session.tunnels.append(t)
            reply["url"] = self.public_url(sub)
            self.log("frp: tunnel %s online (%s, pid %s)" % (sub, session.acct.id, session.pid))
        except Refusal as r:
            reply["error"] = r.detail
            self.log("frp: proxy %s refused: %s" % (name, r.detail))
        session.send(reply)

    def serve_work(self, sock, reader, msg):
        with self.lock:
            slot = self.pending.get(msg.get("id"))
            if slot is None or slot.run_id != msg.get("run_id"):
                return
            del self.pending[msg.get("id")]
        slot.sock, slot.rest = sock, reader.rest
        slot.ready.set()
        # The public side copies the bytes; the connection stays open until it is done.
        slot.done.wait(timeout=IDLE_TIMEOUT * 12)

    def open_work(self, session, name):
        """Asks the stand-in for a work connection; gives the filled Slot, or
        None when none came in time."""
        wid = next(self.ids)
        slot = Slot(session.run_id)
        with self.lock:
            self.pending[wid] = slot
        try:
            session.send({"type": "req_work_conn", "id": wid, "proxy": name})
            if slot.ready.wait(WORK_TIMEOUT):
                return slot
        except OSError:
            pass
        with self.lock:
            self.pending.pop(wid, None)
        return None

    # -- the public port ----------------------------------------------------

    def subdomain(self, host):
        host = host.strip().lower()
        if host.startswith("["):
            return ""
        host = host.rsplit(":", 1)[0]
        suffix = "." + self.domain
        if not host.endswith(suffix):
            return ""
        sub = host[:-len(suffix)]
        return sub if NAME_RE.fullmatch(sub) else ""

    def handle_public(self, sock, addr):
        sock.settimeout(30)
        head, rest = read_head(sock)
        if head is None:
            return
        try:
            method, target, headers = parse_head(head)
        except ValueError:
            respond(sock, 400, "Bad Request", "<p>That is not an HTTP request.</p>")
            return
        host = header(headers, "host")
        sub = self.subdomain(host)
        t = self.registry.lookup(sub) if sub else None
        if t is None:
            self.not_found(sock, host, sub)
            return
        acct = t.account
        if target.startswith(CONTINUE_PATH):
            self.pass_warning(sock, target)
            return
        if not acct.plan.paid and self.browser_warning(headers):
            respond(sock, 200, "OK", warning_page(host, target))
            return
        if self.registry.over_bandwidth(acct):
            respond(sock, 429, "Too Many Requests",
                    "<p>This tunnel's account has used up its bandwidth.</p>")
            return
        slot = self.open_work(t.session, t.name)
        if slot is None:
            respond(sock, 504, "Gateway Timeout",
                    "<p>The tunnel's client did not answer.</p>")
            return
        try:
            forwarded = rewrite_head(method, target, headers, addr[0])
            if slot.rest:
                sock.sendall(slot.rest)
            wire.splice(sock, slot.sock, forwarded + rest, IDLE_TIMEOUT,
                        lambda n: self.registry.add_bandwidth(acct, n))
        except OSError:
            pass
        finally:
            slot.done.set()

    def not_found(self, sock, host, sub):
        if sub and sub in self.registry.names:
            text = "<p>The tunnel <b>%s</b> is not online.</p>" % html.escape(sub)
        elif sub:
            text = "<p>There is no tunnel named <b>%s</b>.</p>" % html.escape(sub)
        else:
            text = ("<p>This is the sandbox's public port. Tunnel URLs look like "
                    "<code>%s</code>.</p>" % html.escape(self.public_url("<name>")))
        respond(sock, 404, "Not Found", text)

    @staticmethod
    def browser_warning(headers):
        if "mozilla" not in header(headers, "user-agent").lower():
            return False
        if header(headers, "qv-skip-browser-warning"):
            return False
        cookies = [c.strip() for c in header(headers, "cookie").split(";")]
        return WARNING_COOKIE not in cookies

    @staticmethod
    def pass_warning(sock, target):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
        to = query.get("to", ["/"])[0]
        # Only a path on this host, and nothing that could end the header line.
        if not to.startswith("/") or to.startswith("//") or "\\" in to \
                or any(ord(c) < 0x20 or ord(c) == 0x7f for c in to):
            to = "/"
        respond(sock, 302, "Found", "", [("Location", to),
                ("Set-Cookie", WARNING_COOKIE + "; Path=/; HttpOnly; SameSite=Lax")])


def read_head(sock):
    """The request head up to its blank line, and the bytes after it; (None,
    b"") when the connection ends or the head is too long."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD:
            return None, b""
        try:
            chunk = sock.recv(65536)
        except OSError:
            return None, b""
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise ValueError("bad request line")
    headers = []
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise ValueError("bad header line")
        headers.append((name, value.strip()))
    return parts[0], parts[1], headers


def header(headers, name):
    for k, v in headers:
        if k.lower() == name:
            return v
    return ""


def rewrite_head(method, target, headers, client_ip):
    """The head sent on to the local service: one request per connection
    (unless it upgrades), and where it came from."""
    upgrade = "upgrade" in header(headers, "connection").lower()
    out = ["%s %s HTTP/1.1" % (method, target)]
    for k, v in headers:
        if k.lower() in ("keep-alive", "proxy-connection", "x-forwarded-for",
                         "x-forwarded-proto") or (k.lower() == "connection" and not upgrade):
            continue
        out.append("%s: %s" % (k, v))
    if not upgrade:
        out.append("Connection: close")
    out.append("X-Forwarded-For: %s" % client_ip)
    out.append("X-Forwarded-Proto: http")
    return ("\r\n".join(out) + "\r\n\r\n").encode("latin-1")


def respond(sock, status, reason, body_html, headers=()):
    body = ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%d %s</title></head>"
            "<body>%s</body></html>\n" % (status, reason, body_html)).encode()
    lines = ["HTTP/1.1 %d %s" % (status, reason), "Content-Type: text/html; charset=utf-8",
             "Content-Length: %d" % len(body), "Connection: close", "Server: quorvelane-sandbox"]
    lines += ["%s: %s" % kv for kv in headers]
    try:
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
    except OSError:
        pass


def warning_page(host, target):
    to = urllib.parse.quote(target, safe="")
    return ("<h1>You are about to visit %s</h1><p>This site is served from someone's own "
            "machine through a free quorvelane tunnel (sandbox). Only go on if you trust "
            "whoever sent you this link.</p><p><a href=\"%s?to=%s\">Continue</a></p>"
            % (html.escape(host), CONTINUE_PATH, to))
