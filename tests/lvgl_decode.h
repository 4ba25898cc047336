// SPDX-License-Identifier: MIT
// LVGL's ways back from its image data, written from its documented formats for the tests:
// the RLE control bytes, LZ4 blocks, and the 12-byte compression header that leads them.
#pragma once

#include <lz4.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvane::fixtures {

// A control byte 0x80 | n: n blocks follow as they are; n below 128: one block, n times. The
// output stops at `size` bytes, as LVGL's decoder cuts a last block short.
inline std::optional<std::vector<uint8_t>> DecodeLvglRle(std::span<const uint8_t> in, size_t block, size_t size) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t control = in[i++];
    const size_t n = control & 0x7F;
    const size_t take = control & 0x80 ? n * block : block;
    if (i + take > in.size()) return std::nullopt;
    for (size_t k = 0; k < (control & 0x80 ? 1 : n); ++k) out.insert(out.end(), in.begin() + i, in.begin() + i + take);
    i += take;
  }
  if (out.size() < size || out.size() >= size + block) return std::nullopt;
  out.resize(size);
  return out;
}

inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The pixels of compressed LVGL 9 data: method (1 RLE, 2 LZ4), compressed and decompressed
// sizes, then the blocks; nothing when any of it does not add up.
inline std::optional<std::vector<uint8_t>> DecompressLvgl(std::span<const uint8_t> data, size_t block) {
  if (data.size() < 12) return std::nullopt;
  const uint32_t method = Le32(data, 0) & 0xF, packed = Le32(data, 4), size = Le32(data, 8);
  if (packed != data.size() - 12) return std::nullopt;
  const std::span<const uint8_t> blocks = data.subspan(12);
  if (method == 1) return DecodeLvglRle(blocks, block, size);
  if (method != 2) return std::nullopt;
  std::vector<uint8_t> out(size);
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(blocks.data()), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(blocks.size()), static_cast<int>(out.size()));
  if (got != static_cast<int>(size)) return std::nullopt;
  return out;
}

}  // namespace quelvane::fixtures
