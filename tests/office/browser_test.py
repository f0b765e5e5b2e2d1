"""The office page in Debian's headless chromium: log in, the figures equal
the till's own to the lira, the charts drawn, the table sorted, a CSV
downloaded, and a receipt closed at the till shown without a reload.

    python3 browser_test.py BUILD_DIR [SCREENSHOT_FOLDER]

Skips (exit 77, saying why) only where chromium or chromedriver is not
installed. With SCREENSHOT_FOLDER it also leaves the phone and laptop
screenshots there (the ones in docs/ are made this way).
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from office_support import DAY, SKIP, Check, Office, lire, number, read_png, wait_until  # noqa: E402
from webdriver import Browser, find_browser  # noqa: E402

BAR = (0x2A, 0x6F, 0xDB)  # --barra in style.css


def bar_pixels(png):
    width, height, rows = read_png(png)
    near = sum(1 for row in rows for p in row if all(abs(p[i] - BAR[i]) <= 24 for i in range(3)))
    return near, width * height


def table_rows(b):
    return b.js("return [...document.querySelectorAll('#prodotti tbody tr')].map("
                "r => [...r.cells].map(c => c.textContent));")


def main(build, shots):
    found, why = find_browser()
    if not found:
        print("SKIPPED: " + why)
        return SKIP
    chromium, driver = found
    check = Check()
    downloads = tempfile.mkdtemp(prefix="quilop-downloads-")
    office = Office(build)
    browser = None
    try:
        before = office.folder_state()
        browser = b = Browser(chromium, driver, downloads)

        # Without a session the page is the login; a wrong password says so.
        b.go(office.base + "/")
        check(b.url().endswith("/accesso"), "the page without a session is the login")
        b.type("#nome", "Supervisor")
        b.type("#password", "sbagliata")
        b.click("#entra")
        check(wait_until(lambda: "Nome o password errati" in b.js("return document.body.innerText"), 10),
              "a wrong password is told")
        time.sleep(1.2)  # the wait after a wrong password
        b.go(office.base + "/accesso")
        b.type("#nome", "Supervisor")
        b.type("#password", "segreto")
        b.click("#entra")
        loaded = wait_until(lambda: b.js("return document.body.dataset.aggiornato || ''"), 20)
        check(bool(loaded) and not b.url().endswith("/accesso"), "logged in, the figures loaded")

        # The figures are the till's own, to the lira.
        till = office.till_figures()
        check(b.js("return document.getElementById('incasso').textContent") == lire(till["takings"]),
              "the day's takings equal the till's: " + lire(till["takings"]))
        rows = table_rows(b)
        expected = [[p[0], p[1], number(p[2]), number(p[3])] for p in till["products"]]
        check([r[:4] for r in rows] == expected,
              "the sales by product equal the till's report, row by row (%d products)" % len(expected))
        total = sum(p[3] for p in till["products"])
        check(b.js("return document.getElementById('totale-prodotti').textContent") == number(total),
              "the products' total equals the report's Totale Incassi")
        receipts = b.js("return document.getElementById('scontrini').textContent")
        check(receipts.replace(",", "").isdigit() and int(receipts.replace(",", "")) > 0, "receipts: " + receipts)

        # The charts are drawn: bars in the SVG, and blue pixels on the screen.
        hour_bars = b.js("return [...document.querySelectorAll('#grafico-ore rect')]"
                         ".filter(r => r.getBBox().height > 0).length")
        product_bars = b.js("return document.querySelectorAll('#grafico-prodotti rect').length")
        check(hour_bars >= 1, "the hour chart has %d bars" % hour_bars)
        check(product_bars == min(10, len(expected)), "the product chart has %d bars" % product_bars)
        near, all_pixels = bar_pixels(b.screenshot("#grafico-prodotti"))
        check(near > all_pixels * 0.03, "the product chart's screenshot shows its bars (%d of %d pixels)" %
              (near, all_pixels))

        # The table sorts by a heading, both ways.
        b.click("#prodotti th[data-col='4'] button")
        takings = [int(r[3].replace(",", "")) for r in table_rows(b)]
        check(takings == sorted(takings, reverse=True), "sorted by takings, largest first")
        b.click("#prodotti th[data-col='4'] button")
        takings = [int(r[3].replace(",", "")) for r in table_rows(b)]
        check(takings == sorted(takings), "and again, smallest first")
        b.click("#prodotti th[data-col='1'] button")
        names = [r[1] for r in table_rows(b)]
        check(names == sorted(names, key=str.casefold) and
              b.js("return document.querySelector(\"#prodotti th[data-col='1']\").getAttribute('aria-sort')") ==
              "ascending", "sorted by description, a to z")
        b.click("#prodotti th[data-col='0'] button")

        # A CSV downloaded is quilop-export's file.
        b.click("#scarica a[href='/csv/%s/prodotti.csv']" % DAY)
        path = os.path.join(downloads, "prodotti-%s.csv" % DAY)
        got = wait_until(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), 20)
        export = os.path.join(office.folder, "..", "export-%d.csv" % os.getpid())
        subprocess.run([os.path.join(office.build, "quilop-export"), "by-product", DAY, "--out", export],
                       cwd=office.folder, check=True, capture_output=True, timeout=60)
        with open(export, "rb") as f:
            exported = f.read()
        os.remove(export)
        downloaded = open(path, "rb").read() if got else b""
        check(got and downloaded == exported, "the CSV downloaded is quilop-export by-product's (%d bytes)" %
              len(downloaded))

        if shots:
            b.size(1280, 1900)
            time.sleep(0.5)
            with open(os.path.join(shots, "office-laptop.png"), "wb") as f:
                f.write(b.screenshot())

        # A receipt closed at the till shows without a reload.
        b.js("window.__noReload = 'still here';")
        office.fixture("receipt", DAY, "009", "4")
        till = office.till_figures()
        shown = wait_until(lambda: b.js("return document.getElementById('incasso').textContent") ==
                           lire(till["takings"]), 20, 0.5)
        check(shown, "a new receipt shows without a reload: " + lire(till["takings"]))
        check(b.js("return window.__noReload || ''") == "still here", "the page was not reloaded")
        hours = b.js("return [...document.querySelectorAll('#grafico-ore text')].map(t => t.textContent)")
        check(any(h.isdigit() for h in hours), "the new lines have an hour in the chart: %s" % hours[:6])

        if shots:
            b.size(390, 2300)
            time.sleep(0.7)
            with open(os.path.join(shots, "office-phone.png"), "wb") as f:
                f.write(b.screenshot())
            b.size(1280, 1000)

        # Logout ends it.
        b.click("#esci")
        wait_until(lambda: b.url().endswith("/accesso"), 10)
        b.go(office.base + "/")
        check(b.url().endswith("/accesso"), "after logout the page is the login again")

        check(office.folder_state() == before or set(office.folder_state()) == set(before),
              "no desk file was added or removed by the page")
    finally:
        if browser:
            browser.close()
        office.stop()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
