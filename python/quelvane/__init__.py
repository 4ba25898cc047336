# SPDX-License-Identifier: MIT
"""True-colour pictures reduced to 16-bit pixel layouts with dithering, the 16-bit BMP file and
the raw, C-array and LVGL exports, on numpy arrays and PIL images. Words equal those of the
quelvane window and quelvane-cli.

Every call lives in the extension `quelvane._quelvane`; this package presents them as its own,
with their types in __init__.pyi.
"""
from ._quelvane import *  # noqa: F401,F403 - the whole surface of the extension
from ._quelvane import __version__  # noqa: F401 - a dunder, which * leaves out
