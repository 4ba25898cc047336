#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Converts every picture of a folder to 16-bit BMP files (or raw words, or C headers).

    convert_folder.py SOURCE TARGET [--format X1R5G5B5] [--dither none] [--emit bmp|raw|c]
                      [--background '#RRGGBB']

Pillow decodes the pictures; the quelvane module converts and writes them. As quelvane-cli
does, transparent parts are laid over the background (black unless --background says), and
pictures whose outputs would share a name (a.jpg and a.png both to a.bmp) are refused before
anything is written.
"""
import argparse
import pathlib
import re
import sys

import numpy as np
from PIL import Image

import quelvane

PICTURES = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tif", ".tiff", ".webp"}
EXTENSIONS = {"bmp": ".bmp", "raw": ".raw", "c": ".h"}


def output_of(source, target_folder, emit):
    return target_folder / (source.stem + EXTENSIONS[emit])


def convert_one(source, target_folder, format, dither, emit, background=0):
    """Converts one picture; returns the path written."""
    with Image.open(source) as image:
        # The module takes the picture with its alpha, where it has one, and lays it over the
        # background with quelvane-cli's rounding.
        raw = quelvane.convert_layout(image, format, dither, background=background)
        words = np.frombuffer(raw, dtype="<u2").reshape(image.height, image.width)
    target = output_of(source, target_folder, emit)
    # Every form goes through the module's writer: a file is replaced only once complete.
    if emit == "bmp":
        quelvane.save_bmp(target, words, format)
    elif emit == "raw":
        quelvane.write_file(target, quelvane.export_raw(words))
    else:
        name = "".join(c if c.isalnum() else "_" for c in source.stem)
        if not name or not (name[0].isalpha()):
            name = "image_" + name
        quelvane.write_file(target, quelvane.export_c(words, format, name, dither=dither))
    return target


def pictures_in(folder):
    return sorted(p for p in pathlib.Path(folder).iterdir() if p.suffix.lower() in PICTURES and p.is_file())


def refuse_shared_outputs(sources, target_folder, emit):
    """As quelvane-cli refuses a batch: names every picture whose output another picture's
    output would overwrite, and the other, on stderr; True when there is any."""
    first = {}
    refused = 0
    for source in sources:
        output = output_of(source, target_folder, emit)
        if output in first:
            print(f"{source}: the output {output} is also the output of {first[output]}", file=sys.stderr)
            refused += 1
        else:
            first[output] = source
    if refused:
        print(f"{refused} of {len(sources)} files refused; nothing written", file=sys.stderr)
    return refused > 0


def colour(text):
    """'#RRGGBB' as 0xRRGGBB, as quelvane-cli's --background takes it."""
    if not re.fullmatch(r"#[0-9A-Fa-f]{6}", text):
        raise argparse.ArgumentTypeError(f"'{text}' is not a colour #RRGGBB")
    return int(text[1:], 16)


def add_options(parser):
    """The options both examples take, after SOURCE and TARGET."""
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--format", default=quelvane.DEFAULT_LAYOUT, choices=quelvane.FORMATS)
    parser.add_argument("--dither", default=quelvane.DEFAULT_DITHER, choices=quelvane.DITHERS)
    parser.add_argument("--emit", default="bmp", choices=tuple(EXTENSIONS))
    parser.add_argument("--background", type=colour, default=0, metavar="'#RRGGBB'",
                        help="lay transparent parts over this colour (default: black)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_options(parser)
    args = parser.parse_args()
    target = pathlib.Path(args.target)
    sources = pictures_in(args.source)
    if refuse_shared_outputs(sources, target, args.emit):
        return 1
    target.mkdir(parents=True, exist_ok=True)
    failed = 0
    for source in sources:
        try:
            print(convert_one(source, target, args.format, args.dither, args.emit, args.background))
        except (OSError, ValueError) as error:
            print(f"{source}: {error}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
