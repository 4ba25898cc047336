// SPDX-License-Identifier: MIT
// The two rows drawn on every repaint, a 24-bit picture and a 16-bit image copied into the
// window's 32-bit image: the plain loops, and vector versions (Highway, chosen at run time for
// this CPU) that write the same bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/simd_path.h"

namespace quelvane {

// One colour channel of a pixel word. Widening it to 8 bits repeats its top bits, which is one
// multiplication: (v * mul) >> post, with mul = 1 + 2^width + 2^(2 width) + ... as far as 8 bits
// need; a field wider than 8 bits just keeps its top 8.
struct Field {
  uint32_t mask = 0;
  int32_t shift = 0;
  int32_t width = 0;
  uint32_t mul = 0;
  int32_t post = 0;

  uint32_t Decode(uint32_t word) const { return (((word & mask) >> shift) * mul) >> post; }
  uint32_t Encode(uint32_t c) const {
    return (width <= 8 ? c >> (8 - width) : c << (width - 8)) << shift;
  }
};

// A zero mask is a channel that is always 0; a mask with a gap in it describes no field.
std::optional<Field> MakeField(uint32_t mask);

// `count` pixels of 3 bytes (B, G, R) into pixels of 4 (B, G, R, 0).
void Copy24To32Row(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count);

// `count` little-endian 16-bit words, through fields of masks within 16 bits, into pixels of
// 4 bytes (B, G, R, 0).
void Decode16To32Row(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count,
                     const Field& red, const Field& green, const Field& blue);

}  // namespace quelvane
