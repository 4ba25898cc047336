// SPDX-License-Identifier: MIT
// What the fuzz targets share: the input read as fields, a real file holding it, and the
// surface the window draws its images into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gdi.h"

namespace quelvane {

// The input as a stream of little-endian fields; fields past its end read as zero, so that
// every input, however short, describes one complete call.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : bytes_(data, size) {}

  template <typename T>
    requires std::is_integral_v<T>
  T Take() {
    std::make_unsigned_t<T> value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      const uint8_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
      ++next_;
      value |= static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{byte} << (8 * i));
    }
    return static_cast<T>(value);
  }

  // What is left after the fields taken so far.
  std::span<const uint8_t> Rest() const {
    return next_ < bytes_.size() ? bytes_.subspan(next_) : std::span<const uint8_t>{};
  }

  // `count` bytes of what is left, repeated as often as it takes; zeros when nothing is left.
  std::vector<uint8_t> RestRepeated(size_t count) const {
    const std::span<const uint8_t> rest = Rest();
    std::vector<uint8_t> out(count);
    for (size_t i = 0; !rest.empty() && i < count; ++i) out[i] = rest[i % rest.size()];
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t next_ = 0;
};

// Replaces the content of one temporary file of this process with the input and returns its
// path; the file is removed when the process exits.
const std::string& WriteInputFile(const uint8_t* data, size_t size);

// The DC of the window's picture box: a 1024 x 768 top-down 32-bit DIB section, made once.
HDC PictureBoxDc();

}  // namespace quelvane
