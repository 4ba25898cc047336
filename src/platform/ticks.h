// SPDX-License-Identifier: MIT
// The millisecond tick count the window times conversions with.
#pragma once

#include <chrono>
#include <cstdint>

namespace quelvane {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the platform's counter; only
// differences taken modulo 2^32 mean anything.
inline uint32_t GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace quelvane
