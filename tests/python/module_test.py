# SPDX-License-Identifier: MIT
"""The Python module against the CLI: module_test.py QUELVANE_CLI.

The words of quelvane.convert equal the raw words the CLI writes for the same pictures, for
every layout and dither; the other calls round-trip and refuse bad input with a message.
"""
import ast
import errno
import inspect
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy as np
from PIL import Image

import quelvane

CLI = sys.argv.pop(1)
STUBS = pathlib.Path(__file__).resolve().parents[2] / "python" / "quelvane" / "__init__.pyi"


def picture(width, height, seed):
    """Random pixels with smooth stretches, so that every dither has work to do."""
    rng = np.random.default_rng(seed)
    ramp = np.linspace(0, 255, width, dtype=np.float64)[None, :, None]
    noise = rng.integers(0, 40, size=(height, width, 3))
    return np.clip(ramp + noise + np.arange(3) * 60, 0, 255).astype(np.uint8)


def rgba_png(folder, width, height, seed):
    """A picture with random alpha, as an array and saved as a PNG in `folder`."""
    rng = np.random.default_rng(seed)
    rgba = np.dstack([picture(width, height, seed), rng.integers(0, 256, size=(height, width), dtype=np.uint8)])
    path = os.path.join(folder, "alpha.png")
    Image.fromarray(rgba, "RGBA").save(path)
    return rgba, path


def cli_bytes(*args):
    """What `quelvane-cli convert ARGS... OUTPUT` writes, the output being the last argument."""
    subprocess.run([CLI, "convert", *args], check=True)
    with open(args[-1], "rb") as f:
        return f.read()


class AgainstTheCli(unittest.TestCase):
    def test_every_combination_gives_the_cli_raw_words(self):
        with tempfile.TemporaryDirectory() as folder:
            # Lossless pictures, so that both sides see the same pixels; odd widths, rows past
            # the dither's eight.
            pictures = []
            for name, (width, height, seed) in {"a.png": (37, 19, 1), "b.bmp": (64, 9, 2)}.items():
                path = os.path.join(folder, name)
                Image.fromarray(picture(width, height, seed)).save(path)
                pictures.append(path)
            for path in pictures:
                rgb = np.asarray(Image.open(path).convert("RGB"))
                for format in quelvane.FORMATS:
                    for dither in quelvane.DITHERS:
                        with self.subTest(picture=os.path.basename(path), format=format, dither=dither):
                            raw = os.path.join(folder, "out.raw")
                            subprocess.run([CLI, "convert", "-f", format, "-d", dither, "--emit", "raw",
                                            path, raw], check=True)
                            with open(raw, "rb") as f:
                                expected = np.frombuffer(f.read(), dtype="<u2").reshape(rgb.shape[:2])
                            words = quelvane.convert(rgb, format=format, dither=dither)
                            self.assertEqual(words.dtype, np.uint16)
                            np.testing.assert_array_equal(words, expected)

    def test_every_layout_with_alpha_gives_the_cli_raw_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            rgba, path = rgba_png(folder, 23, 13, 8)
            for layout in quelvane.LAYOUTS:
                for dither in ("none", "ordered", "floyd-steinberg"):
                    keys = [None] if layout.startswith("A") or "A8" in layout else [None, 0xFF00FF]
                    for key in keys:
                        with self.subTest(layout=layout, dither=dither, key=key):
                            extra = [] if key is None else ["--key-colour", "#FF00FF"]
                            expected = cli_bytes("-f", layout, "-d", dither, "--emit", "raw", "--byte-order", "be",
                                                 *extra, path, os.path.join(folder, "out.raw"))
                            got = quelvane.convert_layout(rgba, layout, dither, channels="rgba",
                                                          byte_order="be", key_colour=key)
                            self.assertEqual(got, expected)
        self.assertEqual(quelvane.convert_layout(rgba[:, :, :3], "bgr565", "none"),
                         quelvane.convert_layout(rgba[:, :, :3], "B5G6R5", "none"))
        with self.assertRaisesRegex(ValueError, "a key colour needs an opaque layout"):
            quelvane.convert_layout(rgba, "ARGB1555", channels="rgba", key_colour=0xFF00FF)

    def test_no_options_and_every_alias_give_the_cli_words(self):
        with tempfile.TemporaryDirectory() as folder:
            rgba, path = rgba_png(folder, 21, 11, 12)
            out = os.path.join(folder, "out.raw")
            self.assertEqual((quelvane.DEFAULT_LAYOUT, quelvane.DEFAULT_DITHER), ("X1R5G5B5", "none"))
            # Alpha laid over black by both sides.
            expected = cli_bytes("--emit", "raw", path, out)
            self.assertEqual(quelvane.convert_layout(rgba), expected)
            self.assertEqual(quelvane.convert(rgba).astype("<u2").tobytes(), expected)
            rgb = quelvane.widen(quelvane.convert(rgba[:, :, :3], "X1R5G5B5"), "X1R5G5B5")
            Image.fromarray(rgb).save(path)
            np.testing.assert_array_equal(quelvane.convert(rgb).astype("<u2").tobytes(), cli_bytes("--emit", "raw", path, out))
            aliases = {"rgb555": 0, "XRGB1555": 0, "RGB565": 1, "rgb444": 4, "XRGB4444": 4, "BGR565": 5,
                       "bgr555": 6, "XBGR1555": 6, "BGR444": 7, "argb1555": 8, "ARGB4444": 9}
            for alias, code in aliases.items():
                with self.subTest(alias=alias):
                    got = quelvane.convert_layout(rgb, alias, "ordered")
                    self.assertEqual(got, quelvane.convert_layout(rgb, quelvane.LAYOUTS[code], "ordered"))
                    self.assertEqual(got, cli_bytes("-f", alias, "-d", "ordered", "--emit", "raw", path, out))
                    if code < len(quelvane.FORMATS):
                        self.assertEqual(quelvane.convert(rgb, alias, "ordered").astype("<u2").tobytes(), got)

    def test_lvgl_images_are_the_cli_files(self):
        with tempfile.TemporaryDirectory() as folder:
            rgba, path = rgba_png(folder, 19, 7, 9)
            lvgl = [p for p in quelvane.PRESETS if p["lvgl"]]
            self.assertEqual(len(lvgl), 9)
            for preset in lvgl:
                compressions = ["none", "rle", "lz4"] if preset["lvgl"] == 9 else ["none"]
                for form, compress in [(f, c) for f in ("c", "bin") for c in compressions]:
                    with self.subTest(preset=preset["name"], form=form, compress=compress):
                        name = ["--name", "logo"] if form == "c" else []
                        expected = cli_bytes("--preset", preset["name"], "-d", "blue-noise", "--compress", compress,
                                             *name, path, os.path.join(folder, "logo." + form))
                        got = quelvane.export_lvgl(rgba, preset["layout"], "blue-noise", channels="rgba",
                                                   byte_order=preset["byte_order"], version=preset["lvgl"],
                                                   form=form, compress=compress, name="logo")
                        self.assertEqual(got, expected)
        with self.assertRaisesRegex(ValueError, "LVGL 9 has no colour format for -f X1R5G5B5"):
            quelvane.export_lvgl(rgba, "X1R5G5B5", channels="rgba")


class Module(unittest.TestCase):
    def test_views_copies_and_channel_orders_give_the_same_words(self):
        rgb = picture(41, 12, 3)
        words = quelvane.convert(rgb, "R5G6B5", "diffusion")
        # A view whose rows are longer than its pixels: passed as it is.
        wide = np.zeros((12, 50, 3), np.uint8)
        wide[:, :41] = rgb
        np.testing.assert_array_equal(quelvane.convert(wide[:, :41], "r5g6b5", quelvane.Dither.DIFFUSION), words)
        # Strides the library cannot take: copied first.
        np.testing.assert_array_equal(quelvane.convert(np.asfortranarray(rgb), quelvane.Format.R5G6B5, "diffusion"), words)
        np.testing.assert_array_equal(quelvane.convert(rgb[:, :, ::-1], "rgb565", "diffusion", channels="bgr"), words)
        np.testing.assert_array_equal(quelvane.convert(np.repeat(rgb, 2, axis=1)[:, ::2], "R5G6B5", "diffusion"), words)

    def test_row_sliced_words_are_read_by_their_own_stride(self):
        # Rows 60 words apart holding 41 words each: the calls that read words take the array's
        # row stride, never one made from the width.
        sliced = quelvane.convert(picture(60, 7, 10), "R5G6B5", "ordered")[:, :41]
        packed = np.ascontiguousarray(sliced)
        with tempfile.TemporaryDirectory() as folder:
            def saved(words):
                path = os.path.join(folder, "w.bmp")
                quelvane.save_bmp(path, words, "R5G6B5")
                with open(path, "rb") as f:
                    return f.read()
            calls = {
                "widen": lambda w: quelvane.widen(w, "R5G6B5").tobytes(),
                "save_bmp": saved,
                "encode_bmp": lambda w: quelvane.encode_bmp(w, "R5G6B5", "compatible"),
                "export_raw": lambda w: quelvane.export_raw(w, rows="bottom-up"),
                "export_c": lambda w: quelvane.export_c(w, "R5G6B5", "logo"),
            }
            for name, call in calls.items():
                with self.subTest(call=name):
                    self.assertEqual(call(sliced), call(packed))

    def test_the_interpreter_lock_is_free_while_the_library_works(self):
        # With a switch interval longer than the test, a waiting thread runs only when the
        # caller lets the lock go of its own accord: inside the library call, or never.
        big = picture(1500, 1500, 11)
        words = quelvane.convert(big[:8, :8])
        calls = {
            "convert": lambda: quelvane.convert(big, "R5G6B5", "floyd-steinberg"),
            "convert_layout": lambda: quelvane.convert_layout(big, "ARGB8565", "blue-noise"),
            "widen": lambda: quelvane.widen(np.tile(words, (200, 200)), "X1R5G5B5"),
        }
        interval = sys.getswitchinterval()
        try:
            for name, call in calls.items():
                with self.subTest(call=name):
                    go, ran = threading.Event(), []
                    helper = threading.Thread(target=lambda: (go.wait(), ran.append(True)))
                    helper.start()
                    sys.setswitchinterval(1000)
                    go.set()
                    for _ in range(20):
                        call()
                        if ran:
                            break
                    sys.setswitchinterval(interval)
                    self.assertEqual(ran, [True])
                    helper.join()
        finally:
            sys.setswitchinterval(interval)

    def test_four_byte_pixels_and_backward_rows_give_the_words_of_their_rgb(self):
        rng = np.random.default_rng(13)
        rgba = rng.integers(0, 256, size=(9, 14, 4), dtype=np.uint8)
        rgba[::2, ::3, 3] = 255
        # Laid over black as the picture import lays it: premultiplied as Qt rounds.
        t = rgba[:, :, :3].astype(np.uint32) * rgba[:, :, 3:]
        over = ((t + (t >> 8) + 0x80) >> 8).astype(np.uint8)
        opaque = np.ascontiguousarray(rgba[:, :, :3])
        argb = (rgba[:, :, 3].astype(np.uint32) << 24 | rgba[:, :, 0].astype(np.uint32) << 16
                | rgba[:, :, 1].astype(np.uint32) << 8 | rgba[:, :, 2]).view(np.uint8).reshape(9, 14, 4)
        cases = [
            ("rgba", rgba, over), (None, rgba, over), ("bgra", rgba[:, :, [2, 1, 0, 3]], over),
            ("rgbx", rgba, opaque), ("bgrx", rgba[:, :, [2, 1, 0, 3]], opaque), ("argb", argb, over),
            ("rgba", rgba[::-1], over[::-1]), ("bgr", opaque[::-1, :, ::-1], opaque[::-1]),
        ]
        for channels, pixels, rgb in cases:
            for dither in ("none", "diffusion"):
                with self.subTest(channels=channels, dither=dither, backward=pixels.strides[0] < 0):
                    np.testing.assert_array_equal(quelvane.convert(pixels, "R5G6B5", dither, channels=channels),
                                                  quelvane.convert(np.ascontiguousarray(rgb), "R5G6B5", dither))
                    self.assertEqual(quelvane.convert_layout(pixels, "RGB565A8" if channels == "rgba" else "R5G6B5",
                                                             dither, channels=channels),
                                     quelvane.convert_layout(np.ascontiguousarray(pixels), "RGB565A8"
                                                             if channels == "rgba" else "R5G6B5", dither,
                                                             channels=channels))

    def test_what_pillow_and_numpy_users_hand_over(self):
        rgb = picture(12, 5, 14)
        words = quelvane.convert(rgb, "R5G6B5", "ordered")
        image = Image.fromarray(rgb)
        rgba = np.dstack([rgb, np.arange(60, dtype=np.uint8).reshape(5, 12) * 4])
        # PIL images in any mode, as Pillow makes them RGB, or RGBA where they have alpha.
        for mode in ("RGB", "RGBA", "L", "P", "LA", "CMYK", "I", "F"):
            source = Image.fromarray(rgba, "RGBA").convert(mode) if "A" in mode else image.convert(mode)
            with self.subTest(mode=mode):
                shown = source.convert("RGBA" if "A" in mode else "RGB")
                np.testing.assert_array_equal(quelvane.convert(source, "R5G6B5", "ordered"),
                                              quelvane.convert(np.asarray(shown), "R5G6B5", "ordered"))
        transparent = image.convert("P")
        transparent.info["transparency"] = 0
        self.assertEqual(quelvane.convert_layout(transparent, "ARGB8565"),
                         quelvane.convert_layout(np.asarray(transparent.convert("RGBA")), "ARGB8565"))
        # Lists, buffers and array-likes.
        np.testing.assert_array_equal(quelvane.convert(rgb.tolist(), "R5G6B5", "ordered"), words)
        np.testing.assert_array_equal(quelvane.convert(memoryview(rgb), "R5G6B5", "ordered"), words)
        np.testing.assert_array_equal(quelvane.widen(words.tolist(), "R5G6B5"), quelvane.widen(words, "R5G6B5"))
        self.assertEqual(quelvane.export_raw(words.tolist()), quelvane.export_raw(words))
        with self.assertRaisesRegex(ValueError, "the picture holds values beyond 0..255"):
            quelvane.convert([[[0, 0, 256]]])
        # Into the caller's array, rows apart as it has them.
        room = np.zeros((5, 20), np.uint16)
        self.assertIs(quelvane.convert(rgb, "R5G6B5", "ordered", out=room[:, :12]).base, room)
        np.testing.assert_array_equal(room[:, :12], words)
        self.assertFalse(room[:, 12:].any())
        for out, message in [(np.zeros((5, 11), np.uint16), "out must be 5 x 12"), (np.zeros((5, 12), np.int16), "uint16"),
                             (np.zeros((12, 5), np.uint16).T, "side by side"),
                             (np.zeros((5, 12), np.uint16)[::-1], "side by side")]:
            with self.subTest(out=message):
                with self.assertRaisesRegex(ValueError, message):
                    quelvane.convert(rgb, out=out)
        # Codes only by name, by the module's enums or None; Pillow's constants are refused.
        np.testing.assert_array_equal(quelvane.convert(rgb, dither=None), quelvane.convert(rgb, dither="none"))
        np.testing.assert_array_equal(quelvane.convert(rgb, quelvane.Format.R5G6B5, quelvane.Dither.ORDERED), words)
        self.assertEqual([d.value for d in quelvane.Dither], list(range(len(quelvane.DITHERS))))
        self.assertEqual(quelvane.Dither.FLOYD_STEINBERG_SERPENTINE.name, "FLOYD_STEINBERG_SERPENTINE")
        self.assertEqual(quelvane.convert_layout(rgb, quelvane.Layout.B5G6R5), quelvane.convert_layout(rgb, "BGR565"))
        with self.assertRaisesRegex(TypeError, "dither <Dither.FLOYDSTEINBERG: 3> is not a quelvane.Dither; give a "
                                               "name or quelvane.Dither .Pillow's Image.Dither"):
            quelvane.convert(rgb, dither=Image.Dither.FLOYDSTEINBERG)
        with self.assertRaisesRegex(TypeError, "format <Dither.NONE: 0> is not a quelvane.Format"):
            quelvane.convert(rgb, quelvane.Dither.NONE)

    def test_write_file_replaces_a_file_with_bytes_or_text_and_leaves_nothing_else(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "board.h"
            path.write_bytes(b"old")
            for data, written in ((b"\x00\x01", b"\x00\x01"), (bytearray(b"ab"), b"ab"),
                                  (memoryview(b"cd"), b"cd"), ("/* \u00e9 */", "/* \u00e9 */".encode())):
                with self.subTest(data=data):
                    quelvane.write_file(path, data)
                    self.assertEqual(path.read_bytes(), written)
                    self.assertEqual(os.listdir(folder), ["board.h"])
            with self.assertRaises(TypeError):
                quelvane.write_file(path, 5)

    def test_file_errors_carry_errno_and_the_filename_given(self):
        missing = pathlib.Path("/nonexistent-folder/x.bmp")
        for call in (lambda: quelvane.load_bmp(missing),
                     lambda: quelvane.save_bmp(missing, np.zeros((1, 1), np.uint16), "R5G6B5"),
                     lambda: quelvane.write_file(missing, b"words")):
            with self.assertRaises(FileNotFoundError) as caught:
                call()
            self.assertEqual(caught.exception.errno, errno.ENOENT)
            self.assertIs(caught.exception.filename, missing)

    def test_the_type_stubs_state_what_the_module_has(self):
        stubs = ast.parse(STUBS.read_text())
        functions = {f.name: f for f in stubs.body if isinstance(f, ast.FunctionDef)}
        module_functions = sorted(n for n in dir(quelvane) if type(getattr(quelvane, n)).__name__ == "builtin_function_or_method")
        self.assertEqual(sorted(functions), module_functions)
        for name in module_functions:
            with self.subTest(function=name):
                # What inspect.signature reads of the module, against what the stubs state.
                taken = [(p.name, p.kind, p.default) for p in inspect.signature(getattr(quelvane, name)).parameters.values()]
                args = functions[name].args
                defaults = [inspect.Parameter.empty] * (len(args.args) - len(args.defaults)) + args.defaults
                stated = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for a, d in zip(args.args, defaults)]
                stated += [(a.arg, inspect.Parameter.KEYWORD_ONLY, d) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
                stated = [(n, k, d if d is inspect.Parameter.empty else ast.literal_eval(d)) for n, k, d in stated]
                self.assertEqual(stated, taken)
                self.assertFalse(getattr(quelvane, name).__doc__.startswith(name + "("))
        classes = {c.name: c for c in stubs.body if isinstance(c, ast.ClassDef)}
        for enum in ("Format", "Dither", "Layout"):
            with self.subTest(enum=enum):
                members = {t.targets[0].id: ast.literal_eval(t.value) for t in classes[enum].body}
                self.assertEqual(members, {m.name: m.value for m in getattr(quelvane, enum)})
        names = {n.target.id for n in stubs.body if isinstance(n, ast.AnnAssign)}
        self.assertEqual({n for n in dir(quelvane) if n.isupper() or n == "__version__"}, names)

    def test_widen_then_convert_without_dither_gives_the_words_back(self):
        for format in quelvane.FORMATS:
            words = quelvane.convert(picture(9, 4, 4), format, "ordered")
            rgb = quelvane.widen(words, format)
            self.assertEqual(rgb.shape, (4, 9, 3))
            np.testing.assert_array_equal(quelvane.convert(rgb, format, "none"), words)

    def test_bmp_in_both_forms_and_the_exports(self):
        words = quelvane.convert(picture(5, 3, 5), "R5G5B6", "none")
        with tempfile.TemporaryDirectory() as folder:
            for header in ("window", "compatible"):
                path = os.path.join(folder, header + ".bmp")
                quelvane.save_bmp(path, words, "R5G5B6", header=header)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), quelvane.encode_bmp(words, "R5G5B6", header))
                back, format = quelvane.load_bmp(path)
                self.assertEqual(format, "R5G5B6")
                np.testing.assert_array_equal(back, words)
                back, format = quelvane.decode_bmp(quelvane.encode_bmp(words, quelvane.Format.R5G5B6, header))
                np.testing.assert_array_equal(back, words)
                # Any bytes-like object.
                for data in (bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8)):
                    encoded = data(quelvane.encode_bmp(words, "R5G5B6", header))
                    np.testing.assert_array_equal(quelvane.decode_bmp(encoded)[0], words)
        self.assertEqual(quelvane.export_raw(words), words.astype("<u2").tobytes())
        self.assertEqual(quelvane.export_raw(words, byte_order="be"), words.astype(">u2").tobytes())
        self.assertEqual(quelvane.export_raw(words, rows="bottom-up"), words[::-1].astype("<u2").tobytes())
        header = quelvane.export_c(words, "R5G5B6", "logo")
        self.assertIn("#define LOGO_WIDTH 5\n#define LOGO_HEIGHT 3\n", header)
        self.assertIn("const uint16_t logo[LOGO_WIDTH * LOGO_HEIGHT]", header)

    def test_bad_input_raises_with_the_library_message(self):
        rgb = picture(4, 4, 6)
        cases = [
            (ValueError, "'RGB666' is not a layout", lambda: quelvane.convert(rgb, "RGB666")),
            (ValueError, "'BGR565' is B5G6R5, not one of the five", lambda: quelvane.convert(rgb, "BGR565")),
            (TypeError, "dither 3 is a plain number; give a name or quelvane.Dither (Pillow's Image.Dither",
             lambda: quelvane.convert(rgb, "R5G6B5", 3)),
            (TypeError, "format 1 is a plain number", lambda: quelvane.convert(rgb, 1)),
            (TypeError, "layout must be a name or quelvane.Layout, not float", lambda: quelvane.convert_layout(rgb, 1.0)),
            (ValueError, "height x width x 3", lambda: quelvane.convert(rgb[:, :, :2])),
            (ValueError, "height x width x 3", lambda: quelvane.convert(np.zeros((4, 4, 4), np.uint8), channels="rgb")),
            (ValueError, "height x width x 4", lambda: quelvane.convert(np.zeros((4, 4, 3), np.uint8), channels="argb")),
            (ValueError, "height x width x 4", lambda: quelvane.convert_layout(rgb, channels="rgba")),
            (ValueError, "uint8", lambda: quelvane.convert(rgb.astype(np.float32))),
            (ValueError, "is not positive", lambda: quelvane.convert(rgb[:0])),
            (ValueError, "uint16", lambda: quelvane.widen(rgb[:, :, 0], "R5G6B5")),
            (ValueError, "cut short: 30 bytes", lambda: quelvane.decode_bmp(b"BM" + bytes(28))),
            (ValueError, "'x' is not a row order", lambda: quelvane.export_raw(np.zeros((2, 2), np.uint16), rows="x")),
            (ValueError, "'2x' cannot name the array", lambda: quelvane.export_c(np.zeros((2, 2), np.uint16), "R5G6B5", "2x")),
            (OSError, "cannot open /nonexistent-folder/x.bmp", lambda: quelvane.load_bmp("/nonexistent-folder/x.bmp")),
            # Sides past int32_t, as given: a view of zeros the system hands out untouched.
            (ValueError, "size 2147483648 x 1 is beyond 2 GiB", lambda: quelvane.export_raw(np.zeros((1, 2**31), np.uint16))),
            (ValueError, "size 1 x 4294967296 is beyond 2 GiB", lambda: quelvane.widen(np.zeros((2**32, 1), np.uint16), "R5G6B5")),
            (ValueError, "size 2147483648 x 1 is beyond 2 GiB", lambda: quelvane.convert(np.zeros((1, 2**31, 3), np.uint8))),
        ]
        for error, message, call in cases:
            with self.subTest(message=message):
                with self.assertRaises(error) as caught:
                    call()
                self.assertIn(message, str(caught.exception))

    def test_a_nul_inside_a_name_is_refused_and_nothing_is_written(self):
        words = np.zeros((2, 2), np.uint16)
        rgb = picture(2, 2, 7)
        with tempfile.TemporaryDirectory() as folder:
            victim = os.path.join(folder, "victim")
            with open(victim, "wb") as f:
                f.write(b"kept")
            cases = [
                ("path", lambda: quelvane.save_bmp(victim + "\0.bmp", words, "R5G6B5")),
                ("path", lambda: quelvane.save_bmp(os.fsencode(victim) + b"\0.bmp", words, "R5G6B5")),
                ("path", lambda: quelvane.load_bmp(victim + "\0.bmp")),
                ("name", lambda: quelvane.export_c(words, "R5G6B5", "img\0evil")),
                ("format", lambda: quelvane.convert(rgb, "R5G6B5\0x")),
                ("dither", lambda: quelvane.convert(rgb, "R5G6B5", "ordered\0x")),
                ("channels", lambda: quelvane.convert(rgb, channels="rgb\0")),
                ("header", lambda: quelvane.encode_bmp(words, "R5G6B5", header="window\0")),
                ("rows", lambda: quelvane.export_raw(words, rows="top-down\0")),
                ("byte_order", lambda: quelvane.export_raw(words, byte_order="le\0")),
            ]
            for argument, call in cases:
                with self.subTest(argument=argument):
                    with self.assertRaises(ValueError) as caught:
                        call()
                    self.assertIn(argument + " holds a NUL character", str(caught.exception))
            self.assertEqual(sorted(os.listdir(folder)), ["victim"])
            with open(victim, "rb") as f:
                self.assertEqual(f.read(), b"kept")
            # Paths as the os module takes them.
            quelvane.save_bmp(pathlib.Path(folder) / "p.bmp", words, quelvane.Format.R5G6B5)
            np.testing.assert_array_equal(quelvane.load_bmp(os.fsencode(folder) + b"/p.bmp")[0], words)


if __name__ == "__main__":
    unittest.main(verbosity=1)
