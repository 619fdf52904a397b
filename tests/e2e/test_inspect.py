"""qv http --inspect with the real frpc and frps: the relay passes every byte
on as it came (the target receives, and the visitor gets back, the same as
without --inspect), the inspector's API shows, replays and exports what went
through, nothing at the target gives the visitor a 502 and one log line, and
the inspector answers only its own user."""

import base64
import json
import re
import socket
import threading

import pytest

from real_frp import UP
from waiting import wait_until

TOKEN = "qvt_inspect_e2e"
NAMES = ["insp-plain", "insp-relay"]


class Target:
    """A local HTTP/1.1 service on raw sockets that keeps every byte each
    connection brought: it answers 100 Continue when asked, echoes after a
    websocket upgrade, reads chunked bodies, and answers 400 and closes when
    it cannot read a request."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.received = []  # bytearray per connection, in the order they came
        threading.Thread(target=self.serve, daemon=True).start()

    def close(self):
        self.sock.close()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            got = bytearray()
            with self.lock:
                self.received.append(got)
            threading.Thread(target=self.talk, args=(conn, got), daemon=True).start()

    def mark(self):
        """Where each connection's bytes stand now."""
        with self.lock:
            return [len(r) for r in self.received]

    def since(self, mark):
        """The bytes that arrived after `mark`, over all connections (frps
        keeps its connections to frpc open between requests)."""
        with self.lock:
            return b"".join(bytes(r[mark[i] if i < len(mark) else 0:])
                            for i, r in enumerate(self.received))

    def requests_to(self, path):
        """How many requests for `path` arrived, over all connections."""
        with self.lock:
            return sum(bytes(r).count(b" " + path.encode() + b" HTTP/1.1\r\n") for r in self.received)

    def talk(self, conn, got):
        buf = bytearray()
        conn.settimeout(60)

        def more():
            data = conn.recv(65536)
            if not data:
                raise EOFError
            got.extend(data)
            buf.extend(data)

        def take(n):
            while len(buf) < n:
                more()
            out = bytes(buf[:n])
            del buf[:n]
            return out

        def line():
            while b"\r\n" not in buf:
                more()
            i = buf.index(b"\r\n")
            return take(i + 2)[:-2]

        try:
            while True:
                while b"\r\n\r\n" not in buf:
                    more()
                    if len(buf) > 1 << 20:
                        break
                head = take(buf.index(b"\r\n\r\n") + 4)
                lines = head.split(b"\r\n")
                parts = lines[0].split(b" ")
                if len(parts) != 3 or not parts[2].startswith(b"HTTP/1."):
                    conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                    return
                headers = {}
                for h in lines[1:]:
                    if b":" in h:
                        k, v = h.split(b":", 1)
                        headers[k.strip().lower()] = v.strip()
                if headers.get(b"upgrade", b"").lower() == b"websocket":
                    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                 b"Connection: Upgrade\r\n\r\n")
                    if buf:
                        conn.sendall(bytes(buf))
                        buf.clear()
                    while True:
                        more()
                        conn.sendall(bytes(buf))
                        buf.clear()
                if headers.get(b"expect", b"").lower() == b"100-continue":
                    conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                size = 0
                if headers.get(b"transfer-encoding", b"").lower() == b"chunked":
                    while True:
                        n = int(line().split(b";")[0], 16)
                        take(n + 2)
                        size += n
                        if n == 0:
                            break
                else:
                    size = len(take(int(headers.get(b"content-length", b"0"))))
                body = b"%s %s %d\n" % (parts[0], parts[1], size)
                close = headers.get(b"connection", b"").lower() == b"close"
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n%s\r\n%s"
                             % (len(body), b"Connection: close\r\n" if close else b"", body))
                if close:
                    return
        except (EOFError, OSError, ValueError):
            pass
        finally:
            conn.close()


@pytest.fixture
def target():
    t = Target()
    yield t
    t.close()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def exchange(port, data, after=None, timeout=60):
    """Sends `data` to 127.0.0.1:port, then what `after(sock)` does (which
    gives what it read), and reads until the other side closes; gives what
    came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        out = bytearray(after(s) if after else b"")
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return bytes(out)
            out.extend(chunk)


def attempt(port, data):
    """exchange(), or b"" when the connection failed."""
    try:
        return exchange(port, data, timeout=10)
    except OSError:
        return b""


def host(sb, name):
    return b"Host: %s.%s:%d\r\n" % (name.encode(), sb.frp.domain.encode(), sb.vhost_port)


def start_pair(sb, tunnels, target, inspect_port):
    """A plain tunnel and an inspected one to the same target; both serving."""
    sb.registry.add_account("inspect@sandbox.test", "paid", TOKEN, NAMES)
    env = {"QV_HOST": sb.url, "QV_TOKEN": TOKEN}
    plain = tunnels([str(target.port), "--name", NAMES[0]], env)
    relay = tunnels([str(target.port), "--name", NAMES[1],
                     "--inspect-addr", "127.0.0.1:%d" % inspect_port], env)
    for t in (plain, relay):
        t.wait_url()
        probe = b"GET /probe HTTP/1.1\r\n" + host(sb, t.name) + b"Connection: close\r\n\r\n"
        assert wait_until(lambda: attempt(sb.vhost_port, probe).startswith(b"HTTP/1.1 200"), UP)
    return plain, relay


def secret_of(t):
    m = re.search(rb"inspect the requests at http://127\.0\.0\.1:(\d+)/\?secret=([0-9a-f]+)\r?\n",
                  t.stderr())
    assert m, t.stderr()
    return int(m.group(1)), m.group(2).decode()


def api(port, method, path, secret=None, body=None, host_header=None, cookie=None):
    """A request to the inspector; gives (status, headers text, body)."""
    head = "%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n" % (
        method, path, host_header or "127.0.0.1:%d" % port)
    if secret:
        head += "X-Qv-Secret: %s\r\n" % secret
    if cookie:
        head += "Cookie: %s\r\n" % cookie
    data = body or b""
    head += "Content-Length: %d\r\n\r\n" % len(data)
    reply = exchange(port, head.encode() + data)
    top, _, rest = reply.partition(b"\r\n\r\n")
    return int(top.split(b" ")[1]), top.decode(), rest


def normal(data, names):
    """Bytes with the tunnels' names made alike and the Date lines gone."""
    for n in names:
        data = data.replace(n.encode(), b"NAME")
    return re.sub(rb"\r\nDate: [^\r]*", b"", data)


def dechunk(data):
    """The head and the body of a chunked request as the target got it: frps
    chooses the chunk sizes as the bytes come to it."""
    head, _, rest = data.partition(b"\r\n\r\n")
    body = bytearray()
    while True:
        size_line, _, rest = rest.partition(b"\r\n")
        n = int(size_line.split(b";")[0], 16)
        body += rest[:n]
        rest = rest[n + 2:]
        if n == 0:
            return head, bytes(body)


def test_bytes_are_the_same_with_and_without_inspect(qv, sandbox, target, tunnels):
    inspect_port = free_port()
    plain, relay = start_pair(sandbox, tunnels, target, inspect_port)
    big = bytes(range(256)) * (20 * 4096)  # 20 MiB

    def upload(s):
        for i in range(0, len(big), 65536):
            piece = big[i:i + 65536]
            s.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
        s.sendall(b"0\r\n\r\n")
        return b""

    def websocket(s):
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += s.recv(65536)
        s.sendall(b"\x81\x05hello, raw bytes after 101")
        echoed = reply.partition(b"\r\n\r\n")[2]
        while len(echoed) < len(b"\x81\x05hello, raw bytes after 101"):
            echoed += s.recv(65536)
        s.shutdown(socket.SHUT_WR)
        return reply.partition(b"\r\n\r\n")[0] + b"\r\n\r\n" + echoed

    cases = {
        "plain GET": (lambda h: b"GET /plain?x=1 HTTP/1.1\r\n" + h + b"Connection: close\r\n\r\n", None),
        "chunked upload": (lambda h: b"POST /upload HTTP/1.1\r\n" + h +
                           b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n", upload),
        "pipelined pair": (lambda h: b"GET /one HTTP/1.1\r\n" + h + b"\r\nGET /two HTTP/1.1\r\n" + h +
                           b"Connection: close\r\n\r\n", None),
        "100-continue": (lambda h: b"PUT /cont HTTP/1.1\r\n" + h + b"Expect: 100-continue\r\n"
                         b"Content-Length: 5\r\nConnection: close\r\n\r\nhello", None),
        "websocket": (lambda h: b"GET /ws HTTP/1.1\r\n" + h + b"Connection: Upgrade\r\n"
                      b"Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", websocket),
        # A header block longer than the recorder reads: it stops recording
        # and the bytes still go through.
        "unreadable": (lambda h: b"GET /long HTTP/1.1\r\n" + h + b"X-Long: " + b"a" * 80000 +
                       b"\r\nConnection: close\r\n\r\n", None),
    }
    for what, (request, after) in cases.items():
        seen = {}
        for t in (plain, relay):
            before = target.mark()
            answer = exchange(sandbox.vhost_port, request(host(sandbox, t.name)), after)
            # The target answered: what it read is in.
            got = target.since(before)
            if what == "chunked upload":
                head, body = dechunk(got)
                assert body == big
                got = head
            seen[t.name] = (normal(got, NAMES), normal(answer, NAMES))
        assert seen[NAMES[0]] == seen[NAMES[1]], what
        assert seen[NAMES[0]][1].startswith(b"HTTP/1.1 "), (what, seen[NAMES[0]][1][:200])

    # Straight to the relay, bytes no HTTP reader takes pass as they are.
    local_port = int(re.search(rb"localPort = (\d+)", relay.config_path().read_bytes()).group(1))
    garbage = b"\x16\x03\x01\x00\x05hello\r\n\r\nGET / HTTP/1.1\r\n\r\n"
    direct = exchange(target.port, garbage)
    direct_got = bytes(target.received[-1])
    relayed = exchange(local_port, garbage)
    assert relayed == direct == b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    assert bytes(target.received[-1]) == direct_got == garbage

    # The plain tunnel's file names the target; the other the relay.
    assert b"localPort = %d\n" % target.port in plain.config_path().read_bytes()
    assert local_port != target.port
    assert re.search(rb" qv: PUT /cont 200 \d+ ms\r?\n", relay.stderr()), relay.stderr()
    assert b"/cont" not in plain.stderr()


def test_the_inspector_shows_replays_and_exports(qv, sandbox, target, tunnels):
    sandbox.registry.add_account("inspect@sandbox.test", "paid", TOKEN, NAMES)
    t = tunnels([str(target.port), "--name", NAMES[1], "--inspect"],
                {"QV_HOST": sandbox.url, "QV_TOKEN": TOKEN})
    t.wait_url()
    t.wait_said(b"inspect the requests at ")
    port, secret = secret_of(t)
    assert 4040 <= port <= 4059
    request = (b"POST /hooks/pay?n=1 HTTP/1.1\r\n" + host(sandbox, t.name) +
               b"Authorization: Bearer tok\r\nContent-Type: application/json\r\n"
               b"Content-Length: 12\r\nConnection: close\r\n\r\n{\"amount\":1}")
    # Events first: the exchange arrives on the stream once it happens.
    events = socket.create_connection(("127.0.0.1", port), timeout=30)
    events.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Qv-Secret: %s\r\n\r\n"
                   % (port, secret.encode()))
    head = b""
    while b"\r\n\r\n" not in head:
        head += events.recv(65536)
    assert b"Content-Type: text/event-stream" in head

    assert wait_until(lambda: attempt(sandbox.vhost_port, request).startswith(b"HTTP/1.1 200"), UP)
    stream = head.partition(b"\r\n\r\n")[2]
    while b"/hooks/pay" not in stream or b"\n\n" not in stream.split(b"/hooks/pay", 1)[1]:
        stream += events.recv(65536)
    first = stream.split(b"\n\n")[0]
    assert first.startswith(b"data: {")
    events.close()

    status, _, body = api(port, "GET", "/api/requests", secret)
    assert status == 200
    entries = [e for e in json.loads(body)["requests"] if e["path"] == "/hooks/pay?n=1"]
    e = entries[0]
    assert e["method"] == "POST" and e["status"] == 200 and e["replay_of"] is None
    assert e["remote"] == "127.0.0.1"
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", e["started"])
    assert ["Authorization", "(hidden)"] in e["request"]["headers"]
    assert ["Content-Type", "application/json"] in e["request"]["headers"]
    assert base64.b64decode(e["request"]["body_base64"]) == b'{"amount":1}'
    assert e["request"]["body_size"] == 12
    status, _, body = api(port, "GET", "/api/requests/%s?reveal=1" % e["id"], secret)
    assert ["Authorization", "Bearer tok"] in json.loads(body)["request"]["headers"]

    # Replay: the same request reaches the target again, marked as a replay.
    before = target.requests_to("/hooks/pay?n=1")
    status, _, body = api(port, "POST", "/api/requests/%s/replay" % e["id"], secret)
    assert status == 200, body
    new_id = json.loads(body)["id"]
    assert wait_until(lambda: target.requests_to("/hooks/pay?n=1") == before + 1, 20)

    def replayed():
        s, _, b = api(port, "GET", "/api/requests/%s" % new_id, secret)
        return s == 200 and json.loads(b)["status"] == 200
    assert wait_until(replayed, 20)
    entry = json.loads(api(port, "GET", "/api/requests/%s" % new_id, secret)[2])
    assert entry["replay_of"] == e["id"]
    # With a changed body the target gets the new body.
    changes = json.dumps({"body_base64": base64.b64encode(b'{"amount":999}').decode()}).encode()
    status, _, body = api(port, "POST", "/api/requests/%s/replay" % e["id"], secret, changes)
    assert status == 200, body
    assert wait_until(lambda: any(b'\r\n\r\n{"amount":999}' in bytes(r) for r in target.received), 20)
    assert any(b"Authorization: Bearer tok\r\n" in bytes(r) and b'{"amount":999}' in bytes(r)
               for r in target.received)

    # HAR 1.2.
    status, headers, body = api(port, "GET", "/api/requests.har", secret)
    assert status == 200
    har = json.loads(body)["log"]
    assert har["version"] == "1.2" and har["creator"]["name"] == "qv"
    for entry in har["entries"]:
        for key in ("startedDateTime", "time", "request", "response", "cache", "timings"):
            assert key in entry
        assert entry["request"]["url"].startswith("http://")
    assert any(h == {"name": "Authorization", "value": "(hidden)"}
               for en in har["entries"] for h in en["request"]["headers"])

    # Who may look.
    assert api(port, "GET", "/api/requests")[0] == 403
    assert api(port, "GET", "/api/requests", "0" * 40)[0] == 403
    assert api(port, "GET", "/api/requests", secret, host_header="evil.example:%d" % port)[0] == 403
    cookie = "qv_secret_%d=%s" % (port, secret)
    assert api(port, "GET", "/api/requests", cookie=cookie)[0] == 200
    assert api(port, "POST", "/api/requests/%s/replay" % e["id"], cookie=cookie)[0] == 403
    assert api(port, "DELETE", "/api/requests", cookie=cookie)[0] == 403
    status, headers, _ = api(port, "GET", "/?secret=" + secret)
    assert status == 303 and "\r\nLocation: /" in headers
    assert "Set-Cookie: %s; Path=/; HttpOnly; SameSite=Strict" % cookie in headers
    assert "Access-Control" not in headers
    status, headers, page = api(port, "GET", "/", cookie=cookie)
    assert status == 200 and "text/html" in headers and b"<html" in page.lower()
    assert api(port, "DELETE", "/api/requests", secret)[0] == 204
    assert json.loads(api(port, "GET", "/api/requests", secret)[2]) == {"requests": []}
    assert re.search(rb" qv: POST /hooks/pay\?n=1 200 \d+ ms\r?\n", t.stderr()), t.stderr()


def test_nothing_at_the_target(qv, sandbox, tunnels):
    sandbox.registry.add_account("inspect@sandbox.test", "paid", TOKEN, NAMES)
    dead = free_port()
    t = tunnels([str(dead), "--name", NAMES[1], "--inspect-addr", "localhost:%d" % free_port()],
                {"QV_HOST": sandbox.url, "QV_TOKEN": TOKEN})
    t.wait_url()
    request = b"GET /x HTTP/1.1\r\n" + host(sandbox, t.name) + b"Connection: close\r\n\r\n"
    page = b"Nothing answers at 127.0.0.1:%d on the machine that runs the tunnel.\n" % dead
    assert wait_until(lambda: attempt(sandbox.vhost_port, request).endswith(page), UP)
    reply = exchange(sandbox.vhost_port, request)
    assert reply.startswith(b"HTTP/1.1 502 ") and reply.endswith(page)
    line = b"qv: nothing answers at 127.0.0.1:%d on the machine that runs the tunnel" % dead
    assert t.stderr().count(line) == 1, t.stderr()
