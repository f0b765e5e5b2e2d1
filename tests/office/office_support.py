"""What the office page's tests share: a data folder made by office_fixture,
quilop-office started on 127.0.0.1 with a free port, a login, plain HTTP
requests from a chosen local address, and a small PNG reader for
screenshots. Every wait is bounded."""

import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

DAY = "020127"
OTHER_DAY = "010127"


class Office:
    """A data folder with two days, and quilop-office serving it."""

    def __init__(self, build_dir, lines=3000):
        self.build = os.path.abspath(build_dir)
        self.folder = tempfile.mkdtemp(prefix="quilop-office-test-")
        self.fixture("make")
        self.fixture("lines", DAY, str(lines), "5")
        self.fixture("receipt", DAY, "003", "2")
        self.fixture("lines", OTHER_DAY, "500", "9")
        self.process = subprocess.Popen(
            [os.path.join(self.build, "quilop-office"), "--listen", "127.0.0.1:0"],
            cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.stop()
            raise RuntimeError("quilop-office did not start: " + line + self.process.stderr.read())
        self.port = int(m.group(1))
        self.base = "http://127.0.0.1:%d" % self.port

    def fixture(self, *args):
        out = subprocess.run([os.path.join(self.build, "office_fixture"), args[0], self.folder] + list(args[1:]),
                             check=True, capture_output=True, text=True, timeout=120)
        return out.stdout

    def till_figures(self, day=DAY):
        import json
        return json.loads(self.fixture("figures", day))

    def folder_state(self):
        """Every desk file's name, length and time: the page must change none."""
        state = {}
        for name in sorted(os.listdir(self.folder)):
            st = os.stat(os.path.join(self.folder, name))
            state[name] = (st.st_size, st.st_mtime_ns)
        return state

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


def request(office, method, path, body=None, cookie=None, source="127.0.0.1", headers=None, timeout=15):
    """One request on a new connection from the local address `source`."""
    conn = http.client.HTTPConnection("127.0.0.1", office.port, timeout=timeout, source_address=(source, 0))
    h = dict(headers or {})
    if cookie:
        h["Cookie"] = cookie
    if isinstance(body, dict):
        body = urllib.parse.urlencode(body)
        h["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request(method, path, body=body, headers=h)
    res = conn.getresponse()
    answer = Answer(res.status, res.getheaders(), res.read())
    conn.close()
    return answer


def login(office, name, password, source="127.0.0.1"):
    """The answer to the login form, and the session cookie if one was set."""
    a = request(office, "POST", "/accesso", {"nome": name, "password": password}, source=source)
    cookie = None
    set_cookie = a.header("Set-Cookie")
    if set_cookie and "Max-Age=0" not in set_cookie:
        cookie = set_cookie.split(";")[0]
    return a, cookie


def lire(n):
    return "L. " + ("-" if n < 0 else "") + "{:,}".format(abs(n))


def number(n):
    return "{:,}".format(n)


def read_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        tag = data[pos + 4:pos + 8]
        chunk = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height = int.from_bytes(chunk[0:4], "big"), int.from_bytes(chunk[4:8], "big")
            depth, kind, interlace = chunk[8], chunk[9], chunk[12]
            assert depth == 8 and kind in (2, 6) and interlace == 0, "unexpected PNG kind"
        elif tag == b"IDAT":
            idat += chunk
        pos += 12 + length
    bpp = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Check:
    """Counts checks and failures; the last line is ctest's 'N passed, N failed'."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, ok, what):
        if ok:
            self.passed += 1
            print("ok    " + what)
        else:
            self.failed += 1
            print("FAIL  " + what)
        sys.stdout.flush()
        return ok

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def wait_until(predicate, seconds, step=0.2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def peak_memory_kb(pid):
    """The process's peak resident memory (VmHWM), in KB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for process %d" % pid)


TEN_MB = 10 * 1024 * 1024


def oversized_requests():
    """(what, the request's start, a generator of the rest): requests of
    10 MB that a server reading them whole would keep in memory."""
    line = b"X-Riempitivo: " + b"a" * 1000 + b"\r\n"

    def header_lines():
        for _ in range(TEN_MB // len(line)):
            yield line
        yield b"\r\n"

    def megabytes(prefix=b"", suffix=b""):
        def chunks():
            yield prefix
            for _ in range(TEN_MB // 65536):
                yield b"a" * 65536
            yield suffix
        return chunks

    def chunked_body():
        for _ in range(TEN_MB // 65536):
            yield b"10000\r\n" + b"a" * 65536 + b"\r\n"
        yield b"0\r\n\r\n"

    get = b"GET /accesso HTTP/1.1\r\nHost: x\r\n"
    post = b"POST /accesso HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    return [
        ("10 MB of header lines", get, header_lines),
        ("one header line of 10 MB, never ended", get, megabytes(b"X-Riempitivo: ")),
        ("a request line of 10 MB", b"GET /", megabytes(suffix=b" HTTP/1.1\r\n\r\n")),
        ("a chunked body of 10 MB", post + b"Transfer-Encoding: chunked\r\n\r\n", chunked_body),
        ("a body of 10 MB with no length", post + b"Connection: close\r\n\r\n", megabytes()),
    ]


def send_and_answer(sock, start, rest=lambda: iter(()), seconds=20, threaded=True):
    """Sends start and then rest() on sock while a thread reads what comes
    back (until the server closes, or `seconds`): (bytes sent, answer). A
    TLS socket is not read and written from two threads at once: with
    threaded=False the answer is read after the sending ends."""
    import threading
    answer = []

    def read():
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    return
                answer.append(data)
        except OSError:
            return

    sock.settimeout(seconds)
    reader = threading.Thread(target=read, daemon=True)
    if threaded:
        reader.start()
    sent = 0
    try:
        sock.sendall(start)
        sent += len(start)
        for chunk in rest():
            sock.sendall(chunk)
            sent += len(chunk)
    except OSError:  # the server stopped reading and closed
        pass
    if threaded:
        reader.join(seconds)
    else:
        read()
    sock.close()
    return sent, b"".join(answer)


def headers_of(kilobytes, close=True):
    """A GET of the login page whose headers are about `kilobytes` KB."""
    return (b"GET /accesso HTTP/1.1\r\nHost: x\r\n" + (b"X-Riempitivo: " + b"a" * 1010 + b"\r\n") * kilobytes +
            (b"Connection: close\r\n" if close else b"") + b"\r\n")


def refused(answer):
    """An answer of 431 or 413, or none (the connection closed)."""
    return answer == b"" or answer.startswith(b"HTTP/1.1 431 ") or answer.startswith(b"HTTP/1.1 413 ")
