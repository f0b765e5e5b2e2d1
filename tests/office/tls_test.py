"""quilop-office with --cert/--key: HTTPS with a self-signed certificate made
here by the openssl command (Debian's openssl, installed with libssl-dev's
dependencies): the login works and its cookie is Secure; plain HTTP on the
same port gets no page; requests of 10 MB are refused over TLS as over
HTTP, without the server's memory growing by them; a certificate that
cannot be read stops the start.

    python3 tls_test.py BUILD_DIR
"""

import http.client
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from office_support import (SKIP, Check, Office, headers_of, oversized_requests, peak_memory_kb,  # noqa: E402
                            refused, send_and_answer)


def main(build):
    if not shutil.which("openssl"):
        print("SKIPPED: the openssl command is not installed")
        return SKIP
    check = Check()
    office = Office(build, lines=100)
    office.process.terminate()
    office.process.wait(timeout=10)
    try:
        cert, key = os.path.join(office.folder, "..", "office-cert.pem"), os.path.join(office.folder, "..", "office-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True, timeout=60)
        p = subprocess.Popen([os.path.join(office.build, "quilop-office"), "--listen", "127.0.0.1:0",
                              "--cert", cert, "--key", key], cwd=office.folder, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            line = p.stdout.readline()
            m = re.search(r"https://127\.0\.0\.1:(\d+)/", line)
            check(m is not None, "started on HTTPS: " + line.strip())
            port = int(m.group(1))
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=15, context=context)
            conn.request("POST", "/accesso", urllib.parse.urlencode({"nome": "Supervisor", "password": "segreto"}),
                         {"Content-Type": "application/x-www-form-urlencoded"})
            res = conn.getresponse()
            res.read()
            cookie = res.getheader("Set-Cookie") or ""
            check(res.status == 303 and "; Secure" in cookie and "HttpOnly" in cookie,
                  "login over HTTPS, the cookie Secure: " + cookie[-60:])
            conn.request("GET", "/api/giorni", headers={"Cookie": cookie.split(";")[0]})
            res = conn.getresponse()
            check(res.status == 200 and b"giorni" in res.read(), "the figures over HTTPS")
            conn.close()
            plain = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            try:
                plain.request("GET", "/accesso")
                status = plain.getresponse().status
            except (OSError, http.client.HTTPException):
                status = None
            check(status is None, "plain HTTP on the HTTPS port gets no page")

            def tls_socket():
                return context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=20))

            # The bounds of each request hold over TLS: requests of 10 MB
            # refused, the memory not grown, the figures served after.
            for what, start, rest in oversized_requests():
                peak = peak_memory_kb(p.pid)
                sent, answer = send_and_answer(tls_socket(), start, rest, threaded=False)
                grown = peak_memory_kb(p.pid) - peak
                check(refused(answer), "over TLS %s refused: %r (%d bytes sent)" % (what, answer[:40], sent))
                check(grown < 2048, "over TLS %s: the server's peak memory grew by %d KB" % (what, grown))
                conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=15, context=context)
                conn.request("GET", "/api/giorni", headers={"Cookie": cookie.split(";")[0]})
                res = conn.getresponse()
                check(res.status == 200 and b"giorni" in res.read(), "after it the figures over HTTPS")
                conn.close()
            sent, answer = send_and_answer(tls_socket(), headers_of(70), threaded=False)
            check(answer.startswith(b"HTTP/1.1 431 ") and b"Connection: close\r\n" in answer,
                  "over TLS headers of 70 KB answered 431: %r" % answer[:40])
            sent, answer = send_and_answer(tls_socket(), headers_of(40, close=False) + headers_of(40),
                                           threaded=False)
            check(answer.count(b"HTTP/1.1 200 OK\r\n") == 2,
                  "over TLS two requests of 40 KB of headers on one connection both answered")
        finally:
            p.terminate()
            p.wait(timeout=10)
        bad = subprocess.run([os.path.join(office.build, "quilop-office"), "--listen", "127.0.0.1:0",
                              "--cert", cert + ".missing", "--key", key], cwd=office.folder,
                             capture_output=True, text=True, timeout=30)
        check(bad.returncode == 1 and "certificato" in bad.stderr, "a missing certificate stops it: " +
              bad.stderr.strip())
        for f in (cert, key):
            os.remove(f)
    finally:
        office.stop()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
