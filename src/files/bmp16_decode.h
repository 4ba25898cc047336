// SPDX-License-Identifier: MIT
// A 16-bit BMP file held in memory, read by what its headers say: both header forms, the pixels
// wherever bfOffBits puts them, the layout from the compression code and the masks. The C
// library reads with it; the window keeps its own narrower reader (C16DIB::LoadPictureFormFile).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quelvane {

struct Bmp16Layout {
  int32_t width = 0;
  int32_t height = 0;       // positive
  bool topDown = false;     // the file's first row is the top of the picture
  int32_t format = 0;       // the Format code of the masks
  bool compatibleHeader = false;  // a 40-byte header rather than the window's 56-byte block
  size_t pixelOffset = 0;
  int32_t stride = 0;       // bytes from one row of the file to the next
};

// Checks, in this order and before anything is read past the headers: the signature, a header
// of 40 bytes or more, bit count 16, BI_RGB or BI_BITFIELDS with the masks of one of the five
// layouts, a positive width and a height other than 0 whose rows fit in int32_t, and pixels
// that begin after the headers and end inside the file. Nothing, with the reason in `why`,
// when a check fails.
std::optional<Bmp16Layout> ParseBmp16(std::span<const uint8_t> file, std::string& why);

// The Width x Height words of a file that ParseBmp16 took, top row first, `destStride` bytes a row.
void CopyBmp16Words(std::span<const uint8_t> file, const Bmp16Layout& layout, uint16_t* dest,
                    size_t destStride);

}  // namespace quelvane
