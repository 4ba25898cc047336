// SPDX-License-Identifier: MIT
// What the row kernels (row_kernels-inl.h) take from the layout and the dither that no SIMD
// target changes: the threshold rows, the channels' places in a step's lanes and in the word,
// the nearest level as one multiply, and when the words go out as streaming stores. Compiled
// once for all targets.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "convert/conversion.h"
#include "images/pixel_formats.h"

namespace quelvane {

// The thresholds of a rank matrix, as ThresholdLevel derives them, for a channel `kHighBits`
// wide in the high byte of 16-bit lanes and one `kLowBits` wide in the low byte: per row, the
// columns 0 .. size - 1 and on past them, so the lanes from any column start at `x mod size`.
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

inline bool StreamsWords(const ConversionJob& job) {
  // Strides are negative when the rows go bottom-up.
  return int64_t{job.height} * (std::abs(int64_t{job.sourceStride}) + std::abs(int64_t{job.destStride})) >=
         kStreamingBytes;
}

}  // namespace quelvane
