// SPDX-License-Identifier: MIT
// What every conversion loop works on, and the plain loops that define their results.
#pragma once

#include <array>
#include <cstdint>

#include "images/pixel_formats.h"

namespace quelvane {

// The 8 x 8 offsets of ordered dithering, by row phase (memory row mod 8), then column phase.
struct DitherOffsets {
  int32_t cell[8][8];
};

// Derived from the fixed 64-entry pattern table on every conversion, as the timing includes.
DitherOffsets MakeDitherOffsets();

// The 8 x 8 Bayer matrix: ranks 0..63, cell (x, y) at index y * 8 + x, each 2 x 2 quarter of
// a level filled before the next is touched.
constexpr std::array<uint16_t, 64> MakeBayer8() {
  std::array<uint16_t, 64> m{};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      int32_t rank = 0;
      for (int32_t bit = 0; bit < 3; ++bit) {  // the coarsest 2 x 2 choice goes lowest
        const int32_t yb = (y >> bit) & 1, xb = (x >> bit) & 1;
        rank = rank * 4 + (yb ? (xb ? 1 : 3) : (xb ? 2 : 0));
      }
      m[y * 8 + x] = static_cast<uint16_t>(rank);
    }
  }
  return m;
}
inline constexpr std::array<uint16_t, 64> kBayer8 = MakeBayer8();

// A level of a channel `bits` wide (1 to 8) widened to 8 bits by repeating its bits.
constexpr int32_t WidenedLevel(int32_t bits, int32_t level) {
  int32_t v = 0;
  for (int32_t at = 8 - bits; at > -bits; at -= bits) v |= at >= 0 ? level << at : level >> -at;
  return v;
}

// The highest level whose widened value is at most v: v - (v >> bits) moves every widened
// level onto a multiple of the level step 2^(8 - bits) and the values between two of them into
// the step between.
constexpr int32_t LevelBelow(int32_t bits, int32_t v) { return (v - (v >> bits)) >> (8 - bits); }

constexpr bool LevelsBelowExact() {
  for (int32_t bits = 1; bits <= 8; ++bits) {
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t level = LevelBelow(bits, v);
      const bool top = level == (1 << bits) - 1;
      if (WidenedLevel(bits, level) > v || (!top && WidenedLevel(bits, level + 1) <= v)) return false;
    }
  }
  return true;
}
static_assert(LevelsBelowExact());

// A channel's level under a threshold, for the exact-keeping dithers. A value on a widened
// level keeps it; any other lies a fraction of the way from the level below to the next one
// up, and goes up where that fraction exceeds the threshold (rank + 1/2) / 2^rankBits. The
// fraction is measured on the real distance between the two widened levels (17 in 4-bit
// channels, 8 or 9 in 5-bit ones, 4 or 5 in 6-bit ones), so that over all ranks the share that
// goes up is the fraction, as near as the ranks allow, and a flat area keeps its brightness.
constexpr int32_t ThresholdLevel(const ChannelField& c, int32_t v, int32_t rank, int32_t rankBits) {
  const int32_t below = LevelBelow(c.bits, v);
  const int32_t base = WidenedLevel(c.bits, below);
  if (v == base) return below;
  const int32_t distance = WidenedLevel(c.bits, below + 1) - base;
  return below + ((v - base) << (rankBits + 1) > (2 * rank + 1) * distance ? 1 : 0);
}

// A rank matrix as the threshold dithers read it: size x size cells (a power of two), cell
// (x, y) at index y * size + x, every rank of `rankBits` bits once. A channel, by its byte in a
// source pixel (0 blue, 1 green, 2 red), may read every rank turned over (2^rankBits - 1 - rank):
// it then goes up where the others stay down, as far as their values allow.
struct ThresholdMatrix {
  const uint16_t* ranks;
  int32_t size;
  int32_t rankBits;
  std::array<bool, 3> turnedOver;

  // The rank channel `byte` of pixel (x, y) takes; x and y are not negative.
  constexpr int32_t Rank(int32_t byte, int32_t x, int32_t y) const {
    const int32_t mask = size - 1;
    const int32_t rank = ranks[(y & mask) * size + (x & mask)];
    return turnedOver[static_cast<size_t>(byte)] ? (1 << rankBits) - 1 - rank : rank;
  }
};

// The ordered-exact matrix: the three channels share the Bayer matrix.
inline constexpr ThresholdMatrix kBayerMatrix{kBayer8.data(), 8, 6, {}};

// The level nearest to v on the scale of 255: (v * (2^bits - 1) + 127) div 255.
constexpr int32_t NearestLevel(const ChannelField& c, int32_t v) {
  return (v * ((1 << c.bits) - 1) + 127) / 255;
}

// A word from the levels of its three channels.
constexpr uint16_t PackLevels(const PixelFormat& f, int32_t r, int32_t g, int32_t b) {
  return static_cast<uint16_t>(r << f.red.shift | g << f.green.shift | b << f.blue.shift);
}

// One conversion of a width x height rectangle, rows in memory order from 0.
struct ConversionJob {
  const uint8_t* source;  // 3 bytes a pixel, blue first
  int32_t sourceStride;   // bytes
  uint8_t* work;          // scalar error diffusion: a copy of the source, laid out alike
  uint16_t* dest;
  int32_t destStride;     // bytes, a multiple of 4
  int32_t width;
  int32_t height;
  const DitherOffsets* offsets;
};

using ConvertFn = void (*)(const ConversionJob&);

// The scalar loop for a valid Format and Dither, written to read like the definition of each
// mode: the reference that faster kernels must equal bit for bit.
ConvertFn ReferenceKernel(int32_t format, DitherMode mode);

}  // namespace quelvane
