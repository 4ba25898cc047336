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
constexpr Rgb kGrey128 = {128, 128, 128};

// In X4R4G4B4 the levels widen to multiples of 17; levels 5 to 8 (85, 102, 119, 136) have the
// light 371, 542, 753 and 1005, and grey 128 has 881, grey 91 427. Costs are (7 b + 38 g + 19
// r)^2 + 256 (b^2 + g^2 + r^2) of the errors (blue, green, red) in that light.
TEST(StuckiLuma, ARowAndAColumnWorkedByHand) {
  // Pixel 0, grey 128: 128 above level 7 and 124 below level 8 in each channel. Green alone
  // up, (128, -124, 128): (-1384)^2 + 256 * 48144 = 14240320, below red and blue up (1640^2 +
  // 256 * 47136 = 14756416): 0x787, a grey tinted green of nearly the grey's luminance.
  // Its amounts: 128 -> a1 3, a2 6, a4 12, a8 24, the next pixel the rest, 128 - 102 = 26;
  // -124 -> -3, -6, -12, -24, next -22.
  //
  // Pixel 1, grey 91 plus (26, -22, 26): (453, 405, 453), between levels 5 and 6: under (82,
  // 34, 82), over (-89, -137, -89). Red alone up, (82, 34, -89): 175^2 + 256 * 15801 =
  // 4075681, below red and blue up ((-1022)^2 + 256 * 16998 = 5395972): 0x655. Its amounts: 82
  // -> 1, 3, 7, 15, next 82 - 57 = 25; 34 -> 0, 1, 3, 6, next 12; -89 -> -3, -5, -9, -17,
  // next -89 + 79 = -10.
  //
  // Pixel 2, grey 91 plus pixel 0's second-ahead a4 (12, -12, 12) and pixel 1's next (25, 12,
  // -10): (464, 427, 429). Red and blue up, (-78, 56, -113): (-565)^2 + 256 * 21989 = 5948409,
  // below red alone up (632^2 + 256 * 24554 = 6685248): 0x656. Had pixel 1's next taken its a8
  // instead of the rest (15, 6, -17), pixel 2 would have come out 0x655.
  const Rows row = {{kGrey128, {91, 91, 91}, {91, 91, 91}}};
  EXPECT_EQ(Words(row, kX4R4G4B4), (std::vector<uint16_t>{0x787, 0x655, 0x656}));

  // Down a column only the centre taps land: pixel (0, 0) as pixel 0 above passes its a8
  // (24, -24, 24) to the row below and its a4 (12, -12, 12) to the one after.
  // Row 1: (905, 857, 905), under (152, 104, 152), over (-100, -148, -100). Red and blue up,
  // (-100, 104, -100): 1352^2 + 256 * 30816 = 9716800, below green alone up ((-1672)^2 + 256 *
  // 68112 = 20232256): 0x878, whose a8 are -20 (of -100) and 19 (of 104).
  // Row 2: (881 + 12 - 20, 881 - 12 + 19, ...) = (873, 888, 873), under (120, 135, 120): green
  // alone up, (120, -117, 120), (-1326)^2 + 256 * 42489 = 12635460, below red and blue up
  // (1698^2 + 256 * 53073 = 16469892): 0x787.
  const Rows column = {{kGrey128}, {kGrey128}, {kGrey128}};
  EXPECT_EQ(Words(column, kX4R4G4B4), (std::vector<uint16_t>{0x787, 0x878, 0x787}));
}

TEST(StuckiLuma, OddRowsRunRightToLeft) {
  // Row 0: grey 119, exactly level 7, which passes nothing on; then grey 128 at x = 1, which
  // takes 0x787 as above; of its amounts only the row below's at x = 0 (a4: 12, -12, 12) and
  // x = 1 (a8: 24, -24, 24) stay in the picture.
  // Row 1 starts at x = 1: (905, 857, 905) gives 0x878 as in the column, and its next pixel,
  // x = 0, takes -14 (of -100: -100 - (-6 - 20 - 40 - 20)) and 29 (of 104: 104 - 75). So x = 0
  // has (881 + 12 - 14, 881 - 12 + 29, ...) = (879, 898, 879), under (126, 145, 126): green
  // alone up, (126, -107, 126), (-790)^2 + 256 * 43201 = 11683556, below blue and green up
  // ((-2554)^2 + 256 * 43201 = 17582372): 0x787. Run from left to right, x = 0 would come
  // first with (893, 869, 893) and x = 1 second: 0x878, then 0x787.
  const Rows square = {{{119, 119, 119}, kGrey128}, {kGrey128, kGrey128}};
  EXPECT_EQ(Words(square, kX4R4G4B4), (std::vector<uint16_t>{0x777, 0x787, 0x787, 0x878}));
}

// The widened levels of a word, blue, green, red.
std::array<int32_t, 3> Widened(const PixelFormat& f, uint16_t word) {
  return {f.blue.Widen(word), f.green.Widen(word), f.red.Widen(word)};
}

// Flat fields keep their mean light (what the eye averages over the pattern) within a tenth
// of the step between the value's two levels in every channel: all errors are passed on, only
// the picture's edges and the clamp to 0 .. 4080 drop some. (A channel may leave the two
// levels around its value: the luminance choice lets chroma errors gather until they pay out.)
TEST(StuckiLuma, FlatFieldsKeepTheirMeanLight) {
  constexpr int32_t kW = 67, kH = 53;
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& layout = kPixelFormats[f];
    const ChannelField fields[3] = {layout.blue, layout.green, layout.red};
    for (const Rgb value : {Rgb{1, 254, 0}, Rgb{100, 150, 200}, Rgb{127, 128, 129}, Rgb{250, 128, 7}, Rgb{51, 85, 34}}) {
      const Rows rows(kH, std::vector<Rgb>(kW, value));
      const int32_t want[3] = {value.b, value.g, value.r};
      double sums[3] = {};
      for (const uint16_t word : Words(rows, f)) {
        const std::array<int32_t, 3> got = Widened(layout, word);
        for (int32_t c = 0; c < 3; ++c) sums[c] += kLinearLight[got[c]] - kLinearLight[want[c]];
      }
      for (int32_t c = 0; c < 3; ++c) {
        const LinearLevels& levels = LevelsOf(fields[c]);
        const int32_t low = levels.below[kLinearLight[want[c]]];
        const int32_t step = levels.light[low + 1] - levels.light[low];
        EXPECT_LT(std::abs(sums[c] / (kW * kH)), 0.1 * step) << layout.name << " channel " << c << " value " << want[c];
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
          return static_cast<uint8_t>(WidenedLevel(c, k % (1 << c.bits)));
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
