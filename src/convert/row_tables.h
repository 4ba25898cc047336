// SPDX-License-Identifier: MIT
// What the row kernels (row_kernels-inl.h) take from the layout and the dither that no SIMD
// target changes: the threshold dithers' offset rows, the channels' places in a step's lanes
// and in the word, the nearest level as one multiply, and when the words go out as streaming
// stores. Compiled once for all targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "convert/conversion.h"
#include "images/pixel_formats.h"

namespace quelvane {

// ThresholdLevel as the row kernels compute it: the value moved up by an offset, then the
// level below, which is the next level up exactly where the value's fraction of the way to it
// exceeds the threshold. The offset for rank r depends on the distance d between the two
// levels around the value: d - 1 - floor((2r + 1) d / 2^(rankBits + 1)). A value moved past
// 255 was to go up to the top level, so a saturating add serves.
constexpr int32_t ThresholdOffset(int32_t rank, int32_t rankBits, int32_t distance) {
  return distance - 1 - ((2 * rank + 1) * distance >> (rankBits + 1));
}

// The distances between neighbouring widened levels: 17 between all those of a 4-bit channel;
// 2^(8 - bits) between most of a 5- or 6-bit channel's, and one more above every level whose
// low 2 * bits - 8 bits are all set. Below a level, the distance is the wide one where the
// bits WideDistanceBits of the widened level are all 0 (the level's low bits, shifted; the
// bits repeated below them stay under them).
constexpr int32_t CommonDistance(int32_t bits) { return bits == 4 ? 17 : 1 << (8 - bits); }
constexpr int32_t WideDistance(int32_t bits) { return bits == 4 ? 17 : CommonDistance(bits) + 1; }
constexpr int32_t WideDistanceBits(int32_t bits) { return ((1 << (2 * bits - 8)) - 1) << (8 - bits); }

// The kernels move every value by its rank's offset for the wide distance, which is the common
// distance's or one more (the shortfall, 0 or 1). One less changes the level below only where
// the sum is a widened level itself, and there it must go a level down exactly when the
// distance below that level is the common one, where the level has some of its bits
// WideDistanceBits set: so the kernels take the shortfall back where the sum, before its
// saturation, has any of those bits set, and not where it passed 255 (its byte then holds
// less than the offset, under those bits).
constexpr int32_t DistanceShortfall(int32_t rank, int32_t rankBits, int32_t bits) {
  return ThresholdOffset(rank, rankBits, WideDistance(bits)) - ThresholdOffset(rank, rankBits, CommonDistance(bits));
}

constexpr int32_t KernelThresholdLevel(int32_t bits, int32_t v, int32_t rank, int32_t rankBits) {
  const int32_t sum = v + ThresholdOffset(rank, rankBits, WideDistance(bits));
  const int32_t back = std::min(sum & 0xFF & WideDistanceBits(bits), DistanceShortfall(rank, rankBits, bits));
  return LevelBelow(bits, std::min(sum, 255) - back);
}

// Whether the kernels' steps give ThresholdLevel for every value and rank of a depth (a test
// checks the matrices' depths: too many steps for a compiler's constant evaluation).
constexpr bool ThresholdOffsetsExact(int32_t bits, int32_t rankBits) {
  const ChannelField c{0, bits};
  for (int32_t rank = 0; rank < 1 << rankBits; ++rank) {
    for (int32_t v = 0; v < 256; ++v) {
      if (KernelThresholdLevel(bits, v, rank, rankBits) != ThresholdLevel(c, v, rank, rankBits)) return false;
    }
  }
  return true;
}

// The offsets of a rank matrix for the channel of source byte `kHigh`, `kHighBits` wide, in
// the high byte of 16-bit lanes and the one of byte `kLow` (none if negative) in the low byte,
// each channel read at its place in the matrix: for the wide distance or, with kShortfall, the
// shortfalls of the common one (see DistanceShortfall). Per row, the columns 0 .. size - 1
// and on past them, so the lanes from any column start at `x mod size`.
template <const ThresholdMatrix& kMatrix, int32_t kHigh, int32_t kHighBits, int32_t kLow, int32_t kLowBits, bool kShortfall>
struct ThresholdRows {
  static constexpr int32_t kLength = kMatrix.size + 16;
  alignas(32) uint16_t row[kMatrix.size][kLength];
};

template <const ThresholdMatrix& kMatrix, int32_t kHigh, int32_t kHighBits, int32_t kLow, int32_t kLowBits, bool kShortfall>
constexpr ThresholdRows<kMatrix, kHigh, kHighBits, kLow, kLowBits, kShortfall> MakeThresholdRows() {
  ThresholdRows<kMatrix, kHigh, kHighBits, kLow, kLowBits, kShortfall> t{};
  const auto offset = [](int32_t byte, int32_t bits, int32_t x, int32_t y) {
    const int32_t rank = kMatrix.Rank(byte, x, y);
    return kShortfall ? DistanceShortfall(rank, kMatrix.rankBits, bits)
                      : ThresholdOffset(rank, kMatrix.rankBits, WideDistance(bits));
  };
  for (int32_t y = 0; y < kMatrix.size; ++y) {
    for (int32_t i = 0; i < t.kLength; ++i) {
      const int32_t low = kLow < 0 ? 0 : offset(kLow, kLowBits, i, y);
      t.row[y][i] = static_cast<uint16_t>(offset(kHigh, kHighBits, i, y) << 8 | low);
    }
  }
  return t;
}

// The rows are filled on first use rather than stored: every layout's rows for both matrices
// would add some 75 KB of data to the program and to the WebAssembly module the browser page
// downloads, and one table takes microseconds to fill.
template <const ThresholdMatrix& kMatrix, int32_t kHigh, int32_t kHighBits, int32_t kLow, int32_t kLowBits, bool kShortfall>
const ThresholdRows<kMatrix, kHigh, kHighBits, kLow, kLowBits, kShortfall>& ThresholdRowsFor() {
  // Filled by assignment, not by an initializer: an initializer that can be evaluated at
  // compile time must be, which would store the rows again.
  static ThresholdRows<kMatrix, kHigh, kHighBits, kLow, kLowBits, kShortfall> rows;
  [[maybe_unused]] static const bool filled = [] {
    rows = MakeThresholdRows<kMatrix, kHigh, kHighBits, kLow, kLowBits, kShortfall>();
    return true;
  }();
  return rows;
}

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

inline bool StreamsWords(const ConversionJob& job) {
  // Strides are negative when the rows go bottom-up.
  return int64_t{job.height} * (std::abs(int64_t{job.sourceStride}) + std::abs(int64_t{job.destStride})) >=
         kStreamingBytes;
}

}  // namespace quelvane
