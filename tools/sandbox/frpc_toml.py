"""Reads the frpc configuration file that qv writes, as strictly as frpc
0.71.1 takes these keys: the file must be UTF-8 TOML, every key must be one
that qv writes, with the type frpc gives it, and the values the client acts
on must be usable."""

import tomllib
import urllib.parse

# Every key qv writes, and its type. A dict is a table; a list holds the
# shape of each entry of an array of tables.
SCHEMA = {
    "serverAddr": str,
    "serverPort": int,
    "auth": {"token": str},
    "user": str,
    "metadatas": {"token": str},
    "transport": {"protocol": str, "proxyURL": str, "heartbeatInterval": int,
                  "heartbeatTimeout": int},
    "loginFailExit": bool,
    "log": {"level": str},
    "proxies": [{"name": str, "type": str, "localIP": str, "localPort": int, "subdomain": str}],
}

# Keys qv writes only sometimes.
OPTIONAL = {"transport.proxyURL"}

PROTOCOLS = ("tcp", "kcp", "quic", "websocket", "wss")
LOG_LEVELS = ("trace", "debug", "info", "warn", "error")
PROXY_TYPES = ("tcp", "udp", "http", "https", "stcp", "sudp", "xtcp", "tcpmux")


class ConfigError(Exception):
    pass


def type_name(value):
    if isinstance(value, bool):
        return "boolean"
    for t, name in ((str, "string"), (int, "integer"), (float, "float"), (dict, "table"),
                    (list, "array")):
        if isinstance(value, t):
            return name
    return "date or time"


def join(path, key):
    return "%s.%s" % (path, key) if path else key


def check_shape(value, schema, path):
    if isinstance(schema, dict):
        if not isinstance(value, dict):
            raise ConfigError("%s: expected a table, got %s" % (path, type_name(value)))
        unknown = sorted(set(value) - set(schema))
        if unknown:
            raise ConfigError("unknown key %s" % join(path, unknown[0]))
        for key, sub in schema.items():
            if key not in value:
                if join(path, key) in OPTIONAL:
                    continue
                raise ConfigError("missing key %s" % join(path, key))
            check_shape(value[key], sub, join(path, key))
    elif isinstance(schema, list):
        if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
            raise ConfigError("%s: expected an array of tables, got %s"
                              % (path, type_name(value)))
        for i, entry in enumerate(value):
            check_shape(entry, schema[0], "%s[%d]" % (path, i))
    elif type_name(value) != type_name(schema()):
        raise ConfigError("%s: expected %s, got %s"
                          % (path, type_name(schema()), type_name(value)))


def proxy_address(url):
    """(host, port, user, password) of an http proxy URL. frpc also takes
    https, socks5 and ntlm proxies; the stand-in dials through http ones only."""
    try:
        parts = urllib.parse.urlsplit(url)
        host, port = parts.hostname, parts.port
    except ValueError:
        host = port = None
    if not host or parts.scheme != "http":
        raise ConfigError("transport.proxyURL: the stand-in dials through http://host:port "
                          "proxies only")
    user = urllib.parse.unquote(parts.username) if parts.username is not None else None
    password = urllib.parse.unquote(parts.password or "")
    return host, port or 80, user, password


def check_port(value, path):
    if not 1 <= value <= 65535:
        raise ConfigError("%s: %d is not a port" % (path, value))


def check_values(cfg):
    check_port(cfg["serverPort"], "serverPort")
    protocol = cfg["transport"]["protocol"]
    if protocol not in PROTOCOLS:
        raise ConfigError("transport.protocol: unknown protocol %r" % protocol)
    if protocol != "tcp":
        raise ConfigError("transport.protocol: the sandbox serves tcp only, not %r" % protocol)
    proxy = cfg["transport"].get("proxyURL", "")
    if proxy:
        proxy_address(proxy)
    if cfg["log"]["level"] not in LOG_LEVELS:
        raise ConfigError("log.level: unknown level %r" % cfg["log"]["level"])
    if not cfg["proxies"]:
        raise ConfigError("proxies: no proxy to start")
    seen = set()
    for i, p in enumerate(cfg["proxies"]):
        path = "proxies[%d]" % i
        if not p["name"]:
            raise ConfigError("%s.name: empty" % path)
        if p["name"] in seen:
            raise ConfigError("%s.name: proxy %r is defined twice" % (path, p["name"]))
        seen.add(p["name"])
        if p["type"] not in PROXY_TYPES:
            raise ConfigError("%s.type: unknown proxy type %r" % (path, p["type"]))
        if p["type"] != "http":
            raise ConfigError("%s.type: the sandbox serves http only, not %r"
                              % (path, p["type"]))
        if not p["localIP"]:
            raise ConfigError("%s.localIP: empty" % path)
        check_port(p["localPort"], path + ".localPort")
        if not p["subdomain"]:
            raise ConfigError("%s.subdomain: an http proxy needs one" % path)


def load(data):
    """The configuration in `data` (bytes) as nested dicts; ConfigError
    when frpc would refuse it or the sandbox cannot serve it."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ConfigError("not UTF-8 text: %s" % e) from None
    try:
        cfg = tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        raise ConfigError("not valid TOML: %s" % e) from None
    check_shape(cfg, SCHEMA, "")
    check_values(cfg)
    return cfg
