// SPDX-License-Identifier: MIT
#include "export/compatible_bmp.h"

#include <algorithm>
#include <array>
#include <span>

#include "files/bmp_header.h"
#include "files/output_file.h"

namespace quelvane {
namespace {

constexpr int32_t kMasksSize = 12;  // red, green, blue

struct BmpPrefix {
  std::array<uint8_t, kBmpHeadersSize> headers;
  uint32_t offBits;
  uint32_t pixelBytes;
};

BmpPrefix CompatiblePrefix(const C16DIB& image) {
  BitmapInfo info = image.Info();
  // The masks go in when the block says BI_BITFIELDS, so that the header never contradicts
  // itself, whatever the Format code; the alpha mask, which 40-byte readers do not expect, never.
  const bool masks = info.Header.biCompression == BI_BITFIELDS;
  const uint32_t offBits = kBmpFileHeaderSize + kBmpInfoHeaderSize + (masks ? kMasksSize : 0);
  const uint32_t pixelBytes = image.Pointer() != nullptr ? static_cast<uint32_t>(image.ImageSize()) : 0;
  info.Header.biSize = kBmpInfoHeaderSize;
  info.Header.biSizeImage = pixelBytes;
  return {EncodeBmpHeaders(info, offBits), offBits, pixelBytes};
}

// As SaveBmpToFile lays it out: for the table's Format codes, BI_RGB goes with code 0.
BmpPrefix WindowPrefix(const C16DIB& image) {
  const BitmapInfo& info = image.Info();
  const uint32_t offBits = static_cast<uint32_t>(*Bmp16PixelStart(info.Header.biCompression));
  return {EncodeBmpHeaders(info, offBits), offBits, static_cast<uint32_t>(image.ImageSize())};
}

}  // namespace

void SaveCompatibleBmpToFile(const C16DIB& image, const std::string& FileName) {
  OutputFile file(FileName);
  WriteCompatibleBmp(image, file);
}

void WriteCompatibleBmp(const C16DIB& image, OutputFile& file) {
  const BmpPrefix prefix = CompatiblePrefix(image);
  file.Write(std::span(prefix.headers).first(prefix.offBits));
  file.Write({image.Pointer(), prefix.pixelBytes});
  file.Commit(static_cast<off_t>(prefix.offBits + prefix.pixelBytes));
}

std::vector<uint8_t> BmpFileBytes(const C16DIB& image, BmpHeader form) {
  const BmpPrefix prefix = form == BmpHeader::Compatible ? CompatiblePrefix(image) : WindowPrefix(image);
  // An image without pixel memory gets zeros for the size its block states, as in its file.
  std::vector<uint8_t> bytes(size_t{prefix.offBits} + prefix.pixelBytes);
  std::copy_n(prefix.headers.begin(), prefix.offBits, bytes.begin());
  if (image.Pointer() != nullptr) {
    std::copy_n(image.Pointer(), prefix.pixelBytes, bytes.begin() + prefix.offBits);
  }
  return bytes;
}

}  // namespace quelvane
