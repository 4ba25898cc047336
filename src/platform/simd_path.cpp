// SPDX-License-Identifier: MIT
#include "platform/simd_path.h"

#include <cstdlib>
#include <string_view>

namespace quelvane {

SimdPath DefaultSimdPath() {
  static const SimdPath path = [] {
    const char* v = std::getenv("QUELVANE_SIMD");
    return v != nullptr && std::string_view(v) == "scalar" ? SimdPath::Scalar : SimdPath::Fast;
  }();
  return path;
}

}  // namespace quelvane
