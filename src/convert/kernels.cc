// The fifteen conversions as Highway kernels, compiled once per SIMD target and chosen at run
// time. Each equals its scalar reference loop in reference.cpp bit for bit.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "convert/blue_noise.h"
#include "convert/conversion.h"

#ifndef QUELVANE_CONVERT_KERNELS_TABLES
#define QUELVANE_CONVERT_KERNELS_TABLES
namespace quelvane {
namespace {

// The thresholds of a rank matrix, as ThresholdLevel derives them, for a channel `kHighBits`
// wide in the high byte of 16-bit lanes and one `kLowBits` wide in the low byte: per row, the
// columns 0 .. size - 1 and on past them, so the lanes from any column start at `x mod size`.
// Compiled once for all targets.
template <const auto& kRanks, int32_t kSize, int32_t kRankBits, int32_t kHighBits, int32_t kLowBits>
struct ThresholdRows {
  static constexpr int32_t kLength = kSize + 16;
  alignas(32) uint16_t row[kSize][kLength];
};

template <const auto& kRanks, int32_t kSize, int32_t kRankBits, int32_t kHighBits, int32_t kLowBits>
constexpr ThresholdRows<kRanks, kSize, kRankBits, kHighBits, kLowBits> MakeThresholdRows() {
  ThresholdRows<kRanks, kSize, kRankBits, kHighBits, kLowBits> t{};
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t i = 0; i < t.kLength; ++i) {
      const int32_t rank = kRanks[y * kSize + i % kSize];
      t.row[y][i] = static_cast<uint16_t>((rank >> (kRankBits - 8 + kHighBits)) << 8 |
                                          (rank >> (kRankBits - 8 + kLowBits)));
    }
  }
  return t;
}

template <const auto& kRanks, int32_t kSize, int32_t kRankBits, int32_t kHighBits, int32_t kLowBits>
constexpr ThresholdRows<kRanks, kSize, kRankBits, kHighBits, kLowBits> kThresholdRows =
    MakeThresholdRows<kRanks, kSize, kRankBits, kHighBits, kLowBits>();

// The row kernels hold a step's channels in two vectors of 16-bit lanes: green in the high and
// blue in the low bytes of the pair, red in the high bytes of the single (its low bytes 0).
// Green and blue have neighbouring fields, so one multiply-add of the pair's bytes puts both in
// place (see PackKept); red is the top field of every layout.
constexpr int32_t kPairHigh = 1, kPairLow = 0, kSingle = 2;  // a channel's byte in a source pixel

// A channel's nearest level, NearestLevel, as one rounding multiply by a fraction of 2^15:
// (v * factor + 2^14) >> 15, which the assertion below checks for every value and depth.
constexpr int32_t NearestFactor(int32_t bits) { return bits == 4 ? 1924 : bits == 5 ? 3984 : 8095; }

constexpr bool NearestFactorsExact() {
  for (int32_t bits = 4; bits <= 6; ++bits) {
    for (int32_t v = 0; v < 256; ++v) {
      if ((v * NearestFactor(bits) + (1 << 14)) >> 15 != NearestLevel(ChannelField{0, bits}, v)) return false;
    }
  }
  return true;
}
static_assert(NearestFactorsExact());

// A channel's place in the word against the place of its 8-bit value: its value with the
// dropped bits cleared, times 2^Exponent, is its field (a negative exponent divides).
constexpr int32_t Exponent(const ChannelField& c) { return c.shift + c.bits - 8; }

// Pictures whose source and words pass a typical last-level cache go out with streaming
// stores: nothing would keep their words cached, and a streaming store spares the read of each
// line that it fills, a third of the memory traffic of a conversion.
constexpr int64_t kStreamingBytes = int64_t{32} << 20;

bool StreamsWords(const ConversionJob& job) {
  // Strides are negative when the rows go bottom-up.
  return int64_t{job.height} * (std::abs(int64_t{job.sourceStride}) + std::abs(int64_t{job.destStride})) >=
         kStreamingBytes;
}

}  // namespace
}  // namespace quelvane

// The x86 targets from SSSE3 on, whose vectors wrap the intrinsics' own types: there a few
// steps take single instructions that other targets spell in portable operations.
#define QUELVANE_X86_SSSE3 (HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/kernels.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/cache_control.h"
#include "hwy/highway.h"

#include "convert/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <int32_t Shift, class V>
HWY_INLINE V ShiftBy(V v) {
  if constexpr (Shift >= 0) {
    return hn::ShiftRight<Shift>(v);
  } else {
    return hn::ShiftLeft<-Shift>(v);
  }
}

// The field of a channel whose 8-bit value sits at byte `Byte` of each lane: one shift and one
// mask, since (c >> (8 - bits)) << shift keeps exactly the field's bits of the shifted lane.
template <ChannelField F, int32_t Byte, class V>
HWY_INLINE V Field(V v) {
  return hn::And(ShiftBy<8 * Byte + 8 - F.bits - F.shift>(v),
                 hn::Set(hn::DFromV<V>(), static_cast<hn::TFromV<V>>(F.Mask())));
}

// Words from lanes that hold a whole pixel as blue | green << 8 | red << 16.
template <int32_t Format, class V>
HWY_INLINE V PackPacked(V v) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  return hn::Or(hn::Or(Field<f.red, 2>(v), Field<f.green, 1>(v)), Field<f.blue, 0>(v));
}

#if HWY_TARGET != HWY_SCALAR
// The sums of adjacent products: with kBytes each 16-bit lane of the result takes the lane's
// two bytes (those of `v` unsigned, of `weights` signed, the sum capped at 32767), else each
// 32-bit lane its two 16-bit lanes (signed).
template <bool kBytes, class V>
HWY_INLINE V MulAddPairs(V v, V weights) {
#if QUELVANE_X86_SSSE3
  if constexpr (sizeof(v.raw) == 32) {
    return V{kBytes ? _mm256_maddubs_epi16(v.raw, weights.raw) : _mm256_madd_epi16(v.raw, weights.raw)};
  } else {
    return V{kBytes ? _mm_maddubs_epi16(v.raw, weights.raw) : _mm_madd_epi16(v.raw, weights.raw)};
  }
#else
  // The halves of each lane widened, those of `v`'s bytes unsigned and the others signed.
  const hn::DFromV<V> d;
  using Half = std::conditional_t<kBytes, int8_t, int16_t>;
  using Wide = std::make_signed_t<hwy::MakeWide<Half>>;
  constexpr int kBits = 8 * sizeof(Half);
  const hn::Repartition<Wide, decltype(d)> dw;
  const hn::RebindToUnsigned<decltype(dw)> du;
  const auto x = hn::BitCast(dw, v), w = hn::BitCast(dw, weights);
  const auto low = [](auto lane) HWY_ATTR { return hn::ShiftRight<kBits>(hn::ShiftLeft<kBits>(lane)); };
  const auto high = [](auto lane) HWY_ATTR { return hn::ShiftRight<kBits>(lane); };
  if constexpr (kBytes) {
    const auto xLow = hn::And(x, hn::Set(dw, Wide{0xFF}));
    const auto xHigh = hn::BitCast(dw, high(hn::BitCast(du, x)));
    return hn::BitCast(d, hn::SaturatedAdd(hn::Mul(xLow, low(w)), hn::Mul(xHigh, high(w))));
  } else {
    return hn::BitCast(d, hn::Add(hn::Mul(low(x), low(w)), hn::Mul(high(x), high(w))));
  }
#endif
}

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
  return hn::BitCast(WordTag(), hn::Or(hn::TableLookupBytesOr0(first, hn::Load(d8, s.fromFirst)),
                                       hn::TableLookupBytesOr0(second, hn::Load(d8, s.fromSecond))));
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

// ThresholdLevel before the top bits are kept, on both bytes of a lane, for a channel
// `kHighBits` wide in the high byte and one `kLowBits` wide in the low byte, with their
// thresholds: u = v - (v >> bits) and u + t stay within a byte, so no byte borrows from or
// carries into the other, and the masks keep each byte's shift to itself.
template <int32_t kHighBits, int32_t kLowBits, class V>
HWY_INLINE V Thresholded(V c, V threshold) {
  const hn::DFromV<V> d;
  const V dropped = hn::Or(hn::And(hn::ShiftRight<kHighBits>(c), hn::Set(d, uint16_t{(0xFF >> kHighBits) << 8})),
                           hn::And(hn::ShiftRight<kLowBits>(c), hn::Set(d, uint16_t{0xFF >> kLowBits})));
  return hn::Add(hn::Sub(c, dropped), threshold);
}

template <int32_t Format, const auto& kRanks, int32_t kSize, int32_t kRankBits>
void ThresholdDither(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  ConvertRows(job, kUnprepared, [](int32_t y) {
    const int32_t phase = y & (kSize - 1);
    const uint16_t* pairRow = kThresholdRows<kRanks, kSize, kRankBits, f.green.bits, f.blue.bits>.row[phase];
    const uint16_t* singleRow = kThresholdRows<kRanks, kSize, kRankBits, f.red.bits, f.red.bits>.row[phase];
    return [=](auto d, auto pair, auto single, int32_t x) HWY_ATTR {
      const int32_t column = x & (kSize - 1);
      const auto kept = [&](auto v, uint16_t bits) HWY_ATTR { return hn::And(v, hn::Set(d, bits)); };
      return PackKept<Format>(
          kept(Thresholded<f.green.bits, f.blue.bits>(pair, hn::LoadU(d, pairRow + column)),
               static_cast<uint16_t>(f.green.QuantMask() << 8 | f.blue.QuantMask())),
          kept(Thresholded<f.red.bits, f.red.bits>(single, hn::LoadU(d, singleRow + column)),
               static_cast<uint16_t>(f.red.QuantMask() << 8)));
    };
  });
}
#endif

// The vector itself, which the compiler can no longer treat as a known constant (on x86; other
// targets pass it through).
template <class V>
HWY_INLINE V Opaque(V v) {
#if QUELVANE_X86_SSSE3
  asm("" : "+x"(v.raw));
#endif
  return v;
}

// Adds the bytes of two lanes holding packed pixels, each byte capped at 255.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V AddBytesSaturated(D d, V a, V b) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors cannot be viewed as bytes; the fourth byte of a pixel lane is always 0.
  const uint32_t x = hn::GetLane(a);
  const uint32_t y = hn::GetLane(b);
  uint32_t sum = 0;
  for (int32_t i = 0; i < 24; i += 8) sum |= std::min(((x >> i) & 0xFFu) + ((y >> i) & 0xFFu), 255u) << i;
  return hn::Set(d, sum);
#else
  const hn::Repartition<uint8_t, D> d8;
  return hn::BitCast(d, hn::SaturatedAdd(hn::BitCast(d8, a), hn::BitCast(d8, b)));
#endif
}

// The low bits of each channel that the layout drops, for lanes holding a packed pixel.
constexpr uint32_t DroppedBits(const PixelFormat& f) {
  return (0xFFu ^ f.blue.QuantMask()) | (0xFFu ^ f.green.QuantMask()) << 8 |
         (0xFFu ^ f.red.QuantMask()) << 16;
}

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
    return hn::BitCast(d, hn::TableLookupBytesOr0(hn::LoadU(d8, lo), spread));
  } else {
    static_assert(hn::MaxLanes(D()) == 8);
    const hn::Half<decltype(d8)> h8;
    const auto both = hn::Combine(d8, hn::LoadU(h8, hi), hn::LoadU(h8, lo));
    return hn::BitCast(d, hn::TableLookupBytesOr0(both, spread));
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

#if HWY_TARGET != HWY_SCALAR
// kRun steps from t0, where every lane's pixels lie inside its row, with the 16 bytes from its
// last 4 pixels that the loads read.
template <class Rule>
HWY_INLINE void RunSteps(Rule& rule, typename Rule::State& state, const uint8_t* const* src, uint16_t* const* out,
                         int32_t t0) {
  const D d;
  constexpr int32_t kQuad = 4;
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
        if (x >= 0 && x < w) laneOut[j][t] = static_cast<uint16_t>(laneWord[j]);
      }
    };

    int32_t t = 0;
#if HWY_TARGET != HWY_SCALAR
    while (t <= lastStep) {
      // Row 0 is the furthest right; its last loads reach 16 bytes from the run's last 4 pixels.
      if (t >= kLag * (band - 1) && t + kRun + 2 <= w) {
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

#if HWY_TARGET != HWY_SCALAR
// The words of lanes that hold packed pixels, as PackPacked makes them, each shifted left by
// the bits that blue drops (at most 4), by two multiply-adds: the kept bits of blue and green
// meet in one 16-bit half, red's stay in the other, and the halves sum to the shifted word.
template <int32_t Format, class V>
HWY_INLINE V PackByMultiply(V v) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr uint32_t kGreen = 1u << (f.green.shift + f.green.bits - f.blue.bits);
  constexpr uint32_t kRed = 1u << (f.red.shift + f.red.bits - f.blue.bits);
  static_assert(kGreen < 128 && kRed < 32768, "the weights fit the multiply-adds' signed operands");
  const hn::DFromV<V> d;
  const V kept = hn::AndNot(hn::Set(d, DroppedBits(f)), v);
  const V halves = MulAddPairs<true>(kept, hn::Set(d, 1u | kGreen << 8 | 1u << 16));
  return MulAddPairs<false>(halves, hn::Set(d, 1u | kRed << 16));
}
#endif

// The simplified diffusion: errors go right and to the two pixels below, so kLag is 1. The
// receiving byte saturates at 255, which equals capping each addition since every amount is
// non-negative: one saturating byte add per amount does all three channels, in any order. A
// pixel's amount from the row before at the step before last goes in first and the left
// neighbour's last, so that one add lies on each path from one step to the next.
template <int32_t Format>
class DiffusionRule {
 public:
  using V = wavefront::V;
  static constexpr int32_t kTrailingSteps = 0;
#if HWY_TARGET != HWY_SCALAR
  static constexpr int32_t kWordShift = 8 - kPixelFormats[Format].blue.bits;  // as PackByMultiply leaves it
#endif

  explicit DiffusionRule(int32_t width)
      : w_(width), below_(static_cast<size_t>(width) + wavefront::kBand + kFront, 0), top_(below_.size(), 0) {}

  // Per vector: the halves for the next pixel of the row, the quarters for the next row, and
  // what the rows received from the row before at the last step. `below` is where the first
  // row reads the last row of the band before, `top` where the last row's vector goes: both
  // move down one column a step, so that a run addresses them from one register.
  struct State {
    V left[wavefront::kVectors], quarter[wavefront::kVectors], received[wavefront::kVectors];
    const uint32_t* below;
    uint32_t* top;
  };

  State StartBand() {
    below_.swap(top_);
    State s;
    for (int32_t m = 0; m < wavefront::kVectors; ++m) s.left[m] = s.quarter[m] = s.received[m] = hn::Zero(d_);
    s.below = below_.data() + kFront + LastRowIndex(0);
    s.top = top_.data() + kFront + LastRowIndex(1 - wavefront::kBand) - (wavefront::kLanes - 1);
    return s;
  }

  template <class Inside>
  HWY_INLINE void Step(State& s, int32_t t, const V* in, V* words, Inside) {
    // In runs every lane's column lies in the picture.
    constexpr bool kAllInside = std::is_same_v<Inside, std::nullptr_t>;
    const hn::RebindToSigned<wavefront::D> di;
    const V dropped = hn::Set(d_, DroppedBits(kPixelFormats[Format]));
    V fresh[wavefront::kVectors];
    previous_.Receive(s.quarter, *s.below--, fresh);
    for (int32_t m = 0; m < wavefront::kVectors; ++m) {
      const V v = AddBytesSaturated(
          d_, AddBytesSaturated(d_, AddBytesSaturated(d_, in[m], s.received[m]), fresh[m]), s.left[m]);
      s.received[m] = fresh[m];
      const V e = hn::And(v, dropped);
      // Byte 3 of e * 0x1010100 is the sum of the three errors (at most 45, no carry out): the
      // errors pass on when it is above 3. The multiplier is hidden from the compiler, which
      // would make the multiply five dependent shifts and adds.
      const V sum = hn::Mul(e, Opaque(hn::Set(d_, 0x1010100u)));
      const auto stays = hn::Gt(Opaque(hn::Set(di, 0x4000000)), hn::BitCast(di, sum));
#if HWY_TARGET != HWY_SCALAR
      // A byte lookup halves or quarters each error (at most 15); the bytes of lanes that keep
      // their errors have the top bit set, which looks up 0.
      const hn::Repartition<uint8_t, wavefront::D> d8;
      HWY_ALIGN static constexpr uint8_t kHalves[32] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                                                        0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
      HWY_ALIGN static constexpr uint8_t kQuarters[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                          0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
      const auto index = hn::BitCast(d8, hn::Or(e, hn::BitCast(d_, hn::VecFromMask(di, stays))));
      s.left[m] = hn::BitCast(d_, hn::TableLookupBytesOr0(hn::Load(d8, kHalves), index));
      // Errors whose sum is at most 3 are each at most 3, so their quarters are 0 anyway: the
      // quarters need not wait for the multiply, which keeps it off the path to the next row.
      s.quarter[m] = hn::BitCast(d_, hn::TableLookupBytesOr0(hn::Load(d8, kQuarters), hn::BitCast(d8, e)));
      words[m] = PackByMultiply<Format>(v);
#else
      const auto keep = hn::RebindMask(d_, stays);
      s.left[m] = hn::IfThenZeroElse(keep, hn::And(hn::ShiftRight<1>(e), hn::Set(d_, 0x7F7F7Fu)));
      s.quarter[m] = hn::IfThenZeroElse(keep, hn::And(hn::ShiftRight<2>(e), hn::Set(d_, 0x3F3F3Fu)));
      words[m] = PackPacked<Format>(v);
#endif
    }
    // The quarters of the band's last row at column x: the whole vector is stored so that its
    // last lane lands at LastRowIndex(x). The indices fall as x grows, so the lanes before it
    // only cover columns still to come.
    const int32_t x = t - (wavefront::kBand - 1);
    if (kAllInside || (x >= 0 && x < w_)) hn::StoreU(s.quarter[wavefront::kVectors - 1], d_, s.top);
    --s.top;
  }

 private:
  // Past the end of its row the first row reads on to the band's last step, kBand - 1 columns
  // further, and `below` moves one more: the rows keep that many cells in front of column w - 1.
  // What those cells hold reaches only lanes past the ends of their rows, whose words are
  // never stored. `top` starts kBand - 1 columns before column 0 and stores nothing until the
  // last row reaches it, so the rows run kBand cells past column 0, room too for the vector
  // stored there, and the pointer never leaves them.
  static constexpr int32_t kFront = wavefront::kBand + 1;
  int32_t LastRowIndex(int32_t x) const { return w_ - 1 - x + wavefront::kLanes - 1; }

  wavefront::D d_;
  int32_t w_;
  std::vector<uint32_t> below_, top_;
  wavefront::Previous previous_;
};

template <int32_t Format>
void ErrorDiffusion(const ConversionJob& job) {
  DiffusionRule<Format> rule(job.width);
  wavefront::Run<1>(job, rule);
}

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
    V16 received[kChannels], m5[kChannels], m1[kChannels];
  };

  State StartBand() {
    below_.swap(top_);
    State s;
    for (int32_t c = 0; c < kChannels; ++c) {
      // Step t hands on column t - kLastLag of the last row and takes column t + 1 for the first.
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
#endif

#if HWY_TARGET != HWY_SCALAR
// The tables are sized by their entries, so that a missing mode or layout fails the assertion
// rather than standing as a null entry.
template <int32_t Format>
constexpr auto kModes = std::to_array<ConvertFn>({
    PackDirect<Format>,
    OrderedDither<Format>,
    ErrorDiffusion<Format>,
    RoundNearest<Format>,
    ThresholdDither<Format, kBayer8, 8, 6>,
    ThresholdDither<Format, kBlueNoise, kBlueNoiseSize, kBlueNoiseRankBits>,
    FloydSteinberg<Format>,
    FloydSteinbergSerpentine<Format>,
});

constexpr auto kKernels = std::to_array({kModes<0>, kModes<1>, kModes<2>, kModes<3>, kModes<4>});
static_assert(kKernels.size() == kPixelFormats.size() && kKernels[0].size() == kConversionModeCount);

void Convert(int32_t format, int32_t mode, const ConversionJob& job) { kKernels[format][mode](job); }
#else
// One-lane vectors hold no step of the row kernels nor of Floyd-Steinberg's lanes: the scalar
// target runs their reference loops, and only the diffusion's wavefront of its own.
void Convert(int32_t format, int32_t mode, const ConversionJob& job) {
  constexpr ConvertFn kDiffusion[] = {ErrorDiffusion<0>, ErrorDiffusion<1>, ErrorDiffusion<2>, ErrorDiffusion<3>,
                                      ErrorDiffusion<4>};
  static_assert(std::size(kDiffusion) == kPixelFormats.size());
  const auto known = static_cast<DitherMode>(mode);
  if (known == DitherMode::Diffusion) {
    kDiffusion[format](job);
  } else {
    ReferenceKernel(format, known)(job);
  }
}
#endif

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quelvane {

HWY_EXPORT(Convert);
HWY_EXPORT(TargetName);

void RunKernel(SimdPath path, int32_t format, DitherMode mode, const ConversionJob& job) {
  if (path == SimdPath::Scalar) {
    ReferenceKernel(format, mode)(job);
  } else {
    HWY_DYNAMIC_DISPATCH(Convert)(format, static_cast<int32_t>(mode), job);
  }
}

const char* FastKernelTarget() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

const char* DefaultKernelName() {
  return DefaultSimdPath() == SimdPath::Scalar ? "scalar reference" : FastKernelTarget();
}

}  // namespace quelvane
#endif  // HWY_ONCE
