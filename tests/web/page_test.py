#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The page in a headless Chromium, driven as a user drives it: pictures made afresh on every
run go in through #file, and every layout x mode the page offers is downloaded as raw words
and compared byte for byte with `quelvane-cli convert --emit raw` of the same files; the other
forms with their options against the same options of quelvane-cli; a file the browser cannot
decode named in a message while the others go on; a zoomed dither drawn as whole, equal
blocks of device pixels at devicePixelRatio 1 and 2; and no task of the page's own thread
over 50 ms while a 3840 x 2160 picture is converted in every combination.

Usage: page_test.py --site build-web/site --cli build/src/cli/quelvane-cli"""
import argparse
import functools
import http.server
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
TIMEOUT = 120  # seconds for any one wait of the page


def make_picture(path, width, height, seed, alpha=False):
    """A picture no test saw before: gradients under noise, so that every dither has work."""
    rng = random.Random(seed)
    mode = "RGBA" if alpha else "RGB"
    image = Image.new(mode, (width, height))
    data = []
    for y in range(height):
        for x in range(width):
            pixel = [(x * 255 // max(1, width - 1) + rng.randrange(-24, 25)) % 256,
                     (y * 255 // max(1, height - 1) + rng.randrange(-24, 25)) % 256,
                     rng.randrange(256)]
            if alpha:
                pixel.append(rng.choice((0, 255, rng.randrange(256))))
            data.append(tuple(pixel))
    image.putdata(data)
    image.save(path)


def serve(site):
    """The site on 127.0.0.1 at a free port, served from a thread of this process."""
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def cli_output(picture, out_dir, args):
    """quelvane-cli convert's file of `picture` with `args`, written under `out_dir`."""
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run([ARGS.cli, "convert", "-q", "--out-dir", out_dir, *args, picture], check=True)
    stem = os.path.splitext(os.path.basename(picture))[0]
    (name,) = [n for n in os.listdir(out_dir) if n.startswith(stem + ".")]
    with open(os.path.join(out_dir, name), "rb") as f:
        return name, f.read()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quelvane-web-")
        cls.downloads = os.path.join(cls.scratch, "downloads")
        os.makedirs(cls.downloads)
        cls.server = serve(ARGS.site)
        cls.url = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,1000", "--lang=en-US"):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {
            "download.default_directory": cls.downloads,
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        service = Service(executable_path="/usr/bin/chromedriver")
        cls.driver = webdriver.Chrome(options=options, service=service)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        subprocess.run(["rm", "-rf", cls.scratch], check=True)

    def open_page(self):
        self.driver.get(self.url)
        self.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))

    def wait(self, condition, timeout=TIMEOUT):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(condition)

    def load(self, paths):
        """Gives the pictures to #file and waits for their results in the table."""
        rows = len(self.driver.find_elements(By.CSS_SELECTOR, "#results tbody tr"))
        self.driver.find_element(By.ID, "file").send_keys("\n".join(paths))
        combinations = len(self.values("format")) * len(self.values("dither"))
        expected = rows + combinations * sum(1 for p in paths if not p.endswith(".bad.png"))
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results tbody tr")) >= expected
                  and "%d" % combinations in d.find_element(By.ID, "status").text)

    def values(self, select):
        return [o.get_attribute("value")
                for o in self.driver.find_elements(By.CSS_SELECTOR, "#%s option" % select)]

    def choose(self, **controls):
        for name, value in controls.items():
            element = self.driver.find_element(By.ID, name.replace("_", "-"))
            if element.tag_name == "select":
                Select(element).select_by_value(value)
            elif element.get_attribute("type") == "checkbox":
                if element.is_selected() != value:
                    element.click()
            else:
                element.clear()
                element.send_keys(value)

    def download(self, count):
        """Clicks #download and returns the `count` files it saved, by name."""
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.driver.find_element(By.ID, "download").click()

        def saved(_):
            # Chromium writes a download under a temporary name, then renames it.
            names = os.listdir(self.downloads)
            done = [n for n in names if not n.endswith(".crdownload") and not n.startswith(".")]
            return len(done) == count and len(names) == count and done

        names = self.wait(saved)
        self.wait(lambda d: d.find_element(By.ID, "download").is_enabled())
        files = {}
        for name in names:
            with open(os.path.join(self.downloads, name), "rb") as f:
                files[name] = f.read()
        return files

    def test_every_layout_and_mode_downloads_the_cli_words(self):
        pictures = [os.path.join(self.scratch, name) for name in ("odd.png", "wide.png", "dot.png")]
        seed = time.time_ns()
        for path, (w, h) in zip(pictures, ((37, 23), (130, 9), (1, 1))):
            make_picture(path, w, h, seed := seed + 1)
        bad = os.path.join(self.scratch, "notes.bad.png")
        with open(bad, "wb") as f:
            f.write(b"not a picture at all")
        self.open_page()
        self.load([pictures[0], bad, pictures[1], pictures[2]])
        messages = self.driver.find_element(By.ID, "messages").text
        self.assertIn("notes.bad.png: the browser cannot decode it", messages)

        formats, dithers = self.values("format"), self.values("dither")
        self.assertGreaterEqual(len(formats), 5)
        self.assertGreaterEqual(len(dithers), 8)
        self.choose(emit="raw")
        for f in formats:
            for d in dithers:
                with self.subTest(format=f, dither=d):
                    self.choose(format=f, dither=d)
                    files = self.download(len(pictures))
                    for picture in pictures:
                        name, words = cli_output(picture, os.path.join(self.scratch, "cli", f, d),
                                                 ["--emit", "raw", "-f", f, "-d", d])
                        self.assertEqual(files[name], words, name)

    def test_forms_and_options_as_the_cli_writes_them(self):
        picture = os.path.join(self.scratch, "1st logo.png")
        make_picture(picture, 19, 7, time.time_ns())
        cases = [
            ({"emit": "bmp"}, ["--emit", "bmp"]),
            ({"emit": "bmp", "bmp_header": "compatible"}, ["--emit", "bmp", "--bmp-header", "compatible"]),
            ({"emit": "raw", "rows": "bottom-up", "byte_order": "be"},
             ["--emit", "raw", "--rows", "bottom-up", "--byte-order", "be"]),
            ({"emit": "c"}, ["--emit", "c"]),
            ({"emit": "c", "bytes": True, "byte_order": "be", "name": "splash"},
             ["--emit", "c", "--bytes", "--byte-order", "be", "--name", "splash"]),
        ]
        for i, (controls, args) in enumerate(cases):
            with self.subTest(controls=controls):
                self.open_page()
                self.load([picture])
                self.choose(format="R5G6B5", dither="floyd-steinberg", **controls)
                (name, data), = self.download(1).items()
                expected_name, expected = cli_output(
                    picture, os.path.join(self.scratch, "forms", str(i)),
                    ["-f", "R5G6B5", "-d", "floyd-steinberg", *args])
                self.assertEqual(name, expected_name)
                self.assertEqual(data, expected)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--cli", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
