// SPDX-License-Identifier: MIT
// The pixel words of a 16-bit image as panels and firmware take them: no row padding, rows in
// the order asked for, each word in the byte order asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "images/c16dib.h"

namespace quelvane {

enum class RowOrder { TopDown, BottomUp };
enum class ByteOrder { Little, Big };

// Hands `visit` the Width words of each row of `image` in turn, in the order asked for:
// one row is held at a time, however large the image.
void ForEachWordRow(const C16DIB& image, RowOrder rows,
                    const std::function<void(std::span<const uint16_t>)>& visit);

// The Width x Height words of `image`; BottomUp keeps the order of its memory and BMP file.
std::vector<uint16_t> PixelWords(const C16DIB& image, RowOrder rows);

// Two bytes a word.
std::vector<uint8_t> WordBytes(std::span<const uint16_t> words, ByteOrder order);

// The bytes of a target layout's pixels as the target takes them, handed to `visit` a piece
// at a time: two bytes a word, each word followed by its alpha byte for AlphaField::Packed,
// and for AlphaField::Plane all words, then all alpha bytes, each plane in the row order asked
// for. `alpha` holds a byte a pixel, rows as the image's memory, for those two.
void ForEachTargetPiece(const C16DIB& image, int32_t layout, std::span<const uint8_t> alpha, RowOrder rows,
                        ByteOrder order, const std::function<void(std::span<const uint8_t>)>& visit);

// A word as it must be stored on a little-endian target so that its memory holds `order`.
uint16_t InMemoryOrder(uint16_t word, ByteOrder order);

}  // namespace quelvane
