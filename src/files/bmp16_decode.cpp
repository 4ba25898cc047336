// SPDX-License-Identifier: MIT
#include "files/bmp16_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "files/bmp_header.h"
#include "images/pixel_formats.h"
#include "platform/dib_size.h"

namespace quelvane {
namespace {

// 14 + 40 + 12 = 66, the first byte after the three colour masks.
constexpr int32_t kMasksEnd = kBmpFileHeaderSize + kBmpInfoHeaderSize + 12;  // red, green, blue

// The alpha mask is not compared, because after a 40-byte header those four bytes can already be
// pixels. If two table entries had equal colour masks, the lower code would win.
std::optional<int32_t> FormatOfMasks(const BitmapInfo& info) {
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& p = kPixelFormats[f];
    if (info.RedMask == p.red.Mask() && info.GreenMask == p.green.Mask() &&
        info.BlueMask == p.blue.Mask()) {
      return f;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bmp16Layout> ParseBmp16(std::span<const uint8_t> file, std::string& why) {
  const size_t fixed = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  if (file.size() < fixed) {
    why = "cut short: " + std::to_string(file.size()) + " bytes, fewer than the headers' " +
          std::to_string(fixed);
    return std::nullopt;
  }
  // A file of 54 to 69 bytes is accepted here, and the missing tail decodes as zero. That is why
  // the masks are used only after the size check in the BI_BITFIELDS branch.
  std::array<uint8_t, kBmpHeadersSize> bytes{};
  std::memcpy(bytes.data(), file.data(), std::min(file.size(), bytes.size()));
  const BmpHeaders h = DecodeBmpHeaders(bytes);
  const BITMAPINFOHEADER& i = h.info.Header;
  if (h.bfType != kBmpSignature) {
    why = "not a BMP file: no 'BM' signature";
    return std::nullopt;
  }
  if (i.biSize < static_cast<uint32_t>(kBmpInfoHeaderSize)) {
    why = "header of " + std::to_string(i.biSize) + " bytes, fewer than 40";
    return std::nullopt;
  }
  if (i.biBitCount != 16) {
    why = std::to_string(i.biBitCount) + " bits a pixel, not 16";
    return std::nullopt;
  }
  Bmp16Layout layout;
  // The lowest offset at which pixels may begin: 54 without masks, raised to 66 once masks are
  // read.
  size_t headersEnd = fixed;
  if (i.biCompression == BI_RGB) {
    layout.format = 0;
  } else if (i.biCompression == BI_BITFIELDS) {
    if (file.size() < static_cast<size_t>(kMasksEnd)) {
      why = "cut short before its colour masks";
      return std::nullopt;
    }
    const std::optional<int32_t> format = FormatOfMasks(h.info);
    if (!format) {
      why = "colour masks of no layout this library knows";
      return std::nullopt;
    }
    layout.format = *format;
    headersEnd = kMasksEnd;
  } else {
    why = "compression " + std::to_string(i.biCompression) + ", not BI_RGB or BI_BITFIELDS";
    return std::nullopt;
  }
  // INT32_MIN has no positive height.
  if (i.biWidth <= 0 || i.biHeight == 0 || i.biHeight == std::numeric_limits<int32_t>::min()) {
    why = "size " + std::to_string(i.biWidth) + " x " + std::to_string(i.biHeight);
    return std::nullopt;
  }
  layout.width = i.biWidth;
  layout.height = i.biHeight < 0 ? -i.biHeight : i.biHeight;
  layout.topDown = i.biHeight < 0;
  // The size comes from width and height, not from biSizeImage, so a wrong value in that field
  // does no harm. A result of 0 is taken as too large to hold.
  const int32_t size = DibImageSize(layout.width, layout.height, 2);
  if (size == 0) {
    why = "size " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
          " beyond 2 GiB of pixels";
    return std::nullopt;
  }
  layout.stride = DibStride(layout.width, 2);
  layout.compatibleHeader = i.biSize == static_cast<uint32_t>(kBmpInfoHeaderSize);
  layout.pixelOffset = h.bfOffBits;
  if (layout.pixelOffset < headersEnd) {
    why = "pixels at byte " + std::to_string(h.bfOffBits) + ", inside the headers";
    return std::nullopt;
  }
  // The last row needs its words only, not its padding.
  const size_t needed = layout.pixelOffset + static_cast<size_t>(size) - layout.stride +
                        2 * static_cast<size_t>(layout.width);
  // For 3 x 2 pixels at byte 54 the stride is 8 and the size 16, so 54 + 16 - 8 + 6 = 68 bytes are
  // enough, although a fully padded file has 70.
  if (file.size() < needed) {
    why = "cut short: " + std::to_string(file.size()) + " bytes, the pixels need " +
          std::to_string(needed);
    return std::nullopt;
  }
  return layout;
}

void CopyBmp16Words(std::span<const uint8_t> file, const Bmp16Layout& layout, uint16_t* dest,
                    size_t destStride) {
  for (int32_t y = 0; y < layout.height; ++y) {
    // In a bottom-up file of 3 rows, output row 0 comes from file row 2.
    const int32_t fileRow = layout.topDown ? y : layout.height - 1 - y;
    const uint8_t* p = file.data() + layout.pixelOffset + static_cast<size_t>(fileRow) * layout.stride;
    // destStride counts bytes, hence the step through uint8_t; it must be even to keep the words
    // aligned.
    uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dest) + y * destStride);
    // Building each word from two bytes works at odd pixel offsets and on a host of either byte
    // order.
    for (int32_t x = 0; x < layout.width; ++x, p += 2) out[x] = static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
}

}  // namespace quelvane
