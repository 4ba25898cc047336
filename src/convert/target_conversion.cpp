// SPDX-License-Identifier: MIT
#include "convert/target_conversion.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "convert/blue_noise.h"
#include "convert/conversion.h"
#include "convert/convert_pixels.h"

namespace quelvane {
namespace {

template <typename T>
T* Row(T* first, int32_t stride, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + static_cast<ptrdiff_t>(y) * stride);
}

// The 1-bit alpha of pixel (x, y) in `mode`: the threshold dithers reduce it as a 1-bit
// channel read at red's place in their matrix, as the 4-bit alpha is, the window's ordered
// dither adds its offset before keeping the top bit, and every other mode keeps the top bit, a
// threshold at the middle.
int32_t AlphaBit(int32_t a, int32_t x, int32_t y, DitherMode mode, const DitherOffsets& offsets) {
  constexpr ChannelField kBit{0, 1};
  constexpr int32_t kRed = 2;
  const auto threshold = [&](const ThresholdMatrix& m) {
    return ThresholdLevel(kBit, a, m.Rank(kRed, x, y), m.rankBits);
  };
  switch (mode) {
    case DitherMode::Ordered:
      return std::clamp(a + offsets.cell[y & 7][x & 7], 0, 255) >> 7;
    case DitherMode::OrderedExact:
      return threshold(kBayerMatrix);
    case DitherMode::BlueNoise:
      return threshold(kBlueNoiseMatrix);
    default:
      return a >> 7;
  }
}

// The 4-bit alpha of every pixel in `mode`: the alpha as a grey picture converted to X4R4G4B4,
// whose red field is then that channel reduced exactly as a colour channel is.
std::vector<uint16_t> AlphaNibbles(const TargetSource& source, DitherMode mode) {
  const size_t w = static_cast<size_t>(source.width);
  std::vector<uint8_t> grey(3 * w * static_cast<size_t>(source.height));
  for (int32_t y = 0; y < source.height; ++y) {
    std::fill_n(grey.begin() + static_cast<ptrdiff_t>(3 * w * y), 3 * w, uint8_t{255});
    if (source.alpha == nullptr) continue;
    const uint8_t* a = Row(source.alpha, source.alphaStride, y);
    for (size_t x = 0; x < w; ++x) std::fill_n(grey.begin() + static_cast<ptrdiff_t>(3 * (w * y + x)), 3, a[x]);
  }
  std::vector<uint16_t> words(w * static_cast<size_t>(source.height));
  constexpr int32_t kX4R4G4B4 = 4;
  ConvertPixels(grey.data(), static_cast<int32_t>(3 * w), words.data(), static_cast<int32_t>(2 * w), source.width,
                source.height, kX4R4G4B4, static_cast<int32_t>(mode));
  const ChannelField& red = kPixelFormats[kX4R4G4B4].red;
  for (uint16_t& word : words) word = static_cast<uint16_t>((word & red.Mask()) >> red.shift);
  return words;
}

int32_t SquaredDistance(const PixelFormat& f, uint16_t word, const uint8_t* bgr) {
  const int32_t dr = f.red.Widen(word) - bgr[2];
  const int32_t dg = f.green.Widen(word) - bgr[1];
  const int32_t db = f.blue.Widen(word) - bgr[0];
  return dr * dr + dg * dg + db * db;
}

// The word nearest to the pixel among those one level from `key` in one channel: what an
// opaque pixel whose word would be the key's takes instead.
uint16_t BesideKey(const PixelFormat& f, uint16_t key, const uint8_t* bgr) {
  uint16_t best = key;
  int32_t bestDistance = std::numeric_limits<int32_t>::max();
  for (const ChannelField* c : {&f.green, &f.red, &f.blue}) {
    const int32_t level = (key & c->Mask()) >> c->shift;
    for (const int32_t step : {-1, 1}) {
      const int32_t next = level + step;
      if (next < 0 || next >= (1 << c->bits)) continue;
      const auto word = static_cast<uint16_t>((key & ~c->Mask()) | static_cast<uint32_t>(next) << c->shift);
      const int32_t distance = SquaredDistance(f, word, bgr);
      if (distance < bestDistance) {
        best = word;
        bestDistance = distance;
      }
    }
  }
  return best;
}

}  // namespace

uint16_t KeyWord(const TargetLayout& layout, uint32_t rgb) {
  return layout.Fields().Pack(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb));
}

bool ConvertToTarget(const TargetSource& source, int32_t code, DitherMode mode, const TargetDest& dest) {
  const TargetLayout* layout = FindTargetLayout(code);
  if (layout == nullptr || (source.key && layout->HasAlpha()) || (layout->AlphaByte() && dest.alpha == nullptr)) {
    return false;
  }
  if (!ConvertPixels(source.bgr, source.stride, dest.words, dest.stride, source.width, source.height, layout->twin,
                     static_cast<int32_t>(mode))) {
    return false;
  }
  const int32_t w = source.width;
  const PixelFormat fields = layout->Fields();
  const std::vector<uint16_t> nibbles =
      layout->alpha == AlphaField::FourBits ? AlphaNibbles(source, mode) : std::vector<uint16_t>();
  const DitherOffsets offsets = MakeDitherOffsets();
  const bool keyed = source.key.has_value();
  const uint16_t key = keyed ? KeyWord(*layout, *source.key) : 0;
  for (int32_t y = 0; y < source.height; ++y) {
    uint16_t* words = Row(dest.words, dest.stride, y);
    const uint8_t* alpha = source.alpha != nullptr ? Row(source.alpha, source.alphaStride, y) : nullptr;
    const uint8_t* bgr = Row(source.bgr, source.stride, y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t a = alpha != nullptr ? alpha[x] : 255;
      uint16_t word = MoveFields(*layout, words[x]);
      switch (layout->alpha) {
        case AlphaField::OneBit:
          word = static_cast<uint16_t>(word | AlphaBit(a, x, y, mode, offsets) << 15);
          break;
        case AlphaField::FourBits:
          word = static_cast<uint16_t>(word | nibbles[static_cast<size_t>(y) * static_cast<size_t>(w) +
                                                      static_cast<size_t>(x)] << 12);
          break;
        case AlphaField::Plane:
        case AlphaField::Packed:
          Row(dest.alpha, dest.alphaStride, y)[x] = static_cast<uint8_t>(a);
          break;
        case AlphaField::None:
          break;
      }
      if (keyed && a < 128) {
        word = key;
      } else if (keyed && word == key) {
        word = BesideKey(fields, key, bgr + 3 * x);
      }
      words[x] = word;
    }
  }
  return true;
}

}  // namespace quelvane
