// SPDX-License-Identifier: MIT
#include "export/lvgl_image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "images/target_layouts.h"
#include "lvgl_decode.h"

namespace quelvane {
namespace {

int32_t Code(std::string_view name) { return *FindTargetLayout(name); }

TEST(LvglRle, DecodesToItsInputForEveryBlockSizeAndTail) {
  std::mt19937 rng(4);
  std::vector<std::vector<uint8_t>> inputs = {{}, {7}, std::vector<uint8_t>(1000, 0xAB)};
  // Runs long and short among noise, lengths that leave a short last block.
  for (const size_t length : {5u, 64u, 301u, 1023u}) {
    std::vector<uint8_t> v;
    while (v.size() < length) {
      const uint8_t b = static_cast<uint8_t>(rng() % 4);
      v.insert(v.end(), rng() % 3 == 0 ? 1 + rng() % 400 : 1, b);
    }
    v.resize(length);
    inputs.push_back(v);
  }
  for (const auto& input : inputs) {
    for (const size_t block : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes in blocks of " + std::to_string(block));
      const std::vector<uint8_t> packed = LvglRle(input, block);
      EXPECT_EQ(fixtures::DecodeLvglRle(packed, block, input.size()), input);
    }
  }
  // A long run costs a control byte and a block for every 127 blocks.
  EXPECT_EQ(LvglRle(std::vector<uint8_t>(2 * 300, 0), 2).size(), 3u * 3u);
}

TEST(LvglImage, HeadersHoldWhatLvglReadsAndTheDataDecompresses) {
  C16DIB image;
  image.InitializeDib(5, 3);
  image.Format(1);
  for (int32_t i = 0; i < image.stride() * 3; ++i) image.Pointer()[i] = static_cast<uint8_t>(i * 37);
  const std::vector<uint8_t> alpha = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  struct Case {
    const char* layout;
    ByteOrder order;
    uint8_t cf;
    uint32_t stride;
  };
  for (const Case& c : {Case{"R5G6B5", ByteOrder::Little, 0x12, 10}, Case{"R5G6B5", ByteOrder::Big, 0x1B, 10},
                        Case{"RGB565A8", ByteOrder::Little, 0x14, 10}, Case{"ARGB8565", ByteOrder::Little, 0x13, 15},
                        Case{"A1R5G5B5", ByteOrder::Little, 0x16, 10}, Case{"A4R4G4B4", ByteOrder::Little, 0x17, 10}}) {
    SCOPED_TRACE(c.layout);
    const LvglImage plain = MakeLvglImage(LvglVersion::V9, image, Code(c.layout), alpha, c.order, LvglCompression::None);
    std::vector<uint8_t> raw;
    ForEachTargetPiece(image, Code(c.layout), alpha, RowOrder::TopDown, c.order,
                       [&raw](std::span<const uint8_t> p) { raw.insert(raw.end(), p.begin(), p.end()); });
    EXPECT_EQ(plain.data, raw);
    const std::vector<uint8_t> bin = LvglBinFile(plain);
    const std::vector<uint8_t> header = {0x19, c.cf, 0, 0, 5, 0, 3, 0, static_cast<uint8_t>(c.stride), 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bin.begin(), bin.begin() + 12), header);
    EXPECT_EQ(std::vector<uint8_t>(bin.begin() + 12, bin.end()), raw);
    const size_t block = c.stride / 5;
    for (const LvglCompression method : {LvglCompression::Rle, LvglCompression::Lz4}) {
      const LvglImage packed = MakeLvglImage(LvglVersion::V9, image, Code(c.layout), alpha, c.order, method);
      EXPECT_EQ(fixtures::DecompressLvgl(packed.data, block), raw);
      EXPECT_EQ(LvglBinFile(packed)[2], 0x08) << "LV_IMAGE_FLAGS_COMPRESSED";
    }
  }
  // LVGL 8: cf 4 or 5, then width and height in 11 bits each.
  const LvglImage eight = MakeLvglImage(LvglVersion::V8, image, Code("ARGB8565"), alpha, ByteOrder::Big,
                                        LvglCompression::None);
  EXPECT_EQ(LvglBinFile(eight)[0], 5);
  EXPECT_EQ(fixtures::Le32(LvglBinFile(eight), 0), 5u | 5u << 10 | 3u << 21);
}

TEST(LvglImage, RefusesWhatItsHeaderCannotHold) {
  const int32_t rgb565 = Code("R5G6B5"), argb8565 = Code("ARGB8565");
  const auto problem = [](LvglVersion v, int32_t layout, ByteOrder order, LvglCompression c, int32_t w, int32_t h) {
    return LvglProblem(v, layout, order, c, w, h);
  };
  const LvglCompression none = LvglCompression::None;
  // Pairs at the limit and one past it: the stride is 16 bits in LVGL 9, the sides 11 in LVGL 8.
  EXPECT_EQ(problem(LvglVersion::V9, rgb565, ByteOrder::Little, none, 32767, 65535), "");
  EXPECT_NE(problem(LvglVersion::V9, rgb565, ByteOrder::Little, none, 32768, 1), "");
  EXPECT_EQ(problem(LvglVersion::V9, argb8565, ByteOrder::Little, none, 21845, 1), "");
  EXPECT_NE(problem(LvglVersion::V9, argb8565, ByteOrder::Little, none, 21846, 1), "");
  EXPECT_NE(problem(LvglVersion::V9, rgb565, ByteOrder::Little, none, 1, 65536), "");
  EXPECT_EQ(problem(LvglVersion::V8, rgb565, ByteOrder::Big, none, 2047, 2047), "");
  EXPECT_NE(problem(LvglVersion::V8, rgb565, ByteOrder::Big, none, 2048, 1), "");
  EXPECT_EQ(problem(LvglVersion::V8, rgb565, ByteOrder::Little, LvglCompression::Rle, 1, 1),
            "--compress applies to LVGL 9's images only");
  EXPECT_EQ(problem(LvglVersion::V9, Code("X1R5G5B5"), ByteOrder::Little, none, 1, 1),
            "LVGL 9 has no colour format for -f X1R5G5B5 with --byte-order le");
  EXPECT_NE(problem(LvglVersion::V9, Code("RGB565A8"), ByteOrder::Big, none, 1, 1), "");
  EXPECT_EQ(LvglColourFormat(LvglVersion::V9, rgb565, ByteOrder::Big), "LV_COLOR_FORMAT_RGB565_SWAPPED");
}

}  // namespace
}  // namespace quelvane
