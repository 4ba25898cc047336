// SPDX-License-Identifier: MIT
// The error figures of a picture large enough to be summed in bands on several threads, with
// its one large error in the band farthest from the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "metrics/error_stats.h"

namespace quelvane {
namespace {

TEST(ErrorStats, BandsAddUpToTheWholePicture) {
  // 2.2 Mpixel of grey 130, which R5G6B5 without dithering keeps as red and blue 132 (+2) and
  // green 130 (0); the picture's top-left pixel, in the last memory row, has red 7, kept as 0.
  constexpr int32_t kWidth = 1999;
  constexpr int32_t kHeight = 1101;
  C24DIB picture;
  picture.InitializeDib(kWidth, kHeight);
  for (int32_t row = 0; row < kHeight; ++row) {
    uint8_t* bgr = picture.Pointer() + static_cast<size_t>(row) * picture.stride();
    std::fill(bgr, bgr + 3 * kWidth, uint8_t{130});
  }
  picture.Pointer()[static_cast<size_t>(kHeight - 1) * picture.stride() + 2] = 7;
  C16DIB image;
  image.InitializeDib(kWidth, kHeight);
  image.Dither(0);
  image.Format(1);
  ASSERT_TRUE(image.CreateFrom24DIB(picture));

  const ErrorStats stats = MeasureError(picture, image, kPixelFormats[1]);
  const double pixels = double{kWidth} * kHeight;
  EXPECT_DOUBLE_EQ(stats.meanError[0], (2 * (pixels - 1) - 7) / pixels);
  EXPECT_DOUBLE_EQ(stats.meanError[1], 0.0);
  EXPECT_DOUBLE_EQ(stats.meanError[2], 2.0);
  EXPECT_EQ(stats.maxError, 7);
  const double squares = 4 * (pixels - 1) + 49 + 4 * pixels;
  EXPECT_NEAR(stats.psnr, 10 * std::log10(255.0 * 255.0 * 3 * pixels / squares), 1e-9);
}

}  // namespace
}  // namespace quelvane
