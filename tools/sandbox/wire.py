"""The wire between the frpc stand-in and the sandbox's frp server: one JSON
object per line on a TCP connection, and the byte copying that carries a
public request to the local service and its answer back."""

import json
import select
import socket
import time

MAX_LINE = 64 * 1024


class WireError(Exception):
    pass


def send(sock, msg, lock=None):
    """Writes one message as a line of JSON."""
    data = json.dumps(msg, separators=(",", ":")).encode() + b"\n"
    if lock is None:
        sock.sendall(data)
    else:
        with lock:
            sock.sendall(data)


class LineReader:
    """Reads messages from a socket; `rest` holds what arrived after the last
    line (the start of the byte stream on a work connection)."""

    def __init__(self, sock):
        self.sock = sock
        self.rest = b""

    def read(self, timeout):
        """The next message, or None at the end of the stream. Raises
        TimeoutError when no whole line arrives in time, WireError on a line
        that is not a JSON object or is too long."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.rest:
            if len(self.rest) > MAX_LINE:
                raise WireError("line too long")
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message within %gs" % timeout)
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            try:
                data = self.sock.recv(65536)
            except (ConnectionError, OSError):
                data = b""
            if not data:
                return None
            self.rest += data
        line, self.rest = self.rest.split(b"\n", 1)
        try:
            msg = json.loads(line)
        except ValueError as e:
            raise WireError("not JSON: %s" % e) from None
        if not isinstance(msg, dict):
            raise WireError("not a JSON object")
        return msg


def splice(a, b, to_b=b"", idle=300.0, count=None):
    """Copies bytes between two sockets in both directions until both ends
    have finished sending, one fails, or nothing moves for `idle` seconds.
    `to_b` is sent to b first. `count` is called with each chunk's size."""
    for s in (a, b):
        s.settimeout(idle)
    try:
        if to_b:
            b.sendall(to_b)
            if count:
                count(len(to_b))
        peer = {a: b, b: a}
        while peer:
            ready, _, _ = select.select(list(peer), [], [], idle)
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
                if count:
                    count(len(data))
    except OSError:
        pass


def close(*socks):
    for s in socks:
        if s is None:
            continue
        try:
            s.close()
        except OSError:
            pass
