/*
 * Adds up signed, squared and largest channel differences in one pass over both images, then turns
 * the totals into means and a PSNR. Rows are paired by memory position, so both images must store
 * them in the same order.
 */
#include "metrics/error_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quelvane {

ErrorStats MeasureError(const C24DIB& source, const C16DIB& image, const PixelFormat& layout) {
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  int64_t squares = 0;
  std::array<int64_t, 3> sums{};
  int32_t maxError = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* bgr = source.Pointer() + static_cast<size_t>(y) * source.stride();
    const uint8_t* words = image.Pointer() + static_cast<size_t>(y) * image.stride();
    for (int32_t x = 0; x < width; ++x, bgr += 3, words += 2) {
      const uint16_t word = static_cast<uint16_t>(words[0] | (words[1] << 8));
      // Positive means the 16-bit image is brighter; signed sums let opposite errors cancel in
      // meanError, while the squares keep them.
      const int32_t diff[3] = {layout.red.Widen(word) - bgr[2], layout.green.Widen(word) - bgr[1],
                               layout.blue.Widen(word) - bgr[0]};
      for (int c = 0; c < 3; ++c) {
        sums[c] += diff[c];
        squares += diff[c] * diff[c];
        maxError = std::max(maxError, std::abs(diff[c]));
      }
    }
  }
  ErrorStats stats;
  const double pixels = static_cast<double>(width) * height;
  // An empty picture returns here with a psnr of 0, before any division by zero.
  if (pixels == 0) return stats;
  for (int c = 0; c < 3; ++c) stats.meanError[c] = static_cast<double>(sums[c]) / pixels;
  const double mse = static_cast<double>(squares) / (3 * pixels);
  // If every channel is off by 1, mse is 1 and psnr about 48.13 dB.
  stats.psnr = mse == 0 ? std::numeric_limits<double>::infinity()
                        : 10 * std::log10(255.0 * 255.0 / mse);
  stats.maxError = maxError;
  return stats;
}

}  // namespace quelvane
