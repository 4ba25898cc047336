// SPDX-License-Identifier: MIT
#include "platform/gdi_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hwy/tests/hwy_gtest.h"

namespace quelvane {
namespace {

constexpr uint8_t kSentinel = 0xAB;
constexpr int64_t kGuardBytes = 64;  // sentinels before and after the destination row
constexpr int64_t kMaxCount = 70;

using Row = std::function<void(SimdPath, const uint8_t* src, uint8_t* dst, int64_t count)>;

// For every pixel count up to past twice the widest vector, with the source at an even and an
// odd address and exactly as long as the row (so a sanitizer sees any read past it): the fast
// row writes the reference's bytes and nothing around them.
void ExpectSameAsReference(int64_t sourceBytes, const Row& row, const std::string& what) {
  for (int64_t count = 1; count <= kMaxCount; ++count) {
    for (int64_t misalign = 0; misalign < 2; ++misalign) {
      std::mt19937 rng(static_cast<uint32_t>(count));
      std::vector<uint8_t> source(static_cast<size_t>(misalign + sourceBytes * count));
      for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> want(static_cast<size_t>(2 * kGuardBytes + 4 * count), kSentinel);
      std::vector<uint8_t> got = want;
      row(SimdPath::Scalar, source.data() + misalign, want.data() + kGuardBytes, count);
      row(SimdPath::Fast, source.data() + misalign, got.data() + kGuardBytes, count);
      for (size_t i = 0; i < got.size(); ++i) {
        const int64_t at = static_cast<int64_t>(i) - kGuardBytes;
        const bool inRow = at >= 0 && at < 4 * count;
        const uint8_t expected = inRow ? want[i] : kSentinel;
        if (got[i] != expected) {
          ADD_FAILURE() << what << ", " << count << " pixels, source at offset " << misalign
                        << ": byte " << at << (inRow ? "" : " (outside the row)") << " is 0x"
                        << std::hex << int{got[i]} << ", want 0x" << int{expected};
          return;
        }
      }
    }
  }
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

class GdiRowsTest : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(GdiRowsTest);

TEST_P(GdiRowsTest, Copy24To32) { ExpectSameAsReference(3, Copy24To32Row, "24 to 32 bits"); }

// The layouts' masks, BI_RGB's 5-5-5 first, then fields of 1, 3, 7, 8 and 16 bits, and absent
// ones.
TEST_P(GdiRowsTest, Decode16To32) {
  const uint32_t masks[][3] = {
      {0x7C00, 0x03E0, 0x001F}, {0xF800, 0x07E0, 0x001F}, {0xFC00, 0x03E0, 0x001F},
      {0xF800, 0x07C0, 0x003F}, {0x0F00, 0x00F0, 0x000F}, {0x8000, 0x4000, 0x0001},
      {0x0001, 0x00FE, 0xFF00}, {0xE000, 0x1FC0, 0x0038}, {0xFFFF, 0, 0},
      {0, 0x0FF0, 0},
  };
  for (const auto& m : masks) {
    const Field red = *MakeField(m[0]), green = *MakeField(m[1]), blue = *MakeField(m[2]);
    ExpectSameAsReference(
        2,
        [&](SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count) {
          Decode16To32Row(path, src, dst, count, red, green, blue);
        },
        "masks " + Hex(m[0]) + " " + Hex(m[1]) + " " + Hex(m[2]));
  }
}

}  // namespace
}  // namespace quelvane
