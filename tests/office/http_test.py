"""quilop-office over plain HTTP: what it refuses, and that it keeps serving
a real user through a crowd of idle connections.

    python3 http_test.py BUILD_DIR
"""

import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from office_support import (DAY, Check, Office, headers_of, login, oversized_requests, peak_memory_kb,  # noqa: E402
                            refused, request, send_and_answer, wait_until)

DATA_PATHS = ["/api/giorni", "/api/giorno/" + DAY, "/csv/giorni.csv", "/csv/listino.csv",
              "/csv/%s/righe.csv" % DAY, "/csv/%s/prodotti.csv" % DAY]


def main(build):
    check = Check()
    office = Office(build)
    try:
        before = office.folder_state()

        # Nothing without a session: the page sends to the login, the data
        # answer 401; a made-up token is no session either.
        a = request(office, "GET", "/")
        check(a.status == 303 and a.header("Location") == "/accesso", "the page without a session goes to the login")
        fake = "quilop_ufficio=" + "ab" * 32
        for path in DATA_PATHS:
            for cookie in (None, fake, "quilop_ufficio=../../etc"):
                a = request(office, "GET", path, cookie=cookie)
                check(a.status == 401 and b"INCASSO" not in a.body and b"Tortelli" not in a.body,
                      "%s refused without a session (cookie %s): %d" % (path, cookie, a.status))
        a = request(office, "GET", "/accesso")
        check(a.status == 200 and b'name="password"' in a.body, "the login page is there for anyone")

        # The users below level 2, and a supervisor with no password.
        for name, password, source in (("Cassiere", "cassa1", "127.0.0.3"), ("Lettore", "legge1", "127.0.0.4"),
                                       ("Senza", "", "127.0.0.5")):
            a, cookie = login(office, name, password, source)
            check(a.status == 403 and cookie is None, "%s (right password) refused: %d" % (name, a.status))

        # A wrong password, then at once the right one from the same client:
        # refused without a look, with the wait; another client is not slowed.
        a, cookie = login(office, "Supervisor", "sbagliata", "127.0.0.6")
        check(a.status == 401 and cookie is None, "a wrong password refused: %d" % a.status)
        a, cookie = login(office, "supervisor", "segreto", "127.0.0.6")
        wait = a.header("Retry-After")
        check(a.status == 429 and cookie is None and wait is not None and int(wait) >= 1,
              "the right password at once after a wrong one is slowed down: %d, Retry-After %s" % (a.status, wait))
        a, cookie = login(office, "Supervisor", "segreto", "127.0.0.7")
        check(a.status == 303 and cookie is not None, "another client logs in meanwhile: %d" % a.status)
        time.sleep(int(wait or "1") + 0.2)
        a, late = login(office, "Supervisor", "SEGRETO", "127.0.0.6")
        check(a.status == 303 and late is not None, "after the wait the right password (any letter case) enters")
        set_cookie = a.header("Set-Cookie") or ""
        check("HttpOnly" in set_cookie and "SameSite=Strict" in set_cookie and "Max-Age=" in set_cookie and
              "Secure" not in set_cookie, "the cookie: HttpOnly, SameSite=Strict, expires: " + set_cookie)

        # With the session: every data path answers.
        for path in DATA_PATHS:
            a = request(office, "GET", path, cookie=cookie)
            check(a.status == 200, "%s with a session: %d" % (path, a.status))

        # Day names that are no day: refused before any file is opened.
        bad_days = ["..%2F..%2Fetc%2Fpasswd", "..%2FUSERS", "%2E%2E%2F%2E%2E%2F020127", "02%0027", "0201%00",
                    "1" * 2000, "320127", "02012", "0201277", "ARTICLE", "020127%2F..", "%20%20020127"]
        for day in bad_days:
            for path in ("/api/giorno/" + day, "/csv/%s/righe.csv" % day, "/csv/%s/prodotti.csv" % day):
                a = request(office, "GET", path, cookie=cookie)
                check(a.status in (400, 404) and b"Tortelli" not in a.body and b"root:" not in a.body,
                      "%s refused: %d" % (path[:60], a.status))

        # A request of 10 MB: refused from its length, without being read.
        s = socket.create_connection(("127.0.0.1", office.port), timeout=10)
        s.sendall(b"POST /accesso HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: 10485760\r\n\r\n")
        sent = 0
        try:
            chunk = b"a" * 65536
            while sent < 10485760:
                s.sendall(chunk)
                sent += len(chunk)
        except OSError:
            pass
        try:
            answer = s.recv(200)
        except OSError:
            answer = b""
        s.close()
        check(answer.startswith(b"HTTP/1.1 413") or answer == b"",
              "a 10 MB request refused (%r, %d bytes taken before)" % (answer[:20], sent))
        a = request(office, "GET", "/api/giorno/" + DAY, cookie=cookie)
        check(a.status == 200, "and the server still answers")

        # Requests of 10 MB that the library alone reads whole: header lines
        # without number, a line never ended, the request line, a chunked
        # body, a body without a length. Each refused once it passes its
        # bound (64 KB of request line and headers, the body's 64 KB), the
        # server's memory not grown by it, and a user served after it.
        for what, start, rest in oversized_requests():
            peak = peak_memory_kb(office.process.pid)
            sent, answer = send_and_answer(socket.create_connection(("127.0.0.1", office.port), timeout=20),
                                           start, rest)
            grown = peak_memory_kb(office.process.pid) - peak
            check(refused(answer), "%s refused: %r (%d bytes taken before)" % (what, answer[:40], sent))
            check(grown < 2048, "%s: the server's peak memory grew by %d KB, not by the request" % (what, grown))
            a = request(office, "GET", "/api/giorno/" + DAY, cookie=cookie)
            check(a.status == 200, "after %s a user is served: %d" % (what, a.status))
        # The bound is each request's: headers of 70 KB are answered 431 and
        # the connection closed; two requests of 40 KB each on one
        # connection, one right after the other, are both answered.
        sent, answer = send_and_answer(socket.create_connection(("127.0.0.1", office.port), timeout=20),
                                       headers_of(70))
        check(answer.startswith(b"HTTP/1.1 431 ") and b"Connection: close\r\n" in answer,
              "headers of 70 KB answered 431, the connection closed: %r" % answer[:60])
        sent, answer = send_and_answer(socket.create_connection(("127.0.0.1", office.port), timeout=20),
                                       headers_of(40, close=False) + headers_of(40))
        check(answer.count(b"HTTP/1.1 200 OK\r\n") == 2 and b"accesso" in answer,
              "two requests of 40 KB of headers on one connection both answered: %d" %
              answer.count(b"HTTP/1.1 200 OK\r\n"))

        # Headers sent a line at a time, each well within the read timeout:
        # cut at the deadline of the request's head, answered 408 and
        # closed, instead of holding a thread for as long as the client likes.
        def drip():
            for i in range(60):
                time.sleep(0.5)
                yield b"X-Goccia: %d\r\n" % i

        sent, answer = send_and_answer(socket.create_connection(("127.0.0.1", office.port), timeout=40),
                                       b"GET /accesso HTTP/1.1\r\nHost: x\r\n", drip, seconds=40)
        check(answer.startswith(b"HTTP/1.1 408 ") and sent < 60 * 14,
              "headers dripped a line at a time cut at their deadline: %r after %d bytes" % (answer[:40], sent))

        # 200 connections held open, doing nothing or sending half a request:
        # a real user still gets the page and the figures.
        held = []
        for i in range(200):
            c = socket.create_connection(("127.0.0.1", office.port), timeout=10)
            if i % 2:
                c.sendall(b"GET /api/giorni HTTP/1.1\r\nHost: x\r\n")  # never ended
            held.append(c)
        time.sleep(0.5)
        t0 = time.monotonic()
        try:
            page = request(office, "GET", "/", cookie=cookie, timeout=4)
            figures = request(office, "GET", "/api/giorno/" + DAY, cookie=cookie, timeout=4)
            served = page.status == 200 and b"Incasso del giorno" in page.body and figures.status == 200
        except OSError as e:  # a timeout: the user was kept waiting
            served = False
            print("      " + repr(e))
        check(served, "with 200 connections held open a user gets the page and the figures (%.2f s)" %
              (time.monotonic() - t0))
        for c in held:
            c.close()

        # Logout ends the session.
        a = request(office, "POST", "/uscita", cookie=cookie)
        check(a.status == 303 and "Max-Age=0" in (a.header("Set-Cookie") or ""), "logout")
        a = request(office, "GET", "/api/giorni", cookie=cookie)
        check(a.status == 401, "the session is gone after logout")
        # A POST from another site's page is refused.
        a = request(office, "POST", "/uscita", cookie=late, headers={"Origin": "http://altro.example"})
        check(a.status == 403, "a POST from another origin refused: %d" % a.status)

        # A second server on the same port is refused, not let in beside the
        # first to answer half the requests.
        second = subprocess.run([os.path.join(office.build, "quilop-office"), "--listen",
                                 "127.0.0.1:%d" % office.port], cwd=office.folder, capture_output=True,
                                text=True, timeout=30)
        check(second.returncode == 1 and "già in uso" in second.stderr,
              "a second server on the same port is refused: %d %s" % (second.returncode, second.stderr.strip()))

        check(office.folder_state() == before, "no desk file was changed")
    finally:
        office.stop()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
