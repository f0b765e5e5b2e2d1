"""A small WebDriver client for Debian's chromedriver driving Debian's
headless chromium, both on 127.0.0.1: just what the office page's test
needs. Never a browser of its own: the one on the PATH (or CHROMIUM)."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def find_browser():
    """(chromium, chromedriver) paths, or a reason why they are missing."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium:
        return None, "chromium is not installed (scripts/install-deps.sh installs Debian's chromium)"
    if not driver:
        return None, "chromedriver is not installed (scripts/install-deps.sh installs Debian's chromium-driver)"
    return (chromium, driver), None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Browser:
    def __init__(self, chromium, driver, downloads, width=1280, height=1000):
        self.port = free_port()
        self.profile = tempfile.mkdtemp(prefix="quilop-chromium-")
        self.driver = subprocess.Popen([driver, "--port=%d" % self.port, "--allowed-ips=127.0.0.1"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        end = time.monotonic() + 20
        while True:
            try:
                if self._call("GET", "/status")["value"]["ready"]:
                    break
            except OSError:
                pass
            if time.monotonic() > end:
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.1)
        args = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height), "--lang=it-IT"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # chromium will not start as root otherwise
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": chromium, "args": args,
            "prefs": {"download.default_directory": downloads, "download.prompt_for_download": False}}}}}
        self.session = self._call("POST", "/session", caps)["value"]["sessionId"]
        self.path = "/session/" + self.session

    def _call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as res:
                return json.loads(res.read() or b"{}")
        except urllib.error.HTTPError as e:
            raise RuntimeError("webdriver %s %s: %s" % (method, path, e.read()[:500])) from None

    def cmd(self, method, path, body=None):
        return self._call(method, self.path + path, body)["value"]

    def go(self, url):
        self.cmd("POST", "/url", {"url": url})

    def url(self):
        return self.cmd("GET", "/url")

    def find(self, css):
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def type(self, css, text):
        self.cmd("POST", "/element/%s/value" % self.find(css), {"text": text})

    def click(self, css):
        self.cmd("POST", "/element/%s/click" % self.find(css), {})

    def js(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def size(self, width, height):
        self.cmd("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, css=None):
        if css:
            return base64.b64decode(self.cmd("GET", "/element/%s/screenshot" % self.find(css)))
        return base64.b64decode(self.cmd("GET", "/screenshot"))

    def close(self):
        try:
            self._call("DELETE", self.path, timeout=20)
        except Exception:  # noqa: BLE001 - closing anyway
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait(timeout=10)
        shutil.rmtree(self.profile, ignore_errors=True)
