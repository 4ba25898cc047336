#include <cstring>
#include <memory>

#include "convert/conversion.h"
#include "convert/kernels.h"
#include "images/c16dib.h"
#include "images/c24dib.h"

namespace quelvane {

bool C16DIB::CreateFrom24DIB(const C24DIB& Img) {
  const int32_t w = Img.Width();
  const int32_t h = Img.Height();
  const DitherOffsets offsets = MakeDitherOffsets();
  const int32_t s = Img.stride();

  const PixelFormat* layout = FindPixelFormat(Format_);
  const std::optional<DitherMode> mode = FindDitherMode(Dither_);
  if (w <= 0 || h <= 0) return layout != nullptr && mode.has_value();
  // A source that claims pixels it holds no memory for, or a destination that cannot take
  // them all, gets nothing written rather than a write outside the destination.
  if (Img.Pointer() == nullptr || Pointer() == nullptr || Width() < w || Height() < h) {
    return false;
  }

  // The fast kernels keep what diffusion carries between rows themselves and read the source.
  const SimdPath path = DefaultSimdPath();
  std::unique_ptr<uint8_t[]> workBuffer;
  if (Dither_ == static_cast<int32_t>(DitherMode::Diffusion) && path == SimdPath::Scalar) {
    workBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Img.ImageSize()));
    std::memcpy(workBuffer.get(), Img.Pointer(), static_cast<size_t>(Img.ImageSize()));
  }
  if (layout == nullptr || !mode) return false;

  const ConversionJob job{Img.Pointer(), s, workBuffer.get(), Pixels_.data(), stride_, w, h,
                          &offsets};
  RunKernel(path, Format_, *mode, job);
  return true;
}

}  // namespace quelvane
