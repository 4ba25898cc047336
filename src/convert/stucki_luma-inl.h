// SPDX-License-Identifier: MIT
// The luminance-first diffusion over Stucki's kernel (stucki_luma.h), one pixel at a time with
// its three channels in the lanes of one vector: the serpentine scan leaves no two pixels that
// could run together. The scalar target runs its reference loop.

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
#include "convert/floyd_steinberg-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Lanes blue, green, red and an idle one, each a row of constants.
struct StuckiTable {
  enum Row { kFloor, kStep, kWiden, kTop, kSixteens, kRows };
  HWY_ALIGN int16_t row[kRows][4];
};

// LevelAtOrBelow as two high halves of products by powers of two: v >> bits and u >> (8 -
// bits), exact for v of 0..255.
inline StuckiTable MakeStuckiTable(const PixelFormat& f) {
  const ChannelField channels[3] = {f.blue, f.green, f.red};
  StuckiTable t{};
  for (size_t i = 0; i < 4; ++i) {
    const ChannelField& c = channels[i % 3];
    t.row[StuckiTable::kFloor][i] = static_cast<int16_t>(1 << (16 - c.bits));
    t.row[StuckiTable::kStep][i] = static_cast<int16_t>(1 << (8 + c.bits));
    t.row[StuckiTable::kWiden][i] = FsLevelOf(c).widen;
    t.row[StuckiTable::kTop][i] = 16 * 255;
    t.row[StuckiTable::kSixteens][i] = -16;
  }
  return t;
}

// floor(x / 42) for |x| up to 2400: the high half of x * 1560 is the quotient or one less.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V StuckiShareLanes(D d, V x) {
  const V q = hn::MulHigh(x, hn::Set(d, 1560));
  const V rest = hn::Sub(x, hn::Mul(q, hn::Set(d, kStuckiDivisor)));
  return hn::Sub(q, hn::VecFromMask(d, hn::Gt(rest, hn::Set(d, kStuckiDivisor - 1))));
}

template <int32_t Format>
void StuckiLuma(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  const hn::CappedTag<int16_t, 4> d;
  using V16 = hn::Vec<decltype(d)>;
  using T = StuckiTable;
  const T table = MakeStuckiTable(f);
  const auto at = [&](T::Row r) HWY_ATTR { return hn::Load(d, table.row[r]); };
  // Lane c set where corner k takes channel c's upper level.
  HWY_ALIGN static constexpr int16_t kCorners[8][4] = {{0, 0, 0, 0},   {-1, 0, 0, 0},  {0, -1, 0, 0},
                                                       {-1, -1, 0, 0}, {0, 0, -1, 0},  {-1, 0, -1, 0},
                                                       {0, -1, -1, 0}, {-1, -1, -1, 0}};
  const int32_t w = job.width;
  // Four lanes a column: the row's values times 16, its levels, and the errors that it and the
  // next two rows receive, at column x + 2 as in the reference.
  const size_t cells = 4 * (static_cast<size_t>(w) + 4);
  std::vector<int16_t> values(4 * static_cast<size_t>(w)), level(values.size());
  std::vector<int16_t> row(cells, 0), below(cells, 0), twoBelow(cells, 0);
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t c = 0; c < 3; ++c) values[4 * x + c] = static_cast<int16_t>(16 * src[3 * x + c]);
    }
    const bool backwards = (y & 1) == 1;
    const ptrdiff_t dir = backwards ? -4 : 4;  // one column, in cells
    int32_t x = backwards ? w - 1 : 0;
    for (int32_t i = 0; i < w; ++i, x += backwards ? -1 : 1) {
      const ptrdiff_t cell = 4 * (static_cast<ptrdiff_t>(x) + 2);
      const auto add = [&](std::vector<int16_t>& r, ptrdiff_t at, V16 amount) HWY_ATTR {
        hn::Store(hn::Add(hn::Load(d, r.data() + at), amount), d, r.data() + at);
      };
      V16 total = hn::Add(hn::Load(d, values.data() + 4 * x), hn::Load(d, row.data() + cell));
      total = hn::Min(hn::Max(total, hn::Zero(d)), at(T::kTop));
      const V16 v = hn::ShiftRight<4>(total);
      const V16 low = hn::MulHigh(hn::Sub(v, hn::MulHigh(v, at(T::kFloor))), at(T::kStep));
      const V16 under = hn::Sub(total, hn::And(hn::Mul(low, at(T::kWiden)), at(T::kSixteens)));
      const V16 high = hn::Sub(low, hn::VecFromMask(d, hn::Ne(under, hn::Zero(d))));
      const V16 over = hn::Sub(total, hn::And(hn::Mul(high, at(T::kWiden)), at(T::kSixteens)));
      HWY_ALIGN int16_t errors[2][4];
      hn::Store(under, d, errors[0]);
      hn::Store(over, d, errors[1]);
      const int32_t corner = ChooseCorner({errors[0][0], errors[0][1], errors[0][2]},
                                          {errors[1][0], errors[1][1], errors[1][2]});
      const auto up = hn::MaskFromVec(hn::Load(d, kCorners[corner]));
      hn::Store(hn::IfThenElse(up, high, low), d, level.data() + 4 * x);
      const V16 e = hn::IfThenElse(up, over, under);
      const V16 a1 = StuckiShareLanes(d, e);
      const V16 a2 = StuckiShareLanes(d, hn::Add(e, e));
      const V16 a4 = StuckiShareLanes(d, hn::ShiftLeft<2>(e));
      const V16 a8 = StuckiShareLanes(d, hn::ShiftLeft<3>(e));
      const V16 byWeight[9] = {hn::Zero(d), a1, a2, hn::Zero(d), a4, hn::Zero(d), hn::Zero(d), hn::Zero(d), a8};
      const V16 others = hn::Add(hn::Add(hn::Add(a1, a1), hn::ShiftLeft<2>(hn::Add(a2, a4))), a8);
      add(row, cell + dir, hn::Sub(e, others));
      add(row, cell + 2 * dir, byWeight[kStuckiSecondAhead]);
      for (int32_t k = 0; k < 5; ++k) {
        add(below, cell + (k - 2) * dir, byWeight[kStuckiBelow[k]]);
        add(twoBelow, cell + (k - 2) * dir, byWeight[kStuckiTwoBelow[k]]);
      }
    }
    for (int32_t c = 0; c < w; ++c) {
      dst[c] = PackLevels(f, level[4 * c + 2], level[4 * c + 1], level[4 * c]);
    }
    std::fill(row.begin(), row.end(), int16_t{0});
    row.swap(below);
    below.swap(twoBelow);
  }
}
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_STUCKI_LUMA_INL_H_
