"""The sandbox's HTTP API: the three requests qv makes, the dashboard and
claim pages a user opens in a browser, a few sandbox-only requests under
/_sandbox/ (state, injected failures), and frps's server plugin. Requests
other than the plugin's are recorded so that tests can look at what qv
sent."""

import html
import json
import sys
import threading
import time
import traceback
import urllib.parse
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from accounts import ANON_PLACEHOLDER, Refusal
from frps import PLUGIN_PATH


@dataclass
class Request:
    method: str
    path: str
    headers: dict    # names in lower case
    body: bytes

    def json(self):
        return json.loads(self.body)


@dataclass
class Fault:
    """A refusal served instead of the real answer to the next `count`
    requests for `path` (and `method`, when not empty)."""
    method: str
    path: str
    status: int
    count: int = 1
    detail: str = None   # the "detail" text; with neither this nor body, an HTML page
    body: str = None     # the whole reply body, as given
    delay: float = 0.0   # seconds to wait before answering


class Reply:
    def __init__(self, status, body, content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = list(headers)


class QuietServer(ThreadingHTTPServer):
    """Says nothing when a client drops its connection (frps ended by its
    id drops the plugin's)."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def detail(status, text):
    return Reply(status, {"detail": text})


def page(title, body_html, status=200):
    doc = ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
           "<style>body{font-family:sans-serif;max-width:60em;margin:2em auto}"
           "td,th{padding:.2em .8em;text-align:left}code{background:#eee}</style>"
           "</head><body><h1>%s</h1>\n%s\n</body></html>\n"
           % (html.escape(title), html.escape(title), body_html))
    return Reply(status, doc, "text/html; charset=utf-8")


class ApiServer:
    def __init__(self, registry, port=0, log=None, plugin=None):
        self.registry = registry
        self.plugin = plugin
        self.log = log or (lambda msg: None)
        self.requests = []
        self.faults = []
        self.cond = threading.Condition()
        self.routes = {
            ("GET", "/api/v1/me"): self.get_me,
            ("POST", "/api/v1/names"): self.post_names,
            ("POST", "/api/v1/anonymous"): self.post_anonymous,
            ("GET", "/"): self.get_dashboard,
            ("GET", "/dashboard"): self.get_dashboard,
            ("GET", "/claim"): self.get_claim,
            ("POST", "/claim"): self.post_claim,
            ("GET", "/healthz"): lambda req, q: Reply(200, "ok\n", "text/plain"),
            ("GET", "/_sandbox/state"): lambda req, q: Reply(200, self.registry.snapshot()),
            ("POST", "/_sandbox/faults"): self.post_fault,
        }
        api = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # The headers and the body are two writes: without this the body
            # of a reply on a kept-alive connection (frps's plugin calls)
            # waits for the client's delayed acknowledgement, 40 ms.
            disable_nagle_algorithm = True
            server_version = "quorvelane-sandbox"
            sys_version = ""

            def log_message(self, *args):
                pass

            def handle_any(self):
                api.handle(self)

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any

        self.server = QuietServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.server.block_on_close = False
        self.serving = False

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def serve(self):
        self.serving = True
        threading.Thread(target=self.server.serve_forever, args=(0.05,), name="api",
                         daemon=True).start()

    def close(self):
        if self.serving:
            self.server.shutdown()
        self.server.server_close()

    # -- recording and injected failures ------------------------------------

    def inject(self, method, path, status, count=1, detail=None, body=None, delay=0.0):
        with self.cond:
            self.faults.append(Fault(method, path, status, count, detail, body, delay))

    def _fault(self, req):
        with self.cond:
            for f in self.faults:
                if f.path == req.path and f.method in ("", req.method):
                    f.count -= 1
                    if f.count <= 0:
                        self.faults.remove(f)
                    return f
        return None

    def wait_for(self, count, timeout=20.0):
        """Waits until at least `count` requests have arrived."""
        with self.cond:
            return self.cond.wait_for(lambda: len(self.requests) >= count, timeout=timeout)

    def paths(self):
        with self.cond:
            return ["%s %s" % (r.method, r.path) for r in self.requests]

    # -- dispatch -----------------------------------------------------------

    def handle(self, h):
        url = urllib.parse.urlsplit(h.path)
        query = urllib.parse.parse_qs(url.query)
        if h.headers.get("Transfer-Encoding"):
            self.send(h, detail(411, "send the body with a Content-Length"), close=True)
            return
        try:
            length = int(h.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0:
            self.send(h, detail(400, "bad Content-Length"), close=True)
            return
        body = h.rfile.read(length) if length else b""
        req = Request(h.command, url.path, {k.lower(): v for k, v in h.headers.items()}, body)
        if self.plugin is not None and req.path == PLUGIN_PATH and req.method == "POST":
            self.send(h, self.plugin_reply(req))
            return
        with self.cond:
            self.requests.append(req)
            self.cond.notify_all()

        fault = self._fault(req)
        if fault:
            if fault.delay:
                time.sleep(fault.delay)
            if fault.body is not None:
                reply = Reply(fault.status, fault.body, "text/plain; charset=utf-8")
            elif fault.detail is not None:
                reply = detail(fault.status, fault.detail)
            else:
                reply = page("Error %d" % fault.status, "<p>injected failure</p>", fault.status)
        else:
            reply = self.route(req, query)
        if req.path != "/healthz":
            self.log("%s %s -> %d%s" % (req.method, req.path, reply.status, self.summary(reply)))
        self.send(h, reply)

    def plugin_reply(self, req):
        try:
            body = json.loads(req.body)
        except ValueError:
            return detail(400, "the body is not valid JSON")
        try:
            return Reply(200, self.plugin.handle(body))
        except Exception as e:  # noqa: BLE001 - a bug here must still answer
            self.log(traceback.format_exc())
            return detail(500, "sandbox error: %s" % e)

    def route(self, req, query):
        fn = self.routes.get((req.method, req.path))
        if fn is None:
            allowed = sorted(m for (m, p) in self.routes if p == req.path)
            if allowed:
                return Reply(405, {"detail": "method not allowed"},
                             headers=[("Allow", ", ".join(allowed))])
            return detail(404, "not found")
        try:
            return fn(req, query)
        except Refusal as r:
            return detail(r.status, r.detail)
        except Exception as e:  # noqa: BLE001 - a bug here must still answer
            self.log(traceback.format_exc())
            return detail(500, "sandbox error: %s" % e)

    @staticmethod
    def summary(reply):
        if not reply.content_type.startswith("application/json"):
            return ""
        try:
            data = json.loads(reply.body)
        except ValueError:
            return ""
        if isinstance(data, dict):
            if "detail" in data:
                return " " + str(data["detail"])
            if "name" in data:
                return " %s (%s)" % (data["name"], data.get("kind"))
            if "account" in data:
                return " " + (data["account"].get("email") or data["account"].get("id"))
        return ""

    @staticmethod
    def send(h, reply, close=False):
        try:
            h.send_response(reply.status)
            h.send_header("Content-Type", reply.content_type)
            h.send_header("Content-Length", str(len(reply.body)))
            for k, v in reply.headers:
                h.send_header(k, v)
            if close:
                h.send_header("Connection", "close")
                h.close_connection = True
            h.end_headers()
            if h.command != "HEAD":
                h.wfile.write(reply.body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    # -- the API ------------------------------------------------------------

    @staticmethod
    def bearer(req):
        scheme, _, token = req.headers.get("authorization", "").partition(" ")
        if scheme.lower() != "bearer":
            return ""
        # Header values arrive decoded as Latin-1; qv sends its token's UTF-8.
        return token.strip().encode("latin-1").decode("utf-8", "replace")

    @staticmethod
    def body_json(req, empty_ok=False):
        if not req.body and empty_ok:
            return {}
        try:
            return json.loads(req.body)
        except ValueError:
            raise Refusal(400, "the body is not valid JSON") from None

    def get_me(self, req, query):
        acct = self.registry.account(self.bearer(req))
        return Reply(200, self.registry.me(acct))

    def post_names(self, req, query):
        acct = self.registry.account(self.bearer(req))
        return Reply(200, self.registry.reserve(acct, self.body_json(req)))

    def post_anonymous(self, req, query):
        if self.bearer(req) != ANON_PLACEHOLDER:
            raise Refusal(401, "an anonymous key is asked for without an account token")
        if not isinstance(self.body_json(req, empty_ok=True), dict):
            raise Refusal(400, "the body must be a JSON object")
        acct = self.registry.new_anonymous()
        return Reply(200, self.registry.anonymous_reply(acct))

    def post_fault(self, req, query):
        f = self.body_json(req)
        if not isinstance(f, dict) or not isinstance(f.get("path"), str) \
                or not isinstance(f.get("status"), int):
            raise Refusal(400, 'give at least "path" (text) and "status" (integer)')
        self.inject(f.get("method", ""), f["path"], f["status"], int(f.get("count", 1)),
                    f.get("detail"), f.get("body"), float(f.get("delay", 0)))
        return Reply(200, {"ok": True})

    # -- pages --------------------------------------------------------------

    def get_dashboard(self, req, query):
        snap = self.registry.snapshot()
        rows = []
        for a in snap["accounts"]:
            if a["anonymous"]:
                continue
            rows.append("<tr><td>%s</td><td>%s</td><td><code>%s</code></td><td>%s</td>"
                        "<td>%d</td><td>%d</td></tr>" % (
                            html.escape(a["email"]), a["plan"], html.escape(a["token"]),
                            html.escape(", ".join(a["reserved"]) or "-"),
                            a["tunnels_online"], a["bandwidth_bytes"]))
        tunnels = "".join('<li><a href="%s">%s</a> (%s)</li>' % (
            html.escape(t["url"]), html.escape(t["url"]), html.escape(t["account"]))
            for t in snap["tunnels"]) or "<li>none</li>"
        body = ("<p>A local sandbox of the service. Its tokens are shown here because "
                "nothing in it is real.</p>"
                "<table><tr><th>account</th><th>plan</th><th>API token</th>"
                "<th>reserved names</th><th>tunnels online</th><th>bytes</th></tr>%s</table>"
                "<p>Sign in with <code>qv login &lt;token&gt;</code> (with "
                "<code>QV_HOST=%s</code>).</p><h2>Tunnels online</h2><ul>%s</ul>"
                % ("".join(rows), html.escape(self.registry.base_url), tunnels))
        return page("quorvelane sandbox", body)

    def get_claim(self, req, query):
        code = query.get("code", [""])[0]
        anon = self.registry.by_claim_code(code)
        if anon is None or self.registry.expired(anon):
            return page("Claim a tunnel", "<p>No anonymous key has this claim code; it may "
                        "have expired.</p>", 404)
        names = ", ".join(self.registry.names_of(anon)) or "none yet"
        left = max(0, anon.expires_at - int(self.registry.clock()))
        body = ("<p>Anonymous key <code>%s</code>, valid for %d more minutes. Its tunnel "
                "names: %s.</p><p>Sign in with an account's API token to keep these names:"
                "</p><form method=\"post\" action=\"/claim\"><input type=\"hidden\" "
                "name=\"code\" value=\"%s\"><input name=\"token\" size=\"40\" "
                "placeholder=\"API token\"> <button>Keep them</button></form>"
                % (html.escape(anon.id), left // 60, html.escape(names), html.escape(code)))
        return page("Claim a tunnel", body)

    def post_claim(self, req, query):
        form = urllib.parse.parse_qs(req.body.decode("utf-8", "replace"))
        code = form.get("code", [""])[0]
        token = form.get("token", [""])[0].strip()
        try:
            anon, moved = self.registry.claim(code, token)
        except Refusal as r:
            return page("Claim a tunnel", "<p>%s</p>" % html.escape(r.detail), r.status)
        body = ("<p>%s now belong to your account. Run <code>qv login %s</code> and start "
                "the tunnel again to keep its URL.</p>"
                % (html.escape(", ".join(moved) or "No names"), html.escape(token)))
        return page("Claimed", body)
