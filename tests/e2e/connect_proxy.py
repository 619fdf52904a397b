#!/usr/bin/env python3
"""A small HTTP CONNECT proxy for the tests:
`connect_proxy.py <log file> [<user:password>]` listens on 127.0.0.1 (a
free port, printed on standard output as the first line), appends
"CONNECT <host:port> <status>" to the log file for each request, and
carries the bytes both ways. It answers anything but CONNECT with 405, and
with a user and password a request without them (Basic) with 407. Runs
until killed."""

import base64
import select
import socket
import sys
import threading

MAX_HEAD = 16384
IDLE = 300.0     # seconds without traffic before a tunnel is dropped


def splice(a, b, to_b=b""):
    """Copies bytes between two sockets both ways until both ends have
    finished sending, one fails, or nothing moves for IDLE seconds; `to_b`
    goes to b first."""
    try:
        if to_b:
            b.sendall(to_b)
        peer = {a: b, b: a}
        while peer:
            ready, _, _ = select.select(list(peer), [], [], IDLE)
            if not ready:
                return
            for src in ready:
                try:
                    data = src.recv(65536)
                except OSError:
                    data = b""
                dst = peer[src]
                if not data:
                    del peer[src]
                    try:
                        dst.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    continue
                dst.sendall(data)
    except OSError:
        pass


def read_head(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        if len(head) > MAX_HEAD:
            return None
        data = conn.recv(4096)
        if not data:
            return None
        head += data
    return head


def authorized(head, credentials):
    if credentials is None:
        return True
    want = "Basic " + base64.b64encode(credentials.encode()).decode()
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "proxy-authorization" and value.strip() == want:
            return True
    return False


def serve(conn, log, credentials):
    upstream = None
    try:
        head = read_head(conn)
        if head is None:
            return
        line, _, rest = head.partition(b"\r\n")
        extra = rest.partition(b"\r\n\r\n")[2]
        parts = line.decode("latin-1").split(" ")
        if len(parts) != 3 or parts[0] != "CONNECT":
            log("%s 405" % line.decode("latin-1")[:200])
            conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        if not authorized(head, credentials):
            log("CONNECT %s 407" % parts[1])
            conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                         b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = parts[1].rpartition(":")
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        except (OSError, ValueError):
            log("CONNECT %s 502" % parts[1])
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        log("CONNECT %s 200" % parts[1])
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        splice(conn, upstream, to_b=extra)
    except OSError:
        pass
    finally:
        for s in (conn, upstream):
            if s is not None:
                s.close()


def main(path, credentials=None):
    lock = threading.Lock()

    def log(text):
        with lock, open(path, "a") as f:
            f.write(text + "\n")

    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, log, credentials), daemon=True).start()


if __name__ == "__main__":
    main(*sys.argv[1:3])
