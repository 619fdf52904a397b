"""The sandbox's state: accounts and their plans, API tokens and anonymous
keys, tunnel names, and the tunnels online. All of it lives in memory under
one lock; the API and frps's server plugin are two doors onto it."""

import json
import re
import secrets
import threading
import time
from dataclasses import dataclass, field

# The tunnel names the service hands out and accepts.
NAME_RE = re.compile(r"[a-z0-9][a-z0-9-]{1,38}[a-z0-9]")
NAME_RULE = '3 to 40 of a-z, 0-9 and "-", beginning and ending with a letter or digit'

# The word qv sends in place of a token when it asks for an anonymous key.
ANON_PLACEHOLDER = "anonymous"

ADJECTIVES = ("amber", "brave", "calm", "clever", "crisp", "eager", "fuzzy", "gentle", "happy",
              "jolly", "keen", "lively", "lucky", "mellow", "misty", "nimble", "proud", "quiet",
              "rapid", "shiny", "silent", "sunny", "swift", "tidy", "vivid", "witty")
NOUNS = ("badger", "brook", "canyon", "cedar", "comet", "delta", "falcon", "fern", "harbor",
         "heron", "island", "lake", "maple", "meadow", "otter", "pebble", "pine", "river",
         "robin", "summit", "thistle", "tiger", "valley", "willow", "wren", "zephyr")


@dataclass(frozen=True)
class Plan:
    name: str
    paid: bool
    tunnels: int         # tunnels online at once
    bandwidth: int       # bytes through the tunnels; -1 for unlimited
    reserved_names: int


PLANS = {
    "anonymous": Plan("anonymous", False, 1, 1_000_000_000, 0),
    "free": Plan("free", False, 2, 5_000_000_000, 0),
    "paid": Plan("paid", True, 10, -1, 10),
}


class Refusal(Exception):
    """A request the service turns down: its HTTP status and "detail" text."""

    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


@dataclass(eq=False)
class Account:
    id: str
    email: str
    plan: Plan
    token: str
    anonymous: bool = False
    expires_at: int = 0          # anonymous keys: end of validity, Unix seconds
    claim_code: str = ""         # anonymous keys: the code of the claim page
    claimed_by: str = ""         # anonymous keys: the account that took the names over
    reserved: list = field(default_factory=list)
    bandwidth_used: int = 0      # frps counts no bytes for the sandbox: only set by hand
    user: str = ""               # the frp user; the account id when empty

    @property
    def frp_user(self):
        return self.user or self.id


@dataclass(eq=False)
class Tunnel:
    name: str                    # the subdomain
    account: Account
    run_id: str                  # frps's id of the frpc session that holds it
    proxy_name: str              # the proxy's name as frps knows it
    since: float


class Registry:
    def __init__(self, anon_ttl=24 * 3600, clock=time.time, frp_secret=None):
        self.lock = threading.RLock()
        self.clock = clock
        self.anon_ttl = anon_ttl
        self.by_token = {}       # API token or anonymous key -> Account
        self.names = {}          # name -> (Account, kind)
        self.online = {}         # name -> Tunnel
        self.changed = threading.Condition(self.lock)
        # The frp server's shared credential, handed out in every "frp" record.
        self.frp_secret = frp_secret or secrets.token_hex(16)
        # Filled in by the sandbox once its listeners are bound.
        self.base_url = ""
        self.frp_port = 0
        self.public_url = lambda name: name
        # How frpc reaches frps, handed out in every "frp" record; tests set
        # another ("websocket", "wss").
        self.frp_protocol = "tcp"

    # -- accounts -----------------------------------------------------------

    def add_account(self, email, plan="free", token=None, reserved=(), frp_user=""):
        with self.lock:
            acct = Account(id="acct_" + secrets.token_hex(4), email=email, plan=PLANS[plan],
                           token=token or "qvt_" + secrets.token_hex(16), user=frp_user)
            if acct.token in self.by_token:
                raise ValueError("token %s is already in use" % acct.token)
            self.by_token[acct.token] = acct
            for name in reserved:
                self.reserve_for(acct, name)
            return acct

    def reserve_for(self, acct, name):
        """Makes `name` one of the account's reserved names."""
        with self.lock:
            if not NAME_RE.fullmatch(name):
                raise ValueError("%r is not a valid tunnel name (%s)" % (name, NAME_RULE))
            owner = self._owner(name)
            if owner and owner[0] is not acct:
                raise ValueError("%s already belongs to %s" % (name, owner[0].id))
            self.names[name] = (acct, "reserved")
            if name not in acct.reserved:
                acct.reserved.append(name)

    def new_anonymous(self):
        with self.lock:
            acct = Account(id="anon_" + secrets.token_hex(4), email="", plan=PLANS["anonymous"],
                           token="qva_" + secrets.token_hex(20), anonymous=True,
                           expires_at=int(self.clock()) + self.anon_ttl,
                           claim_code=secrets.token_hex(8))
            self.by_token[acct.token] = acct
            return acct

    def expired(self, acct):
        return acct.anonymous and acct.expires_at <= self.clock()

    def account(self, token):
        """The account of a bearer token, or a 401 refusal."""
        with self.lock:
            if not token:
                raise Refusal(401, "missing API token: sign in with qv login <token>")
            acct = self.by_token.get(token)
            if acct is None:
                raise Refusal(401, "invalid API token")
            if self.expired(acct):
                raise Refusal(401, "anonymous key expired")
            return acct

    def me(self, acct):
        with self.lock:
            return {
                "account": {"id": acct.id, "email": acct.email, "anonymous": acct.anonymous},
                "plan": {"paid": acct.plan.paid, "name": acct.plan.name},
                "limits": {"tunnels_online": acct.plan.tunnels,
                           "bandwidth_bytes": acct.plan.bandwidth,
                           "reserved_names": acct.plan.reserved_names},
                "usage": {"tunnels_online": self.online_count(acct),
                          "bandwidth_bytes": acct.bandwidth_used,
                          "reserved_names": len(acct.reserved)},
                "frp": {"server_addr": "127.0.0.1", "server_port": self.frp_port,
                        "protocol": self.frp_protocol, "auth_token": self.frp_secret,
                        "user": acct.frp_user},
            }

    def anonymous_reply(self, acct):
        return {"api_key": acct.token,
                "claim_url": "%s/claim?code=%s&from=qv" % (self.base_url, acct.claim_code),
                "expires_at": acct.expires_at}

    # -- names --------------------------------------------------------------

    def _owner(self, name):
        """(account, kind) of a name in use; the names of expired anonymous
        keys are free again."""
        owner = self.names.get(name)
        if owner and self.expired(owner[0]):
            del self.names[name]
            return None
        return owner

    def _random_name(self):
        while True:
            name = "%s-%s-%04d" % (secrets.choice(ADJECTIVES), secrets.choice(NOUNS),
                                   secrets.randbelow(10000))
            if self._owner(name) is None:
                return name

    def _reply(self, name, kind):
        return {"name": name, "url": self.public_url(name), "kind": kind}

    def reserve(self, acct, body):
        """POST /api/v1/names: the name the account may use now."""
        if not isinstance(body, dict):
            raise Refusal(400, "the body must be a JSON object")
        fallback = body.get("fallback_random", False)
        if not isinstance(fallback, bool):
            raise Refusal(400, '"fallback_random" must be true or false')
        name = body.get("name")
        if name is not None and not isinstance(name, str):
            raise Refusal(400, '"name" must be a text')
        with self.lock:
            if not name:
                if not fallback:
                    raise Refusal(400, 'give a "name", or set "fallback_random" to true')
                return self._give_random(acct, self._random_name())
            owner = self._owner(name)
            if owner and owner[0] is acct:
                return self._reply(name, owner[1])
            if fallback:
                # A name remembered from an earlier run: keep it while it is free.
                if owner is None and NAME_RE.fullmatch(name):
                    return self._give_random(acct, name)
                return self._give_random(acct, self._random_name())
            if not NAME_RE.fullmatch(name):
                raise Refusal(400, '"%s" is not a valid tunnel name: %s' % (name, NAME_RULE))
            if not acct.plan.paid:
                raise Refusal(403, "reserved names need a paid plan; leave out --name "
                                   "for a random name")
            if owner:
                raise Refusal(409, 'the name "%s" belongs to another account' % name)
            raise Refusal(404, '"%s" is not one of your reserved names (see %s/dashboard)'
                          % (name, self.base_url))

    def _give_random(self, acct, name):
        self.names[name] = (acct, "random")
        return self._reply(name, "random")

    def names_of(self, acct):
        with self.lock:
            return sorted(n for n, (a, _) in self.names.items() if a is acct)

    def by_claim_code(self, code):
        with self.lock:
            return next((a for a in self.by_token.values()
                         if a.anonymous and code and a.claim_code == code), None)

    def claim(self, code, token):
        """Moves an anonymous key's random names to the account of `token`;
        gives (the anonymous account, the names moved)."""
        with self.lock:
            anon = self.by_claim_code(code)
            if anon is None or self.expired(anon):
                raise Refusal(404, "no anonymous key with this claim code (it may have expired)")
            if anon.claimed_by:
                raise Refusal(409, "this anonymous key was already claimed")
            acct = self.account(token)
            if acct.anonymous:
                raise Refusal(400, "sign in with an account token, not an anonymous key")
            moved = self.names_of(anon)
            for name in moved:
                self.names[name] = (acct, "random")
            anon.claimed_by = acct.id
            return anon, moved

    # -- tunnels online -----------------------------------------------------

    def frp_login(self, user, api_token):
        """frps's Login check: the API token or anonymous key in metas.token
        and the frp user that goes with it; gives the account or a refusal."""
        with self.lock:
            try:
                acct = self.account(api_token)
            except Refusal as r:
                raise Refusal(401, "metas.token: " + r.detail) from None
            if user != acct.frp_user:
                raise Refusal(401, "user %s is not the frp user of this account"
                              % json.dumps(user))
            return acct

    def online_count(self, acct):
        with self.lock:
            return sum(1 for t in self.online.values() if t.account is acct)

    def register(self, acct, name, run_id, proxy_name):
        """frps's NewProxy check: a name the account holds and nobody has
        online, within its plan's tunnels."""
        with self.lock:
            if self.expired(acct):
                raise Refusal(401, "anonymous key expired")
            owner = self._owner(name)
            if owner is None or owner[0] is not acct:
                raise Refusal(403, "subdomain [%s] is not reserved for this account" % name)
            if name in self.online:
                raise Refusal(409, "subdomain [%s] is already online" % name)
            count = self.online_count(acct)
            if count >= acct.plan.tunnels:
                raise Refusal(429, "tunnel limit reached: %d online of %d"
                              % (count, acct.plan.tunnels))
            t = Tunnel(name, acct, run_id, proxy_name, self.clock())
            self.online[name] = t
            self.changed.notify_all()
            return t

    def unregister(self, run_id, proxy_name):
        """frps's CloseProxy: frees the slot, when that session still holds it."""
        with self.lock:
            for name, t in list(self.online.items()):
                if t.run_id == run_id and t.proxy_name == proxy_name:
                    del self.online[name]
                    self.changed.notify_all()

    def drop_session(self, run_id):
        """An frpc logs in again under its run id: frps closes the old
        session's proxies, so its tunnels are offline until it opens them again."""
        with self.lock:
            for name, t in list(self.online.items()):
                if t.run_id == run_id:
                    del self.online[name]
                    self.changed.notify_all()

    def drop_all_online(self):
        """frps ended: none of its tunnels is online any more."""
        with self.lock:
            self.online.clear()
            self.changed.notify_all()

    def wait_online(self, name, online=True, timeout=10.0, other_than=None):
        """Waits until the tunnel `name` is online (or offline); with
        `other_than`, until a tunnel other than that one holds the name."""
        def done():
            t = self.online.get(name)
            if not online:
                return t is None
            return t is not None and t is not other_than
        with self.changed:
            if self.changed.wait_for(done, timeout=timeout):
                return self.online.get(name)
            raise TimeoutError("tunnel %s not %s within %gs"
                               % (name, "online" if online else "offline", timeout))

    # -- views --------------------------------------------------------------

    def snapshot(self):
        """Accounts, names and tunnels, as plain data."""
        with self.lock:
            accounts = []
            for a in self.by_token.values():
                accounts.append({
                    "id": a.id, "email": a.email, "plan": a.plan.name, "token": a.token,
                    "anonymous": a.anonymous, "expires_at": a.expires_at,
                    "expired": self.expired(a), "claimed_by": a.claimed_by,
                    "reserved": list(a.reserved), "names": self.names_of(a),
                    "tunnels_online": self.online_count(a), "bandwidth_bytes": a.bandwidth_used,
                })
            tunnels = [{"name": t.name, "account": t.account.id, "run_id": t.run_id,
                        "url": self.public_url(t.name), "since": t.since}
                       for t in self.online.values()]
            return {"accounts": accounts, "tunnels": tunnels}
