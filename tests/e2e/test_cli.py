"""The command line: dispatch, usage and version, the exit statuses, and
the arguments of qv http."""

from pathlib import Path

import pytest

USAGE = (Path(__file__).parent.parent / "golden" / "usage.txt").read_bytes()

HTTP_LISTING = (b"Usage of http:\n"
                b"  -inspect\n    \trecord the requests and show them at a local address\n"
                b"  -inspect-addr string\n    \twhere the inspector listens, a loopback HOST:PORT "
                b"(implies --inspect)\n"
                b"  -name string\n    \tone of your reserved names\n")


# Each command line's exact bytes are checked in process
# (src/cli/dispatch_test.cpp); here the real program shows that the status
# reaches the system through main and that the command line arrives as typed
# (on Windows through the UTF-16 command line).
def test_usage_and_version(qv):
    r = qv.run()
    assert (r.returncode, r.stdout, r.stderr) == (2, USAGE, b"")
    r = qv.run("--help")
    assert (r.returncode, r.stdout, r.stderr) == (0, USAGE, b"")
    for word in ["HTTP", ""]:
        r = qv.run(word)
        assert (r.returncode, r.stdout, r.stderr) == (2, b"", USAGE), word
    r = qv.run("version")
    assert r.returncode == 0 and r.stderr == b""
    assert r.stdout.startswith(b"qv ") and r.stdout.endswith(b" (frpc 0.71.1)\n")
    assert b" " not in r.stdout[3:-len(b" (frpc 0.71.1)\n")]


@pytest.mark.parametrize("args,status,stderr", [
    (["-h"], 0, HTTP_LISTING),
    (["3000", "--bogus"], 2, b"flag provided but not defined: -bogus\n" + HTTP_LISTING),
    (["host:80x"], 1, b"qv: not a port: host:80x\n"),
    # Typed text is shown, never obeyed: its control characters come out escaped.
    (["\x1b[31mRED"], 1, b"qv: not a port: \\x1b[31mRED\n"),
    (["3000", "--\x1b]0;x\x07"], 2, b"flag provided but not defined: -\\x1b]0;x\\a\n" + HTTP_LISTING),
    (["3000", "4000"], 1, b"qv: usage: qv http <port | host:port> [--name myapp]\n"),
])
def test_http_arguments(qv, args, status, stderr):
    r = qv.run("http", *args)
    assert (r.returncode, r.stdout, r.stderr) == (status, b"", stderr)
