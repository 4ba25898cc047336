// SPDX-License-Identifier: MIT
#include "metrics/error_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace quelvane {

namespace {

// The integer sums over a band of rows, which add up to those of the whole image exactly.
struct ErrorSums {
  int64_t squares = 0;
  std::array<int64_t, 3> sums{};
  int32_t maxError = 0;
};

ErrorSums SumRows(const C24DIB& source, const C16DIB& image, const PixelFormat& layout,
                  int32_t firstRow, int32_t endRow) {
  ErrorSums band;
  const int32_t width = source.Width();
  for (int32_t y = firstRow; y < endRow; ++y) {
    const uint8_t* bgr = source.Pointer() + static_cast<size_t>(y) * source.stride();
    const uint8_t* words = image.Pointer() + static_cast<size_t>(y) * image.stride();
    for (int32_t x = 0; x < width; ++x, bgr += 3, words += 2) {
      const uint16_t word = static_cast<uint16_t>(words[0] | (words[1] << 8));
      const int32_t diff[3] = {layout.red.Widen(word) - bgr[2], layout.green.Widen(word) - bgr[1],
                               layout.blue.Widen(word) - bgr[0]};
      for (int c = 0; c < 3; ++c) {
        band.sums[c] += diff[c];
        band.squares += diff[c] * diff[c];
        band.maxError = std::max(band.maxError, std::abs(diff[c]));
      }
    }
  }
  return band;
}

// A photograph's rows in bands on every core: one pass over it takes about 85 ms on one core,
// which the compare commands pay for each of their results. Small images stay on this thread.
ErrorSums SumAllRows(const C24DIB& source, const C16DIB& image, const PixelFormat& layout) {
  constexpr int64_t kPixelsPerBand = int64_t{1} << 20;
  const int32_t height = source.Height();
  const int64_t pixels = int64_t{source.Width()} * height;
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int32_t bands =
      static_cast<int32_t>(std::clamp<int64_t>(pixels / kPixelsPerBand, 1, std::min<int64_t>(height, cores)));
  std::vector<ErrorSums> sums(static_cast<size_t>(bands));
  auto sum = [&](int32_t band) {
    const auto row = [&](int32_t b) { return static_cast<int32_t>(int64_t{height} * b / bands); };
    sums[static_cast<size_t>(band)] = SumRows(source, image, layout, row(band), row(band + 1));
  };
  std::vector<std::thread> helpers;
  int32_t started = 1;
  try {
    for (; started < bands; ++started) helpers.emplace_back(sum, started);
  } catch (const std::system_error&) {
    // No more threads: the bands not started are summed here.
  }
  sum(0);
  for (int32_t band = started; band < bands; ++band) sum(band);
  for (std::thread& helper : helpers) helper.join();
  ErrorSums total;
  for (const ErrorSums& band : sums) {
    total.squares += band.squares;
    for (int c = 0; c < 3; ++c) total.sums[c] += band.sums[c];
    total.maxError = std::max(total.maxError, band.maxError);
  }
  return total;
}

}  // namespace

ErrorStats MeasureError(const C24DIB& source, const C16DIB& image, const PixelFormat& layout) {
  ErrorStats stats;
  const double pixels = static_cast<double>(source.Width()) * source.Height();
  if (pixels == 0) return stats;
  const ErrorSums total = SumAllRows(source, image, layout);
  for (int c = 0; c < 3; ++c) stats.meanError[c] = static_cast<double>(total.sums[c]) / pixels;
  const double mse = static_cast<double>(total.squares) / (3 * pixels);
  stats.psnr = mse == 0 ? std::numeric_limits<double>::infinity()
                        : 10 * std::log10(255.0 * 255.0 / mse);
  stats.maxError = total.maxError;
  return stats;
}

}  // namespace quelvane
