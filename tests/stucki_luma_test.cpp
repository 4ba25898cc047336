// SPDX-License-Identifier: MIT
// The luminance-first diffusion worked by hand on a few X4R4G4B4 pixels, and its properties on
// flat fields and exact colours in every layout. The conversions run as the library runs them,
// so the same cases hold for the scalar loop and the SIMD kernel (both are run: the test is
// registered a second time with QUELVANE_SIMD=scalar).

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/stucki_luma.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

using Rows = std::vector<std::vector<Rgb>>;

// The words of the picture `rows` (in memory order) converted in `format`, row by row.
std::vector<uint16_t> Words(const Rows& rows, int32_t format) {
  C24DIB img;
  img.InitializeDib(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      uint8_t* p = img.Pointer() + static_cast<ptrdiff_t>(y) * img.stride() + 3 * x;
      p[0] = rows[y][x].b;
      p[1] = rows[y][x].g;
      p[2] = rows[y][x].r;
    }
  }
  C16DIB dst;
  dst.InitializeDib(img.Width(), img.Height());
  dst.Format(format);
  EXPECT_TRUE(dst.CreateFrom24DIB(img, DitherMode::StuckiLuma));
  std::vector<uint16_t> words;
  for (int32_t y = 0; y < img.Height(); ++y) {
    for (int32_t x = 0; x < img.Width(); ++x) {
      uint16_t w;
      std::memcpy(&w, dst.Pointer() + y * dst.stride() + 2 * x, 2);
      words.push_back(w);
    }
  }
  return words;
}

constexpr int32_t kX4R4G4B4 = 4;
constexpr Rgb kGrey8 = {8, 8, 8};

// In X4R4G4B4 the levels widen to multiples of 17, so a channel of 8 (128 sixteenths) lies
// between 0 and 17: `under` 128, `over` 128 - 272 = -144. Costs are (7 b + 38 g + 19 r)^2 +
// 256 (b^2 + g^2 + r^2) of the errors (blue, green, red) in sixteenths.
TEST(StuckiLuma, ARowWorkedByHand) {
  // Pixel 0, grey 8: red and blue up, green down, (-144, 128, -144), costs 1120^2 + 256 *
  // 57856 = 16065536, below green alone up ((-2144)^2 + 256 * 53504 = 18293760) and all down
  // (8192^2 + 256 * 49152 = 79691776): a magenta 0x101 of the grey's luminance.
  // Its amounts: -144 -> a1 -4, a2 -7, a4 -14, a8 -28, the next pixel the rest, -144 + 120 =
  // -24; 128 -> 3, 6, 12, 24, next 128 - 102 = 26.
  //
  // Pixel 1, grey 2 plus (-24, 26, -24): totals (8, 58, 8), all three between level 0 and 1.
  // All down, (8, 58, 8): 2412^2 + 256 * 3492 = 6711696, the least (green alone up, (8, -214,
  // 8), costs (-7924)^2 + ...): 0x000. Its amounts: 8 -> 0, 0, 0, a8 1, next 7; 58 -> 1, 2,
  // 5, 11, next 58 - 41 = 17.
  //
  // Pixel 2, grey 3 plus pixel 0's second-ahead a4 (-14, 12, -14) and pixel 1's next (7, 17,
  // 7): (41, 77, 41). Red alone up, (41, 77, -231): (-1176)^2 + 256 * 60971 = 16991552, below
  // all down (3992^2 + 256 * 9291 = 18314560) and blue alone up (2088^2 + 256 * 60971 =
  // 19968320): 0x100. Had pixel 1's next taken a8 instead of the rest (1 and 11), pixel 2
  // would see (35, 71, 35) and stay all down.
  const Rows row = {{kGrey8, {2, 2, 2}, {3, 3, 3}}};
  EXPECT_EQ(Words(row, kX4R4G4B4), (std::vector<uint16_t>{0x101, 0x000, 0x100}));

  // Down a column only the centre taps land: pixel (0, 0) as pixel 0 above passes its a8
  // (-28, 24, -28) to the row below and its a4 (-14, 12, -14) to the one after.
  // Row 1: (100, 152, 100); green alone up (100, -120, 100): (-1960)^2 + 256 * 34400 =
  // 12648000 against red and blue up (1304^2 + 256 * 82272 = 22762048): 0x010, whose a8 are
  // 19 (of 100) and -23 (of -120).
  // Row 2: 128 - 14 + 19 = 133 and 128 + 12 - 23 = 117: red and blue up, (-139, 117, -139):
  // 832^2 + 256 * 52331 = 14088960 against red alone up (2736^2 + 256 * 50699 = 20464640):
  // 0x101.
  const Rows column = {{kGrey8}, {kGrey8}, {kGrey8}};
  EXPECT_EQ(Words(column, kX4R4G4B4), (std::vector<uint16_t>{0x101, 0x010, 0x101}));
}

TEST(StuckiLuma, OddRowsRunRightToLeft) {
  // Row 0: black, then grey 8 at x = 1, which takes 0x101 as above; of its amounts only the
  // row below's at x = 0 (a4: -14, 12, -14) and x = 1 (a8: -28, 24, -28) stay in the picture.
  // Row 1 starts at x = 1: (100, 152, 100) gives 0x010 as in the column, and its next pixel,
  // x = 0, takes 25 (of 100: 100 - (4 + 16 + 36 + 19)) and -19 (of -120: -120 - (-6 - 24 - 48
  // - 23)). So x = 0 has (139, 121, 139): red and blue up, (-133, 121, -133), 1140^2 + 256 *
  // 50019 = 14104464 against green alone up ((-2124)^2 + 256 * 61443 = 20240784): 0x101. Run
  // from left to right, x = 0 would come first with (114, 140, 114) and take green alone: 0x010.
  const Rows square = {{{0, 0, 0}, kGrey8}, {kGrey8, kGrey8}};
  EXPECT_EQ(Words(square, kX4R4G4B4),
            (std::vector<uint16_t>{0x000, 0x101, 0x101, 0x010}));
}

// The widened levels of a word, blue, green, red.
std::array<int32_t, 3> Widened(const PixelFormat& f, uint16_t word) {
  return {f.blue.Widen(word), f.green.Widen(word), f.red.Widen(word)};
}

// Flat fields keep their mean within 0.1 of 255 in every channel, near black and white too:
// all errors are passed on, only the picture's edges drop some. Were the totals held to 0 ..
// 255, X4R4G4B4's red of 250 would come out 0.8 too dark. (A channel may leave the two levels
// around its value: the luminance choice lets chroma errors gather until they pay out.)
TEST(StuckiLuma, FlatFieldsKeepTheirMean) {
  constexpr int32_t kW = 256, kH = 256;
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& layout = kPixelFormats[f];
    for (const Rgb value : {Rgb{1, 254, 0}, Rgb{100, 150, 200}, Rgb{127, 128, 129}, Rgb{250, 128, 7}, Rgb{51, 85, 34}}) {
      const Rows rows(kH, std::vector<Rgb>(kW, value));
      const int32_t want[3] = {value.b, value.g, value.r};
      double sums[3] = {};
      for (const uint16_t word : Words(rows, f)) {
        const std::array<int32_t, 3> got = Widened(layout, word);
        for (int32_t c = 0; c < 3; ++c) sums[c] += got[c] - want[c];
      }
      for (int32_t c = 0; c < 3; ++c) {
        EXPECT_LT(std::abs(sums[c] / (kW * kH)), 0.1) << layout.name << " channel " << c << " value " << want[c];
      }
    }
  }
}

// A picture in exact colours of a layout (UI artwork) comes out exactly, edges and all.
TEST(StuckiLuma, ExactColoursStay) {
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& layout = kPixelFormats[f];
    Rows rows(9, std::vector<Rgb>(11));
    std::vector<uint16_t> want;
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 11; ++x) {
        const auto level = [&](const ChannelField& c, int32_t k) {
          return static_cast<uint8_t>(WidenedLevel(c.bits, k % (1 << c.bits)));
        };
        rows[y][x] = {level(layout.red, 3 * x + y), level(layout.green, 7 * y + x), level(layout.blue, x * y)};
        want.push_back(layout.Pack(rows[y][x].r, rows[y][x].g, rows[y][x].b));
      }
    }
    EXPECT_EQ(Words(rows, f), want) << layout.name;
  }
}

}  // namespace
}  // namespace quelvane
