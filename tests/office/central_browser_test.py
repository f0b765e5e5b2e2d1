"""The office page in central mode, in Debian's headless chromium: a
throwaway PostgreSQL as the festival's central store, two tills joined to it
(quilop-central, quilop-init --central) that sell and ship with the desk's
own code, a third added but never connected; quilop-office --central in one
till's folder. Logged in, the page's takings, receipts, each till's takings
and every row of the sales by product equal to the lira the sum of the two
tills' own day files; the till never connected is "incompleto"; the product
chart drawn; the table sorted; the CSV downloaded is quilop-export
--central by-product's, byte for byte; a receipt closed and shipped at a
till shows without a reload; with the store stopped the page keeps the
figures last read, said so, and the CSV is refused.

    python3 central_browser_test.py BUILD_DIR [SCREENSHOT_FOLDER]

Skips (exit 77, saying why) only where chromium, chromedriver or PostgreSQL
is not installed. With SCREENSHOT_FOLDER it also leaves the phone and
laptop screenshots of central mode there (docs/office-central-*.png).
"""

import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from office_support import DAY, SKIP, Check, lire, number, wait_until  # noqa: E402
from browser_test import bar_pixels, table_rows  # noqa: E402
from pg_support import PgServer  # noqa: E402
from webdriver import Browser, find_browser  # noqa: E402

# The takings shown, or "" while the page that shows them is still loading
# (right after the login the next page may not be there yet).
INCASSO_SHOWN = "const e = document.getElementById('incasso'); return e ? e.textContent : ''"

TILLS = {"bar": ("secret-bar", [("lines", DAY, "1500", "5"), ("receipt", DAY, "003", "2")]),
         "cucina": ("secret-cucina", [("lines", DAY, "900", "11"), ("receipt", DAY, "010", "3")])}
NEVER = "dolci"  # added to the festival, never connected
OFFICE_PASSWORD = "ufficio-segreto"


class Festival:
    """The store, the two tills' folders (sold and shipped), and
    quilop-office --central started in bar's folder."""

    def __init__(self, build, pg):
        self.build = os.path.abspath(build)
        self.pg = pg
        self.root = tempfile.mkdtemp(prefix="quilop-festival-test-")
        self.process = None
        try:
            self._make()
        except BaseException:
            self.stop()
            raise

    def _make(self):
        pg = self.pg
        pg.psql("postgres", "CREATE DATABASE festa")
        self.admin = pg.conninfo("festa")
        self.central("migrate")
        for till in list(TILLS) + [NEVER]:
            self.central("add-till", till, stdin=(TILLS[till][0] if till in TILLS else "secret-" + till) + "\n")
        pg.psql("festa", "CREATE ROLE ufficio LOGIN PASSWORD '%s' IN ROLE quilop_office" % OFFICE_PASSWORD)
        self.folders = {}
        for till, (password, sales) in TILLS.items():
            folder = self.folders[till] = os.path.join(self.root, till)
            os.mkdir(folder)
            self.fixture("make", till)
            self.run(["quilop-init", "--central", pg.conninfo("festa", "quilop_till_" + till), "--till", till, folder],
                     env={"PGPASSWORD": password}, stdin="segreto\n")
            if till == "bar":  # the festival's catalogue and users: bar's
                self.central("load", folder)
            for sale in sales:
                self.fixture(sale[0], till, *sale[1:])
            self.ship(till)
        self.process = subprocess.Popen(
            [os.path.join(self.build, "quilop-office"), "--listen", "127.0.0.1:0",
             "--central", pg.conninfo("festa", "ufficio")],
            cwd=self.folders["bar"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, PGPASSWORD=OFFICE_PASSWORD), stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.process.kill()
            raise RuntimeError("quilop-office did not start: " + line + self.process.stderr.read())
        self.base = "http://127.0.0.1:%s" % m.group(1)

    def run(self, argv, cwd=None, env=None, stdin=None):
        full = [os.path.join(self.build, argv[0])] + list(argv[1:])
        out = subprocess.run(full, cwd=cwd, env=dict(os.environ, **(env or {})), input=stdin or "",
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(argv[:2]), out.returncode, out.stdout, out.stderr))
        return out.stdout

    def central(self, *args, stdin=None):
        return self.run(["quilop-central", "--conninfo", self.admin] + list(args), stdin=stdin)

    def fixture(self, what, till, *args):
        return self.run(["office_fixture", what, self.folders[till]] + list(args))

    def ship(self, till):
        """The till's shipper until all its closed lines are on the store."""
        return self.fixture("ship", till)

    def till_figures(self, till):
        return json.loads(self.fixture("figures", till, DAY))

    def export_by_product(self):
        """quilop-export --central by-product in bar's folder, its bytes."""
        path = os.path.join(self.root, "export-%d.csv" % os.getpid())
        self.run(["quilop-export", "--central", "--out", path, "by-product", DAY], cwd=self.folders["bar"])
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


def combined(figures):
    """The festival's figures from the tills' own: takings and receipts
    added, and the sales by product added per code (letter case aside),
    each code named as the first till (by name) that sold it names it, in
    the report's order (the upper-case code's bytes)."""
    products = {}
    for till in sorted(figures):
        for code, description, quantity, takings in figures[till]["products"]:
            key = code.upper()
            if key in products:
                products[key][2] += quantity
                products[key][3] += takings
            else:
                products[key] = [code, description, quantity, takings]
    return {"takings": sum(f["takings"] for f in figures.values()),
            "receipts": sum(f["receipts"] for f in figures.values()),
            "products": [products[k] for k in sorted(products, key=lambda k: k.encode())]}


def till_rows(b):
    return b.js("return [...document.querySelectorAll('#casse tbody tr')].map("
                "r => [...r.cells].map(c => c.textContent));")


def main(build, shots):
    found, why = find_browser()
    if not found:
        print("SKIPPED: " + why)
        return SKIP
    pg = PgServer()
    if not pg.ok:
        print(("FAIL  " if pg.installed else "SKIPPED: ") + pg.skip_reason)
        return 1 if pg.installed else SKIP
    chromium, driver = found
    check = Check()
    downloads = tempfile.mkdtemp(prefix="quilop-downloads-")
    festival = browser = None
    try:
        festival = Festival(build, pg)
        browser = b = Browser(chromium, driver, downloads)

        b.go(festival.base + "/#" + DAY)
        check(b.url().split("#")[0].endswith("/accesso"), "the page without a session is the login")
        b.type("#nome", "Supervisor")
        b.type("#password", "segreto")
        b.click("#entra")
        figures = {t: festival.till_figures(t) for t in TILLS}
        want = combined(figures)
        shown = wait_until(lambda: b.js(INCASSO_SHOWN) ==
                           lire(want["takings"]), 30, 0.3)
        check(shown, "logged in, the festival's takings are the two tills' own added: %s (page %s)" %
              (lire(want["takings"]), b.js("return document.getElementById('incasso').textContent")))
        check(b.js("return document.getElementById('scontrini').textContent") == number(want["receipts"]),
              "the receipts are the two tills' added: %d" % want["receipts"])

        # Each till's takings and state; the one never connected is behind.
        rows = {r[0]: r for r in till_rows(b)}
        for till in TILLS:
            got = rows.get(till, [])
            check(got[1:2] == [number(figures[till]["takings"])] and got[3:5] == ["0", "in pari"],
                  "till %s: its own takings %s, nothing waiting, in pari: %s" %
                  (till, number(figures[till]["takings"]), got))
        check(rows.get(NEVER, [])[1:] == ["0", "mai collegata", "–", "incompleto"] and
              b.js("return document.querySelector('#casse tbody tr:last-child td:last-child').className") ==
              "incompleto", "the till never connected is incompleto: %s" % rows.get(NEVER))
        status = b.js("return document.getElementById('stato').textContent")
        check("INCOMPLETO: 1 casse indietro" in status or "INCOMPLETO: 1 cassa indietro" in status,
              "the status line says a till is behind: " + status)

        # Every row of the sales by product, to the lira.
        expected = [[p[0], p[1], number(p[2]), number(p[3])] for p in want["products"]]
        got = [r[:4] for r in table_rows(b)]
        check(got == expected, "the sales by product are the two tills' added, row by row (%d products)%s" %
              (len(expected), "" if got == expected else ": " + str([r for r in got if r not in expected][:3])))
        check(b.js("return document.getElementById('totale-prodotti').textContent") ==
              number(sum(p[3] for p in want["products"])), "the products' total is the tills' Totale Incassi")

        # The product chart is drawn: its bars, and blue pixels on the screen.
        check(b.js("return document.querySelectorAll('#grafico-prodotti rect').length") == min(10, len(expected)),
              "the product chart has its ten bars")
        near, all_pixels = bar_pixels(b.screenshot("#grafico-prodotti"))
        check(near > all_pixels * 0.03, "the product chart's screenshot shows its bars (%d of %d pixels)" %
              (near, all_pixels))

        # The table sorts by a heading.
        b.click("#prodotti th[data-col='4'] button")
        takings = [int(r[3].replace(",", "")) for r in table_rows(b)]
        check(takings == sorted(takings, reverse=True) and len(takings) == len(expected),
              "sorted by takings, largest first")
        b.click("#prodotti th[data-col='0'] button")

        # The CSV downloaded is quilop-export --central by-product's.
        b.click("#scarica a[href='/csv/%s/prodotti.csv']" % DAY)
        path = os.path.join(downloads, "prodotti-%s.csv" % DAY)
        got_file = wait_until(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), 20)
        downloaded = open(path, "rb").read() if got_file else b""
        exported = festival.export_by_product()
        check(got_file and downloaded == exported and b"INCOMPLETO" in exported,
              "the CSV downloaded is quilop-export --central by-product's, INCOMPLETO rows and all (%d bytes)" %
              len(downloaded))

        check(b.js("return document.getElementById('sezione-ore').hidden") is True,
              "no hour chart: the store keeps no time a line came in")

        if shots:
            b.size(1280, 1700)
            b.js("window.scrollTo(0, 0)")
            time.sleep(0.5)
            with open(os.path.join(shots, "office-central-laptop.png"), "wb") as f:
                f.write(b.screenshot())

        # A receipt closed and shipped at a till shows without a reload.
        b.js("window.__noReload = 'still here';")
        festival.fixture("receipt", "cucina", DAY, "009", "4")
        festival.ship("cucina")
        figures["cucina"] = festival.till_figures("cucina")
        want = combined(figures)
        shown = wait_until(lambda: b.js(INCASSO_SHOWN) ==
                           lire(want["takings"]), 30, 0.5)
        check(shown, "a receipt shipped from cucina shows without a reload: " + lire(want["takings"]))
        check(b.js("return window.__noReload || ''") == "still here", "the page was not reloaded")
        rows = {r[0]: r for r in till_rows(b)}
        check(rows.get("cucina", [])[1:2] == [number(figures["cucina"]["takings"])],
              "and cucina's row has its new takings: %s" % rows.get("cucina"))

        if shots:
            # The list of days follows every sixth refresh: wait for it, so
            # the picture shows one set of figures.
            wait_until(lambda: number(want["takings"]) in b.js(
                "return document.querySelector('#giorni tbody').textContent"), 40, 1)
            b.size(390, 2400)
            b.js("window.scrollTo(0, 0)")
            time.sleep(0.7)
            with open(os.path.join(shots, "office-central-phone.png"), "wb") as f:
                f.write(b.screenshot())

        # The store out of reach: the page keeps the figures last read and
        # says so; a CSV is refused, as quilop-export --central refuses it,
        # never a spreadsheet of old figures taken for the evening's.
        pg.stop()
        status = wait_until(lambda: "Archivio centrale non raggiungibile" in
                            b.js("return document.getElementById('stato').textContent"), 30, 0.5)
        check(status and b.js("return document.getElementById('incasso').textContent") == lire(want["takings"]),
              "the store stopped: the last figures stay, said not up to date: " +
              b.js("return document.getElementById('stato').textContent")[:90])
        cookie = "; ".join("%s=%s" % (c["name"], c["value"]) for c in b.cmd("GET", "/cookie"))
        for path in ("/csv/%s/prodotti.csv" % DAY, "/csv/giorni.csv"):
            conn = http.client.HTTPConnection("127.0.0.1", int(festival.base.rsplit(":", 1)[1]), timeout=15)
            conn.request("GET", path, headers={"Cookie": cookie})
            answer = conn.getresponse()
            body = answer.read().decode()
            conn.close()
            check(answer.status == 503 and "Archivio centrale non raggiungibile" in body,
                  "with the store out of reach %s is refused: %d %s" % (path, answer.status, body[:60]))
    finally:
        if browser:
            browser.close()
        if festival:
            festival.stop()
        pg.stop()
        shutil.rmtree(downloads, ignore_errors=True)
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
