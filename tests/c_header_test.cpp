#include "export/c_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quelvane {
namespace {

// Streamed in pieces, the header holds every word once, in order, whatever the piece sizes:
// parsed back, its values are the image's words.
TEST(WriteCHeader, HandsOutBoundedPiecesThatTogetherHoldEveryWord) {
  C16DIB image;
  image.InitializeDib(301, 200);  // 60200 words, some 420 KB of text
  for (int32_t i = 0; i < image.ImageSize(); ++i) {
    image.Pointer()[i] = static_cast<uint8_t>(i * 37 + i / 613);
  }
  const CHeaderOptions options{"big", RowOrder::TopDown, ByteOrder::Little, false, 1, 0};
  std::vector<std::string> pieces;
  WriteCHeader(image, options, [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GT(pieces.size(), 4u);
  std::string text;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), (size_t{1} << 16) + 16);
    text += piece;
  }

  const std::vector<uint16_t> words = PixelWords(image, RowOrder::TopDown);
  std::vector<uint16_t> parsed;
  for (size_t at = text.find("= {\n"); (at = text.find("0x", at)) != std::string::npos; at += 6) {
    parsed.push_back(static_cast<uint16_t>(std::strtoul(text.substr(at, 6).c_str(), nullptr, 16)));
  }
  EXPECT_EQ(parsed, words);
}

}  // namespace
}  // namespace quelvane
