# SPDX-License-Identifier: MIT
# Types of the quelvane package for type checkers and editors (py.typed beside them says so).
import enum
import os
from typing import Any, Literal, Optional, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: str
FORMATS: Tuple[str, ...]
DITHERS: Tuple[str, ...]
LAYOUTS: Tuple[str, ...]
DEFAULT_LAYOUT: str
DEFAULT_DITHER: str

class Preset(TypedDict):
    name: str
    layout: str
    byte_order: Literal["le", "be"]
    form: str
    lvgl: int
    target: str
    call: str

PRESETS: Tuple[Preset, ...]

class Format(enum.IntEnum):
    X1R5G5B5 = 0
    R5G6B5 = 1
    R6G5B5 = 2
    R5G5B6 = 3
    X4R4G4B4 = 4

class Dither(enum.IntEnum):
    NONE = 0
    ORDERED = 1
    DIFFUSION = 2
    NEAREST = 3
    ORDERED_EXACT = 4
    BLUE_NOISE = 5
    FLOYD_STEINBERG = 6
    FLOYD_STEINBERG_SERPENTINE = 7
    STUCKI_LUMA = 8

class Layout(enum.IntEnum):
    X1R5G5B5 = 0
    R5G6B5 = 1
    R6G5B5 = 2
    R5G5B6 = 3
    X4R4G4B4 = 4
    B5G6R5 = 5
    X1B5G5R5 = 6
    X4B4G4R4 = 7
    A1R5G5B5 = 8
    A4R4G4B4 = 9
    RGB565A8 = 10
    ARGB8565 = 11

# A picture: a height x width x 3 or 4 uint8 array, a PIL image, a list or any array-like.
Picture = Any
# Words: a height x width uint16 array, or an array-like of such numbers.
Words = Union[npt.NDArray[np.uint16], Sequence[Sequence[int]], Any]
Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Channels = Literal["rgb", "bgr", "rgba", "bgra", "rgbx", "bgrx", "argb"]
FormatName = Union[str, Format, None]
DitherName = Union[str, Dither, None]
LayoutName = Union[str, Layout, None]
Rows = Literal["top-down", "bottom-up"]
ByteOrder = Literal["le", "be"]
Header = Literal["window", "compatible"]

def convert(rgb: Picture, format: FormatName = "X1R5G5B5", dither: DitherName = "none",
            channels: Optional[Channels] = None, *,
            out: Optional[npt.NDArray[np.uint16]] = None) -> npt.NDArray[np.uint16]: ...
def convert_layout(picture: Picture, layout: LayoutName = "X1R5G5B5", dither: DitherName = "none",
                   channels: Optional[Channels] = None, byte_order: ByteOrder = "le",
                   key_colour: Optional[int] = None, background: int = 0) -> bytes: ...
def export_lvgl(picture: Picture, layout: LayoutName = "X1R5G5B5", dither: DitherName = "none",
                channels: Optional[Channels] = None, byte_order: ByteOrder = "le", version: Literal[8, 9] = 9,
                form: Literal["c", "bin"] = "c", compress: Literal["none", "rle", "lz4"] = "none",
                name: str = "image", key_colour: Optional[int] = None, background: int = 0) -> bytes: ...
def widen(words: Words, format: FormatName, channels: Literal["rgb", "bgr"] = "rgb") -> npt.NDArray[np.uint8]: ...
def save_bmp(path: Path, words: Words, format: FormatName, header: Header = "window") -> None: ...
def write_file(path: Path, data: Union[bytes, bytearray, memoryview, str]) -> None: ...
def load_bmp(path: Path) -> Tuple[npt.NDArray[np.uint16], str]: ...
def encode_bmp(words: Words, format: FormatName, header: Header = "window") -> bytes: ...
def decode_bmp(data: Union[bytes, bytearray, memoryview]) -> Tuple[npt.NDArray[np.uint16], str]: ...
def export_raw(words: Words, rows: Rows = "top-down", byte_order: ByteOrder = "le") -> bytes: ...
def export_c(words: Words, format: FormatName, name: str, dither: DitherName = "none", rows: Rows = "top-down",
             byte_order: ByteOrder = "le", bytes: bool = False) -> str: ...
