// SPDX-License-Identifier: MIT
// The one table of every layout the exports write: the window's five under their Format codes,
// then the blue-first and alpha layouts that panels, consoles and frameworks take. Each of the
// further ones is made from one of the five, its twin, whose conversion gives its colour: so
// the command line, the C library and the Python module share names, aliases and words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "images/pixel_formats.h"

namespace quelvane {

// Where a layout keeps a pixel's alpha.
enum class AlphaField {
  None,      // opaque: an X bit or nibble reads 0
  OneBit,    // bit 15 of the word
  FourBits,  // bits 12..15 of the word
  Plane,     // all words first, then one alpha byte a pixel
  Packed,    // each word followed by its alpha byte: 3 bytes a pixel
};

struct TargetLayout {
  std::string_view name;
  std::array<std::string_view, 2> aliases;  // the names other tools give it; "" for none
  int32_t twin;                             // the Format code whose conversion gives the colour
  bool blueFirst;                           // the twin's red and blue fields exchanged
  AlphaField alpha;

  // The colour fields of the layout's word.
  constexpr PixelFormat Fields() const {
    PixelFormat f = kPixelFormats[static_cast<size_t>(twin)];
    f.name = name;
    if (blueFirst) {
      const ChannelField red = f.red;
      f.red = f.blue;
      f.blue = red;
    }
    return f;
  }
  constexpr bool HasAlpha() const { return alpha != AlphaField::None; }
  // Alpha beside the word rather than inside it.
  constexpr bool AlphaByte() const { return alpha == AlphaField::Plane || alpha == AlphaField::Packed; }
  constexpr int32_t BytesPerPixel() const { return AlphaByte() ? 3 : 2; }
  // The window's own layout, which its BMP file holds.
  constexpr bool InWindow() const { return !blueFirst && alpha == AlphaField::None; }
};

// Indexed by the layout code; the first five are the Format codes.
inline constexpr std::array<TargetLayout, 12> kTargetLayouts = {{
    {"X1R5G5B5", {"RGB555", "XRGB1555"}, 0, false, AlphaField::None},
    {"R5G6B5", {"RGB565", ""}, 1, false, AlphaField::None},
    {"R6G5B5", {"", ""}, 2, false, AlphaField::None},
    {"R5G5B6", {"", ""}, 3, false, AlphaField::None},
    {"X4R4G4B4", {"RGB444", "XRGB4444"}, 4, false, AlphaField::None},
    {"B5G6R5", {"BGR565", ""}, 1, true, AlphaField::None},
    {"X1B5G5R5", {"BGR555", "XBGR1555"}, 0, true, AlphaField::None},
    {"X4B4G4R4", {"BGR444", ""}, 4, true, AlphaField::None},
    {"A1R5G5B5", {"ARGB1555", ""}, 0, false, AlphaField::OneBit},
    {"A4R4G4B4", {"ARGB4444", ""}, 4, false, AlphaField::FourBits},
    {"RGB565A8", {"", ""}, 1, false, AlphaField::Plane},
    {"ARGB8565", {"", ""}, 1, false, AlphaField::Packed},
}};

inline constexpr int32_t kTargetLayoutCount = static_cast<int32_t>(kTargetLayouts.size());

// What every front end converts to when not told: the window's first layout, undithered. Both
// are code 0, so that a zeroed mode or option block of the C library means them too.
inline constexpr int32_t kDefaultLayout = 0;
inline constexpr DitherMode kDefaultMode = DitherMode::None;
static_assert(kDefaultLayout == 0 && kDefaultMode == DitherMode{0}, "the defaults are the codes a zeroed call holds");

constexpr const TargetLayout* FindTargetLayout(int32_t code) {
  return code >= 0 && code < kTargetLayoutCount ? &kTargetLayouts[static_cast<size_t>(code)] : nullptr;
}

namespace detail {
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
}  // namespace detail

// The code of a layout named by its name or an alias, in any case, or nothing.
constexpr std::optional<int32_t> FindTargetLayout(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (int32_t i = 0; i < kTargetLayoutCount; ++i) {
    const TargetLayout& t = kTargetLayouts[static_cast<size_t>(i)];
    if (detail::SameLetters(name, t.name) || detail::SameLetters(name, t.aliases[0]) ||
        detail::SameLetters(name, t.aliases[1])) {
      return i;
    }
  }
  return std::nullopt;
}

// A twin's word with its fields moved to the places they take in `layout`'s word.
constexpr uint16_t MoveFields(const TargetLayout& layout, uint16_t word) {
  if (!layout.blueFirst) return word;
  const PixelFormat& twin = kPixelFormats[static_cast<size_t>(layout.twin)];
  const PixelFormat moved = layout.Fields();
  const uint32_t r = (word & twin.red.Mask()) >> twin.red.shift;
  const uint32_t b = (word & twin.blue.Mask()) >> twin.blue.shift;
  return static_cast<uint16_t>((word & twin.green.Mask()) | r << moved.red.shift | b << moved.blue.shift);
}

namespace detail {
constexpr bool TargetTableValid() {
  for (int32_t i = 0; i < kTargetLayoutCount; ++i) {
    const TargetLayout& t = kTargetLayouts[static_cast<size_t>(i)];
    if (t.twin < 0 || t.twin >= kFormatCount) return false;
    // Names and aliases name one layout each.
    for (const std::string_view n : {t.name, t.aliases[0], t.aliases[1]}) {
      if (!n.empty() && FindTargetLayout(n) != i) return false;
    }
    const PixelFormat f = t.Fields();
    if (!FieldsValid(f)) return false;
    // Exchanging red and blue keeps the word's bits only where both are alike wide.
    if (t.blueFirst && f.red.bits != f.blue.bits) return false;
    const uint32_t colour = f.red.Mask() | f.green.Mask() | f.blue.Mask();
    if (t.alpha == AlphaField::OneBit && colour != 0x7FFF) return false;
    if (t.alpha == AlphaField::FourBits && colour != 0x0FFF) return false;
  }
  // The window's five come first, in the order of their Format codes.
  for (int32_t i = 0; i < kFormatCount; ++i) {
    const TargetLayout& t = kTargetLayouts[static_cast<size_t>(i)];
    if (t.name != kPixelFormats[static_cast<size_t>(i)].name || t.twin != i || !t.InWindow()) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::TargetTableValid(),
              "the window's five first; names unique; blue-first twins with alike red and blue; "
              "alpha bits above the colour");

}  // namespace quelvane
