// SPDX-License-Identifier: MIT
// Conversion into any layout of the target table: the twin's conversion for the colour, its
// fields moved for the blue-first layouts, the alpha reduced with the same mode, and a key
// colour for transparent pixels of the opaque layouts.
#pragma once

#include <cstdint>
#include <optional>

#include "images/pixel_formats.h"
#include "images/target_layouts.h"

namespace quelvane {

// What a target conversion reads. Rows are taken in order from each pointer, each row
// `stride` bytes after the one before (a stride may be negative), as ConvertPixels takes them:
// row 0 is where the dithers begin, the bottom row of a DIB.
struct TargetSource {
  const uint8_t* bgr;            // 3 bytes a pixel, blue first, alpha not applied
  int32_t stride;
  const uint8_t* alpha;          // 1 byte a pixel, 255 opaque; null: every pixel opaque
  int32_t alphaStride;
  int32_t width;
  int32_t height;
  std::optional<uint32_t> key;   // 0xRRGGBB for pixels of alpha under half; opaque layouts only
};

// Where a target conversion writes: one word a pixel in the layout (its 1- or 4-bit alpha
// included), and for the layouts with an alpha byte that byte of each pixel; rows in the
// source's order, `stride` bytes apart.
struct TargetDest {
  uint16_t* words;
  int32_t stride;
  uint8_t* alpha;  // required by AlphaField::Plane and Packed, else unused
  int32_t alphaStride;
};

// The key colour's word in a layout: the colour's top bits, as direct packing keeps them.
uint16_t KeyWord(const TargetLayout& layout, uint32_t rgb);

// Converts `source` into the layout `code` in `mode`. False, with nothing written, for a code
// out of range, a key colour with an alpha layout, or a missing alpha destination. Sizes must
// be positive.
bool ConvertToTarget(const TargetSource& source, int32_t code, DitherMode mode, const TargetDest& dest);

}  // namespace quelvane
