// SPDX-License-Identifier: MIT
// The luminance-first error diffusion over Stucki's kernel: its weights, its scale of light
// and its choice of colour, shared by the scalar reference loop and the SIMD kernel so that
// both take the same colour for every pixel.
//
// The diffusion works in linear light, where errors add up as light does: each channel's value
// becomes its linear intensity, and its errors are passed on in that scale. The value plus the
// errors it received lies between two levels (one, if it is a level). Of the up to eight
// colours whose channels take one of their two levels, the pixel takes the one whose error is
// least visible: the squared error of its luminance weighs sixteen times the squared errors of
// its channels. Moving the errors into chroma, where the eye resolves less, keeps the noise out
// of brightness; the errors then go on per channel as in any error diffusion, so flat fields
// keep their mean light.
#pragma once

#include <array>
#include <cstdint>

#include "images/pixel_formats.h"

namespace quelvane {

// Stucki's kernel in 42nds, column offsets -2 .. 2 in the scan's direction: the two pixels
// ahead in the row take 8 and 4, the row below 2 4 8 4 2, the one below that 1 2 4 2 1. Each
// amount is floor(error * weight / 42), except the next pixel's, which takes the rest, so
// that the amounts add up to the error exactly.
inline constexpr int32_t kStuckiDivisor = 42;
inline constexpr std::array<int32_t, 5> kStuckiBelow = {2, 4, 8, 4, 2};
inline constexpr std::array<int32_t, 5> kStuckiTwoBelow = {1, 2, 4, 2, 1};
inline constexpr int32_t kStuckiSecondAhead = 4;

// floor(x / 42) for any sign.
constexpr int32_t StuckiShare(int32_t x) {
  return x >= 0 ? x / kStuckiDivisor : -((kStuckiDivisor - 1 - x) / kStuckiDivisor);
}

// The amounts of an error e by weight 1, 2, 4 and 8, and what the next pixel
// takes: the error less everything the other eleven cells take.
struct StuckiAmounts {
  int32_t a1, a2, a4, a8, next;
};

constexpr StuckiAmounts StuckiSplit(int32_t e) {
  const int32_t a1 = StuckiShare(e), a2 = StuckiShare(2 * e), a4 = StuckiShare(4 * e), a8 = StuckiShare(8 * e);
  return {a1, a2, a4, a8, e - (2 * a1 + 4 * a2 + 4 * a4 + a8)};
}

constexpr int32_t WidenedLevel(const ChannelField& c, int32_t level) {
  return c.Widen(static_cast<uint16_t>(level << c.shift));
}

// Linear light on a scale of 0 .. 4080 (16 x 255): round(4080 * L(v / 255)) with L the sRGB
// decoding curve, v / 12.92 up to 0.04045 and ((v + 0.055) / 1.055)^2.4 above. Written out
// rather than computed, so that every CPU and compiler holds the same integers. No two values
// share an entry, so a value that is a level is exactly that level's light.
inline constexpr std::array<int16_t, 256> kLinearLight = {
    0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 18, 19,
    21, 23, 25, 27, 29, 31, 33, 35, 37, 40, 42, 45, 47, 50, 53, 56,
    59, 62, 65, 69, 72, 75, 79, 83, 87, 90, 94, 99, 103, 107, 111, 116,
    121, 125, 130, 135, 140, 145, 151, 156, 161, 167, 173, 178, 184, 190, 197, 203,
    209, 216, 222, 229, 236, 243, 250, 257, 264, 272, 279, 287, 295, 303, 311, 319,
    327, 336, 344, 353, 362, 371, 380, 389, 398, 408, 417, 427, 437, 447, 457, 467,
    477, 488, 498, 509, 520, 531, 542, 553, 565, 576, 588, 600, 612, 624, 636, 649,
    661, 674, 687, 699, 713, 726, 739, 753, 766, 780, 794, 808, 822, 837, 851, 866,
    881, 896, 911, 926, 941, 957, 973, 989, 1005, 1021, 1037, 1053, 1070, 1087, 1104, 1121,
    1138, 1155, 1173, 1190, 1208, 1226, 1244, 1263, 1281, 1300, 1318, 1337, 1356, 1376, 1395, 1415,
    1434, 1454, 1474, 1494, 1515, 1535, 1556, 1577, 1598, 1619, 1640, 1662, 1683, 1705, 1727, 1749,
    1771, 1794, 1816, 1839, 1862, 1885, 1909, 1932, 1956, 1979, 2003, 2027, 2052, 2076, 2101, 2126,
    2151, 2176, 2201, 2227, 2252, 2278, 2304, 2330, 2357, 2383, 2410, 2437, 2464, 2491, 2518, 2546,
    2573, 2601, 2629, 2658, 2686, 2715, 2744, 2773, 2802, 2831, 2860, 2890, 2920, 2950, 2980, 3011,
    3041, 3072, 3103, 3134, 3165, 3197, 3228, 3260, 3292, 3325, 3357, 3390, 3422, 3455, 3488, 3522,
    3555, 3589, 3623, 3657, 3691, 3725, 3760, 3795, 3830, 3865, 3900, 3936, 3972, 4008, 4044, 4080,
};
inline constexpr int32_t kLinearTop = 4080;

// A channel width's levels in linear light and, for every light 0 .. 4080, the level at or
// below it.
struct LinearLevels {
  std::array<int16_t, 64> light;
  std::array<uint8_t, kLinearTop + 1> below;
};

constexpr LinearLevels MakeLinearLevels(int32_t bits) {
  const ChannelField field{0, bits};
  LinearLevels l{};
  for (int32_t k = 0; k < (1 << bits); ++k) l.light[k] = kLinearLight[WidenedLevel(field, k)];
  int32_t k = 0;
  for (int32_t t = 0; t <= kLinearTop; ++t) {
    while (k + 1 < (1 << bits) && l.light[k + 1] <= t) ++k;
    l.below[t] = static_cast<uint8_t>(k);
  }
  return l;
}

inline constexpr std::array<LinearLevels, 3> kLinearLevels = {MakeLinearLevels(4), MakeLinearLevels(5),
                                                                 MakeLinearLevels(6)};

constexpr const LinearLevels& LevelsOf(const ChannelField& c) { return kLinearLevels[c.bits - 4]; }

// Luminance weights of blue, green and red in 64ths (Rec. 601's 0.114, 0.587, 0.299).
inline constexpr std::array<int32_t, 3> kLumaWeights = {7, 38, 19};

// The colour whose errors, in linear light, cost least: `below` and `above` are each channel's
// value less its lower and its upper level (blue, green, red; the same where the value is a
// level). Returns the corner as a bit per channel, set where the channel takes its upper
// level; of equal costs the lowest corner. The cost is 256 times (luminance error^2 * 16 +
// the channels' squared errors).
constexpr int32_t ChooseCorner(const std::array<int32_t, 3>& below, const std::array<int32_t, 3>& above) {
  // Each corner's cost times 8 plus the corner: the least of them names the cheapest corner,
  // the lowest of equal ones, without a branch that the pixels' colours would make random.
  int64_t least = INT64_MAX;
  for (int32_t corner = 0; corner < 8; ++corner) {
    int32_t luma = 0, squares = 0;
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t d = (corner >> c & 1) != 0 ? above[c] : below[c];
      luma += kLumaWeights[c] * d;
      squares += d * d;
    }
    const int64_t key = int64_t{luma * luma + 256 * squares} * 8 + corner;
    least = key < least ? key : least;
  }
  return static_cast<int32_t>(least & 7);
}

// The levels a pixel takes and each channel's error against its level, from the channels'
// totals in linear light (blue, green, red), each 0 .. 4080.
struct StuckiChoice {
  std::array<int32_t, 3> level, error;
};

constexpr StuckiChoice ChooseLevels(const std::array<ChannelField, 3>& fields, const std::array<int32_t, 3>& total) {
  std::array<int32_t, 3> low{}, high{}, under{}, over{};
  for (int32_t c = 0; c < 3; ++c) {
    const LinearLevels& levels = LevelsOf(fields[c]);
    low[c] = levels.below[total[c]];
    under[c] = total[c] - levels.light[low[c]];
    high[c] = under[c] == 0 ? low[c] : low[c] + 1;
    over[c] = total[c] - levels.light[high[c]];
  }
  const int32_t corner = ChooseCorner(under, over);
  StuckiChoice choice{};
  for (int32_t c = 0; c < 3; ++c) {
    const bool up = (corner >> c & 1) != 0;
    choice.level[c] = up ? high[c] : low[c];
    choice.error[c] = up ? over[c] : under[c];
  }
  return choice;
}

// The widest step in linear light, the 4-bit one at the top, bounds every error: its costs
// stay within 32 bits, and eight times it within 16.
constexpr int32_t WidestLinearStep() {
  int32_t widest = 0;
  for (int32_t k = 0; k + 1 < 16; ++k) {
    const int32_t step = kLinearLevels[0].light[k + 1] - kLinearLevels[0].light[k];
    widest = step > widest ? step : widest;
  }
  return widest;
}
static_assert(int64_t{64} * WidestLinearStep() * (64 * WidestLinearStep()) +
                  256 * 3 * WidestLinearStep() * WidestLinearStep() < (int64_t{1} << 31) &&
              8 * WidestLinearStep() < 32768);

}  // namespace quelvane
