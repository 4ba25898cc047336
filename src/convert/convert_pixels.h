// SPDX-License-Identifier: MIT
// One conversion over memory laid out by the caller: what CreateFrom24DIB and the C library run.
#pragma once

#include <cstdint>

namespace quelvane {

// Converts width x height pixels of 3 bytes, blue first, to words in the layout of a Format
// code in a conversion mode: a DitherMode's value, the three Dither codes or a further mode. Rows are taken in order from `source` and `dest`, each
// row `stride` bytes after the one before; a stride may be negative. Row 0 is where ordered
// dithering's row phase starts and where the error diffusion begins: the bottom row of a DIB.
// False, with nothing written, for a code out of range. Sizes must be positive.
bool ConvertPixels(const uint8_t* source, int32_t sourceStride, uint16_t* dest, int32_t destStride,
                   int32_t width, int32_t height, int32_t format, int32_t mode);

}  // namespace quelvane
