// SPDX-License-Identifier: MIT
#include <cstring>
#include <memory>

#include "convert/conversion.h"
#include "convert/convert_pixels.h"
#include "convert/kernels.h"
#include "images/c16dib.h"
#include "images/c24dib.h"

namespace quelvane {

namespace {

std::optional<DitherMode> FindMode(int32_t mode) {
  if (mode < 0 || mode >= kConversionModeCount) return std::nullopt;
  return static_cast<DitherMode>(mode);
}

}  // namespace

bool ConvertPixels(const uint8_t* source, int32_t sourceStride, uint16_t* dest, int32_t destStride,
                   int32_t width, int32_t height, int32_t format, int32_t mode) {
  // Derived on every conversion, as the window's timing includes.
  const DitherOffsets offsets = MakeDitherOffsets();
  const std::optional<DitherMode> known = FindMode(mode);
  if (FindPixelFormat(format) == nullptr || !known) return false;

  // The fast kernels keep what diffusion carries between rows themselves and read the source.
  const SimdPath path = DefaultSimdPath();
  std::unique_ptr<uint8_t[]> workBuffer;
  uint8_t* work = nullptr;
  if (known == DitherMode::Diffusion && path == SimdPath::Scalar) {
    // The copy spans the rows from the lowest address to the end of the highest row's pixels.
    const ptrdiff_t lastRow = static_cast<ptrdiff_t>(height - 1) * sourceStride;
    const uint8_t* low = sourceStride < 0 ? source + lastRow : source;
    const size_t bytes = static_cast<size_t>(lastRow < 0 ? -lastRow : lastRow) + 3 * static_cast<size_t>(width);
    // Plain new, uninitialised as the copy fills it: not every C++ library has
    // make_unique_for_overwrite (emscripten's has not).
    workBuffer = std::unique_ptr<uint8_t[]>(new uint8_t[bytes]);
    std::memcpy(workBuffer.get(), low, bytes);
    work = workBuffer.get() + (source - low);
  }
  const ConversionJob job{source, sourceStride, work, dest, destStride, width, height, &offsets};
  RunKernel(path, format, *known, job);
  return true;
}

bool C16DIB::CreateFrom24DIB(const C24DIB& Img) {
  // Only the three codes: the further modes are reached by name, never through Dither.
  const std::optional<DitherMode> mode = FindDitherMode(Dither_);
  return ConvertFrom(Img, mode ? static_cast<int32_t>(*mode) : -1);
}

bool C16DIB::CreateFrom24DIB(const C24DIB& Img, DitherMode Mode) {
  return ConvertFrom(Img, static_cast<int32_t>(Mode));
}

bool C16DIB::ConvertFrom(const C24DIB& Img, int32_t mode) {
  const int32_t w = Img.Width();
  const int32_t h = Img.Height();
  if (w <= 0 || h <= 0) return FindPixelFormat(Format_) != nullptr && FindMode(mode).has_value();
  // A source that claims pixels it holds no memory for, or a destination that cannot take
  // them all, gets nothing written rather than a write outside the destination.
  if (Img.Pointer() == nullptr || Pointer() == nullptr || Width() < w || Height() < h) {
    return false;
  }
  return ConvertPixels(Img.Pointer(), Img.stride(), Pixels_.data(), stride_, w, h, Format_, mode);
}

}  // namespace quelvane
