"""A stand-in for the hosted service: an HTTP server on 127.0.0.1 that
answers from scripted replies and records every request it receives."""

import json
import threading
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@dataclass
class Request:
    method: str
    path: str
    headers: dict
    body: bytes

    def json(self):
        return json.loads(self.body)


@dataclass
class Reply:
    status: int = 200
    body: object = b""
    headers: dict = field(default_factory=dict)
    delay: float = 0.0  # before the reply
    body_delay: float = 0.0  # between the first half of the body and the rest
    drop: bool = False  # close the connection without answering
    length: object = None  # the Content-Length to announce in place of the body's own
    stream: bool = False  # no Content-Length: the body ends when the connection closes
    cut: object = None  # send only this many bytes of the body, then close the connection

    def bytes(self):
        if isinstance(self.body, (dict, list)):
            return json.dumps(self.body).encode()
        if isinstance(self.body, str):
            return self.body.encode()
        return self.body


class FakeService:
    def __init__(self, ssl_context=None):
        self.requests = []
        self.routes = {}
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                req = Request(self.command, self.path, {k.lower(): v for k, v in self.headers.items()}, body)
                reply = service._take(req)
                if reply.delay:
                    threading.Event().wait(reply.delay)
                if reply.drop:
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                data = reply.bytes()
                # 1xx, 204 and 304 replies carry no body and no length.
                bodiless = reply.status < 200 or reply.status in (204, 304)
                try:
                    self.send_response(reply.status)
                    for k, v in reply.headers.items():
                        self.send_header(k, v)
                    if reply.stream:
                        self.send_header("Connection", "close")
                    elif not bodiless:
                        length = len(data) if reply.length is None else reply.length
                        self.send_header("Content-Length", str(length))
                    self.end_headers()
                    if bodiless:
                        return
                    if reply.cut is not None:
                        self.wfile.write(data[:reply.cut])
                        self.wfile.flush()
                        self.close_connection = True
                        self.connection.shutdown(2)
                        return
                    if reply.body_delay:
                        half = len(data) // 2
                        self.wfile.write(data[:half])
                        self.wfile.flush()
                        threading.Event().wait(reply.body_delay)
                        data = data[half:]
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            do_GET = do_POST = do_PUT = do_DELETE = handle_any

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.scheme = "http"
        if ssl_context is not None:
            # The handshake happens in the handler's thread, on first read.
            self.server.socket = ssl_context.wrap_socket(self.server.socket, server_side=True,
                                                         do_handshake_on_connect=False)
            self.scheme = "https"
            # A client that refuses the certificate is no error of the server's.
            self.server.handle_error = lambda request, address: None
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def url(self):
        return "%s://127.0.0.1:%d" % (self.scheme, self.port)

    def on(self, method, path, *replies):
        """Scripts the replies to a request: each is used once, the last repeats.
        A reply may be a Reply, a callable taking the Request, or a dict (a 200 JSON body)."""
        with self.lock:
            self.routes[(method, path)] = list(replies)

    def _take(self, req):
        with self.cond:
            self.requests.append(req)
            self.cond.notify_all()
            queue = self.routes.get((req.method, req.path.split("?")[0]))
            if not queue:
                return Reply(404, {"detail": "no route for %s %s" % (req.method, req.path)})
            r = queue.pop(0) if len(queue) > 1 else queue[0]
        if callable(r):
            r = r(req)
        if isinstance(r, dict):
            r = Reply(200, r)
        return r

    def wait_for(self, count, timeout=20):
        """Waits until at least `count` requests have arrived."""
        with self.cond:
            self.cond.wait_for(lambda: len(self.requests) >= count, timeout=timeout)
            return len(self.requests) >= count

    def paths(self):
        with self.lock:
            return ["%s %s" % (r.method, r.path) for r in self.requests]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
