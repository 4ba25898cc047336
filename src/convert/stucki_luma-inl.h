// SPDX-License-Identifier: MIT
// The luminance-first diffusion over Stucki's kernel (stucki_luma.h), one pixel at a time: the
// serpentine scan leaves no two pixels that could run together, so the speed lies in the path
// from one pixel's errors to the next one's. A pixel's three channels sit in the lanes of one
// vector (blue, green, red and an idle lane), its eight corners in the lanes of two, and they
// never leave the vectors: the levels are computed rather than looked up, and while the corner
// is sought as the least of the corners' keys, the next pixel's levels are found for either
// error each channel can pass on, so that the corner only picks them. The scalar target runs
// the reference loop.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/conversion.h"
#include "convert/stucki_luma.h"
#include "images/pixel_formats.h"

// Per-target include guard
#if defined(QUELVANE_CONVERT_STUCKI_LUMA_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_STUCKI_LUMA_INL_H_
#undef QUELVANE_CONVERT_STUCKI_LUMA_INL_H_
#else
#define QUELVANE_CONVERT_STUCKI_LUMA_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// floor(k * e / 42) as (k * e * 24967 + 2432) >> 20: 24967 / 2^20 exceeds 1 / 42 by too little
// to reach the next integer for any k * e + 2688 below 27594, and 2432 is 2688 * 24967 less
// 64 * 2^20, an offset that keeps the product's floor on the quotient for negative errors. For
// every error (|e| <= one widest step) and weight the amount is exact.
inline constexpr int32_t kShareScale = 24967;
inline constexpr int32_t kShareOffset = 64 * kStuckiDivisor * kShareScale - (64 << 20);

constexpr bool SharesExact() {
  for (int32_t e = -kWidestStep; e <= kWidestStep; ++e) {
    for (const int32_t k : {1, 2, 4, 8}) {
      if ((e * k * kShareScale + kShareOffset) >> 20 != StuckiShare(k * e)) return false;
    }
  }
  return true;
}
static_assert(SharesExact());

// The levels around a total, computed instead of looked up: v - (v >> bits) moves every
// widened level k of a value v of 0 .. 255 onto k << (8 - bits) and the values between two
// levels into the step between (LevelBelow), and the level moved up so widens back as itself
// plus itself >> bits. The level below a total in sixteenths is the level below its whole
// part; the level at or above it, the first at or above the whole part rounded up, so that on
// a level and past either end level both are the same.
constexpr int32_t LevelMovedUp(int32_t bits, int32_t v) { return v - (v >> bits); }
constexpr int32_t WidenMovedUp(int32_t bits, int32_t up) { return up + (up >> bits); }
constexpr int32_t StepMask(int32_t bits) { return -(1 << (8 - bits)); }

constexpr bool LevelsComputedExact() {
  for (int32_t bits = 4; bits <= 6; ++bits) {
    const ChannelLevels& levels = kChannelLevels[bits - 4];
    for (int32_t t = 0; t <= kTotalTop; ++t) {
      const int32_t low = levels.below[t], top = (1 << bits) - 1;
      const int32_t high = t > levels.sixteenths[low] && low < top ? low + 1 : low;
      const int32_t lowUp = LevelMovedUp(bits, t >> 4) & StepMask(bits);
      const int32_t highUp = (LevelMovedUp(bits, (t + 15) >> 4) - StepMask(bits) - 1) & StepMask(bits);
      if (16 * WidenMovedUp(bits, lowUp) != levels.sixteenths[low] || lowUp >> (8 - bits) != low ||
          16 * WidenMovedUp(bits, highUp) != levels.sixteenths[high] || highUp >> (8 - bits) != high) {
        return false;
      }
    }
  }
  return true;
}
static_assert(LevelsComputedExact());

// A corner's key, (luminance error^2 * 8 + squared errors * 2048) + corner, for errors of at
// most a widest step: within 32 bits unsigned, so that the least key is the corner of least
// cost, the lowest of equal ones.
static_assert(uint64_t{8} * (64 * kWidestStep) * (64 * kWidestStep) + uint64_t{2048} * 3 * kWidestStep * kWidestStep + 7 <
              (uint64_t{1} << 32));

template <class V>
struct StuckiAmountLanes {
  V a1, a2, a4, a8, next;
};

// The amounts of the errors `e` by weight 1, 2, 4 and 8 and what the next pixel takes, as
// StuckiSplit gives them.
template <class D, class V = hn::Vec<D>>
HWY_INLINE StuckiAmountLanes<V> StuckiSplitLanes(D d, V e) {
  const auto share = [&](int32_t k) HWY_ATTR {
    return hn::ShiftRight<20>(hn::Add(hn::Mul(e, hn::Set(d, k * kShareScale)), hn::Set(d, kShareOffset)));
  };
  const V a1 = share(1), a2 = share(2), a4 = share(4), a8 = share(8);
  return {a1, a2, a4, a8, hn::Sub(e, hn::Add(hn::Add(hn::Add(a1, a1), a8), hn::ShiftLeft<2>(hn::Add(a2, a4))))};
}

// Blue and green of the eight corners from a channel quantity's under and over lanes: corners
// 0 .. 3 in the lanes, blue over in the odd ones, green over in the upper two, summed.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V BlueGreenOfCorners(D d, V under, V over) {
  return hn::Add(hn::OddEven(hn::Broadcast<0>(over), hn::Broadcast<0>(under)),
                 hn::ConcatUpperLower(d, hn::Broadcast<1>(over), hn::Broadcast<1>(under)));
}

// The widths of a layout's channels in the lanes blue, green, red and the idle one, which takes
// red's: each lane's count, and all ones in the lanes of the wider width where there are two
// (no layout's channels take more).
template <int32_t Format, class V>
struct LaneWidths {
  static constexpr const PixelFormat& f = kPixelFormats[Format];
  static constexpr int32_t kWide = std::max({f.blue.bits, f.green.bits, f.red.bits});
  static constexpr int32_t kNarrow = std::min({f.blue.bits, f.green.bits, f.red.bits});
  V counts, wider;
};

template <int32_t Format, class D, class V = hn::Vec<D>>
HWY_INLINE LaneWidths<Format, V> MakeLaneWidths(D d) {
  using W = LaneWidths<Format, V>;
  alignas(16) const int32_t bits[4] = {W::f.blue.bits, W::f.green.bits, W::f.red.bits, W::f.red.bits};
  const V counts = hn::Load(d, bits);
  return {counts, hn::VecFromMask(d, hn::Eq(counts, hn::Set(d, W::kWide)))};
}

// Each lane of `v` shifted right by its channel's width. Where the channels are as wide, by one
// constant. Otherwise by each lane's count, except on WebAssembly, which shifts all lanes by
// one count and where Highway's per-lane form takes five rounds of shifts and selects: there,
// both widths' constant shifts and a select.
template <int32_t Format, class V>
HWY_INLINE V ShiftRightByWidth(V v, const LaneWidths<Format, V>& widths) {
  using W = LaneWidths<Format, V>;
  if constexpr (W::kWide == W::kNarrow) {
    return hn::ShiftRight<W::kWide>(v);
  } else {
#if HWY_TARGET == HWY_WASM
    return hn::IfVecThenElse(widths.wider, hn::ShiftRight<W::kWide>(v), hn::ShiftRight<W::kNarrow>(v));
#else
    return v >> widths.counts;
#endif
  }
}

// A pixel's levels and errors, lanes blue, green, red and an idle one: the levels below and
// above its totals, moved up to the top bits, and the errors against them.
template <class V>
struct StuckiLevelLanes {
  V low, high, under, over;
};

// The level lanes of the totals `sum` (a value in sixteenths plus what it received), given
// each lane's width, its level step's mask and the step less one.
template <int32_t Format, class D, class V = hn::Vec<D>>
HWY_INLINE StuckiLevelLanes<V> StuckiLevelsOf(D d, V sum, const LaneWidths<Format, V>& widths, V levelMask, V roundUp) {
  const V total = hn::Min(hn::Max(sum, hn::Set(d, -kTotalMargin)), hn::Set(d, kTotalTop + kTotalMargin));
  const V held = hn::Min(hn::Max(sum, hn::Zero(d)), hn::Set(d, kTotalTop));
  const V whole = hn::ShiftRight<4>(held), roundedUp = hn::ShiftRight<4>(hn::Add(held, hn::Set(d, 15)));
  const V lowMoved = hn::Sub(whole, ShiftRightByWidth(whole, widths));
  const V low = hn::And(lowMoved, levelMask);
  const V high = hn::And(hn::Sub(hn::Add(roundedUp, roundUp), ShiftRightByWidth(roundedUp, widths)), levelMask);
  return {low, high, hn::Sub(total, hn::ShiftLeft<4>(hn::Add(low, ShiftRightByWidth(lowMoved, widths)))),
          hn::Sub(total, hn::ShiftLeft<4>(hn::Add(high, ShiftRightByWidth(high, widths))))};
}

template <int32_t Format>
void StuckiLuma(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  const hn::FixedTag<int32_t, 4> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  using V = hn::Vec<decltype(d)>;
  using VU = hn::Vec<decltype(du)>;
  const auto lanes = [&](std::array<int32_t, 4> a) HWY_ATTR { return hn::LoadU(d, a.data()); };
  // The idle lane stays 0 throughout and takes red's levels.
  const LaneWidths<Format, V> widths = MakeLaneWidths<Format>(d);
  const V levelMask = lanes({StepMask(f.blue.bits), StepMask(f.green.bits), StepMask(f.red.bits), StepMask(f.red.bits)});
  const V roundUp = hn::Sub(hn::Set(d, -1), levelMask);
  const V weights = lanes({kLumaWeights[0], kLumaWeights[1], kLumaWeights[2], 0});
  // Each channel's bit in a corner (the idle lane takes blue's).
  const V cornerBit = lanes({1, 2, 4, 1});
  const VU cornerLow = hn::BitCast(du, lanes({0, 1, 2, 3})), cornerHigh = hn::BitCast(du, lanes({4, 5, 6, 7}));
  const V zero = hn::Zero(d);
  const int32_t w = job.width;
  // Four lanes a column, at column x + 2 so that what goes two columns past either end lands
  // in a cell nothing reads: the row being converted, its values times 16 added in before its
  // scan, and the errors the next two rows receive. The errors passed along the row itself stay
  // in registers. The levels a row takes, moved up, wait in `taken` to be packed.
  const size_t cells = 4 * (static_cast<size_t>(w) + 4);
  std::vector<int32_t> row(cells, 0), below(cells, 0), twoBelow(cells, 0), taken(cells);
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < 3; ++c) row[4 * (static_cast<size_t>(x) + 2) + c] += 16 * src[3 * x + c];
    }
    const bool backwards = (y & 1) == 1;
    const ptrdiff_t dir = backwards ? -4 : 4;  // one column, in cells
    int32_t x = backwards ? w - 1 : 0;
    ptrdiff_t cell = 4 * (static_cast<ptrdiff_t>(x) + 2);
    StuckiLevelLanes<V> pixel = StuckiLevelsOf(d, hn::Load(d, row.data() + cell), widths, levelMask, roundUp);
    // What the next pixel has received from the rows above and from this one's predecessor.
    V received = hn::Load(d, row.data() + cell + dir);
    for (int32_t i = 0; i < w; ++i, x += backwards ? -1 : 1, cell += dir) {
      // Corners 0 .. 3 (red under) in the lanes of one vector, 4 .. 7 (red over) in the other.
      const V weightedUnder = hn::Mul(pixel.under, weights), weightedOver = hn::Mul(pixel.over, weights);
      const V squaredUnder = hn::Mul(pixel.under, pixel.under), squaredOver = hn::Mul(pixel.over, pixel.over);
      const V lumaBG = BlueGreenOfCorners(d, weightedUnder, weightedOver);
      const V squaresBG = BlueGreenOfCorners(d, squaredUnder, squaredOver);
      const auto key = [&](V redLuma, V redSquare, VU corner) HWY_ATTR {
        const V luma = hn::Add(lumaBG, redLuma);
        const V squares = hn::ShiftLeft<11>(hn::Add(squaresBG, redSquare));
        const VU lumaBits = hn::BitCast(du, luma);
        return hn::Add(hn::Mul(lumaBits, hn::ShiftLeft<3>(lumaBits)), hn::Or(hn::BitCast(du, squares), corner));
      };
      const VU least = hn::MinOfLanes(du, hn::Min(key(hn::Broadcast<2>(weightedUnder), hn::Broadcast<2>(squaredUnder), cornerLow),
                                                  key(hn::Broadcast<2>(weightedOver), hn::Broadcast<2>(squaredOver), cornerHigh)));
      // All ones in the channels that take their upper level.
      const V up = hn::VecFromMask(d, hn::TestBit(hn::BitCast(d, least), cornerBit));

      // Meanwhile the next pixel's levels for either error each channel can take, so that the
      // corner only has to pick them.
      const StuckiAmountLanes<V> ofUnder = StuckiSplitLanes(d, pixel.under), ofOver = StuckiSplitLanes(d, pixel.over);
      const StuckiLevelLanes<V> afterUnder = StuckiLevelsOf(d, hn::Add(received, ofUnder.next), widths, levelMask, roundUp);
      const StuckiLevelLanes<V> afterOver = StuckiLevelsOf(d, hn::Add(received, ofOver.next), widths, levelMask, roundUp);

      hn::Store(hn::IfVecThenElse(up, pixel.high, pixel.low), d, taken.data() + cell);
      pixel = {hn::IfVecThenElse(up, afterOver.low, afterUnder.low), hn::IfVecThenElse(up, afterOver.high, afterUnder.high),
               hn::IfVecThenElse(up, afterOver.under, afterUnder.under), hn::IfVecThenElse(up, afterOver.over, afterUnder.over)};
      const V a1 = hn::IfVecThenElse(up, ofOver.a1, ofUnder.a1);
      const V a2 = hn::IfVecThenElse(up, ofOver.a2, ofUnder.a2);
      const V a4 = hn::IfVecThenElse(up, ofOver.a4, ofUnder.a4);
      const V a8 = hn::IfVecThenElse(up, ofOver.a8, ofUnder.a8);
      received = hn::Add(hn::Load(d, row.data() + cell + 2 * dir), a4);

      const auto add = [&](std::vector<int32_t>& r, ptrdiff_t at, V amount) HWY_ATTR {
        hn::Store(hn::Add(hn::Load(d, r.data() + at), amount), d, r.data() + at);
      };
      const V byWeight[9] = {zero, a1, a2, zero, a4, zero, zero, zero, a8};
      for (int32_t k = 0; k < 5; ++k) {
        add(below, cell + (k - 2) * dir, byWeight[kStuckiBelow[k]]);
        add(twoBelow, cell + (k - 2) * dir, byWeight[kStuckiTwoBelow[k]]);
      }
    }
    for (int32_t x = 0; x < w; ++x) {
      const int32_t* level = taken.data() + 4 * (static_cast<size_t>(x) + 2);
      dst[x] = PackLevels(f, level[2] >> (8 - f.red.bits), level[1] >> (8 - f.green.bits), level[0] >> (8 - f.blue.bits));
    }
    std::fill(row.begin(), row.end(), 0);
    row.swap(below);
    below.swap(twoBelow);
  }
}
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_STUCKI_LUMA_INL_H_
