// SPDX-License-Identifier: MIT
// The butteraugli figures against libjxl called directly on buffers built here from the
// picture's own formula, and the regions they are measured over.
#include <gtest/gtest.h>
#include <jxl/butteraugli.h>

#include <cmath>
#include <memory>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "metrics/butteraugli.h"
#include "metrics/butteraugli_queue.h"

namespace quelvane {
namespace {

constexpr int32_t kWidth = 61;
constexpr int32_t kHeight = 37;

// Red, green and blue of picture pixel (x, y), y = 0 the top row: every channel differs, so
// that a swapped channel, a flipped row order or a shifted column changes the figures.
std::array<uint8_t, 3> PixelAt(int32_t x, int32_t y) {
  // With x at most 60 and y at most 36 no channel wraps: red ends at 240, green at 216 + 36 = 252,
  // and blue falls from 255 to 255 - 120 - 108 = 27.
  return {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6 + (x % 5) * 9),
          static_cast<uint8_t>(255 - x * 2 - y * 3)};
}

void FillPicture(C24DIB& picture, int32_t width = kWidth, int32_t height = kHeight) {
  picture.InitializeDib(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* bgr = picture.Pointer() + static_cast<size_t>(height - 1 - y) * picture.stride();
    for (int32_t x = 0; x < width; ++x, bgr += 3) {
      const auto rgb = PixelAt(x, y);
      bgr[0] = rgb[2];
      bgr[1] = rgb[1];
      bgr[2] = rgb[0];
    }
  }
}

// A channel cut to `bits` and widened back by repeating its top bits, written out per width.
uint8_t Truncated(uint8_t v, int32_t bits) {
  // For v = 200: 4 bits give t = 12 and 204, 5 bits give t = 25 and 200 | 6 = 206, 6 bits give t =
  // 50 and 200 | 3 = 203. Repeating the top bits keeps 0 at 0 and 255 at 255. The default branch
  // is right for 6 bits alone, so a layout with another field width needs its own case.
  const int t = v >> (8 - bits);
  switch (bits) {
    case 4: return static_cast<uint8_t>(t << 4 | t);
    case 5: return static_cast<uint8_t>(t << 3 | t >> 2);
    default: return static_cast<uint8_t>(t << 2 | t >> 4);
  }
}

// `image` made from `picture` in layout `format` without dithering, the picture's size.
bool Undithered(const C24DIB& picture, int32_t format, C16DIB& image) {
  image.InitializeDib(picture.Width(), picture.Height());
  image.Dither(0);
  image.Format(format);
  return image.CreateFrom24DIB(picture);
}

// Plain copies of libjxl's figures, which outlive the result object they were read from. The map
// is row by row without padding, width * height floats.
struct Direct {
  float max;
  float pnorm3;
  std::vector<float> map;
};

// libjxl on the region of the picture and of its undithered reduction to red, green and blue
// fields of `bits` wide, white shown at `nits`.
Direct DirectLibjxl(const PictureRegion& r, const std::array<int32_t, 3>& bits,
                    float nits = kButteraugliIntensityTarget) {
  std::vector<uint8_t> original, reduced;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      const auto rgb = PixelAt(x, y);
      for (int c = 0; c < 3; ++c) {
        original.push_back(rgb[c]);
        reduced.push_back(Truncated(rgb[c], bits[c]));
      }
    }
  }
  JxlButteraugliApi* api = JxlButteraugliApiCreate(nullptr);
  JxlButteraugliApiSetIntensityTarget(api, nits);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlButteraugliResult* result =
      JxlButteraugliCompute(api, r.width, r.height, &format, original.data(), original.size(),
                            &format, reduced.data(), reduced.size());
  Direct direct{JxlButteraugliResultGetMaxDistance(result),
                JxlButteraugliResultGetDistance(result, 3.0f), {}};
  const float* map = nullptr;
  uint32_t stride = 0;
  JxlButteraugliResultGetDistmap(result, &map, &stride);
  for (int32_t y = 0; y < r.height; ++y) {
    direct.map.insert(direct.map.end(), map + y * stride, map + y * stride + r.width);
  }
  JxlButteraugliResultDestroy(result);
  JxlButteraugliApiDestroy(api);
  return direct;
}

TEST(Butteraugli, EqualsLibjxlOnTheRegionOfBothImages) {
  C24DIB picture;
  FillPicture(picture);
  // Every layout, so that each field width sits in each channel at least once.
  for (int32_t format = 0; format < kFormatCount; ++format) {
    const PixelFormat& layout = kPixelFormats[format];
    SCOPED_TRACE(layout.name);
    C16DIB image;
    ASSERT_TRUE(Undithered(picture, format, image));
    for (const PictureRegion region : {PictureRegion{0, 0, kWidth, kHeight},
                                       PictureRegion{7, 3, 41, 22}, PictureRegion{53, 29, 8, 8}}) {
      SCOPED_TRACE("region at " + std::to_string(region.x) + "," + std::to_string(region.y));
      const Direct direct =
          DirectLibjxl(region, {layout.red.bits, layout.green.bits, layout.blue.bits});
      const ButteraugliFigures figures = MeasureButteraugli(picture, image, layout, region,
                                                            {.threads = 3, .distanceMap = true});
      ASSERT_EQ(figures.error, "");
      EXPECT_EQ(figures.region, region);
      EXPECT_GT(figures.max, 0.0);
      EXPECT_NEAR(figures.max, direct.max, 1e-5 * direct.max);
      EXPECT_NEAR(figures.pnorm3, direct.pnorm3, 1e-5 * direct.pnorm3);
      ASSERT_EQ(figures.distanceMap.size(), direct.map.size());
      for (size_t i = 0; i < direct.map.size(); ++i) {
        ASSERT_NEAR(figures.distanceMap[i], direct.map[i], 1e-5 * direct.max) << i;
      }
    }
  }
}

// The intensity target reaches libjxl: each target gives libjxl's own figures at that target,
// and a brighter screen shows the same errors as larger.
TEST(Butteraugli, IntensityTargetIsLibjxlsAtThatTarget) {
  C24DIB picture;
  FillPicture(picture);
  const PixelFormat& layout = kPixelFormats[4];
  C16DIB image;
  ASSERT_TRUE(Undithered(picture, 4, image));
  const PictureRegion region{0, 0, kWidth, kHeight};
  const std::array<int32_t, 3> bits{layout.red.bits, layout.green.bits, layout.blue.bits};
  double previous = 0;
  for (const float nits : {20.0f, 80.0f, 255.0f}) {
    SCOPED_TRACE(nits);
    const Direct direct = DirectLibjxl(region, bits, nits);
    const ButteraugliFigures figures =
        MeasureButteraugli(picture, image, layout, region, {.threads = 2, .intensityTarget = nits});
    ASSERT_EQ(figures.error, "");
    EXPECT_NEAR(figures.max, direct.max, 1e-5 * direct.max);
    EXPECT_NEAR(figures.pnorm3, direct.pnorm3, 1e-5 * direct.pnorm3);
    EXPECT_GT(figures.max, previous * 1.05);
    previous = figures.max;
  }
  for (const double nits : {0.5, 10001.0, std::nan("")}) {
    EXPECT_EQ(MeasureButteraugli(picture, image, layout, region, {.intensityTarget = nits}).error,
              "butteraugli: " + IntensityProblem(nits));
  }
  EXPECT_EQ(IntensityProblem(0.5), "an intensity target of 0.5 nits is outside 1 to 10000");
}

// A region measured in tiles on several threads gives libjxl's distances of the whole region,
// to the bit, whatever pixel the region starts on and however the tiles fall.
TEST(Butteraugli, TilesGiveTheDistancesOfTheWholeRegion) {
  constexpr int32_t kPictureWidth = 420;
  constexpr int32_t kPictureHeight = 700;
  C24DIB picture;
  FillPicture(picture, kPictureWidth, kPictureHeight);
  const PixelFormat& layout = kPixelFormats[1];
  C16DIB image;
  ASSERT_TRUE(Undithered(picture, 1, image));
  const PictureRegion region{3, 5, 411, 691};
  const Direct direct = DirectLibjxl(region, {layout.red.bits, layout.green.bits, layout.blue.bits});
  // Room for four tiles of 300 x 300 pixels with their context at once, for six of 250 x 250,
  // and for all of them.
  for (const int64_t pixels : {int64_t{4} * 300 * 300, int64_t{6} * 250 * 250, int64_t{1} << 22}) {
    const int64_t memory = pixels * kButteraugliBytesPerPixel;
    const ButteraugliTiles plan = PlanButteraugliTiles(region.width, region.height, 4, memory);
    SCOPED_TRACE(std::to_string(plan.width) + " x " + std::to_string(plan.height) + ", " +
                 std::to_string(plan.atOnce) + " at once");
    EXPECT_LT(int64_t{plan.width} * plan.height, int64_t{region.width} * region.height);
    EXPECT_GT(plan.atOnce, 1);
    const ButteraugliFigures figures = MeasureButteraugli(
        picture, image, layout, region, {.threads = 4, .distanceMap = true, .memoryBytes = memory});
    ASSERT_EQ(figures.error, "");
    ASSERT_EQ(figures.distanceMap, direct.map);
    EXPECT_FLOAT_EQ(figures.max, direct.max);
    EXPECT_NEAR(figures.pnorm3, direct.pnorm3, 1e-6 * direct.pnorm3);
  }
}

TEST(Butteraugli, TilePlanKeepsTheTilesInProgressWithinTheMemory) {
  struct Case {
    int32_t threads;
    int64_t pixels;  // of working memory
  };
  for (const Case c : {Case{15, 1200 * 1931}, Case{15, 3000 * 1931}, Case{2, 3000 * 1931},
                       Case{15, 400 * 1931}, Case{1, 3000 * 1931}}) {
    const int64_t memory = c.pixels * kButteraugliBytesPerPixel;
    const ButteraugliTiles plan = PlanButteraugliTiles(1931, 1086, c.threads, memory);
    SCOPED_TRACE(std::to_string(plan.width) + " x " + std::to_string(plan.height) + ", " +
                 std::to_string(plan.atOnce) + " at once");
    // Tiles start an even number of pixels from the region's corner.
    EXPECT_TRUE(plan.width % 2 == 0 || plan.width == 1931);
    EXPECT_TRUE(plan.height % 2 == 0 || plan.height == 1086);
    EXPECT_LE(plan.atOnce, c.threads);
    const int64_t compared = std::min<int64_t>(1931, plan.width + 2 * kButteraugliContext) *
                             std::min<int64_t>(1086, plan.height + 2 * kButteraugliContext);
    EXPECT_LE(plan.atOnce * compared, std::max<int64_t>(c.pixels, 1931 * 1086));
    if (c.threads > 1) {
      EXPECT_GT(plan.atOnce, 1);
    }
  }
  // Too little memory for the smallest tile: the region whole, alone.
  const ButteraugliTiles whole =
      PlanButteraugliTiles(1931, 1086, 15, 100 * 100 * kButteraugliBytesPerPixel);
  EXPECT_EQ(whole.width, 1931);
  EXPECT_EQ(whole.height, 1086);
  EXPECT_EQ(whole.atOnce, 1);
}

// The queue hands back each result's figures, the same as measured alone, in the order the
// results went in, holding no more than kHeld; one dropped unfinished hands back none.
TEST(ButteraugliQueue, FiguresInOrderAsMeasuredAlone) {
  C24DIB picture;
  FillPicture(picture);
  const PictureRegion region{3, 2, 50, 30};
  const std::vector<int32_t> formats{0, 4, 1, 3};
  std::vector<std::shared_ptr<const C16DIB>> images;
  for (const int32_t format : formats) {
    auto image = std::make_shared<C16DIB>();
    image->InitializeDib(kWidth, kHeight);
    image->Dither(format % 3);
    image->Format(format);
    ASSERT_TRUE(image->CreateFrom24DIB(picture));
    images.push_back(std::move(image));
  }
  std::vector<size_t> order;
  {
    ButteraugliQueue queue(picture, region, {.threads = 4, .distanceMap = true});
    for (size_t i = 0; i < images.size(); ++i) {
      const int32_t format = formats[i];
      queue.Add(images[i], kPixelFormats[format], [&, i, format](ButteraugliFigures& figures) {
        order.push_back(i);
        const ButteraugliFigures alone = MeasureButteraugli(
            picture, *images[i], kPixelFormats[format], region, {.distanceMap = true});
        EXPECT_EQ(figures.error, "");
        EXPECT_EQ(figures.distanceMap, alone.distanceMap);
        EXPECT_EQ(figures.max, alone.max);
        EXPECT_EQ(figures.pnorm3, alone.pnorm3);
      });
      EXPECT_LE(queue.Waiting(), static_cast<size_t>(ButteraugliQueue::kHeld));
    }
    queue.Finish();
    EXPECT_EQ(queue.Waiting(), 0u);
  }
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));

  bool handedBack = false;
  {
    ButteraugliQueue dropped(picture, region, {});
    dropped.Add(images[0], kPixelFormats[0], [&](ButteraugliFigures&) { handedBack = true; });
  }
  EXPECT_FALSE(handedBack);
}

TEST(Butteraugli, MapOnlyWhenAskedAndErrorsInsteadOfFigures) {
  C24DIB picture;
  FillPicture(picture);
  C16DIB image;
  image.InitializeDib(kWidth, kHeight);
  ASSERT_TRUE(image.CreateFrom24DIB(picture));
  const PixelFormat& layout = kPixelFormats[0];
  EXPECT_TRUE(MeasureButteraugli(picture, image, layout, {0, 0, 20, 20}).distanceMap.empty());

  // 50 + 12 = 62, one column past the right edge. The figures stay at zero when an error is set.
  const ButteraugliFigures outside = MeasureButteraugli(picture, image, layout, {50, 0, 12, 9});
  EXPECT_EQ(outside.error, "region 50,0,12,9 reaches outside the 61 x 37 picture");
  EXPECT_EQ(outside.max, 0.0);

  // One row short. The 8 x 8 region would fit in both images, so the refusal comes from comparing
  // the image sizes.
  C16DIB small;
  small.InitializeDib(kWidth, kHeight - 1);
  EXPECT_EQ(MeasureButteraugli(picture, small, layout, {0, 0, 8, 8}).error,
            "butteraugli: the 16-bit image (61 x 36) is smaller than the picture (61 x 37)");
  C16DIB none;
  EXPECT_EQ(MeasureButteraugli(picture, none, layout, {0, 0, 8, 8}).error,
            "butteraugli: an image holds no pixel memory");
}

TEST(Butteraugli, RegionProblems) {
  struct Case {
    PictureRegion region;
    const char* problem;
  };
  // Touching the edge is allowed (92 + 8 = 100, 42 + 8 = 50), one pixel more is not (91 + 10 =
  // 101). With x = 2147483647, x + width does not fit in int32_t, so the check must not rely on
  // that sum in 32 bits.
  const Case cases[] = {
      {{0, 0, 100, 50}, ""},
      {{92, 42, 8, 8}, ""},
      {{0, 0, 0, 10}, "region 0,0,0,10 is empty"},
      {{0, 0, 10, -1}, "region 0,0,10,-1 is empty"},
      {{-1, 0, 10, 10}, "region -1,0,10,10 reaches outside the 100 x 50 picture"},
      {{0, -1, 10, 10}, "region 0,-1,10,10 reaches outside the 100 x 50 picture"},
      {{91, 0, 10, 10}, "region 91,0,10,10 reaches outside the 100 x 50 picture"},
      {{0, 41, 10, 10}, "region 0,41,10,10 reaches outside the 100 x 50 picture"},
      {{2147483647, 0, 1, 1}, "region 2147483647,0,1,1 reaches outside the 100 x 50 picture"},
      {{0, 0, 7, 50}, "region 0,0,7,50 is smaller than the 8 x 8 pixels butteraugli needs"},
      {{0, 0, 100, 7}, "region 0,0,100,7 is smaller than the 8 x 8 pixels butteraugli needs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegionProblem(c.region, 100, 50), c.problem);
  }
  // 2048 * 1024 = 2097152 is exactly the limit and passes; one more column adds 1024 pixels.
  EXPECT_EQ(RegionProblem({0, 0, 2048, 1024}, 4000, 4000), "");
  EXPECT_EQ(RegionProblem({0, 0, 2049, 1024}, 4000, 4000),
            "region 0,0,2049,1024 has 2098176 pixels; butteraugli takes at most 2097152");
}

TEST(Butteraugli, DefaultRegionIsTheWholePictureOrItsCentre) {
  struct Case {
    int32_t width, height;
    PictureRegion region;
  };
  // Larger pictures get a centred part within the pixel limit: 1931 * 1086 = 2097066, at x = (5640
  // - 1931) / 2 = 1854, rounded down. A side of 3 is kept whole and the long one cut to 699050,
  // since 3 * 699050 = 2097150. An empty picture gives an empty region.
  const Case cases[] = {
      {61, 37, {0, 0, 61, 37}},
      {2048, 1024, {0, 0, 2048, 1024}},
      {5640, 3172, {1854, 1043, 1931, 1086}},
      {3840, 2160, {954, 537, 1931, 1086}},
      {4000000, 3, {1650475, 0, 699050, 3}},
      {3, 4000000, {0, 1650475, 3, 699050}},
      {0, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const PictureRegion r = DefaultButteraugliRegion(c.width, c.height);
    EXPECT_EQ(r, c.region) << r.x << "," << r.y << "," << r.width << "," << r.height;
    // The default for a picture with a side under 8 is still a region RegionProblem refuses, so
    // those cases are left out.
    if (c.width >= 8 && c.height >= 8) {
      EXPECT_EQ(RegionProblem(r, c.width, c.height), "");
    }
  }
}

}  // namespace
}  // namespace quelvane
