#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The page's figures on this machine: the sizes of the module and of the whole site, raw and
gzipped, and qv_convert's Mpixel/s in a headless Chromium's worker beside the native library
(bench/conversion_rate) on the same picture in the same run, as a Markdown table. Each
`--target` runs the native side once on that Highway target (such as avx2), or on the one this
CPU dispatches to for `best`; with none given, both of those.

Usage: web_rate.py --site build-web/site --native build/bench/conversion_rate [--target T]...
                   [--js-flags F]"""
import argparse
import functools
import gzip
import http.server
import os
import subprocess
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

BENCH = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    """The site's files, and bench/web_rate.js under /bench/."""

    def translate_path(self, path):
        if path.startswith("/bench/web_rate.js"):
            return os.path.join(BENCH, "web_rate.js")
        return super().translate_path(path)

    def log_message(self, *args):
        pass


def sizes(site):
    module = os.path.join(site, "quelvane-core.wasm")
    raw = gz = 0
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        raw += len(data)
        gz += len(gzip.compress(data, 9))
    with open(module, "rb") as f:
        data = f.read()
    return len(data), len(gzip.compress(data, 9)), raw, gz


def native_rates(program, target):
    """The target that ran, as conversion_rate names it, and its Mpixel/s by layout and mode."""
    command = [program, "--every-mode"] + ([] if target == "best" else ["--target", target])
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("web_rate: %s: %s" % (" ".join(command), run.stderr.strip()))
    rows = run.stdout.splitlines()
    ran = rows[0].split(", ")[1]
    rates = {}
    for row in rows:
        cells = [c.strip() for c in row.strip("|").split("|")]
        if len(cells) == 3 and cells[2].replace(".", "").isdigit():
            rates[cells[0], cells[1]] = float(cells[2])
    return ran, rates


def browser_rates(site, js_flags):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if js_flags:
        options.add_argument("--js-flags=" + js_flags)
    driver = webdriver.Chrome(options=options, service=Service(executable_path="/usr/bin/chromedriver"))
    try:
        driver.set_script_timeout(600)
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        rates = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const worker = new Worker('/bench/web_rate.js', { type: 'module' });"
            "worker.onmessage = (event) => done(event.data);"
            "worker.onerror = (event) => done(String(event.message));")
    finally:
        driver.quit()
        server.shutdown()
    if isinstance(rates, str):
        raise SystemExit("web_rate: " + rates)
    return {(r["format"], r["dither"]): r["rate"] for r in rates}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--target", action="append")
    parser.add_argument("--js-flags", default="")
    args = parser.parse_args()
    module, module_gz, site, site_gz = sizes(args.site)
    print("quelvane-core.wasm: %d bytes, %d gzipped; the site: %d bytes, %d gzipped" %
          (module, module_gz, site, site_gz))
    # By the target that ran, so that `best` on a CPU whose best is a named one runs once.
    native = {}
    for target in args.target or ["avx2", "best"]:
        ran, rates = native_rates(args.native, target)
        native.setdefault(ran, rates)
    web = browser_rates(args.site, args.js_flags)
    print("| layout | dither | %s | Chromium Mpixel/s | %s |" % (
        " | ".join("%s Mpixel/s" % ran for ran in native), " | ".join("Chromium / %s" % ran for ran in native)))
    print("|---|---|" + "---:|" * (2 * len(native) + 1))
    for key, rate in web.items():
        bases = [rates.get(key) for rates in native.values()]
        print("| %s | %s | %s | %.0f | %s |" % (
            key[0], key[1], " | ".join("%.0f" % base if base else "" for base in bases), rate,
            " | ".join("%.2f" % (rate / base) if base else "" for base in bases)))


if __name__ == "__main__":
    main()
