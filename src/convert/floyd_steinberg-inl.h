// SPDX-License-Identifier: MIT
// Floyd-Steinberg: its arithmetic on 16-bit lanes, a rule of the wavefront for the scan from
// left to right, and the serpentine scan, one pixel at a time. The scalar target runs their
// reference loops.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "convert/conversion.h"
#include "convert/debug_assert.h"
#include "images/pixel_formats.h"

// Per-target include guard
#if defined(QUELVANE_CONVERT_FLOYD_STEINBERG_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_FLOYD_STEINBERG_INL_H_
#undef QUELVANE_CONVERT_FLOYD_STEINBERG_INL_H_
#else
#define QUELVANE_CONVERT_FLOYD_STEINBERG_INL_H_
#endif

#include "hwy/highway.h"
#include "convert/target_helpers-inl.h"
#include "convert/wavefront-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Floyd-Steinberg's arithmetic on 16-bit lanes, each holding one channel of one pixel, with
// per-lane constants from FsLevelOf. `total` is sixteen times the value plus the errors
// received; returns the level and the four amounts as FloydSteinberg in reference.cpp derives
// them. The amounts floor(e * w / 16) are the high halves of e * (w << 12), exact for every
// signed e of 16 bits.
template <class V>
struct FsAmounts {
  V level, e7, e3, e5, e1;
};

// The lanes of FsQuantize's constants, one row each: a channel's FsLevel for each lane, then
// the clamp and the weights.
template <size_t kLanes>
struct FsTable {
  enum Row { kRound, kScale, kWiden, kTop, kSixteens, kW7, kW3, kW5, kRows };
  HWY_ALIGN int16_t row[kRows][kLanes];
};

template <class D16, class V16 = hn::Vec<D16>, size_t kLanes>
HWY_INLINE FsAmounts<V16> FsQuantize(D16 d, V16 total, const FsTable<kLanes>& k) {
  using T = FsTable<kLanes>;
  const hn::RebindToUnsigned<D16> du;
  const auto at = [&](typename T::Row r) HWY_ATTR { return hn::Load(d, k.row[r]); };
  total = hn::Min(hn::Max(total, hn::Zero(d)), at(T::kTop));
  const auto value = hn::BitCast(du, hn::ShiftRight<4>(hn::Add(total, at(T::kRound))));
  const V16 level = hn::BitCast(d, hn::MulHigh(value, hn::BitCast(du, at(T::kScale))));
  const V16 e = hn::Sub(total, hn::And(hn::Mul(level, at(T::kWiden)), at(T::kSixteens)));
  const V16 e7 = hn::MulHigh(e, at(T::kW7));
  const V16 e3 = hn::MulHigh(e, at(T::kW3));
  const V16 e5 = hn::MulHigh(e, at(T::kW5));
  return {level, e7, e3, e5, hn::Sub(hn::Sub(hn::Sub(e, e7), e3), e5)};
}

// A channel's constants for FsQuantize. With v the value rounded from sixteenths, NearestLevel
// is ((v + offset) * scale) >> 16, so `round` adds the rounding 8 and 16 * offset before the
// shift; `widen` is the multiplier whose product with a level, its low four bits cleared, is
// 16 times the level widened (17 * 16, 8.25 * 16, 4.0625 * 16 for 4, 5 and 6 bits).
struct FsLevel {
  int16_t round, scale, widen;
};

constexpr FsLevel FsLevelOf(const ChannelField& c) {
  const int32_t offset = c.bits == 4 ? 8 : c.bits == 5 ? 4 : 2;
  const int32_t scale = c.bits == 4 ? 3856 : c.bits == 5 ? 7971 : 16192;
  const int32_t widen = c.bits == 4 ? 272 : c.bits == 5 ? 132 : 65;
  return {static_cast<int16_t>(8 + 16 * offset), static_cast<int16_t>(scale), static_cast<int16_t>(widen)};
}

constexpr bool FsLevelExact(const ChannelField& c) {
  const FsLevel l = FsLevelOf(c);
  for (int32_t v = 0; v <= 255; ++v) {
    const int32_t level = ((v + (l.round >> 4)) * static_cast<uint16_t>(l.scale)) >> 16;
    if (level != NearestLevel(c, v)) return false;
    if (((level * l.widen) & -16) != 16 * c.Widen(static_cast<uint16_t>(level << c.shift))) return false;
  }
  return true;
}
static_assert(FsLevelExact({0, 4}) && FsLevelExact({0, 5}) && FsLevelExact({0, 6}));

// The table for lanes whose channels repeat `channels` (an unused lane may take any).
template <size_t kLanes, size_t kChannels>
FsTable<kLanes> MakeFsTable(const std::array<ChannelField, kChannels>& channels) {
  using T = FsTable<kLanes>;
  T t;
  for (size_t i = 0; i < kLanes; ++i) {
    const FsLevel l = FsLevelOf(channels[i % kChannels]);
    t.row[T::kRound][i] = l.round;
    t.row[T::kScale][i] = l.scale;
    t.row[T::kWiden][i] = l.widen;
    t.row[T::kTop][i] = 16 * 255;
    t.row[T::kSixteens][i] = -16;
    t.row[T::kW7][i] = 7 << 12;
    t.row[T::kW3][i] = 3 << 12;
    t.row[T::kW5][i] = 5 << 12;
  }
  return t;
}

// The 128-bit blocks of 16-bit lanes through which the band's first and last rows pass.
using FsBlock = hn::CappedTag<int16_t, 8>;

// Each lane takes the one below it, lane 0 the last lane of `first`.
template <class D16, class V16 = hn::Vec<D16>>
HWY_INLINE V16 ShiftUp(D16 d, V16 v, hn::Vec<FsBlock> first) {
  if constexpr (hn::MaxLanes(D16()) == 16) {
    return hn::CombineShiftRightBytes<14>(d, v, hn::Combine(d, hn::LowerHalf(v), first));
  } else {
    static_assert(hn::MaxLanes(D16()) == 8);
    return hn::CombineShiftRightBytes<14>(d, v, first);
  }
}

// Floyd-Steinberg in the wavefront: kLag is 2, as a pixel receives from the pixel ahead of it
// in the row before. The rule works on three planar vectors of 16-bit lanes, one a channel,
// lane k holding band row k: the driver's lane i of vector m (row 2i + m) is the low or high
// half of a 32-bit lane. A row receives what the lane below passed on, the band's first row what
// the band before left for its column. A lane outside the picture passes nothing on, so what
// its neighbours send it is dropped as the reference drops it.
template <int32_t Format>
class FloydSteinbergRule {
 public:
  using V = wavefront::V;
  using D16 = hn::Repartition<int16_t, wavefront::D>;
  using V16 = hn::Vec<D16>;
  static constexpr int32_t kTrailingSteps = 1;  // the last row's last column is complete one step later
  static constexpr int32_t kChannels = 3;        // blue, green, red
  static constexpr bool kLoadsFirst = true;

  explicit FloydSteinbergRule(int32_t width)
      : w_(width), rowLength_(width + 1 + static_cast<int32_t>(hn::MaxLanes(FsBlock())) + kAhead),
        below_(kChannels * static_cast<size_t>(rowLength_), 0), top_(below_.size(), 0) {
    constexpr const PixelFormat& f = kPixelFormats[Format];
    const ChannelField channels[kChannels] = {f.blue, f.green, f.red};
    for (int32_t c = 0; c < kChannels; ++c) {
      tables_[c] = MakeFsTable<hn::MaxLanes(D16())>(std::array<ChannelField, 1>{channels[c]});
    }
  }

  // Per channel, what each lane receives at the next step: the 7 from the pixel before it and
  // what the row before passed on (3 from this step, 5 from the one before, 1 from the one
  // before that); and the parts of the next passing on.
  struct State {
    // Written out so that it is compiled with the target's attributes: GCC makes an implicit
    // one without them and then cannot inline the NEON vectors' constructors into it.
    State() {}
    V16 received[kChannels], m5[kChannels], m1[kChannels];
  };

  State StartBand() {
    below_.swap(top_);
    State s;
    for (int32_t c = 0; c < kChannels; ++c) {
      // Step t hands on column t - kLastLag of the last row and takes column t + 1 for the first.
      QUELVANE_DEBUG_ASSERT(InRow(c, Column(c, 0), hn::MaxLanes(FsBlock())));
      s.received[c] = ShiftUp(d16_, hn::Zero(d16_), hn::LoadU(FsBlock(), below_.data() + Column(c, 0)));
      s.m5[c] = s.m1[c] = hn::Zero(d16_);
    }
    return s;
  }

  template <class Inside>
  HWY_INLINE void Step(State& s, int32_t t, const V* in, V* words, Inside inside) {
    constexpr const PixelFormat& f = kPixelFormats[Format];
    constexpr bool kEdge = !std::is_same_v<Inside, std::nullptr_t>;
    const wavefront::D d;
    const hn::RebindToUnsigned<D16> du;
    // Row 2i + m in the half m of 32-bit lane i: blue | green << 8 and red, then each channel
    // times sixteen, blue and green by a multiply-add of their bytes.
    const auto blueGreen = hn::OddEven(hn::BitCast(du, hn::ShiftLeft<16>(in[1])), hn::BitCast(du, in[0]));
    const auto red = hn::OddEven(hn::BitCast(du, in[1]), hn::BitCast(du, hn::ShiftRight<16>(in[0])));
    const V16 planes[kChannels] = {hn::BitCast(d16_, MulAddPairs<true>(blueGreen, hn::Set(du, 16))),
                                   hn::BitCast(d16_, MulAddPairs<true>(blueGreen, hn::Set(du, 16 << 8))),
                                   hn::BitCast(d16_, hn::ShiftLeft<4>(red))};
    V16 keep;
    if constexpr (kEdge) {
      keep = hn::BitCast(d16_, hn::OddEven(hn::BitCast(du, hn::VecFromMask(d, inside[1])),
                                           hn::BitCast(du, hn::VecFromMask(d, inside[0]))));
    }
    // Runs lie inside the rows, where a column of -1 lands on the spare cell.
    const bool hand = !kEdge || (t - kLastLag >= 0 && t - kLastLag < w_);
    const bool first = !kEdge || t + 1 < w_;
    V16 level[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
      const FsBlock db;
      const V16 total = hn::Add(planes[c], s.received[c]);
      FsAmounts<V16> a = FsQuantize(d16_, total, tables_[c]);
      if constexpr (kEdge) {
        a.e7 = hn::And(a.e7, keep);
        a.e3 = hn::And(a.e3, keep);
        a.e5 = hn::And(a.e5, keep);
        a.e1 = hn::And(a.e1, keep);
      }
      level[c] = a.level;
      const V16 pending = hn::Add(a.e3, s.m5[c]);
      s.m5[c] = hn::Add(a.e5, s.m1[c]);
      s.m1[c] = a.e1;
      QUELVANE_DEBUG_ASSERT(!hand || InRow(c, Column(c, -kLastLag) - t - kAhead, hn::MaxLanes(D16())));
      QUELVANE_DEBUG_ASSERT(!first || InRow(c, Column(c, 1) - t, hn::MaxLanes(FsBlock())));
      if (hand) hn::StoreU(pending, d16_, top_.data() + (Column(c, -kLastLag) - t - kAhead));
      const auto from = first ? hn::LoadU(db, below_.data() + (Column(c, 1) - t)) : hn::Zero(db);
      s.received[c] = hn::Add(a.e7, ShiftUp(d16_, pending, from));
    }
    const V word = hn::BitCast(d, hn::Or(hn::Or(hn::BitCast(du, level[0]), hn::ShiftLeft<f.green.shift>(hn::BitCast(du, level[1]))),
                                         hn::ShiftLeft<f.red.shift>(hn::BitCast(du, level[2]))));
    words[0] = hn::And(word, hn::Set(d, 0xFFFFu));
    words[1] = hn::ShiftRight<16>(word);
  }

 private:

  // What the band's last row passes on at step t is complete for the column kLastLag behind.
  static constexpr int32_t kLastLag = 2 * (static_cast<int32_t>(hn::MaxLanes(D16())) - 1) + 1;

  // A channel's row of amounts is stored from its last column to its first, so that the block
  // at Column(c, x) holds column x in its last lane: storing a vector so that its last block
  // lands there hands on the band's last row, and its other lanes land on columns written
  // later (kAhead lanes in front of the row leave room for the lower block), or for x = -1 on
  // a spare cell past column 0. A whole vector is one store; its upper block alone would be an
  // extract as well.
  static constexpr int32_t kAhead = static_cast<int32_t>(hn::MaxLanes(D16()) - hn::MaxLanes(FsBlock()));
  ptrdiff_t Column(int32_t c, int32_t x) const {
    return static_cast<ptrdiff_t>(c) * rowLength_ + kAhead + (w_ - x);
  }

  // Whether the `lanes` cells from `index` lie in channel c's row, which no load or store of a
  // step leaves.
  bool InRow(int32_t c, ptrdiff_t index, size_t lanes) const {
    const ptrdiff_t row = static_cast<ptrdiff_t>(c) * rowLength_;
    return index >= row && index + static_cast<ptrdiff_t>(lanes) <= row + rowLength_;
  }

  // Read on every step, so that they serve as operands from memory rather than taking
  // registers that the state needs.
  FsTable<hn::MaxLanes(D16())> tables_[kChannels];
  D16 d16_;
  int32_t w_, rowLength_;
  std::vector<int16_t> below_, top_;
};

template <int32_t Format>
void FloydSteinberg(const ConversionJob& job) {
  FloydSteinbergRule<Format> rule(job.width);
  wavefront::Run<2>(job, rule);
}

// The serpentine scan has no wavefront (a row starts where the row before ends), so one
// pixel's three channels go through the arithmetic together, lanes blue, green, red and an
// idle one. What goes to the next row is summed in registers for the three cells around the
// pixel and stored as each is complete.
template <int32_t Format>
void FloydSteinbergSerpentine(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  const hn::CappedTag<int16_t, 4> d;
  using V16 = hn::Vec<decltype(d)>;
  const FsTable<4> table = MakeFsTable<4>(std::array<ChannelField, 3>{f.blue, f.green, f.red});
  const int32_t w = job.width;
  // Four lanes a column: the row's values times 16, its levels, and the errors that it and the
  // next row receive (at column x + 1, so that columns -1 and w are cells nothing reads).
  std::vector<int16_t> values(4 * static_cast<size_t>(w)), level(4 * static_cast<size_t>(w));
  std::vector<int16_t> row(4 * (static_cast<size_t>(w) + 2), 0), next(row.size());
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < 3; ++c) values[4 * x + c] = static_cast<int16_t>(16 * src[3 * x + c]);
    }
    const bool backwards = (y & 1) == 1;
    const int32_t dir = backwards ? -1 : 1;
    V16 ahead = hn::Zero(d), behind = hn::Zero(d), here = hn::Zero(d);
    int32_t x = backwards ? w - 1 : 0;
    for (int32_t i = 0; i < w; ++i, x += dir) {
      const V16 total = hn::Add(hn::Add(hn::Load(d, values.data() + 4 * x), ahead),
                                hn::Load(d, row.data() + 4 * (x + 1)));
      const FsAmounts<V16> a = FsQuantize(d, total, table);
      hn::Store(a.level, d, level.data() + 4 * x);
      ahead = a.e7;
      hn::Store(hn::Add(behind, a.e3), d, next.data() + 4 * (x + 1 - dir));
      behind = hn::Add(here, a.e5);
      here = a.e1;
    }
    hn::Store(behind, d, next.data() + 4 * (x + 1 - dir));  // x is one past the last pixel
    for (int32_t c = 0; c < w; ++c) {
      dst[c] = PackLevels(f, level[4 * c + 2], level[4 * c + 1], level[4 * c]);
    }
    row.swap(next);
  }
}
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_FLOYD_STEINBERG_INL_H_
