#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Converts every picture of a folder to 16-bit BMP files (or raw words, or C headers).

    convert_folder.py SOURCE TARGET [--format R5G6B5] [--dither ordered] [--emit bmp|raw|c]

Pillow decodes the pictures; the quelvane module converts and writes them.
"""
import argparse
import pathlib
import sys

import numpy as np
from PIL import Image

import quelvane

PICTURES = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff", ".webp"}


def convert_one(source, target_folder, format, dither, emit):
    """Converts one picture; returns the path written."""
    with Image.open(source) as image:
        rgb = np.asarray(image.convert("RGB"))
    words = quelvane.convert(rgb, format=format, dither=dither)
    if emit == "bmp":
        target = target_folder / (source.stem + ".bmp")
        quelvane.save_bmp(str(target), words, format)
    elif emit == "raw":
        target = target_folder / (source.stem + ".raw")
        target.write_bytes(quelvane.export_raw(words))
    else:
        target = target_folder / (source.stem + ".h")
        name = "".join(c if c.isalnum() else "_" for c in source.stem)
        if not name or not (name[0].isalpha()):
            name = "image_" + name
        target.write_text(quelvane.export_c(words, format, name, dither=dither))
    return target


def pictures_in(folder):
    return sorted(p for p in pathlib.Path(folder).iterdir() if p.suffix.lower() in PICTURES and p.is_file())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--format", default="R5G6B5", choices=quelvane.FORMATS)
    parser.add_argument("--dither", default="ordered", choices=quelvane.DITHERS)
    parser.add_argument("--emit", default="bmp", choices=("bmp", "raw", "c"))
    args = parser.parse_args()
    target = pathlib.Path(args.target)
    target.mkdir(parents=True, exist_ok=True)
    failed = 0
    for source in pictures_in(args.source):
        try:
            print(convert_one(source, target, args.format, args.dither, args.emit))
        except (OSError, ValueError) as error:
            print(f"{source}: {error}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
