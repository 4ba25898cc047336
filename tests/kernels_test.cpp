// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/kernels.h"
#include "hwy/tests/hwy_gtest.h"
#include "images/pixel_formats.h"

namespace quelvane {
namespace {

constexpr uint16_t kSentinel = 0xA55A;
constexpr int32_t kGuardWords = 8;  // sentinels before and after the destination rows

int32_t SourceStride(int32_t width) { return (3 * width + 3) & ~3; }
int32_t DestStride(int32_t width) { return (2 * width + 3) & ~3; }

// A source image with its pixel bytes and padding, and a destination surrounded by sentinels.
struct Images {
  int32_t width, height;
  std::vector<uint8_t> source;
  std::vector<uint16_t> dest;  // kGuardWords, the rows, kGuardWords

  Images(int32_t w, int32_t h) : width(w), height(h) {
    source.resize(static_cast<size_t>(SourceStride(w)) * h);
    dest.assign(static_cast<size_t>(DestStride(w) / 2) * h + 2 * kGuardWords, kSentinel);
  }

  // Converts on `path` the way the driver does: scalar diffusion on a fresh working copy, the
  // fast path with none.
  std::vector<uint16_t> Convert(SimdPath path, int32_t format, DitherMode mode) const {
    std::vector<uint16_t> out = dest;
    std::vector<uint8_t> work = source;
    const DitherOffsets offsets = MakeDitherOffsets();
    const ConversionJob job{source.data(), SourceStride(width), path == SimdPath::Scalar ? work.data() : nullptr,
                            out.data() + kGuardWords, DestStride(width), width, height, &offsets};
    RunKernel(path, format, mode, job);
    return out;
  }
};

// Random channels with a good share near 255, where diffused amounts saturate.
Images RandomImages(int32_t w, int32_t h, uint32_t seed) {
  Images images(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> any(0, 255), high(240, 255), pick(0, 3);
  for (uint8_t& b : images.source) b = static_cast<uint8_t>(pick(rng) == 0 ? high(rng) : any(rng));
  return images;
}

// Smooth shading with grain and hard edges, standing in for a photograph.
Images PhotographLike(int32_t w, int32_t h) {
  Images images(w, h);
  std::mt19937 rng(7);
  std::normal_distribution<double> grain(0.0, 3.0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      const bool inside = std::hypot(u - 0.6, v - 0.4) < 0.25;
      const double base[3] = {40 + 180 * v, 90 + 100 * std::sin(6 * u + 2 * v), inside ? 230 : 120 * u + 30};
      uint8_t* p = images.source.data() + static_cast<size_t>(y) * SourceStride(w) + 3 * x;
      for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + grain(rng), 0.0, 255.0));
    }
  }
  return images;
}

// The fast kernel writes exactly the reference's words, and only the pixels: the padding word
// of odd rows and the guards keep their sentinels.
void ExpectSameAsReference(const Images& images, const std::string& what) {
  const int32_t rowWords = DestStride(images.width) / 2;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    for (const ConversionModeInfo& info : kConversionModes) {
      const DitherMode mode = info.mode;
      const std::vector<uint16_t> want = images.Convert(SimdPath::Scalar, format, mode);
      const std::vector<uint16_t> got = images.Convert(SimdPath::Fast, format, mode);
      for (size_t i = 0; i < got.size(); ++i) {
        const int64_t pixel = static_cast<int64_t>(i) - kGuardWords;
        const bool isPixel = pixel >= 0 && pixel < int64_t{rowWords} * images.height &&
                             pixel % rowWords < images.width;
        const uint16_t expected = isPixel ? want[i] : kSentinel;
        if (got[i] != expected) {
          ADD_FAILURE() << what << " " << kPixelFormats[format].name << " " << info.keyword
                        << ": word " << pixel << (isPixel ? "" : " (not a pixel)") << " is 0x" << std::hex
                        << got[i] << ", want 0x" << expected;
          return;
        }
      }
    }
  }
}

class KernelTest : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(KernelTest);

void ExpectRandomSizes(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight) {
  for (int32_t h = minHeight; h <= maxHeight; ++h) {
    for (int32_t w = minWidth; w <= maxWidth; ++w) {
      const uint32_t seed = static_cast<uint32_t>(w * 1000 + h);
      ExpectSameAsReference(RandomImages(w, h, seed),
                            std::to_string(w) + "x" + std::to_string(h) + " seed " + std::to_string(seed));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_P(KernelTest, EveryNarrowSize) { ExpectRandomSizes(1, 70, 1, 9); }

// Tall enough for whole bands of rows in the diffusion wavefront, wide enough for its inner
// steps, with partial bands on top.
TEST_P(KernelTest, TallSizes) { ExpectRandomSizes(60, 140, 10, 40); }

TEST_P(KernelTest, Photograph) { ExpectSameAsReference(PhotographLike(1001, 601), "photograph 1001x601"); }

// Rows so far apart that the job spans more than the cache, as a picture of some 4000 x 3000
// would: its words go out by streaming stores, which need aligned vectors, so the row starts
// fall at every alignment (the strides add 4 bytes, the words start one word in). Only the
// rows' pages are ever touched.
TEST_P(KernelTest, RowsFarApart) {
  constexpr int32_t kWidth = 1001, kHeight = 17;
  constexpr int32_t kSourceStride = (1 << 20) + 4, kDestStride = (1 << 20) + 4;
  const size_t sourceBytes = size_t{kSourceStride} * kHeight;
  const size_t destWords = size_t{kDestStride / 2} * kHeight + 1;
  const std::unique_ptr<uint8_t[]> source(new uint8_t[sourceBytes]), work(new uint8_t[sourceBytes]);
  const Images pixels = RandomImages(kWidth, kHeight, 17);
  for (int32_t y = 0; y < kHeight; ++y) {
    std::copy_n(pixels.source.data() + size_t{static_cast<uint32_t>(SourceStride(kWidth))} * y, 3 * kWidth,
                source.get() + size_t{kSourceStride} * y);
  }
  const DitherOffsets offsets = MakeDitherOffsets();
  const auto convert = [&](SimdPath path, int32_t format, DitherMode mode, uint16_t* words) {
    for (int32_t y = 0; y < kHeight; ++y) {
      const size_t row = size_t{kSourceStride} * y;
      std::copy_n(source.get() + row, 3 * kWidth, work.get() + row);
      std::fill_n(words + 1 + size_t{kDestStride / 2} * y, kWidth + 1, kSentinel);
    }
    const ConversionJob job{source.get(), kSourceStride, work.get(), words + 1, kDestStride,
                            kWidth, kHeight, &offsets};
    RunKernel(path, format, mode, job);
  };
  const std::unique_ptr<uint16_t[]> want(new uint16_t[destWords]), got(new uint16_t[destWords]);
  for (int32_t format = 0; format < kFormatCount; ++format) {
    for (const ConversionModeInfo& info : kConversionModes) {
      convert(SimdPath::Scalar, format, info.mode, want.get());
      convert(SimdPath::Fast, format, info.mode, got.get());
      for (int32_t y = 0; y < kHeight; ++y) {
        const size_t row = 1 + size_t{kDestStride / 2} * y;
        ASSERT_TRUE(std::equal(got.get() + row, got.get() + row + kWidth + 1, want.get() + row))
            << kPixelFormats[format].name << " " << info.keyword << ": row " << y;
        ASSERT_EQ(got[row + kWidth], kSentinel) << "row " << y << " written past its end";
      }
    }
  }
}

}  // namespace
}  // namespace quelvane
