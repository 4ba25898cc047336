// SPDX-License-Identifier: MIT
// The row kernels: the modes whose pixels depend on nothing but their own values and places,
// each a ConvertRow over the picture's rows of what a step of its pixels does. The scalar
// target's one-lane vectors hold no step: it runs their reference loops.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/conversion.h"
#include "convert/row_tables.h"
#include "hwy/cache_control.h"
#include "images/pixel_formats.h"

// Per-target include guard
#if defined(QUELVANE_CONVERT_ROW_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_ROW_KERNELS_INL_H_
#undef QUELVANE_CONVERT_ROW_KERNELS_INL_H_
#else
#define QUELVANE_CONVERT_ROW_KERNELS_INL_H_
#endif

#include "hwy/highway.h"
#include "convert/target_helpers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Words a step: one or two 128-bit blocks of 8 pixels. The step's two loads give each block
// the 24 bytes of its pixels in its halves of the two: for 16 pixels the bytes 0..31 and
// 16..47, for 8 pixels the bytes 0..15 and 8..23. Byte i of the second load is byte
// kSecondLoad + i of the step.
using WordTag = hn::CappedTag<uint16_t, 16>;
using StepBytes = hn::Repartition<uint8_t, WordTag>;
constexpr int32_t kSecondLoad = hn::MaxLanes(WordTag()) == 16 ? 16 : 8;

// Bytes laid out as the step's two loads hold them, byteOf(b) for byte b of the step.
struct LoadPattern {
  alignas(32) uint8_t first[32];
  alignas(32) uint8_t second[32];
};

template <class ByteOf>
constexpr LoadPattern MakeLoadPattern(const ByteOf& byteOf) {
  LoadPattern p{};
  for (int32_t i = 0; i < 32; ++i) {
    p.first[i] = static_cast<uint8_t>(byteOf(i));
    p.second[i] = static_cast<uint8_t>(byteOf(kSecondLoad + i));
  }
  return p;
}

// The bits of each source byte that the layout keeps.
template <int32_t Format>
constexpr LoadPattern kKeptBits = MakeLoadPattern([](int32_t b) {
  const PixelFormat& f = kPixelFormats[Format];
  return (b % 3 == 0 ? f.blue : b % 3 == 1 ? f.green : f.red).QuantMask();
});

// The byte shuffles that move a channel of a step's pixels into the high bytes of 16-bit lanes,
// and optionally another into the low bytes (else 0), from the step's two loads.
struct ChannelShuffle {
  alignas(32) uint8_t fromFirst[32];
  alignas(32) uint8_t fromSecond[32];
};

constexpr ChannelShuffle MakeChannelShuffle(int32_t high, int32_t low = -1) {
  ChannelShuffle s{};
  for (int32_t i = 0; i < 32; ++i) {
    s.fromFirst[i] = s.fromSecond[i] = 0x80;
    const int32_t channel = (i & 1) == 1 ? high : low;
    if (channel < 0) continue;
    const int32_t block = i / 16;
    const int32_t byte = 3 * (8 * block + (i & 15) / 2) + channel;
    const int32_t firstStart = 16 * block;
    if (byte >= firstStart && byte < firstStart + 16) {
      s.fromFirst[i] = static_cast<uint8_t>(byte - firstStart);
    } else {
      s.fromSecond[i] = static_cast<uint8_t>(byte - kSecondLoad - firstStart);
    }
  }
  return s;
}

constexpr ChannelShuffle kPairShuffle = MakeChannelShuffle(kPairHigh, kPairLow);
constexpr ChannelShuffle kSingleShuffle = MakeChannelShuffle(kSingle);

template <class V8 = hn::Vec<StepBytes>>
HWY_INLINE hn::Vec<WordTag> Channel(V8 first, V8 second, const ChannelShuffle& s) {
  const StepBytes d8;
  return hn::BitCast(WordTag(), hn::Or(LookupBytesOr0(first, hn::Load(d8, s.fromFirst)),
                                       LookupBytesOr0(second, hn::Load(d8, s.fromSecond))));
}

// Words from a step's pair and single (see kPairHigh) holding the kept bits of each channel:
// those values times 2^Exponent, green and blue by one multiply-add. The single's low bytes
// are 0.
template <int32_t Format, class V>
HWY_INLINE V PackKept(V pair, V single) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  static_assert(f.blue.shift == 0 && Exponent(f.green) >= 0 && Exponent(f.red) <= 8,
                "blue is the bottom field and red the top one");
  constexpr int32_t kGreen = 1 << (Exponent(f.green) - Exponent(f.blue));
  static_assert(kGreen <= 64, "blue plus green times the weight stays below 2^15");
  const V greenBlue = MulAddPairs<true>(pair, hn::Set(hn::DFromV<V>(), static_cast<uint16_t>(1 | kGreen << 8)));
  return hn::Or(ShiftBy<-Exponent(f.blue)>(greenBlue), ShiftBy<8 - Exponent(f.red)>(single));
}

// Stores at dst[0, w) the words of the pixels src[0, 3 * w), lane 0 at column x: a step's two
// loads go through prepare(first, second, x) (in place), are shuffled into a pair and a single
// (see kPairHigh), and words(d, pair, single, x) makes the words. A row that is not a whole
// number of steps ends in a step overlapping its predecessor, rewriting the same words; with
// `stream` the steps between go out as streaming stores, which need an aligned vector, so the
// row starts with an overlapping step too. A row narrower than a step goes through a step's
// worth of bytes and words of its own.
template <class Prepare, class Words>
HWY_INLINE void ConvertRow(const uint8_t* src, uint16_t* dst, int32_t w, bool stream, const Prepare& prepare,
                           const Words& words) {
  const WordTag d;
  const StepBytes d8;
  constexpr int32_t kMaxLanes = static_cast<int32_t>(hn::MaxLanes(d));
  const int32_t n = static_cast<int32_t>(hn::Lanes(d));
  // Reads exactly the step's 3 * n bytes.
  const auto wordsAt = [&](const uint8_t* p, int32_t x) HWY_ATTR {
    auto first = hn::LoadU(d8, p);
    auto second = hn::LoadU(d8, p + kSecondLoad);
    prepare(first, second, x);
    return words(d, Channel(first, second, kPairShuffle), Channel(first, second, kSingleShuffle), x);
  };
  if (w < n) {
    HWY_ALIGN uint8_t bytes[3 * kMaxLanes] = {};
    HWY_ALIGN uint16_t out[kMaxLanes];
    std::copy_n(src, 3 * w, bytes);
    hn::Store(wordsAt(bytes, 0), d, out);
    std::copy_n(out, w, dst);
    return;
  }
  int32_t x = 0;
  if (stream) {
    const auto misaligned = reinterpret_cast<uintptr_t>(dst) / sizeof(uint16_t) % static_cast<uint32_t>(n);
    if (misaligned != 0) {
      hn::StoreU(wordsAt(src, 0), d, dst);
      x = n - static_cast<int32_t>(misaligned);
    }
    for (; x + n <= w; x += n) hn::Stream(wordsAt(src + 3 * x, x), d, dst + x);
  } else {
    for (; x + n <= w; x += n) hn::StoreU(wordsAt(src + 3 * x, x), d, dst + x);
  }
  if (x < w) hn::StoreU(wordsAt(src + 3 * (w - n), w - n), d, dst + w - n);
}

// Runs ConvertRow over the job's rows with what rowPrepare(y) and rowWords(y) give for row y.
template <class RowPrepare, class RowWords>
HWY_INLINE void ConvertRows(const ConversionJob& job, const RowPrepare& rowPrepare, const RowWords& rowWords) {
  const bool stream = StreamsWords(job);
  for (int32_t y = 0; y < job.height; ++y) {
    ConvertRow(job.source + static_cast<ptrdiff_t>(y) * job.sourceStride,
               job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2), job.width, stream, rowPrepare(y),
               rowWords(y));
  }
  if (stream) hwy::FlushStream();  // before another thread may read the words
}

// Clears the bits of a step's loads that the layout drops.
template <int32_t Format, class V8>
HWY_INLINE void KeepBits(V8& first, V8& second) {
  const StepBytes d8;
  first = hn::And(first, hn::Load(d8, kKeptBits<Format>.first));
  second = hn::And(second, hn::Load(d8, kKeptBits<Format>.second));
}

// What row kernels pass for a row that needs no preparing, or words from kept bits.
constexpr auto kUnprepared = [](int32_t) { return [](auto&, auto&, int32_t) {}; };

template <int32_t Format>
constexpr auto kKeptWords = [](int32_t) {
  return [](auto, auto pair, auto single, int32_t) HWY_ATTR { return PackKept<Format>(pair, single); };
};

template <int32_t Format>
void PackDirect(const ConversionJob& job) {
  ConvertRows(
      job, [](int32_t) { return [](auto& first, auto& second, int32_t) HWY_ATTR { KeepBits<Format>(first, second); }; },
      kKeptWords<Format>);
}

// The offsets of a row phase laid out as the bytes of its pixels, from column phase 0 on:
// what they add and what they take away, so that adding the one and subtracting the other with
// the saturation of bytes is the clamp of each channel to 0..255. A step from column phase c
// loads its first bytes at 3 * c and its second at 3 * c + kSecondLoad. The layout repeats
// every 8 pixels, so one row of bytes serves every phase, and a call, which derives the
// offsets anew, builds only 8 short rows.
struct OrderedRow {
  static constexpr int32_t kBytes = 3 * 7 + kSecondLoad + 32;
  uint8_t add[kBytes], sub[kBytes];
};
using OrderedRows = std::array<OrderedRow, 8>;

OrderedRows MakeOrderedRows(const DitherOffsets& offsets) {
  OrderedRows rows;
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t b = 0; b < OrderedRow::kBytes; ++b) {
      const int32_t offset = offsets.cell[r][b / 3 % 8];
      rows[r].add[b] = static_cast<uint8_t>(std::max(offset, 0));
      rows[r].sub[b] = static_cast<uint8_t>(std::max(-offset, 0));
    }
  }
  return rows;
}

template <int32_t Format>
void OrderedDither(const ConversionJob& job) {
  const OrderedRows rows = MakeOrderedRows(*job.offsets);
  ConvertRows(
      job,
      [&rows](int32_t y) {
        return [&row = rows[y & 7]](auto& first, auto& second, int32_t x) HWY_ATTR {
          const StepBytes d8;
          const uint8_t* add = row.add + 3 * (x & 7);
          const uint8_t* sub = row.sub + 3 * (x & 7);
          first = hn::SaturatedSub(hn::SaturatedAdd(first, hn::LoadU(d8, add)), hn::LoadU(d8, sub));
          second = hn::SaturatedSub(hn::SaturatedAdd(second, hn::LoadU(d8, add + kSecondLoad)),
                                    hn::LoadU(d8, sub + kSecondLoad));
          KeepBits<Format>(first, second);
        };
      },
      kKeptWords<Format>);
}

// A channel's word field at its nearest level, from a lane that holds its value and nothing
// else.
template <ChannelField F, class V>
HWY_INLINE V NearestField(V v) {
  static_assert(F.bits >= 4 && F.bits <= 6);
  const hn::RebindToSigned<hn::DFromV<V>> di;
  const auto level = hn::MulFixedPoint15(hn::BitCast(di, v), hn::Set(di, NearestFactor(F.bits)));
  return hn::ShiftLeft<F.shift>(hn::BitCast(hn::DFromV<V>(), level));
}

template <int32_t Format>
void RoundNearest(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  ConvertRows(job, kUnprepared, [](int32_t) {
    return [](auto d, auto pair, auto single, int32_t) HWY_ATTR {
      return hn::Or(hn::Or(NearestField<f.green>(hn::ShiftRight<8>(pair)),
                           NearestField<f.blue>(hn::And(pair, hn::Set(d, 0xFF)))),
                    NearestField<f.red>(hn::ShiftRight<8>(single)));
    };
  });
}

// Each byte of the lanes shifted right by its channel's width, for a channel `kHighBits` wide
// in the high byte and one `kLowBits` wide in the low byte: the masks keep each byte's shift
// to itself.
template <int32_t kHighBits, int32_t kLowBits, class V>
HWY_INLINE V DroppedBits(V c) {
  const hn::DFromV<V> d;
  if constexpr (kHighBits == kLowBits) {
    return hn::And(hn::ShiftRight<kHighBits>(c), hn::Set(d, uint16_t{(0xFF >> kHighBits) * 0x101}));
  } else {
    return hn::Or(hn::And(hn::ShiftRight<kHighBits>(c), hn::Set(d, uint16_t{(0xFF >> kHighBits) << 8})),
                  hn::And(hn::ShiftRight<kLowBits>(c), hn::Set(d, uint16_t{0xFF >> kLowBits})));
  }
}

// ThresholdLevel before the top bits are kept, on both bytes of a lane, with the offset rows
// of the lane's column (see KernelThresholdLevel): each byte moves up by its offset with
// saturation, less its shortfall where the sum has any of the bits WideDistanceBits set, and
// goes to its level below, LevelBelow before the shift. v - (v >> bits) stays within its
// byte, so no byte borrows from the other.
template <int32_t kHighBits, int32_t kLowBits, class V>
HWY_INLINE V Thresholded(V c, const uint16_t* offsets, const uint16_t* shortfalls) {
  const hn::DFromV<V> d;
  const hn::Repartition<uint8_t, decltype(d)> d8;
  const auto bytes = hn::BitCast(d8, c);
  const auto offset = hn::BitCast(d8, hn::LoadU(d, offsets));
  auto moved = hn::SaturatedAdd(bytes, offset);
  if constexpr (kHighBits != 4) {
    static_assert(kLowBits != 4, "4-bit channels share a lane only with one another");
    const auto wideBits =
        hn::BitCast(d8, hn::Set(d, static_cast<uint16_t>(WideDistanceBits(kHighBits) << 8 | WideDistanceBits(kLowBits))));
    // A shortfall is 0 or 1 and taken only from a sum of at least the lowest of those bits.
    moved = hn::Sub(moved, hn::Min(hn::And(hn::Add(bytes, offset), wideBits), hn::BitCast(d8, hn::LoadU(d, shortfalls))));
  }
  const V level = hn::BitCast(d, moved);
  return hn::Sub(level, DroppedBits<kHighBits, kLowBits>(level));
}

template <int32_t Format, const ThresholdMatrix& kMatrix>
void ThresholdDither(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr int32_t kG = f.green.bits, kB = f.blue.bits, kR = f.red.bits;
  const auto& pairRows = ThresholdRowsFor<kMatrix, kPairHigh, kG, kPairLow, kB, false>();
  const auto& pairShortfallRows = ThresholdRowsFor<kMatrix, kPairHigh, kG, kPairLow, kB, true>();
  const auto& singleRows = ThresholdRowsFor<kMatrix, kSingle, kR, -1, kR, false>();
  const auto& singleShortfallRows = ThresholdRowsFor<kMatrix, kSingle, kR, -1, kR, true>();
  ConvertRows(job, kUnprepared, [&](int32_t y) {
    const int32_t phase = y & (kMatrix.size - 1);
    const uint16_t* pair = pairRows.row[phase];
    const uint16_t* pairShortfalls = pairShortfallRows.row[phase];
    const uint16_t* single = singleRows.row[phase];
    const uint16_t* singleShortfalls = singleShortfallRows.row[phase];
    return [=](auto d, auto pairLanes, auto singleLanes, int32_t x) HWY_ATTR {
      const int32_t column = x & (kMatrix.size - 1);
      const auto kept = [&](auto v, uint16_t bits) HWY_ATTR { return hn::And(v, hn::Set(d, bits)); };
      return PackKept<Format>(
          kept(Thresholded<kG, kB>(pairLanes, pair + column, pairShortfalls + column),
               static_cast<uint16_t>(f.green.QuantMask() << 8 | f.blue.QuantMask())),
          kept(Thresholded<kR, kR>(singleLanes, single + column, singleShortfalls + column),
               static_cast<uint16_t>(f.red.QuantMask() << 8)));
    };
  });
}
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_ROW_KERNELS_INL_H_
