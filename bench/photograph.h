// SPDX-License-Identifier: MIT
// The picture the benchmarks convert: a large photograph, decoded once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelvane::bench {

// A bottom-up 24-bit picture laid out like a C24DIB's pixel memory.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> bytes;
};

struct Photograph {
  std::string path;         // the JPEG file
  std::vector<uint8_t> jpeg;  // its bytes
  std::string origin;       // where it came from, for the report
};

// The JPEG named by QUELVANE_BENCH_PHOTO, or else one encoded here from a synthetic scene of
// width x height with the shading, grain and edges of a photograph, written to a temporary file.
Photograph LoadOrMakePhotograph(int32_t width, int32_t height);

// Decodes a JPEG the way the picture import does: bottom-up blue, green, red, rows padded to 4.
Picture DecodeJpeg(const std::vector<uint8_t>& jpeg);

// The bottom-left width x height of a picture, with a stride of its own width.
Picture Crop(const Picture& picture, int32_t width, int32_t height);

}  // namespace quelvane::bench
