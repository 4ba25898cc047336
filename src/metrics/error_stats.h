// SPDX-License-Identifier: MIT
// How far a 16-bit image lies from the 24-bit picture it was made from.
#pragma once

#include <array>
#include <cstdint>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {

struct ErrorStats {
  double psnr = 0;                    // dB over all three channels; infinite when equal
  std::array<double, 3> meanError{};  // red, green, blue: 16-bit minus source, widened to 8 bits
  int32_t maxError = 0;               // the largest absolute channel difference
};

// Compares the Width x Height pixels both images hold, the words read in `layout` and widened
// by repeating their top bits. The images must have the same size.
ErrorStats MeasureError(const C24DIB& source, const C16DIB& image, const PixelFormat& layout);

}  // namespace quelvane
