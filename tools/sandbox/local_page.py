#!/usr/bin/python3
"""A small local web page to put behind a tunnel: every GET gets a page
that says where it is served from and what was asked for, so that an
answer that came through the tunnel is easy to recognise.

    python3 tools/sandbox/local_page.py --port 3000
"""

import argparse
import html
import signal
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TITLE = "Hello from your machine"


def handler(port):
    class Page(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "local-page"
        sys_version = ""

        def log_message(self, *args):
            pass

        def do_GET(self):
            body = ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
                    "</head><body><h1>%s</h1>\n<p>Served by tools/sandbox/local_page.py on "
                    "127.0.0.1:%d.</p>\n<p>Path: <code>%s</code><br>Host: <code>%s</code><br>"
                    "X-Forwarded-For: <code>%s</code></p>\n</body></html>\n"
                    % (TITLE, TITLE, port, html.escape(self.path),
                       html.escape(self.headers.get("Host", "")),
                       html.escape(self.headers.get("X-Forwarded-For", "-")))).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        do_HEAD = do_GET
    return Page


def start(port=0):
    """Serves the page on 127.0.0.1:port in a thread; gives the server."""
    srv = ThreadingHTTPServer(("127.0.0.1", port), None)
    srv.RequestHandlerClass = handler(srv.server_address[1])
    srv.daemon_threads = True
    srv.block_on_close = False
    threading.Thread(target=srv.serve_forever, args=(0.05,), daemon=True).start()
    return srv


def main(argv=None):
    p = argparse.ArgumentParser(description="A small local web page on 127.0.0.1.")
    p.add_argument("--port", type=int, default=3000)
    args = p.parse_args(argv)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    if signal.getsignal(signal.SIGINT) is not signal.SIG_IGN:
        signal.signal(signal.SIGINT, lambda *a: stop.set())
    try:
        srv = start(args.port)
    except OSError as e:
        sys.stderr.write("local_page: port %d: %s\n" % (args.port, e))
        return 1
    print("http://127.0.0.1:%d" % srv.server_address[1], flush=True)
    while not stop.wait(1):
        pass
    srv.shutdown()
    srv.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
