"""Fixtures for the sandbox's tests: a sandbox (with the real frps)
started in this process on port 0 with a clock the test moves, requests to
its API, the local page, and real frpc processes that are ended by their
ids."""

import signal

import pytest

import local_page
from sandbox import Sandbox
from testkit import Api, Clock, Frpc

# Children get SIGINT's default even when the run itself was started with
# it ignored (in the background by a non-interactive shell).
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture
def sb():
    clock = Clock()
    s = Sandbox(port=0, clock=clock)
    s.clock = clock
    yield s
    s.close()


@pytest.fixture
def api(sb):
    return Api(sb)


@pytest.fixture
def page():
    srv = local_page.start(0)
    yield srv.server_address[1]
    srv.shutdown()
    srv.server_close()


@pytest.fixture
def frpcs(tmp_path):
    """Starts frpc on configuration text; each is ended by its id."""
    started = []

    def start(text, tag="frpc"):
        path = tmp_path / ("%s-%d.toml" % (tag, len(started)))
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        f = Frpc(path)
        started.append(f)
        return f

    yield start
    for f in started:
        f.end()
