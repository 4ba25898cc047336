// SPDX-License-Identifier: MIT
// BMP header knowledge beyond the window's own file: the headers as a file holds them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "images/c16dib.h"
#include "platform/gdi.h"

namespace quelvane {

inline constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"
inline constexpr int32_t kBmpFileHeaderSize = 14;
inline constexpr int32_t kBmpInfoHeaderSize = 40;  // BITMAPINFOHEADER, without masks
// The 14-byte file header and the 56-byte block.
inline constexpr int32_t kBmpHeadersSize = 70;

struct BmpHeaders {
  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint32_t bfOffBits = 0;
  BitmapInfo info;  // bytes 14 to 69: the header and the four masks that may follow it
  uint64_t fileSize = 0;
};

// The 14-byte file header and the 56-byte block as `info` holds them, little-endian, with
// bfSize = biSizeImage + offBits. A file takes the first offBits bytes, or all 70.
std::array<uint8_t, kBmpHeadersSize> EncodeBmpHeaders(const BitmapInfo& info, uint32_t offBits);

// The first 70 bytes of a file as BMP headers; fileSize is left 0.
BmpHeaders DecodeBmpHeaders(const std::array<uint8_t, kBmpHeadersSize>& bytes);

// The first 70 bytes of a file read as BMP headers, as the 16-bit reader reads them: fields
// past the end of a short file are zero. Throws std::system_error naming the file.
BmpHeaders ReadBmpHeaders(const std::string& path);

// Where the 16-bit reader takes the pixel words from for a compression code: byte 54 for
// BI_RGB, 70 for BI_BITFIELDS; nothing for any other code, whose pixels it does not read.
std::optional<int32_t> Bmp16PixelStart(uint32_t compression);

}  // namespace quelvane
