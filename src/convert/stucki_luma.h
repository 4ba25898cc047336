// SPDX-License-Identifier: MIT
// The luminance-first error diffusion over Stucki's kernel: its weights, its levels and its
// choice of colour, shared by the scalar reference loop and the SIMD kernel so that
// both take the same colour for every pixel.
//
// Each channel's value plus the error it received, in sixteenths, lies between two widened
// levels (one, if it is a level). Of the up to eight colours whose channels take one of their
// two levels, the pixel takes the one whose error is least visible: the squared error of its
// luminance weighs sixteen times the squared errors of its channels. Moving the errors into
// chroma, where the eye resolves less, keeps the noise out of brightness; the errors then go
// on per channel as in any error diffusion, so flat fields keep their mean.
#pragma once

#include <array>
#include <cstdint>

#include "convert/conversion.h"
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

// Totals are sixteen times a value plus the errors received, held to one widest step (a
// 4-bit one, 17 levels) beyond 0 .. 16 * 255: a total past the end levels keeps its error,
// so that a channel held at an end level by the luminance choice's chroma errors pays them
// back instead of losing them, which would shift the mean of fields near black or white; and
// no more than a step, so that a saturated area does not pile up error.
inline constexpr int32_t kTotalTop = 16 * 255;
inline constexpr int32_t kTotalMargin = 16 * 17;

// A channel width's levels in sixteenths and, for every total 0 .. 4080, the level at or
// below it.
struct ChannelLevels {
  std::array<int16_t, 64> sixteenths;
  std::array<uint8_t, kTotalTop + 1> below;
};

constexpr ChannelLevels MakeChannelLevels(int32_t bits) {
  ChannelLevels l{};
  for (int32_t k = 0; k < (1 << bits); ++k) l.sixteenths[k] = static_cast<int16_t>(16 * WidenedLevel(bits, k));
  int32_t k = 0;
  for (int32_t t = 0; t <= kTotalTop; ++t) {
    while (k + 1 < (1 << bits) && l.sixteenths[k + 1] <= t) ++k;
    l.below[t] = static_cast<uint8_t>(k);
  }
  return l;
}

inline constexpr std::array<ChannelLevels, 3> kChannelLevels = {MakeChannelLevels(4), MakeChannelLevels(5),
                                                                   MakeChannelLevels(6)};

constexpr const ChannelLevels& LevelsOf(const ChannelField& c) { return kChannelLevels[c.bits - 4]; }

// Luminance weights of blue, green and red in 64ths (Rec. 601's 0.114, 0.587, 0.299).
inline constexpr std::array<int32_t, 3> kLumaWeights = {7, 38, 19};

// The colour whose errors, in sixteenths, cost least: `below` and `above` are each channel's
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
// totals (blue, green, red), each within kTotalMargin of 0 .. 4080.
struct StuckiChoice {
  std::array<int32_t, 3> level, error;
};

constexpr StuckiChoice ChooseLevels(const std::array<ChannelField, 3>& fields, const std::array<int32_t, 3>& total) {
  std::array<int32_t, 3> low{}, high{}, under{}, over{};
  for (int32_t c = 0; c < 3; ++c) {
    const ChannelLevels& levels = LevelsOf(fields[c]);
    low[c] = levels.below[total[c] < 0 ? 0 : total[c] > kTotalTop ? kTotalTop : total[c]];
    under[c] = total[c] - levels.sixteenths[low[c]];
    // Past an end level (and on a level) there is no second level to take.
    high[c] = under[c] > 0 && low[c] < (1 << fields[c].bits) - 1 ? low[c] + 1 : low[c];
    over[c] = total[c] - levels.sixteenths[high[c]];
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

// The widest step, a 4-bit one of 17 levels, and the margin past the end levels bound every
// error: its costs stay within 32 bits.
constexpr int32_t kWidestStep = kTotalMargin;
static_assert(int64_t{64} * kWidestStep * (64 * kWidestStep) + 256 * 3 * kWidestStep * kWidestStep < (int64_t{1} << 31));

}  // namespace quelvane
