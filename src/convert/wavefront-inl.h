// SPDX-License-Identifier: MIT
// The wavefront that runs the error diffusions over bands of rows, and the loads, transposes
// and stores of its runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "convert/conversion.h"
#include "convert/debug_assert.h"
#include "hwy/cache_control.h"

// Per-target include guard
#if defined(QUELVANE_CONVERT_WAVEFRONT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_WAVEFRONT_INL_H_
#undef QUELVANE_CONVERT_WAVEFRONT_INL_H_
#else
#define QUELVANE_CONVERT_WAVEFRONT_INL_H_
#endif

#include "hwy/highway.h"
#include "convert/target_helpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Four pixels lo[0 .. 12) one a lane, and with 8 lanes four more hi[0 .. 12) in the upper
// block. Reads lo[0 .. 16) and hi[0 .. 16): the upper block is inserted straight from memory,
// a load and no shuffle, and nothing before a pixel is read.
template <class D>
HWY_INLINE hn::Vec<D> LoadPixelQuads(D d, const uint8_t* lo, const uint8_t* hi) {
  const hn::Repartition<uint8_t, D> d8;
  HWY_ALIGN static constexpr uint8_t kSpread[32] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80,
                                                    0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
  const auto spread = hn::Load(d8, kSpread);
  if constexpr (hn::MaxLanes(D()) == 4) {
    return hn::BitCast(d, LookupBytesOr0(hn::LoadU(d8, lo), spread));
  } else {
    static_assert(hn::MaxLanes(D()) == 8);
    const hn::Half<decltype(d8)> h8;
    const auto both = hn::Combine(d8, hn::LoadU(h8, hi), hn::LoadU(h8, lo));
    return hn::BitCast(d, LookupBytesOr0(both, spread));
  }
}

// Transposes each 128-bit block of the four vectors r[0 .. 4) as a 4 x 4 square, in place.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void TransposeQuads(D d, V* r) {
  const hn::Repartition<uint64_t, D> d64;
  const auto a0 = hn::BitCast(d64, hn::InterleaveLower(d, r[0], r[1]));
  const auto a1 = hn::BitCast(d64, hn::InterleaveLower(d, r[2], r[3]));
  const auto a2 = hn::BitCast(d64, hn::InterleaveUpper(d, r[0], r[1]));
  const auto a3 = hn::BitCast(d64, hn::InterleaveUpper(d, r[2], r[3]));
  r[0] = hn::BitCast(d, hn::InterleaveLower(d64, a0, a1));
  r[1] = hn::BitCast(d, hn::InterleaveUpper(d64, a0, a1));
  r[2] = hn::BitCast(d, hn::InterleaveLower(d64, a2, a3));
  r[3] = hn::BitCast(d, hn::InterleaveUpper(d64, a2, a3));
}

// Stores the words of 2 * kPairs steps from t, pairs[j] holding in each lane i the word of
// step 2j in its low 16 bits and of step 2j + 1 in its high ones, at out[i][t ..]: with 8
// lanes 8 steps, lanes 0..3 from the lower blocks and 4..7 from the upper; with 4 lanes 4.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void StoreSteps(D d, V* pairs, uint16_t* const* out, int32_t t) {
  constexpr size_t kN = hn::MaxLanes(D());
  if constexpr (kN == 4) {
    const hn::Half<D> dh;
    const hn::Repartition<uint16_t, decltype(dh)> dh16;
    const auto store = [&](hn::Vec<decltype(dh)> v, size_t lane) HWY_ATTR {
      hn::StoreU(hn::BitCast(dh16, v), dh16, out[lane] + t);
    };
    const V r01 = hn::InterleaveLower(d, pairs[0], pairs[1]);
    const V r23 = hn::InterleaveUpper(d, pairs[0], pairs[1]);
    store(hn::LowerHalf(dh, r01), 0);
    store(hn::UpperHalf(dh, r01), 1);
    store(hn::LowerHalf(dh, r23), 2);
    store(hn::UpperHalf(dh, r23), 3);
  } else {
    static_assert(kN == 8);
    const hn::Half<D> dh;
    const hn::Repartition<uint16_t, decltype(dh)> dh16;
    TransposeQuads(d, pairs);
    for (size_t c = 0; c < 4; ++c) {
      hn::StoreU(hn::BitCast(dh16, hn::LowerHalf(dh, pairs[c])), dh16, out[c] + t);
      hn::StoreU(hn::BitCast(dh16, hn::UpperHalf(dh, pairs[c])), dh16, out[c + 4] + t);
    }
  }
}
#endif

// The error diffusions as a wavefront. A pixel needs what its left neighbour and pixels of the
// row before pass on, from no further right than kLag - 1 columns ahead, so row k of a band of
// rows can run kLag * k pixels behind row 0: at step t, row k converts column t - kLag * k,
// and every row of the band advances at once, one lane each. Lanes hold whole pixels
// (blue | green << 8 | red << 16).
//
// Two vectors run interleaved, lane i of vector m holding band row i * 2 + m. A row's previous
// row is then the same lane of the other vector, except for vector 0, whose lanes move up by
// one; the band's first row receives from the last row of the band before, which the rule
// keeps in a row of its own. The steps of one vector depend only on the previous step, so the
// two vectors overlap their latencies. Away from the edges, steps go in runs of kRun: each
// row's pixels of four steps are one load, turned into step vectors by 4 x 4 transposes within
// 128-bit blocks, and the words go back to the rows the same way.
//
// A Rule says what flows between the steps, in a State that StartBand returns and that the
// runs keep in locals, so that it can stay in registers. Its Step(state, t, in, words, inside)
// converts the lanes' pixels `in` of step t into their words (in the low 16 bits of each lane);
// on the edges `inside` marks the lanes whose column lies in the picture (elsewhere it is
// null). kTrailingSteps are the steps that it needs after the band's last pixel to hand the
// band's last row on. A rule may return each word shifted left by kWordShift (at most 16 bits
// above it cleared), which the driver undoes, so that the words of two steps meet in one lane
// in one shift each. A rule whose steps are long sets kLoadsFirst, so that a run loads the
// pixels of all its steps before the first: loads behind a long step start too late.
namespace wavefront {
using D = hn::CappedTag<uint32_t, 8>;  // the transposes handle 4 or 8 lanes
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr int32_t kVectors = 2;
constexpr int32_t kLanes = static_cast<int32_t>(hn::MaxLanes(D()));
constexpr int32_t kBand = kLanes * kVectors;
constexpr int32_t kRun = 8;
constexpr int32_t kPrefetchBytes = 256;  // of each row of the next band

// Lane i of vector 0 takes what lane i - 1 of the last vector passes on, lane 0 `first`: by
// byte alignment within 128-bit blocks (and with 8 lanes an insert of a block), whose latency is
// far below that of a lane permutation on the path from one step to the next.
struct Previous {
  // What each vector's rows receive from their previous rows.
  HWY_INLINE void Receive(const V* passed, uint32_t first, V* out) const {
    const V last = passed[kVectors - 1];
#if HWY_TARGET == HWY_SCALAR
    (void)last;
    out[0] = hn::Set(D(), first);
#else
    // With 8 lanes, blocks: `first` below, the lower block of `last` above; each then moves up
    // one lane.
    V below = hn::Set(D(), first);
    if constexpr (kLanes == 8) below = hn::ConcatLowerLower(D(), last, below);
    out[0] = hn::CombineShiftRightBytes<12>(D(), last, below);
#endif
    for (int32_t m = 1; m < kVectors; ++m) out[m] = passed[m - 1];
  }
};

template <class Rule>
constexpr int32_t WordShift() {
  if constexpr (requires { Rule::kWordShift; }) {
    return Rule::kWordShift;
  } else {
    return 0;
  }
}

template <class Rule>
constexpr bool LoadsFirst() {
  if constexpr (requires { Rule::kLoadsFirst; }) {
    return Rule::kLoadsFirst;
  } else {
    return false;
  }
}

// Whether lane j of the band from row y0 reads its `bytes` from p in its row of the source,
// or stores its `words` from q in its row of words; a row past the picture reads the zeros and
// stores into the spare row. For the debug checks.
inline bool LaneReads(const ConversionJob& job, int32_t y0, int32_t j, const std::vector<uint8_t>& zeros,
                      const uint8_t* p, size_t bytes) {
  const int32_t y = y0 + j % kLanes * kVectors + j / kLanes;  // j = m * n + i holds row i * 2 + m
  return y < job.height ? Within(p, bytes, job.source + static_cast<ptrdiff_t>(y) * job.sourceStride,
                                 3 * static_cast<size_t>(job.width))
                        : Within(p, bytes, zeros.data(), zeros.size());
}

inline bool LaneStores(const ConversionJob& job, int32_t y0, int32_t j, const std::vector<uint16_t>& spare,
                       const uint16_t* q, size_t words) {
  const int32_t y = y0 + j % kLanes * kVectors + j / kLanes;
  return y < job.height ? Within(q, words, job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2),
                                 static_cast<size_t>(job.width))
                        : Within(q, words, spare.data(), spare.size());
}

#if HWY_TARGET != HWY_SCALAR
// A run loads each row's pixels kQuad steps at a time, 16 bytes from the first of them: from
// the run's first pixel of a row it reads kRunBytes.
constexpr int32_t kQuad = 4;
constexpr int32_t kRunBytes = 3 * (kRun - kQuad) + 16;

// kRun steps from t0, where every lane's pixels lie inside its row, with the 16 bytes from its
// last 4 pixels that the loads read.
template <class Rule>
HWY_INLINE void RunSteps(Rule& rule, typename Rule::State& state, const uint8_t* const* src, uint16_t* const* out,
                         int32_t t0) {
  const D d;
  constexpr int32_t kPairsPerStore = kLanes / 2;
  static_assert(kRun % (2 * kPairsPerStore) == 0, "a run stores whole groups of StoreSteps' steps");
  constexpr int32_t kShift = WordShift<Rule>();
  V pairs[kVectors][kRun / 2];
  V quads[kRun / kQuad][kVectors][kQuad];  // the pixels of steps q .. q + 3 in quads[q / kQuad]
  const auto load = [&](int32_t q) HWY_ATTR {
    V(&in)[kVectors][kQuad] = quads[q / kQuad];
    for (int32_t m = 0; m < kVectors; ++m) {
      for (int32_t i = 0; i < kQuad; ++i) {
        const uint8_t* lo = src[m * kLanes + i] + 3 * (t0 + q);
        const uint8_t* hi = kLanes == 8 ? src[m * kLanes + i + 4] + 3 * (t0 + q) : nullptr;
        in[m][i] = LoadPixelQuads(d, lo, hi);
      }
      TransposeQuads(d, in[m]);
    }
  };
  if constexpr (LoadsFirst<Rule>()) {
    for (int32_t q = 0; q < kRun; q += kQuad) load(q);
  }
  HWY_UNROLL(1)
  for (int32_t q = 0; q < kRun; q += kQuad) {
    if constexpr (!LoadsFirst<Rule>()) load(q);
    const V(&in)[kVectors][kQuad] = quads[q / kQuad];
    for (int32_t k = 0; k < kQuad; k += 2) {
      V stepIn[2][kVectors], words[2][kVectors];
      for (int32_t e = 0; e < 2; ++e) {
        for (int32_t m = 0; m < kVectors; ++m) stepIn[e][m] = in[m][k + e];
        rule.Step(state, t0 + q + k + e, stepIn[e], words[e], nullptr);
      }
      for (int32_t m = 0; m < kVectors; ++m) {
        pairs[m][(q + k) / 2] = hn::Or(hn::ShiftRight<kShift>(words[0][m]), hn::ShiftLeft<16 - kShift>(words[1][m]));
      }
    }
  }
  for (int32_t m = 0; m < kVectors; ++m) {
    for (int32_t j = 0; j < kRun / 2; j += kPairsPerStore) StoreSteps(d, pairs[m] + j, out + m * kLanes, t0 + 2 * j);
  }
}
#endif

template <int32_t kLag, class Rule>
HWY_INLINE void Run(const ConversionJob& job, Rule& rule) {
  const D d;
  constexpr int32_t n = kLanes;
  constexpr int32_t band = kBand;
  const int32_t w = job.width;
  const int32_t h = job.height;
  const int32_t s = job.sourceStride;
  const int32_t dw = job.destStride / 2;
  const int32_t lastStep = w - 1 + kLag * (band - 1) + Rule::kTrailingSteps;
  // Rows past the picture read zeros and store into spare, so runs need no test per lane.
  const std::vector<uint8_t> zeros(3 * (static_cast<size_t>(lastStep) + kLag * band + n) + 32, 0);
  std::vector<uint16_t> spare(static_cast<size_t>(lastStep) + kLag * band + 2 * n);

  HWY_ALIGN uint32_t laneIn[2][band];  // the lanes' pixels of step t in laneIn[t & 1]
  HWY_ALIGN uint32_t laneWord[band];
  HWY_ALIGN uint32_t laneLag[band];  // the lag of lane j = m * n + i
  // Lane j reads the pixel of step t at laneSrc[j] + 3 * t and stores its word at laneOut[j][t].
  const uint8_t* laneSrc[band];
  uint16_t* laneOut[band];

  for (int32_t y0 = 0; y0 < h; y0 += band) {
    const int32_t rows = std::min(band, h - y0);
    const uint8_t* base = job.source + static_cast<ptrdiff_t>(y0) * s;
    uint16_t* destBase = job.dest + static_cast<ptrdiff_t>(y0) * dw;
    for (int32_t m = 0; m < kVectors; ++m) {
      for (int32_t i = 0; i < n; ++i) {
        const int32_t k = i * kVectors + m;
        const int32_t j = m * n + i;
        const int32_t lag = kLag * k;
        laneLag[j] = static_cast<uint32_t>(lag);
        laneSrc[j] = k < rows ? base + (static_cast<ptrdiff_t>(k) * s - 3 * lag)
                              : zeros.data() + 3 * (kLag * band - lag);
        laneOut[j] = k < rows ? destBase + (static_cast<ptrdiff_t>(k) * dw - lag) : spare.data() + (kLag * band - lag);
      }
    }
    // The next band's rows start where no stream has run yet: asking for their first lines now
    // overlaps those misses with this band instead of meeting them one row at a time.
    for (int32_t k = band; k < 2 * band && y0 + k < h; ++k) {
      const uint8_t* row = base + static_cast<ptrdiff_t>(k) * s;
      for (int32_t b = 0; b < kPrefetchBytes && b < 3 * w; b += 64) hwy::Prefetch(row + b);
    }
    typename Rule::State state = rule.StartBand();

    // The lanes' pixels of step t, 0 where a lane is left of its row or past its end.
    const auto gather = [&](int32_t t) {
      for (int32_t j = 0; j < band; ++j) {
        const int32_t x = t - static_cast<int32_t>(laneLag[j]);
        uint32_t pixel = 0;
        if (x >= 0 && x < w) {
          const uint8_t* p = laneSrc[j] + 3 * t;
          QUELVANE_DEBUG_ASSERT(LaneReads(job, y0, j, zeros, p, 3));
          pixel = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        }
        laneIn[t & 1][j] = pixel;
      }
    };
    int32_t gathered = -1;  // the last step whose pixels laneIn holds

    // A step where some lane is left of its row or past its end: lanes loaded and stored one
    // by one, with every bound checked. It gathers the pixels of the step after as well, well
    // before that step loads them as vectors: a vector load of lanes stored one by one waits
    // until the stores are done.
    const auto edgeStep = [&](int32_t t) HWY_ATTR {
      if (gathered != t) gather(t);
      gather(t + 1);
      gathered = t + 1;
      V in[kVectors], words[kVectors];
      M inside[kVectors];
      for (int32_t m = 0; m < kVectors; ++m) {
        in[m] = hn::Load(d, laneIn[t & 1] + m * n);
        // x in [0, w) as unsigned
        const V x = hn::Sub(hn::Set(d, static_cast<uint32_t>(t)), hn::Load(d, laneLag + m * n));
        inside[m] = hn::Lt(x, hn::Set(d, static_cast<uint32_t>(w)));
      }
      rule.Step(state, t, in, words, inside);
      for (int32_t m = 0; m < kVectors; ++m) hn::Store(hn::ShiftRight<WordShift<Rule>()>(words[m]), d, laneWord + m * n);
      for (int32_t j = 0; j < band; ++j) {
        const int32_t x = t - static_cast<int32_t>(laneLag[j]);
        if (x >= 0 && x < w) {
          QUELVANE_DEBUG_ASSERT(LaneStores(job, y0, j, spare, laneOut[j] + t, 1));
          laneOut[j][t] = static_cast<uint16_t>(laneWord[j]);
        }
      }
    };

    int32_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    while (t <= lastStep) {
      // Row 0 is the furthest right; its last loads reach 16 bytes from the run's last 4 pixels.
      if (t >= kLag * (band - 1) && t + kRun + 2 <= w) {
        for (int32_t j = 0; j < band; ++j) {
          QUELVANE_DEBUG_ASSERT(LaneReads(job, y0, j, zeros, laneSrc[j] + 3 * t, kRunBytes) &&
                                LaneStores(job, y0, j, spare, laneOut[j] + t, kRun));
        }
        typename Rule::State local = state;
        RunSteps(rule, local, laneSrc, laneOut, t);
        state = local;
        t += kRun;
      } else {
        edgeStep(t++);
      }
    }
#endif
    for (; t <= lastStep; ++t) edgeStep(t);
  }
}
}  // namespace wavefront

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_WAVEFRONT_INL_H_
