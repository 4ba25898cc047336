// SPDX-License-Identifier: MIT
// SetDIBitsToDevice, as C16DIB::OutPut calls it, with an information block, a rectangle and
// a range of scan lines taken from the input, drawn into a small DIB section like the window's
// persistent image. The bits buffer holds exactly the bytes the header claims, so a read past
// them is a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz_support.h"
#include "platform/gdi.h"

namespace {

using namespace quelvane;

// Larger claims are legitimate but only cost time: the drawing is clipped to the target.
constexpr int64_t kMaxClaimedBytes = int64_t{1} << 20;

BitmapInfo TakeInfo(FuzzInput& in) {
  BitmapInfo info;
  BITMAPINFOHEADER& h = info.Header;
  h.biSize = in.Take<uint32_t>();
  h.biWidth = in.Take<int32_t>();
  h.biHeight = in.Take<int32_t>();
  h.biPlanes = in.Take<uint16_t>();
  h.biBitCount = in.Take<uint16_t>();
  h.biCompression = in.Take<uint32_t>();
  h.biSizeImage = in.Take<uint32_t>();
  h.biXPelsPerMeter = in.Take<int32_t>();
  h.biYPelsPerMeter = in.Take<int32_t>();
  h.biClrUsed = in.Take<uint32_t>();
  h.biClrImportant = in.Take<uint32_t>();
  info.RedMask = in.Take<uint32_t>();
  info.GreenMask = in.Take<uint32_t>();
  info.BlueMask = in.Take<uint32_t>();
  info.AlphaMask = in.Take<uint32_t>();
  return info;
}

// What the caller of SetDIBitsToDevice must provide for a header, by the BMP standard's rule
// for any bit count (rows padded to 32 bits, |height| of them); -1 above the fuzzing limit.
int64_t ClaimedBytes(const BITMAPINFOHEADER& h) {
  if (h.biWidth <= 0) return 0;
  const int64_t row = (int64_t{h.biWidth} * h.biBitCount + 31) / 32 * 4;
  if (row > kMaxClaimedBytes) return -1;
  const int64_t bytes = row * std::abs(int64_t{h.biHeight});
  return bytes > kMaxClaimedBytes ? -1 : bytes;
}

// The layouts a window or an image draws into, at most 64 x 64 pixels.
BitmapInfo TakeTarget(FuzzInput& in) {
  const uint8_t kind = in.Take<uint8_t>();
  const int32_t width = 1 + in.Take<uint8_t>() % 64;
  const int32_t height = 1 + in.Take<uint8_t>() % 64;
  static constexpr uint16_t kBits[] = {16, 24, 32};
  BitmapInfo info;
  info.Header = {sizeof(BITMAPINFOHEADER), width, (kind & 4) ? -height : height, 1,
                 kBits[kind % 3], BI_RGB};
  if (info.Header.biBitCount == 16 && (kind & 8)) {
    info.Header.biCompression = BI_BITFIELDS;
    info.RedMask = 0xF800;
    info.GreenMask = 0x07E0;
    info.BlueMask = 0x001F;
  }
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const BitmapInfo target = TakeTarget(in);
  const BitmapInfo info = TakeInfo(in);
  const int32_t xd = in.Take<int32_t>(), yd = in.Take<int32_t>();
  const uint32_t w = in.Take<uint32_t>(), h = in.Take<uint32_t>();
  const int32_t xs = in.Take<int32_t>(), ys = in.Take<int32_t>();
  const uint32_t start = in.Take<uint32_t>(), lines = in.Take<uint32_t>();
  const int64_t claimed = ClaimedBytes(info.Header);
  if (claimed < 0) return -1;

  // Exactly the claimed size on the heap, so that the sanitizer sees its end; a claim of 0
  // still gets a valid pointer to no bytes.
  const size_t bytes = static_cast<size_t>(claimed);
  std::unique_ptr<uint8_t[]> bits(new uint8_t[bytes]());
  const std::span<const uint8_t> rest = in.Rest();
  if (!rest.empty()) std::memcpy(bits.get(), rest.data(), std::min(bytes, rest.size()));

  HDC dc = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const int32_t drawn = SetDIBitsToDevice(dc, xd, yd, w, h, xs, ys, start, lines, bits.get(),
                                          &info, DIB_RGB_COLORS);
  // No more rows can be drawn than the target has.
  if (drawn < 0 || drawn > std::abs(target.Header.biHeight)) std::abort();
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
