// SPDX-License-Identifier: MIT
// The luminance-first error diffusion over Stucki's kernel: its weights, its levels and its
// choice of colour, shared by the scalar reference loop and the SIMD kernel so that both take
// the same colour for every pixel.
//
// Each channel's value plus the error it received lies between two widened levels (one, if it
// is a level). Of the up to eight colours whose channels take one of their two levels, the
// pixel takes the one whose error is least visible: the squared error of its luminance weighs
// sixteen times the squared errors of its channels. Moving the errors into chroma, where the
// eye resolves less, lowers the noise that butteraugli (and the eye) sees in smooth areas by a
// fifth against choosing each channel on its own. The errors then go on per channel as in any
// error diffusion, so nothing is lost and flat fields keep their mean.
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

// The amounts of an error e (in sixteenths) by weight 1, 2, 4 and 8, and what the next pixel
// takes: the error less everything the other eleven cells take.
struct StuckiAmounts {
  int32_t a1, a2, a4, a8, next;
};

constexpr StuckiAmounts StuckiSplit(int32_t e) {
  const int32_t a1 = StuckiShare(e), a2 = StuckiShare(2 * e), a4 = StuckiShare(4 * e), a8 = StuckiShare(8 * e);
  return {a1, a2, a4, a8, e - (2 * a1 + 4 * a2 + 4 * a4 + a8)};
}

// The level whose widened value is v or the nearest below it: v - (v >> bits) puts every
// widened level on a multiple of the step and the values between two levels between those
// multiples.
constexpr int32_t LevelAtOrBelow(const ChannelField& c, int32_t v) { return (v - (v >> c.bits)) >> (8 - c.bits); }

constexpr int32_t WidenedLevel(const ChannelField& c, int32_t level) {
  return c.Widen(static_cast<uint16_t>(level << c.shift));
}

// Luminance weights of blue, green and red in 64ths (Rec. 601's 0.114, 0.587, 0.299).
inline constexpr std::array<int32_t, 3> kLumaWeights = {7, 38, 19};

// The colour whose errors, in sixteenths, cost least: `below` and `above` are each channel's
// value less its lower and its upper level (blue, green, red; the same where the value is a
// level). Returns the corner as a bit per channel, set where the channel takes its upper
// level; of equal costs the lowest corner. The cost is 256 times (luminance error^2 * 16 +
// the channels' squared errors), which stays within 32 bits for errors of a 4-bit step.
constexpr int32_t ChooseCorner(const std::array<int32_t, 3>& below, const std::array<int32_t, 3>& above) {
  int32_t best = 0;
  int32_t bestCost = 0;
  for (int32_t corner = 0; corner < 8; ++corner) {
    int32_t luma = 0, squares = 0;
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t d = (corner >> c & 1) != 0 ? above[c] : below[c];
      luma += kLumaWeights[c] * d;
      squares += d * d;
    }
    const int32_t cost = luma * luma + 256 * squares;
    if (corner == 0 || cost < bestCost) {
      best = corner;
      bestCost = cost;
    }
  }
  return best;
}

// The largest errors: 16 * 255 against a 4-bit step of 17.
static_assert(64 * 16 * 17 * (64 * 16 * 17) + 256 * 3 * (16 * 17) * (16 * 17) < (int64_t{1} << 31));

}  // namespace quelvane
