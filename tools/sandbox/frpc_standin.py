#!/usr/bin/python3
"""A stand-in for frpc 0.71.1 that works with the sandbox; test tooling,
not part of qv. `frpc_standin -c <file>` reads the configuration qv wrote
(refusing it, with exit status 1, where frpc would), logs in to the
sandbox's frp server with the credential, user and API token it finds
there, registers its HTTP proxy and carries each public request to the
local service. Like frpc with loginFailExit = false it keeps trying to log
in, and logs in again when the connection drops; it runs until it gets
SIGINT or SIGTERM, and then exits with status 0."""

import base64
import os
import signal
import socket
import sys
import threading
import time

import frpc_toml
import wire

FRP_VERSION = "0.71.1"
CONNECT_TIMEOUT = 10.0
LOGIN_TIMEOUT = 10.0
MAX_DELAY = 20.0
LEVELS = {"trace": 0, "debug": 1, "info": 2, "warn": 3, "error": 4}


class Stop(Exception):
    """An interrupt or termination request arrived."""


class Log:
    def __init__(self, level="info"):
        self.min = LEVELS[level]
        # Reentrant: a signal may stop the program while it holds the lock.
        self.lock = threading.RLock()

    def __call__(self, level, msg):
        if LEVELS[level] < self.min:
            return
        now = time.time()
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now))
        with self.lock:
            sys.stderr.write("%s.%03d [%s] [frpc_standin] %s\n"
                             % (stamp, int(now * 1000) % 1000, level[0].upper(), msg))
            sys.stderr.flush()


class Client:
    def __init__(self, cfg, log):
        self.cfg = cfg
        self.log = log
        self.addr = (cfg["serverAddr"], cfg["serverPort"])
        # Like frpc: transport.proxyURL, or else the lower-case http_proxy.
        proxy = cfg["transport"].get("proxyURL") or os.environ.get("http_proxy", "")
        self.proxy = frpc_toml.proxy_address(proxy) if proxy else None
        self.proxies = {p["subdomain"]: p for p in cfg["proxies"]}
        self.run_id = ""

    def run(self):
        """Logs in and serves until stopped (Stop goes through); gives 1 when
        a log-in fails and loginFailExit is set."""
        delay = 1.0
        while True:
            try:
                sock = self.dial()
            except OSError as e:
                self.log("warn", "connect to server [%s:%d] error: %s" % (*self.addr, e))
                served = False
            else:
                try:
                    served = self.session(sock)
                finally:
                    wire.close(sock)
            if not served and self.cfg["loginFailExit"]:
                return 1
            if served:
                delay = 1.0
            self.log("info", "trying again in %gs" % delay)
            time.sleep(delay)
            delay = min(delay * 2, MAX_DELAY)

    def dial(self):
        """A connection to the frp server, through the proxy when there is one."""
        if not self.proxy:
            return socket.create_connection(self.addr, timeout=CONNECT_TIMEOUT)
        host, port, user, password = self.proxy
        sock = socket.create_connection((host, port), timeout=CONNECT_TIMEOUT)
        try:
            target = "%s:%d" % self.addr
            head = "CONNECT %s HTTP/1.1\r\nHost: %s\r\n" % (target, target)
            if user is not None:
                pair = ("%s:%s" % (user, password)).encode()
                head += "Proxy-Authorization: Basic %s\r\n" % base64.b64encode(pair).decode()
            sock.sendall((head + "\r\n").encode())
            reply = b""
            # Byte by byte: what follows the reply's head belongs to the server.
            while not reply.endswith(b"\r\n\r\n"):
                if len(reply) > 16384:
                    raise OSError("the proxy's reply is too long")
                byte = sock.recv(1)
                if not byte:
                    raise OSError("the proxy closed the connection")
                reply += byte
            status = reply.split(b"\r\n", 1)[0].split(b" ")
            if len(status) < 2 or status[1] != b"200":
                raise OSError("the proxy refused CONNECT: %s"
                              % reply.split(b"\r\n", 1)[0].decode("latin-1"))
        except BaseException:
            wire.close(sock)
            raise
        return sock

    def session(self, sock):
        """One log-in and what follows it; False when the log-in failed."""
        cfg = self.cfg
        reader = wire.LineReader(sock)
        try:
            wire.send(sock, {"type": "login", "version": FRP_VERSION, "user": cfg["user"],
                             "auth_token": cfg["auth"]["token"], "metadatas": cfg["metadatas"],
                             "pid": os.getpid(), "run_id": self.run_id})
            resp = reader.read(LOGIN_TIMEOUT)
        except (OSError, TimeoutError, wire.WireError) as e:
            self.log("warn", "login to the server failed: %s" % e)
            return False
        if resp is None or resp.get("error"):
            why = resp.get("error") if resp else "the server closed the connection"
            self.log("warn", "login to the server failed: %s" % why)
            return False
        self.run_id = resp.get("run_id", "")
        self.log("info", "login to server success, get run id [%s]" % self.run_id)
        try:
            for p in cfg["proxies"]:
                wire.send(sock, {"type": "new_proxy", "name": p["name"], "proxy_type": p["type"],
                                 "subdomain": p["subdomain"]})
            self.control(sock, reader)
        except (OSError, wire.WireError) as e:
            self.log("warn", "connection to the server lost: %s" % e)
        return True

    def control(self, sock, reader):
        interval = self.cfg["transport"]["heartbeatInterval"]
        timeout = self.cfg["transport"]["heartbeatTimeout"]
        now = time.monotonic()
        last_heard = now
        next_ping = now + interval if interval > 0 else float("inf")
        while True:
            limit = last_heard + timeout if timeout > 0 else float("inf")
            wait = max(0.01, min(next_ping, limit, now + 5.0) - now)
            try:
                msg = reader.read(wait)
            except TimeoutError:
                msg = {}
            now = time.monotonic()
            if msg is None:
                self.log("warn", "connection to the server closed")
                return
            if msg:
                last_heard = now
                self.handle(msg)
            if now - last_heard > timeout > 0:
                self.log("warn", "heartbeat timeout")
                return
            if now >= next_ping:
                wire.send(sock, {"type": "ping"})
                next_ping = now + interval

    def handle(self, msg):
        kind = msg.get("type")
        if kind == "new_proxy_resp":
            if msg.get("error"):
                self.log("warn", "[%s] start error: %s" % (msg.get("name"), msg["error"]))
            else:
                self.log("info", "[%s] start proxy success: %s" % (msg.get("name"), msg.get("url")))
        elif kind == "req_work_conn":
            threading.Thread(target=self.work, args=(msg.get("id"), msg.get("proxy")),
                             daemon=True).start()

    def work(self, wid, name):
        """Carries one public connection to the local service."""
        p = self.proxies.get(name)
        if p is None:
            return
        try:
            conn = self.dial()
        except OSError as e:
            self.log("warn", "work connection to the server: %s" % e)
            return
        local = None
        try:
            wire.send(conn, {"type": "work", "run_id": self.run_id, "id": wid})
            target = (p["localIP"], p["localPort"])
            try:
                local = socket.create_connection(target, timeout=CONNECT_TIMEOUT)
            except OSError as e:
                self.log("warn", "[%s] connect to local service [%s:%d] error: %s"
                         % (p["name"], *target, e))
                bad_gateway(conn, "%s:%d" % target, e)
                return
            wire.splice(conn, local)
        except OSError:
            pass
        finally:
            wire.close(conn, local)


def bad_gateway(conn, target, err):
    """Answers the waiting request with 502 once it has been read."""
    conn.settimeout(2)
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        body = ("<!doctype html>\n<html><body><h1>502 Bad Gateway</h1><p>The local service "
                "at %s is not answering: %s</p></body></html>\n" % (target, err)).encode()
        conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html; charset=utf-8\r\n"
                     b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass
    except OSError:
        pass


def config_path(argv):
    """The file after -c (or --config); None when the arguments are wrong."""
    path = None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-c", "--config") and i + 1 < len(argv):
            path, i = argv[i + 1], i + 2
        elif a.startswith("-c=") or a.startswith("--config="):
            path, i = a.split("=", 1)[1], i + 1
        else:
            return None
    return path


def main(argv):
    if argv in (["-v"], ["--version"]):
        print(FRP_VERSION)
        return 0
    path = config_path(argv)
    if not path:
        sys.stderr.write("usage: frpc_standin -c <config file>\n")
        return 1
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.stderr.write("frpc_standin: %s\n" % e)
        return 1
    try:
        cfg = frpc_toml.load(data)
    except frpc_toml.ConfigError as e:
        sys.stderr.write("frpc_standin: %s: %s\n" % (path, e))
        return 1

    def on_signal(signum, frame):
        raise Stop()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    log = Log(cfg["log"]["level"])
    try:
        client = Client(cfg, log)
    except frpc_toml.ConfigError as e:
        sys.stderr.write("frpc_standin: http_proxy: %s\n" % e)
        return 1
    try:
        return client.run()
    except Stop:
        log("info", "stopped")
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
