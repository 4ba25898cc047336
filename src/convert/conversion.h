// What every conversion loop works on, and the plain loops that define their results.
#pragma once

#include <cstdint>

#include "images/pixel_formats.h"

namespace quelvane {

// The 8 x 8 offsets of ordered dithering, by row phase (memory row mod 8), then column phase.
struct DitherOffsets {
  int32_t cell[8][8];
};

// Derived from the fixed 64-entry pattern table on every conversion, as the timing includes.
DitherOffsets MakeDitherOffsets();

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
