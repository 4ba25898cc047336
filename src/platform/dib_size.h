// SPDX-License-Identifier: MIT
// The size limit shared by every image, decoder and file reader.
#pragma once

#include <cstdint>
#include <limits>

namespace quelvane {

// Bytes from one row of a DIB to the next. The plain formula is
//   stride = (width * bytesPerPixel + 3) & ~3
// evaluated in 32 bits as the images define it; this helper says 0 when the width is not
// positive or the rounded row does not fit in int32_t.
constexpr int32_t DibStride(int32_t width, int32_t bytesPerPixel) {
  if (width <= 0 || bytesPerPixel <= 0) return 0;
  const int64_t row = (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3};
  return row > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(row);
}

// stride x height when both sizes are positive and the product fits in int32_t, else 0:
// a picture of that size gets no pixel memory.
constexpr int32_t DibImageSize(int32_t width, int32_t height, int32_t bytesPerPixel) {
  const int32_t stride = DibStride(width, bytesPerPixel);
  if (stride == 0 || height <= 0) return 0;
  const int64_t size = static_cast<int64_t>(stride) * height;
  return size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(size);
}

}  // namespace quelvane
