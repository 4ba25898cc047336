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

// A channel's level under a threshold, for the exact-keeping dithers. u = v - (v >> bits)
// moves every exactly representable value (a level widened by repeating its top bits) onto a
// multiple of the channel's step, and the values between two of them into the step between:
// so a threshold t of 0 .. step - 1 added before dropping the low bits keeps exact values
// exact and moves any other by at most one level. A rank of `rankBits` bits gives t.
constexpr int32_t ThresholdLevel(const ChannelField& c, int32_t v, int32_t rank, int32_t rankBits) {
  const int32_t u = v - (v >> c.bits);
  return (u + (rank >> (rankBits - 8 + c.bits))) >> (8 - c.bits);
}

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
