// SPDX-License-Identifier: MIT
#include "files/bmp_header.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "files/file_error.h"
#include "platform/file_descriptor.h"
#include "platform/little_endian.h"

namespace quelvane {

std::array<uint8_t, kBmpHeadersSize> EncodeBmpHeaders(const BitmapInfo& info, uint32_t offBits) {
  std::array<uint8_t, kBmpHeadersSize> b{};
  const BITMAPINFOHEADER& h = info.Header;
  b[0] = 'B';
  b[1] = 'M';
  // With 16 bytes of pixels at offset 54, bfSize becomes 70. The reserved bytes 6 to 9 are not
  // written and stay zero.
  WriteLe32(&b[2], h.biSizeImage + offBits);
  WriteLe32(&b[10], offBits);
  uint8_t* p = &b[kBmpFileHeaderSize];
  WriteLe32(p + 0, h.biSize);
  WriteLe32(p + 4, static_cast<uint32_t>(h.biWidth));
  // The cast keeps the bit pattern, so a negative height, which marks a top-down picture, survives
  // the round trip: -2 is stored as FE FF FF FF.
  WriteLe32(p + 8, static_cast<uint32_t>(h.biHeight));
  WriteLe16(p + 12, h.biPlanes);
  WriteLe16(p + 14, h.biBitCount);
  WriteLe32(p + 16, h.biCompression);
  WriteLe32(p + 20, h.biSizeImage);
  WriteLe32(p + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
  WriteLe32(p + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
  WriteLe32(p + 32, h.biClrUsed);
  WriteLe32(p + 36, h.biClrImportant);
  // The masks are filled in whatever the compression, and the caller's cut decides what reaches
  // the file: 54 bytes drop them, 66 keep the three colours, 70 keep alpha too.
  WriteLe32(p + 40, info.RedMask);
  WriteLe32(p + 44, info.GreenMask);
  WriteLe32(p + 48, info.BlueMask);
  WriteLe32(p + 52, info.AlphaMask);
  return b;
}

BmpHeaders DecodeBmpHeaders(const std::array<uint8_t, kBmpHeadersSize>& b) {
  BmpHeaders h;
  h.bfType = ReadLe16(&b[0]);
  h.bfSize = ReadLe32(&b[2]);
  h.bfOffBits = ReadLe32(&b[10]);
  const uint8_t* p = &b[kBmpFileHeaderSize];
  BITMAPINFOHEADER& i = h.info.Header;
  i.biSize = ReadLe32(p);
  i.biWidth = static_cast<int32_t>(ReadLe32(p + 4));
  i.biHeight = static_cast<int32_t>(ReadLe32(p + 8));
  i.biPlanes = ReadLe16(p + 12);
  i.biBitCount = ReadLe16(p + 14);
  i.biCompression = ReadLe32(p + 16);
  i.biSizeImage = ReadLe32(p + 20);
  i.biXPelsPerMeter = static_cast<int32_t>(ReadLe32(p + 24));
  i.biYPelsPerMeter = static_cast<int32_t>(ReadLe32(p + 28));
  i.biClrUsed = ReadLe32(p + 32);
  i.biClrImportant = ReadLe32(p + 36);
  // In a file whose pixels begin at byte 54, these four fields hold pixel data, so they mean
  // something only when biCompression calls for masks.
  h.info.RedMask = ReadLe32(p + 40);
  h.info.GreenMask = ReadLe32(p + 44);
  h.info.BlueMask = ReadLe32(p + 48);
  h.info.AlphaMask = ReadLe32(p + 52);
  return h;
}

BmpHeaders ReadBmpHeaders(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from hanging.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) ThrowFileError("cannot open", path, errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) ThrowFileError("cannot read", path, errno);
  std::array<uint8_t, kBmpHeadersSize> b{};
  if (ReadAt(file.fd, b.data(), b.size(), 0) < 0) ThrowFileError("cannot read", path, errno);
  BmpHeaders h = DecodeBmpHeaders(b);
  // The real size from fstat, kept beside bfSize, which is only what the header claims.
  h.fileSize = static_cast<uint64_t>(st.st_size);
  return h;
}

// SaveBmpToFile and LoadPictureFormFile both take their offset from here, which keeps writer and
// reader in step.
std::optional<int32_t> Bmp16PixelStart(uint32_t compression) {
  if (compression == BI_RGB) return kBmpFileHeaderSize + kBmpInfoHeaderSize;
  if (compression == BI_BITFIELDS) return kBmpFileHeaderSize + static_cast<int32_t>(sizeof(BitmapInfo));
  return std::nullopt;
}

}  // namespace quelvane
