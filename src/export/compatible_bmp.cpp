#include "export/compatible_bmp.h"

#include <array>
#include <span>

#include "files/bmp_header.h"
#include "files/output_file.h"

namespace quelvane {
namespace {

constexpr int32_t kMasksSize = 12;  // red, green, blue

}  // namespace

void SaveCompatibleBmpToFile(const C16DIB& image, const std::string& FileName) {
  OutputFile file(FileName);
  WriteCompatibleBmp(image, file);
}

void WriteCompatibleBmp(const C16DIB& image, OutputFile& file) {
  BitmapInfo info = image.Info();
  // The masks go in when the block says BI_BITFIELDS, so that the header never contradicts
  // itself, whatever the Format code; the alpha mask, which 40-byte readers do not expect, never.
  const bool masks = info.Header.biCompression == BI_BITFIELDS;
  const uint32_t offBits = kBmpFileHeaderSize + kBmpInfoHeaderSize + (masks ? kMasksSize : 0);
  const uint32_t pixelBytes = image.Pointer() != nullptr ? static_cast<uint32_t>(image.ImageSize()) : 0;
  info.Header.biSize = kBmpInfoHeaderSize;
  info.Header.biSizeImage = pixelBytes;
  const std::array<uint8_t, kBmpHeadersSize> headers = EncodeBmpHeaders(info, offBits);

  file.Write(std::span(headers).first(offBits));
  file.Write({image.Pointer(), pixelBytes});
  file.Commit(static_cast<off_t>(offBits + pixelBytes));
}

}  // namespace quelvane
