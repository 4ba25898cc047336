#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The page in a headless Chromium, driven as a user drives it: pictures made afresh on every
run go in through #file (or are dropped on the page), and every layout x mode the page offers is downloaded as raw words
and compared byte for byte with `quelvane-cli convert --emit raw` of the same files; the other
forms with their options against the same options of quelvane-cli, LVGL's files and the presets
among them; a file the browser cannot
decode named in a message while the others go on, in English and in Chinese; Space flipping
the result pane between A and B, and the inspector's line checked against the picture; the
page converting again with its server gone once it was loaded; a zoomed
dither drawn as whole, equal blocks of device pixels at devicePixelRatio 1 and 2; and no task
of the page's own thread over 50 ms while a 3840 x 2160 picture is converted in every
combination.

Usage: page_test.py --site build-web/site --cli build/src/cli/quelvane-cli"""
import argparse
import base64
import functools
import http.server
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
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


def make_large_picture(path, width, height):
    """A large picture made in Pillow's C code: gradients and noise in the three channels."""
    red = Image.linear_gradient("L").resize((width, height))
    green = Image.linear_gradient("L").rotate(90).resize((width, height))
    noise = Image.effect_noise((width, height), 64)
    Image.merge("RGB", (red, green, noise)).save(path, compress_level=1)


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
        cls.driver = cls.browser(1)

    @classmethod
    def browser(cls, ratio, language="en-US"):
        """A headless Chromium in `language` whose screen has `ratio` device pixels a CSS pixel.
        The ratio is the screen's, not devtools' emulation, which reports CSS pixels as device
        pixels."""
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1400,1000", "--lang=" + language,
                     "--force-device-scale-factor=%d" % ratio):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {
            "download.default_directory": cls.downloads,
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
            "intl.accept_languages": language,
        })
        service = Service(executable_path="/usr/bin/chromedriver")
        return webdriver.Chrome(options=options, service=service)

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
                # Leaving the field is what makes its change known.
                element.clear()
                element.send_keys(value, Keys.TAB)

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
        # The last, wide, has alpha: the opaque layouts lay transparent parts over the
        # background, as quelvane-cli lays them over --background; the alpha layouts keep it.
        pictures = [os.path.join(self.scratch, name) for name in ("odd.png", "dot.png", "clear.png")]
        seed = time.time_ns()
        for path, (w, h) in zip(pictures, ((37, 23), (1, 1), (130, 9))):
            make_picture(path, w, h, seed := seed + 1, alpha=path.endswith("clear.png"))
        bad = os.path.join(self.scratch, "notes.bad.png")
        with open(bad, "wb") as f:
            f.write(b"not a picture at all")
        # A PNG header of 20000 x 20000 pixels, refused before anything is decoded.
        huge = os.path.join(self.scratch, "huge.bad.png")
        with open(huge, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR" + (20000).to_bytes(4, "big") * 2 + b"\x08\x02\0\0\0")
        self.open_page()
        self.choose(background="#3366CC")
        self.load([pictures[0], bad, pictures[1], huge, *pictures[2:]])
        messages = self.driver.find_element(By.ID, "messages").text
        self.assertIn("notes.bad.png: the browser cannot decode it", messages)
        self.assertIn("huge.bad.png: 20000 × 20000 pixels, over the limit of 134217728", messages)

        formats, dithers = self.values("format"), self.values("dither")
        # The window's five, then the blue-first and the alpha layouts.
        self.assertGreaterEqual(len(formats), 12)
        self.assertIn("RGB565A8", formats)
        self.assertGreaterEqual(len(dithers), 8)
        self.choose(emit="raw")
        for f in formats:
            for d in dithers:
                with self.subTest(format=f, dither=d):
                    self.choose(format=f, dither=d)
                    files = self.download(len(pictures))
                    for picture in pictures:
                        name, words = cli_output(picture, os.path.join(self.scratch, "cli", f, d),
                                                 ["--emit", "raw", "-f", f, "-d", d, "--background", "#3366CC"])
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

    def test_firmware_forms_and_presets_as_the_cli_writes_them(self):
        picture = os.path.join(self.scratch, "2nd icon.png")
        make_picture(picture, 23, 11, time.time_ns(), alpha=True)
        cases = [
            ({"format": "R5G6B5", "emit": "c", "framework": "lvgl9"},
             ["-f", "R5G6B5", "--emit", "c", "--framework", "lvgl9"]),
            ({"preset": "lvgl9-rgb565a8", "emit": "bin", "compress": "rle"},
             ["--preset", "lvgl9-rgb565a8", "--emit", "bin", "--compress", "rle"]),
            ({"preset": "lvgl9-argb8565", "compress": "rle", "name": "badge"},
             ["--preset", "lvgl9-argb8565", "--compress", "rle", "--name", "badge"]),
            ({"preset": "lvgl8-16-swap"}, ["--preset", "lvgl8-16-swap"]),
            ({"preset": "lvgl8-16-alpha", "emit": "bin"}, ["--preset", "lvgl8-16-alpha", "--emit", "bin"]),
            ({"preset": "spi-rgb565-be"}, ["--preset", "spi-rgb565-be"]),
            ({"format": "RGB565A8", "emit": "raw", "rows": "bottom-up", "byte_order": "be"},
             ["-f", "RGB565A8", "--emit", "raw", "--rows", "bottom-up", "--byte-order", "be"]),
            ({"format": "ARGB8565", "emit": "raw", "rows": "bottom-up"},
             ["-f", "ARGB8565", "--emit", "raw", "--rows", "bottom-up"]),
            ({"preset": "tft-espi"}, ["--preset", "tft-espi"]),
            ({"preset": "gba-bgr555", "rows": "bottom-up", "name": "sprite"},
             ["--preset", "gba-bgr555", "--rows", "bottom-up", "--name", "sprite"]),
            ({"format": "A4R4G4B4", "emit": "arduino", "byte_order": "be"},
             ["-f", "A4R4G4B4", "--emit", "arduino", "--byte-order", "be"]),
            ({"format": "B5G6R5", "emit": "c", "bytes": True}, ["-f", "B5G6R5", "--emit", "c", "--bytes"]),
            # Chosen once the picture is in: it converts again in them.
            ({"format": "R5G6B5", "emit": "bmp", "key_colour": "#FF00FF", "background": "#204060"},
             ["-f", "R5G6B5", "--emit", "bmp", "--key-colour", "#FF00FF", "--background", "#204060"]),
            ({"format": "X1B5G5R5", "emit": "gba", "key_colour": "#00fF00"},
             ["-f", "X1B5G5R5", "--emit", "gba", "--key-colour", "#00fF00"]),
        ]
        for i, (controls, args) in enumerate(cases):
            with self.subTest(controls=controls):
                self.open_page()
                self.load([picture])
                self.choose(dither="ordered-exact", **controls)
                (name, data), = self.download(1).items()
                expected_name, expected = cli_output(
                    picture, os.path.join(self.scratch, "firmware", str(i)), ["-d", "ordered-exact", *args])
                self.assertEqual(name, expected_name)
                self.assertEqual(data, expected)
        # The page's library has no liblz4: the page says so and writes nothing.
        self.choose(preset="lvgl9-rgb565", compress="lz4")
        self.driver.find_element(By.ID, "download").click()
        self.wait(lambda d: "without liblz4" in d.find_element(By.ID, "messages").text)
        self.assertIn("2nd icon.png: LZ4 is not in the page's library",
                      self.driver.find_element(By.ID, "messages").text)

    def pick(self, picture, layout, mode):
        """Clicks the table's row of `picture` in `layout` and `mode`, and waits for its panes."""
        for row in self.driver.find_elements(By.CSS_SELECTOR, "#results tbody tr"):
            cells = [c.text for c in row.find_elements(By.TAG_NAME, "td")[:3]]
            if cells == [picture, layout, mode]:
                row.click()
                break
        else:
            self.fail("no row for %s %s %s" % (picture, layout, mode))
        self.wait(lambda d: "%s %s" % (layout, mode) in
                  d.find_element(By.CSS_SELECTOR, "[data-pane=result] figcaption").text)

    def test_zoomed_dither_is_whole_equal_device_pixel_blocks(self):
        picture = os.path.join(self.scratch, "blocks.png")
        make_picture(picture, 48, 32, time.time_ns())
        for ratio in (1, 2):
            driver = self.driver
            self.driver = self.browser(ratio)
            try:
                self.open_page()
                self.load([picture])
                self.pick("blocks.png", "R5G6B5", "ordered")
                for zoom in (3, 4):
                    with self.subTest(devicePixelRatio=ratio, zoom=zoom):
                        self.check_blocks(ratio, zoom)
            finally:
                self.driver.quit()
                self.driver = driver

    def check_blocks(self, ratio, zoom):
        self.driver.execute_script(
            "const zoom = document.getElementById('zoom');"
            "zoom.value = arguments[0]; zoom.dispatchEvent(new Event('input'));",
            self.zoom_index(zoom))
        self.assertEqual(self.driver.find_element(By.ID, "zoom-value").text,
                         "%d device pixels a pixel" % zoom)
        shot = self.pane_shot("result")
        self.assertAlmostEqual(shot.width / self.pane_width("result"), ratio, delta=0.05)
        # The shot's outer pixels may take in what lies around the pane.
        margin = 8 * ratio
        inner = shot.crop((margin, margin, shot.width - margin, shot.height - margin))
        for axis in ("columns", "rows"):
            edges = block_edges(inner, axis)
            self.assertGreater(len(edges), 10, axis)
            # Blocks start every `zoom` device pixels, and neighbours that differ are `zoom` apart.
            self.assertEqual({e % zoom for e in edges}, {edges[0] % zoom}, axis)
            self.assertEqual(min(b - a for a, b in zip(edges, edges[1:])), zoom, axis)

    def test_texts_follow_the_browser_language(self):
        bad = os.path.join(self.scratch, "broken.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n cut short")
        for language, download, message in (("en-US", "Download", "broken.png: the browser cannot decode it"),
                                             ("zh-CN", "下载", "broken.png：浏览器无法解码此文件")):
            driver = self.driver
            self.driver = self.browser(1, language)
            try:
                self.open_page()
                self.assertEqual(self.driver.find_element(By.ID, "download").text, download)
                self.driver.find_element(By.ID, "file").send_keys(bad)
                self.wait(lambda d: message in d.find_element(By.ID, "messages").text)
            finally:
                self.driver.quit()
                self.driver = driver

    def test_space_flips_a_and_b_and_the_inspector_reads_the_word(self):
        picture = os.path.join(self.scratch, "flip.png")
        make_picture(picture, 40, 30, time.time_ns())
        self.open_page()
        self.load([picture])
        self.pick("flip.png", "R5G6B5", "ordered")
        for row in self.driver.find_elements(By.CSS_SELECTOR, "#results tbody tr"):
            if [c.text for c in row.find_elements(By.TAG_NAME, "td")[:3]] == ["flip.png", "X4R4G4B4", "none"]:
                ActionChains(self.driver).key_down(Keys.SHIFT).click(row).key_up(Keys.SHIFT).perform()
        caption = lambda d: d.find_element(By.CSS_SELECTOR, "[data-pane=result] figcaption").text
        self.wait(lambda d: caption(d) == "B: X4R4G4B4 none")
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        self.wait(lambda d: caption(d) == "A: R5G6B5 ordered")
        # The pane's centre shows the picture's centre pixel at the fitted zoom.
        canvas = self.driver.find_element(By.CSS_SELECTOR, "[data-pane=result] canvas")
        ActionChains(self.driver).move_to_element(canvas).perform()
        line = self.wait(lambda d: d.find_element(By.ID, "inspector").text)
        match = re.match(r"x (\d+), y (\d+) · source #[0-9A-F]{6} \((\d+), (\d+), (\d+)\) · "
                         r"word 0x([0-9A-F]{4}) \[R (\d+) G (\d+) B (\d+)\] · "
                         r"widened #[0-9A-F]{6} \((\d+), (\d+), (\d+)\) · error (.*)$", line)
        self.assertIsNotNone(match, line)
        x, y, *source, word, red, green, blue, wr, wg, wb, error = match.groups()
        with Image.open(picture) as image:
            self.assertEqual([int(v) for v in source], list(image.convert("RGB").getpixel((int(x), int(y)))))
        fields = [(int(red), 5), (int(green), 6), (int(blue), 5)]
        self.assertEqual(int(word, 16), (fields[0][0] << 11) | (fields[1][0] << 5) | fields[2][0])
        widened = [v << (8 - bits) | v >> (2 * bits - 8) for v, bits in fields]
        self.assertEqual([int(wr), int(wg), int(wb)], widened)
        self.assertEqual(error, ", ".join("%+d" % (w - int(v)) if w != int(v) else "0"
                                          for w, v in zip(widened, source)))

    def test_pictures_dropped_together_convert_like_chosen_ones(self):
        pictures = [os.path.join(self.scratch, name) for name in ("drop-a.png", "drop-b.png")]
        for i, path in enumerate(pictures):
            make_picture(path, 17 + i, 11, time.time_ns())
        self.open_page()
        encoded = []
        for path in pictures:
            with open(path, "rb") as f:
                encoded.append([os.path.basename(path), base64.b64encode(f.read()).decode()])
        # What a drop of files from the desktop hands the page: a DataTransfer holding them.
        self.driver.execute_script(
            "const transfer = new DataTransfer();"
            "for (const [name, data] of arguments[0]) {"
            "  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));"
            "  transfer.items.add(new File([bytes], name, { type: 'image/png' }));"
            "}"
            "document.getElementById('drop').dispatchEvent("
            "  new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));",
            encoded)
        combinations = len(self.values("format")) * len(self.values("dither"))
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results tbody tr")) == 2 * combinations
                  and "drop-b.png: %d" % combinations in d.find_element(By.ID, "status").text)
        self.choose(emit="raw", format="X4R4G4B4", dither="diffusion")
        files = self.download(2)
        for path in pictures:
            name, words = cli_output(path, os.path.join(self.scratch, "dropped"),
                                     ["--emit", "raw", "-f", "X4R4G4B4", "-d", "diffusion"])
            self.assertEqual(files[name], words, name)

    def test_page_loaded_once_converts_again_offline(self):
        picture = os.path.join(self.scratch, "offline.png")
        make_picture(picture, 21, 13, time.time_ns())
        server = serve(ARGS.site)
        url = "http://127.0.0.1:%d/" % server.server_address[1]
        try:
            self.driver.get(url)
            self.wait(lambda d: d.execute_script(
                "return navigator.serviceWorker.controller !== null || "
                "(navigator.serviceWorker.ready.then(() => location.reload()), false)"))
            self.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        finally:
            server.shutdown()
            server.server_close()
        self.driver.get(url)
        self.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        self.load([picture])
        self.choose(emit="raw", format="R5G6B5", dither="blue-noise")
        (name, words), = self.download(1).items()
        self.assertEqual((name, words), cli_output(picture, os.path.join(self.scratch, "offline"),
                                                   ["--emit", "raw", "-f", "R5G6B5", "-d", "blue-noise"]))

    def zoom_index(self, zoom):
        levels = self.driver.execute_script(
            "return import('./panes.js').then((m) => m.ZOOMS)")
        return levels.index(zoom) + 1

    def pane_width(self, pane):
        return self.driver.execute_script(
            "return document.querySelector('[data-pane=' + arguments[0] + '] canvas')"
            ".getBoundingClientRect().width", pane)

    def pane_shot(self, pane):
        """The pane's canvas as the screen shows it, in device pixels."""
        rect = self.driver.execute_script(
            "const r = document.querySelector('[data-pane=' + arguments[0] + '] canvas')"
            ".getBoundingClientRect(); return [r.x + scrollX, r.y + scrollY, r.width, r.height]", pane)
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": rect[0], "y": rect[1], "width": rect[2], "height": rect[3], "scale": 1}})
        return Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")

    def test_page_thread_never_blocks_while_a_large_picture_converts(self):
        picture = os.path.join(self.scratch, "large.png")
        make_large_picture(picture, 3840, 2160)
        self.open_page()
        self.driver.execute_script(
            "window.longTasks = [];"
            "new PerformanceObserver((list) => window.longTasks.push("
            "  ...list.getEntries().map((e) => Math.round(e.duration))))"
            "  .observe({ type: 'longtask' });")
        self.load([picture])
        self.pick("large.png", "R5G6B5", "floyd-steinberg")
        self.assertEqual(self.driver.execute_script("return window.longTasks"), [])


def block_edges(image, axis):
    """The positions along `axis` where a pixel differs from the one before it, on any line."""
    pixels = image.load()
    width, height = image.size
    edges = set()
    if axis == "columns":
        for y in range(0, height, 3):
            edges.update(x for x in range(1, width) if pixels[x, y] != pixels[x - 1, y])
    else:
        for x in range(0, width, 3):
            edges.update(y for y in range(1, height) if pixels[x, y] != pixels[x, y - 1])
    return sorted(edges)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--cli", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
