// SPDX-License-Identifier: MIT
// The 16-bit BMP file: the writer the save command uses and the narrow reader made for what
// the writer produces.
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "files/bmp_header.h"
#include "files/file_error.h"
#include "files/output_file.h"
#include "images/c16dib.h"
#include "platform/file_descriptor.h"

namespace quelvane {
namespace {

// Reads what the file holds of `size` bytes at `offset`; the rest of `out` keeps its bytes.
void ReadUpTo(int fd, uint8_t* out, size_t size, off_t offset, const std::string& path) {
  if (ReadAt(fd, out, size, offset) < 0) ThrowFileError("cannot read", path, errno);
}

}  // namespace

bool C16DIB::SaveBmpToFile(const std::string& FileName) const {
  OutputFile file(FileName);
  return SaveBmpToFile(file);
}

bool C16DIB::SaveBmpToFile(OutputFile& file) const {
  // Every code but 0 counts as a layout with masks, also one outside the table; the block
  // itself is written as held.
  const uint32_t offBits =
      static_cast<uint32_t>(*Bmp16PixelStart(Format_ == 0 ? BI_RGB : BI_BITFIELDS));
  const std::array<uint8_t, kBmpHeadersSize> headers = EncodeBmpHeaders(Info_, offBits);
  file.Write(std::span(headers).first(offBits));
  if (Pointer() != nullptr) file.Write({Pointer(), static_cast<size_t>(ImageSize())});
  // Exactly bfSize bytes: an image that holds no pixel memory gets zero bytes for the size
  // its block still states.
  file.Commit(static_cast<off_t>(Info_.Header.biSizeImage + offBits));
  return true;
}

bool C16DIB::LoadPictureFormFile(const std::string& FileName) {
  // Read-only, so a missing file is never created; O_NONBLOCK keeps a FIFO from hanging.
  const FileDescriptor file(open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) ThrowFileError("cannot open", FileName, errno);
  // Fields past the end of a short file stay zero.
  std::array<uint8_t, kBmpHeadersSize> bytes{};
  ReadUpTo(file.fd, bytes.data(), bytes.size(), 0, FileName);
  const BITMAPINFOHEADER header = DecodeBmpHeaders(bytes).info.Header;
  if (header.biBitCount != 16) return false;

  InitializeDib(header.biWidth, header.biHeight);
  const std::optional<int32_t> start = Bmp16PixelStart(header.biCompression);
  if (!start) return false;
  // Whole words only, and never more than the memory InitializeDib made, whatever the header
  // claims; a negative size reads nothing.
  const int32_t declared = static_cast<int32_t>(header.biSizeImage) / 2 * 2;
  const int32_t bytesToRead = std::clamp(declared, 0, ImageSize());
  ReadUpTo(file.fd, Pointer(), static_cast<size_t>(bytesToRead), *start, FileName);
  return true;
}

}  // namespace quelvane
