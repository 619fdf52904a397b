"""The inspector's page in a real browser (Chromium, headless, driven by
selenium): `qv http --inspect` with the real frpc and frps of the sandbox;
a request through the tunnel shows up on the page, opens in full, replays
from its button, and markup that visitors send stays text. A screenshot of
each run is kept in build/artefacts/."""

import http.client
import json
import os
import re
import shutil
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from real_frp import UP, Tunnel, kill
from waiting import wait_until

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None


ROOT = Path(__file__).resolve().parents[2]
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ARTEFACTS = ROOT / "build" / "artefacts"
SHOWN_WITHIN = 1.0     # seconds from the visitor's answer to the row on the page

SCRIPT = "<script>alert(1)</script>"
IMG = "<img src=x onerror=alert(1)>"
# The same markup without spaces, as a request line can carry it.
IMG_IN_PATH = "<img/src/onerror=alert(1)>"

# Installed before any script of a page runs: alert, confirm and prompt only
# note that they were called.
HOOK = """
window.__called = [];
["alert", "confirm", "prompt"].forEach(function (name) {
  window[name] = function () { window.__called.push([name].concat([].slice.call(arguments))); };
});
window.__copied = [];
if (navigator.clipboard) {
  navigator.clipboard.writeText = function (text) { window.__copied.push(text); return Promise.resolve(); };
}
"""

# A body that a careless shell quoting would break or run.
TRICKY = "it's $(touch pwned) `touch pwned` \\ \"q\" \n; done"


def test_the_page_policy_matches_its_script_and_style():
    """The page allows its own inline script and style by digest; a change to
    either without new digests would leave the page dead in every browser."""
    check = subprocess.run([str(ROOT / "scripts" / "page-csp"), "--check"],
                           capture_output=True, text=True, timeout=30)
    assert check.returncode == 0, check.stdout + check.stderr


class Target:
    """The tunnel's local service: answers every request with a page that
    repeats what was asked, and keeps (method, path, headers, body) of each."""

    def __init__(self):
        self.seen = []
        self.lock = threading.Lock()
        target = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                with target.lock:
                    target.seen.append((self.command, self.path, dict(self.headers), body))
                if self.path.startswith("/xss/"):
                    reply, kind = ("<p>%s %s</p>" % (SCRIPT, IMG)).encode(), "text/html"
                else:
                    reply, kind = json.dumps({"ok": True, "got": len(body)}).encode(), "application/json"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(reply)

            do_GET = do_POST = do_PUT = do_HEAD = answer

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.block_on_close = False
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True).start()

    def requests(self, method, path):
        with self.lock:
            return [s for s in self.seen if s[0] == method and s[1] == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def target():
    t = Target()
    yield t
    t.close()


def descendants(pid):
    """The ids of a process's children and theirs, from /proc."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            tasks = list(Path("/proc/%d/task" % p).iterdir())
        except OSError:
            continue
        for task in tasks:
            try:
                kids = [int(k) for k in (task / "children").read_text().split()]
            except OSError:
                continue
            found.extend(kids)
            todo.extend(kids)
    return found


def command_line(pid):
    try:
        return Path("/proc/%d/cmdline" % pid).read_bytes()
    except OSError:
        return b""


@pytest.fixture
def browser(tmp_path):
    """Headless Chromium through chromedriver, with a profile of its own and
    the hook of alert and its kind on every page. Ended by id at the end."""
    if webdriver is None:
        pytest.skip("no selenium for Python: install python3-selenium (scripts/setup)")
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            pytest.skip("no %s: install chromium and chromium-driver (scripts/setup)" % program)
    profile = tmp_path / "chromium"
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--window-size=1400,900", "--user-data-dir=%s" % profile):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(CHROMEDRIVER, log_path=str(tmp_path / "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver_pid = service.process.pid
    try:
        driver.set_page_load_timeout(UP)
        driver.set_script_timeout(UP)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOOK})
        yield driver
    finally:
        left = descendants(driver_pid)
        try:
            driver.quit()
        finally:
            # Whatever outlived quit(): Chromium's processes carry their profile
            # in their command line, which tells them from a reused id.
            for pid in left:
                if str(profile).encode() in command_line(pid):
                    kill(pid)
            if service.process.poll() is None:
                service.process.kill()
                service.process.wait(timeout=30)


def inspector_address(tunnel):
    """The address qv printed for its inspector, with the secret."""
    found = []

    def printed():
        found[:] = re.findall(rb"http://(?:127\.0\.0\.1|\[::1\]|localhost):\d+/\?secret=[A-Za-z0-9_-]+",
                              tunnel.said())
        return bool(found)

    assert wait_until(printed, UP), tunnel.said()
    return found[0].decode()


def through_tunnel(sb, name, method, path, headers=None, body=None):
    """A request to the tunnel's URL (frps's public port); gives (status, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", sb.vhost_port, timeout=UP)
    try:
        all_headers = {"Host": "%s.localhost:%d" % (name, sb.vhost_port)}
        all_headers.update(headers or {})
        conn.request(method, path, body=body, headers=all_headers)
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def rows(driver, path):
    """The rows of the list whose path cell reads `path`, newest first. The
    list redraws a row when its entry changes: a row found may go stale."""
    try:
        return [r for r in driver.find_elements(By.CSS_SELECTOR, "#rows tr")
                if r.find_element(By.CSS_SELECTOR, "td.path").get_attribute("title") == path]
    except StaleElementReferenceException:
        return []


def row_kinds(driver, path):
    """Whether each row of `path` is a replay ("replay") or not (""), newest first."""
    try:
        return ["replay" if "replay" in r.get_attribute("class").split() else ""
                for r in rows(driver, path)]
    except StaleElementReferenceException:
        return None


def open_row(driver, path):
    """Clicks the newest row of `path`, again if it was redrawn meanwhile."""
    def clicked():
        try:
            found = rows(driver, path)
            if found:
                found[0].click()
            return bool(found)
        except StaleElementReferenceException:
            return False
    wait_for(driver, clicked, what="a row of %s to click" % path)


def wait_for(driver, check, timeout=UP, what=""):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.02).until(lambda d: check())
    except TimeoutException:
        pytest.fail("not within %gs: %s" % (timeout, what), pytrace=False)


def detail_text(driver):
    return driver.find_element(By.ID, "detail").text


def keep_screenshot(driver, build, tmp_path):
    shot = tmp_path / "inspector.png"
    assert driver.save_screenshot(str(shot))
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    shutil.copy(shot, ARTEFACTS / ("inspector-%s.png" % build.name))


def test_the_page_shows_opens_and_replays(qv, sandbox, target, browser, tmp_path):
    tunnel = Tunnel(qv, [str(target.port), "--inspect"], {"QV_HOST": sandbox.url})
    try:
        tunnel.wait_url()
        wait_serves_target(sandbox, tunnel.name)
        address = inspector_address(tunnel)

        # The hook is in place: a call is noted, not shown.
        browser.get(address)
        browser.execute_script("window.alert('probe')")
        assert browser.execute_script("return window.__called") == [["alert", "probe"]]
        browser.execute_script("window.__called = []")
        # The page keeps the secret to itself, out of the address bar.
        assert "secret" not in browser.current_url
        # Live through the event stream (the page polls only without one).
        wait_for(browser, lambda: browser.find_element(By.ID, "live").text == "live",
                 what="the event stream")

        # A webhook through the tunnel shows up at once.
        body = json.dumps({"amount": 42, "note": "paid-in-the-browser", "tricky": TRICKY}).encode()
        status, _ = through_tunnel(sandbox, tunnel.name, "POST", "/hooks/pay", body=body,
                                   headers={"Content-Type": "application/json"})
        assert status == 200
        wait_for(browser, lambda: rows(browser, "/hooks/pay"), SHOWN_WITHIN,
                 "the request on the page")

        # Opened, it shows its body, formatted as JSON.
        open_row(browser, "/hooks/pay")
        wait_for(browser, lambda: "paid-in-the-browser" in detail_text(browser), what="its body")
        shown = browser.find_element(By.CSS_SELECTOR, "#detail pre.json").text
        assert json.loads(shown) == json.loads(body)
        assert '\n  "amount": 42,' in shown

        # Copy as curl: the command, run by a shell, hands curl the request.
        browser.find_element(By.ID, "copy-curl").click()
        wait_for(browser, lambda: browser.execute_script("return window.__copied.length"), what="the copy")
        command = browser.execute_script("return window.__copied[0]")
        words = as_shell_reads(command, tmp_path)
        seen = target.requests("POST", "/hooks/pay")[0][2]
        scheme = "http" if seen.get("X-Forwarded-Proto") == "http" else "https"
        url = "%s://%s.localhost:%d/hooks/pay" % (scheme, tunnel.name, sandbox.vhost_port)
        assert words[:4] == ["curl", "-X", "POST", url], words
        assert words[-2:] == ["--data-binary", body.decode()]
        pairs = list(zip(words[4:-2:2], words[5:-2:2]))
        assert ("-H", "Content-Type: application/json") in pairs and {p[0] for p in pairs} == {"-H"}
        assert not (tmp_path / "pwned").exists()

        # Replay: the target gets the request again, and the page a replay entry.
        browser.find_element(By.ID, "replay").click()
        wait_for(browser, lambda: len(target.requests("POST", "/hooks/pay")) == 2, what="the replay")
        assert [s[3] for s in target.requests("POST", "/hooks/pay")] == [body, body]
        wait_for(browser, lambda: row_kinds(browser, "/hooks/pay") == ["replay", ""],
                 what="the replay entry above the first")

        keep_screenshot(browser, qv.build, tmp_path)
        csp = [e["message"] for e in browser.get_log("browser") if "Content Security Policy" in e["message"]]
        assert csp == []
    finally:
        tunnel.end()


def test_markup_from_visitors_stays_text(qv, sandbox, target, browser):
    tunnel = Tunnel(qv, [str(target.port), "--inspect"], {"QV_HOST": sandbox.url})
    try:
        tunnel.wait_url()
        wait_serves_target(sandbox, tunnel.name)
        browser.get(inspector_address(tunnel))
        wait_for(browser, lambda: browser.find_element(By.ID, "live").text, what="the live list")
        scripts = browser.execute_script("return document.scripts.length")

        path = "/xss/%s?q=%s" % (SCRIPT, IMG_IN_PATH)
        status, _ = through_tunnel(sandbox, tunnel.name, "POST", path, body=(SCRIPT + IMG).encode(),
                                   headers={"X-Script": SCRIPT, "X-Img": IMG,
                                            "Content-Type": "text/html"})
        assert status == 200
        # The path as the target got it (frps may escape some of it).
        got = [s[1] for s in target.seen if s[1].startswith("/xss/")]
        assert len(got) == 1
        wait_for(browser, lambda: rows(browser, got[0]), what="the request on the page")
        assert wait_for(browser, lambda: any(got[0] in r.text for r in rows(browser, got[0])))
        open_row(browser, got[0])
        wait_for(browser, lambda: IMG in detail_text(browser), what="its headers")
        text = detail_text(browser)
        for shown in (SCRIPT, IMG, "X-Script", "X-Img", SCRIPT + IMG, "<p>%s %s</p>" % (SCRIPT, IMG)):
            assert shown in text
        if SCRIPT in got[0]:
            assert got[0] in text

        # Nothing ran, and no element came from the markup. An onerror would
        # have fired by the time the page has drawn; give it a bounded while.
        assert not wait_until(lambda: browser.execute_script("return window.__called.length"), 1.0)
        assert browser.execute_script("return window.__called") == []
        found = browser.execute_script("""
            return {scripts: document.scripts.length,
                    imgs: document.querySelectorAll('img').length,
                    svgs: document.querySelectorAll('svg').length,
                    handlers: document.querySelectorAll('[onerror],[onload]').length,
                    paragraphs: document.querySelectorAll('#detail p:not(.note)').length};""")
        assert found == {"scripts": scripts, "imgs": 0, "svgs": 0, "handlers": 0, "paragraphs": 0}
    finally:
        tunnel.end()


def as_shell_reads(command, cwd):
    """The words a POSIX shell makes of `command`, with curl standing for a
    function that prints its own name and arguments."""
    script = 'curl() { printf "%s\\0" curl "$@"; }\n' + command + "\n"
    out = subprocess.run(["/bin/sh", "-c", script], capture_output=True, cwd=cwd, timeout=30)
    assert out.returncode == 0, out.stderr
    return out.stdout.decode().split("\0")[:-1]


def wait_serves_target(sb, name):
    """The tunnel URL answers with the target's page."""
    def answers():
        try:
            return through_tunnel(sb, name, "GET", "/ready")[0] == 200
        except OSError:
            return False
    assert wait_until(answers, UP)
