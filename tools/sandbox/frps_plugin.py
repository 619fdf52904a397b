"""frps's server plugin, served by the sandbox's API: frps asks before an
frpc logs in (Login), before it opens a proxy (NewProxy), and tells when a
proxy closes (CloseProxy) and at each heartbeat (Ping). The answers apply
the service's rules; every call is recorded for tests to look at."""

import threading
from dataclasses import dataclass

from accounts import Refusal

ALLOW = {"reject": False, "unchange": True}


@dataclass
class Call:
    op: str
    content: dict
    reply: dict


def reject(reason):
    return {"reject": True, "reject_reason": reason}


def text(value):
    return value if isinstance(value, str) else ""


def metas_token(metas):
    return text(metas.get("token")) if isinstance(metas, dict) else ""


class FrpsPlugin:
    def __init__(self, registry, log=None):
        self.registry = registry
        self.log = log or (lambda msg: None)
        self.calls = []
        self.cond = threading.Condition()
        self.ops = {"Login": self.login, "NewProxy": self.new_proxy,
                    "CloseProxy": self.close_proxy, "Ping": lambda content: ALLOW}

    def handle(self, body):
        """The reply to one call: {"version", "op", "content"}."""
        if not isinstance(body, dict) or not isinstance(body.get("content"), dict):
            return reject("the call is not a JSON object with a content object")
        op, content = text(body.get("op")), body["content"]
        fn = self.ops.get(op)
        reply = fn(content) if fn else reject("operation %s is not served" % op)
        if op != "Ping":
            self.log("frps %s %s -> %s" % (op, self.summary(op, content),
                                          reply.get("reject_reason") or "allowed"))
        with self.cond:
            self.calls.append(Call(op, content, reply))
            self.cond.notify_all()
        return reply

    @staticmethod
    def summary(op, content):
        user = content.get("user")
        if isinstance(user, dict):
            user = user.get("user")
        parts = ["user %r" % text(user)]
        if "proxy_name" in content:
            parts.append("proxy %r" % text(content.get("proxy_name")))
        return ", ".join(parts)

    # -- the operations ----------------------------------------------------

    def login(self, content):
        try:
            self.registry.frp_login(text(content.get("user")), metas_token(content.get("metas")))
        except Refusal as r:
            return reject(r.detail)
        if text(content.get("run_id")):
            self.registry.drop_session(content["run_id"])
        return ALLOW

    def new_proxy(self, content):
        user = content.get("user") if isinstance(content.get("user"), dict) else {}
        try:
            acct = self.registry.frp_login(text(user.get("user")), metas_token(user.get("metas")))
            if content.get("proxy_type") != "http":
                raise Refusal(403, "only http tunnels are served")
            if content.get("custom_domains"):
                raise Refusal(403, "custom domains are not served; use subdomain")
            name = text(content.get("subdomain"))
            self.registry.register(acct, name, text(user.get("run_id")),
                                   text(content.get("proxy_name")))
        except Refusal as r:
            return reject(r.detail)
        return ALLOW

    def close_proxy(self, content):
        user = content.get("user") if isinstance(content.get("user"), dict) else {}
        self.registry.unregister(text(user.get("run_id")), text(content.get("proxy_name")))
        return ALLOW

    # -- for tests ---------------------------------------------------------

    def seen(self, op=None):
        """The calls so far, of one operation or all."""
        with self.cond:
            return [c for c in self.calls if op is None or c.op == op]

    def wait_call(self, op, match=lambda call: True, timeout=20.0, after=0):
        """Waits for a call of `op` (past the first `after` calls of all)
        for which `match` holds; gives it."""
        def found():
            return next((c for c in self.calls[after:] if c.op == op and match(c)), None)
        with self.cond:
            if not self.cond.wait_for(lambda: found() is not None, timeout=timeout):
                raise TimeoutError("no frps %s call within %gs; calls: %s"
                                   % (op, timeout, [c.op for c in self.calls]))
            return found()
