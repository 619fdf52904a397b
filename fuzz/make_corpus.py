#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/<target>/: a few small, valid
inputs per target (records like the service's, a tiny zip and tar.gz, flag
lines). Inputs that once crashed a target are kept beside them under names
that say what they show; this script leaves those alone.

Run it again after changing it: fuzz/make_corpus.py
"""

import gzip
import io
import json
import tarfile
import zipfile
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"

ME = {"account": {"id": "acc_123", "email": "jo@example.com", "anonymous": False},
      "plan": {"paid": True},
      "limits": {"tunnels": 3, "bandwidth_gb": 100.5},
      "usage": {"tunnels": 1, "bandwidth_gb": 0.25, "nested": {"a": [1, 2.5, None, True]}},
      "frp": {"server_addr": "frp.quorvelane.com", "server_port": 7000, "protocol": "wss",
              "auth_token": "tok<&>\u2028", "user": "acc_123"}}
NAME = {"name": "calm-river-4821", "url": "https://calm-river-4821.quorvelane.app", "kind": "random"}
ANON = {"api_key": "qva_abc", "claim_url": "https://quorvelane.com/claim?code=x&from=qv",
        "expires_at": 1765700000, "base_url": "https://quorvelane.com"}
CONFIG = {"host": "https://quorvelane.com", "token": "qvt_x",
          "last_names": {"127.0.0.1:3000": "calm-river-4821"}}


def zip_bytes(method):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method) as z:
        for name, data in (("frp_0.71.1_windows_amd64/frpc.exe", b"MZ fake frpc " * 8),
                           ("frp_0.71.1_windows_amd64/LICENSE", b"license text\n")):
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data, method)
    return b.getvalue()


def tar_bytes(fmt, name="frp_0.71.1_linux_amd64/frpc"):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w", format=fmt) as t:
        for n, data in (("frp_0.71.1_linux_amd64/LICENSE", b"license\n"), (name, b"\x7fELF fake")):
            info = tarfile.TarInfo(n)
            info.size = len(data)
            info.mtime = 1700000000
            t.addfile(info, io.BytesIO(data))
    return b.getvalue()


def pieces(parts):
    """The recorder's input: pieces of at most 128 bytes, each a byte (its
    low bit 0 from the visitor, 1 from the target; the rest its length less
    one) and its bytes."""
    out = b""
    for up, data in parts:
        for i in range(0, len(data), 128):
            chunk = data[i:i + 128]
            out += bytes([((len(chunk) - 1) << 1) | (0 if up else 1)]) + chunk
    return out


RECORDER = {
    "pipelined.txt": [(True, b"GET /a HTTP/1.1\r\nHost: x\r\n\r\nHEAD /b HTTP/1.1\r\nHost: x\r\n\r\n"),
                      (False, b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
                              b"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n")],
    "chunked.txt": [(True, b"POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"),
                    (False, b"HTTP/1.1 100 Continue\r\n\r\n"),
                    (True, b"5\r\nhello\r\n0\r\n\r\n"),
                    (False, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")],
    "upgrade.txt": [(True, b"GET /ws HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n\x81\x02hi"),
                    (False, b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                            b"Connection: Upgrade\r\n\r\n\x81\x02ok")],
    "until_close.txt": [(True, b"GET / HTTP/1.0\r\n\r\n"),
                        (False, b"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\nbody")],
}


def seeds():
    j = lambda v: json.dumps(v).encode()
    long_name = "frp_0.71.1_linux_amd64/" + "d" * 120 + "/frpc"
    return {
        "json": {"me.json": j(ME), "name.json": j(NAME), "anonymous.json": j(ANON),
                 "config.json": json.dumps(CONFIG, indent=2).encode(), "null.json": b"null",
                 "numbers.json": b"[0,-0,1e400,-1.5e-300,18446744073709551615,-9223372036854775808]",
                 "escapes.json": b'{"a":"\\u00e9\\ud83d\\ude00\\n\\"","B":{}}'},
        "json_quote": {"plain.txt": b"hello", "controls.txt": b"a\x00\x01\n\t\x7f<>&",
                       "utf8.txt": "é\u2028\u2029😀".encode(), "invalid.txt": b"\xff\xc0\x80\xed\xa0\x80"},
        "utf8": {"mixed.txt": "aé€😀".encode() + b"\xf4\x90\x80\x80\xc3", "ascii.txt": b"plain"},
        "zip": {"stored.zip": zip_bytes(zipfile.ZIP_STORED), "deflated.zip": zip_bytes(zipfile.ZIP_DEFLATED)},
        "tar_gz": {"ustar.tar.gz": gzip.compress(tar_bytes(tarfile.USTAR_FORMAT), mtime=0),
                   "pax.tar.gz": gzip.compress(tar_bytes(tarfile.PAX_FORMAT, long_name), mtime=0),
                   "gnu.tar.gz": gzip.compress(tar_bytes(tarfile.GNU_FORMAT, long_name), mtime=0)},
        "tar": {"ustar.tar": tar_bytes(tarfile.USTAR_FORMAT),
                "pax.tar": tar_bytes(tarfile.PAX_FORMAT, long_name),
                "gnu.tar": tar_bytes(tarfile.GNU_FORMAT, long_name)},
        "flags": {"port.txt": b"3000", "name.txt": b"3000\0--name\0myapp",
                  "name_eq.txt": b"-name=myapp\0localhost:8080",
                  "host.txt": b"http://127.0.0.1:+080\0--\0-x", "help.txt": b"-h",
                  "bad.txt": b"---name"},
        "toml": {"plain.txt": b"frp.example.com\0tok\0user\0qvt_x\0wss\0myapp\0https://myapp.example\0" b"3000",
                 "odd.txt": b"a\"b\\c\x7f\n\0\xff\xfe\0\0\0\0\0line\nbreak\0localhost:03000",
                 "template.txt": b"{{ .Envs.HOME }}\0{{printf `%c` 10}}\0{\0}}\0{{\0x\0"
                                 b"https://x/{{ .Envs.A }}\0[::1]:3000"},
        "frpc_proxy": {"env.txt": b"frp.example.com\0localhost, .example.org\0http://u:p@proxy:3128\0socks5h://all:1080",
                       "ip.txt": b"10.1.2.3\0" b"10.0.0.0/8 fd00::/8,::1\0\0\0http=h:1;https=s:2\0*.example.com;<local>",
                       "v6.txt": b"fd12:3456::1\0fd00::/8\0proxy\0\0[::1]:3128\0"},
        "task": {"plain.txt": b"127.0.0.1\0" b"3000\0\0C:\\Program Files\\qv\\qv.exe\0C:\\Users\\Jo\\.quorvelane\0C:\\Users\\Jo\\.quorvelane\\logs",
                 "named.txt": "My.Host\0" "80\0Caf\u00e9\u212a\0D:\\tools\\qv.exe\0H\0L".encode(),
                 "quotes.txt": "it's \u2018x\u2019\0<&>\"".encode(),
                 "frpc.txt": b"127.0.0.1\0" b"3000\0myapp\0C:\\qv.exe\0C:\\h (x)\0C:\\h (x)\\logs\0"
                             b"C:\\frp 0.71\\frpc.exe"},
        "recorder": {name: pieces(parts) for name, parts in RECORDER.items()},
        "handshakes": {"connect.txt": b"\x07HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n",
                       "upgrade.txt": b"\x40HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
                       "socks.txt": b"\x01http://u%3A:p%zz@proxy:3128\0frp.example\0\x05\x02\x01\x00"
                                    b"\x05\x00\x00\x03\x0bexample.com\x1b\x58",
                       "refused.txt": b"\x03HTTP/1.0 407 Proxy Authentication Required\r\n\r\n"},
        "command_line": {"args.txt": b"prog\0\0a b\0\"\0\\\0\\\\\"\0x\\ y\\\0-c",
                         "path.txt": b"C:\\Users\\Jo Do\\.qv\\frpc-x.toml"},
    }


def main():
    for target, files in seeds().items():
        d = CORPUS / target
        d.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (d / name).write_bytes(data)


if __name__ == "__main__":
    main()
