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

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// floor(x / 42) for |x| up to 4800: the high half of x * 1560 is within one of the quotient.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V StuckiShareLanes(D d, V x) {
  const V q = hn::MulHigh(x, hn::Set(d, 1560));
  const V rest = hn::Sub(x, hn::Mul(q, hn::Set(d, kStuckiDivisor)));
  const V more = hn::VecFromMask(d, hn::Gt(rest, hn::Set(d, kStuckiDivisor - 1)));
  return hn::Add(hn::Sub(q, more), hn::VecFromMask(d, hn::Lt(rest, hn::Zero(d))));
}

// The totals go through ChooseLevels one pixel at a time as in the reference; the vectors
// hold the row's values, the errors' amounts and their passing on, lanes blue, green, red and
// an idle one.
template <int32_t Format>
void StuckiLuma(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr std::array<ChannelField, 3> fields = {f.blue, f.green, f.red};
  const hn::CappedTag<int16_t, 4> d;
  const hn::Repartition<uint64_t, decltype(d)> d64;
  using V16 = hn::Vec<decltype(d)>;
  const int32_t w = job.width;
  // Four lanes a column: the row's values times 16, and the errors that it and the next two rows
  // receive, at column x + 2 as in the reference.
  const size_t cells = 4 * (static_cast<size_t>(w) + 4);
  std::vector<int16_t> values(4 * static_cast<size_t>(w));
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
      const V16 total = hn::Min(hn::Max(hn::Add(hn::Load(d, values.data() + 4 * x), hn::Load(d, row.data() + cell)),
                                        hn::Set(d, -kTotalMargin)),
                                hn::Set(d, kTotalTop + kTotalMargin));
      // The lanes pass to and from the general registers as one 64-bit word, not through memory,
      // where four 16-bit stores read back as one load would wait for all of them.
      const uint64_t totals = hn::GetLane(hn::BitCast(d64, total));
      const StuckiChoice choice = ChooseLevels(fields, {static_cast<int16_t>(totals), static_cast<int16_t>(totals >> 16),
                                                        static_cast<int16_t>(totals >> 32)});
      dst[x] = PackLevels(f, choice.level[2], choice.level[1], choice.level[0]);
      uint64_t errors = 0;
      for (int32_t c = 0; c < 3; ++c) errors |= uint64_t{static_cast<uint16_t>(choice.error[c])} << (16 * c);
      const V16 e = hn::BitCast(d, hn::Set(d64, errors));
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
