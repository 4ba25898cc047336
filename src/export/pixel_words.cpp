// SPDX-License-Identifier: MIT
#include "export/pixel_words.h"

#include <algorithm>
#include <stdexcept>

#include "images/target_layouts.h"

namespace quelvane {

void ForEachWordRow(const C16DIB& image, RowOrder rows,
                    const std::function<void(std::span<const uint16_t>)>& visit) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (image.Pointer() == nullptr || width <= 0 || height <= 0) return;
  std::vector<uint16_t> words(static_cast<size_t>(width));
  for (int32_t i = 0; i < height; ++i) {
    // Memory row 0 is the bottom of the picture.
    const int32_t row = rows == RowOrder::BottomUp ? i : height - 1 - i;
    // Rows are found by the stride, which may exceed 2 * width; the inner loop stops after width
    // words, so padding is never read.
    const uint8_t* p = image.Pointer() + static_cast<size_t>(row) * image.stride();
    for (int32_t x = 0; x < width; ++x, p += 2) {
      words[static_cast<size_t>(x)] = static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    // The same buffer is refilled for the next row, so a visitor that keeps words must copy them,
    // as PixelWords does.
    visit(words);
  }
}

std::vector<uint16_t> PixelWords(const C16DIB& image, RowOrder rows) {
  std::vector<uint16_t> words;
  if (image.Pointer() != nullptr && image.Width() > 0 && image.Height() > 0) {
    words.reserve(static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()));
  }
  ForEachWordRow(image, rows, [&words](std::span<const uint16_t> row) {
    words.insert(words.end(), row.begin(), row.end());
  });
  return words;
}

std::vector<uint8_t> WordBytes(std::span<const uint16_t> words, ByteOrder order) {
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 2);
  for (uint16_t w : words) {
    const uint8_t low = static_cast<uint8_t>(w);
    const uint8_t high = static_cast<uint8_t>(w >> 8);
    if (order == ByteOrder::Little) {
      bytes.push_back(low);
      bytes.push_back(high);
    } else {
      bytes.push_back(high);
      bytes.push_back(low);
    }
  }
  return bytes;
}

void ForEachTargetPiece(const C16DIB& image, int32_t layout, std::span<const uint8_t> alpha, RowOrder rows,
                        ByteOrder order, const std::function<void(std::span<const uint8_t>)>& visit) {
  const AlphaField field = kTargetLayouts[static_cast<size_t>(layout)].alpha;
  const size_t width = static_cast<size_t>(std::max(image.Width(), 0));
  const int32_t height = image.Height();
  if ((field == AlphaField::Plane || field == AlphaField::Packed) &&
      alpha.size() < width * static_cast<size_t>(std::max(height, 0))) {
    throw std::invalid_argument("the layout's alpha bytes are missing");
  }
  // The alpha row that goes with the i-th row visited.
  const auto alphaRow = [&](int32_t i) {
    const int32_t row = rows == RowOrder::BottomUp ? i : height - 1 - i;
    return alpha.subspan(static_cast<size_t>(row) * width, width);
  };
  int32_t i = 0;
  ForEachWordRow(image, rows, [&](std::span<const uint16_t> words) {
    std::vector<uint8_t> bytes = WordBytes(words, order);
    if (field == AlphaField::Packed) {
      const std::span<const uint8_t> a = alphaRow(i);
      std::vector<uint8_t> packed;
      packed.reserve(3 * width);
      for (size_t x = 0; x < width; ++x) packed.insert(packed.end(), {bytes[2 * x], bytes[2 * x + 1], a[x]});
      bytes.swap(packed);
    }
    visit(bytes);
    ++i;
  });
  if (field != AlphaField::Plane) return;
  for (int32_t row = 0; row < i; ++row) visit(alphaRow(row));
}

uint16_t InMemoryOrder(uint16_t word, ByteOrder order) {
  // For Big, 0x1234 becomes 0x3412, which a little-endian target stores as 12 34.
  return order == ByteOrder::Little ? word : static_cast<uint16_t>((word << 8) | (word >> 8));
}

}  // namespace quelvane
