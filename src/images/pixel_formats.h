// SPDX-License-Identifier: MIT
// The one table of the five 16-bit pixel layouts and of the dithering codes. The converter's
// packing, the BMP masks, the window's lists and the command line's names all derive from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quelvane {

// One colour channel of a 16-bit word: `bits` wide with its lowest bit at `shift`.
struct ChannelField {
  int32_t shift;
  int32_t bits;

  // The field's bits in the word: the BMP channel mask.
  constexpr uint32_t Mask() const { return ((1u << bits) - 1u) << shift; }
  // The bits of an 8-bit channel value that survive the reduction to this field.
  constexpr uint8_t QuantMask() const { return static_cast<uint8_t>(0xFFu << (8 - bits)); }
  // An 8-bit channel value moved into the field, keeping its top bits.
  constexpr uint16_t Pack(uint8_t value) const {
    return static_cast<uint16_t>((value >> (8 - bits)) << shift);
  }
  // The field of a word widened back to 8 bits by repeating its top bits.
  constexpr uint8_t Widen(uint16_t word) const {
    const uint32_t v = (word >> shift) & ((1u << bits) - 1u);
    const uint32_t left = v << (8 - bits);
    return static_cast<uint8_t>(left | (left >> bits) | (left >> (2 * bits)));
  }
};

struct PixelFormat {
  std::string_view name;  // the text under which the window's list offers the layout
  ChannelField red;
  ChannelField green;
  ChannelField blue;
  // BI_RGB (0) implies the platform's 5-5-5 layout and masks of 0 in the information block;
  // BI_BITFIELDS (3) carries the field masks.
  bool bitfields;

  constexpr uint16_t Pack(uint8_t r, uint8_t g, uint8_t b) const {
    return static_cast<uint16_t>(red.Pack(r) | green.Pack(g) | blue.Pack(b));
  }
  constexpr uint32_t RedMask() const { return bitfields ? red.Mask() : 0; }
  constexpr uint32_t GreenMask() const { return bitfields ? green.Mask() : 0; }
  constexpr uint32_t BlueMask() const { return bitfields ? blue.Mask() : 0; }
  constexpr uint32_t HeaderSize() const { return bitfields ? 56 : 40; }
  constexpr uint32_t Compression() const { return bitfields ? 3 : 0; }
};

// Indexed by the `Format` code, which is also the position in the window's list.
inline constexpr std::array<PixelFormat, 5> kPixelFormats = {{
    {"X1R5G5B5", {10, 5}, {5, 5}, {0, 5}, false},
    {"R5G6B5", {11, 5}, {5, 6}, {0, 5}, true},
    {"R6G5B5", {10, 6}, {5, 5}, {0, 5}, true},
    {"R5G5B6", {11, 5}, {6, 5}, {0, 6}, true},
    {"X4R4G4B4", {8, 4}, {4, 4}, {0, 4}, true},
}};

inline constexpr int32_t kFormatCount = static_cast<int32_t>(kPixelFormats.size());

// The layout of a `Format` code, or nothing for a code outside 0..4.
constexpr const PixelFormat* FindPixelFormat(int32_t format) {
  return format >= 0 && format < kFormatCount ? &kPixelFormats[format] : nullptr;
}

// Every way the converter reduces a picture. The first three are the `Dither` codes, also the
// positions in the window's dithering list; the others are reached only by name (the command
// line, the library, the compare window), never through a code, so `C16DIB`'s `Dither` and the
// window's list keep exactly their three.
enum class DitherMode : int32_t {
  None = 0,
  Ordered = 1,
  Diffusion = 2,
  Nearest,         // each channel to its nearest level instead of its top bits
  OrderedExact,    // 8 x 8 Bayer thresholds within a level's step: exact levels stay exact
  BlueNoise,       // the same with a 64 x 64 blue-noise threshold matrix
  FloydSteinberg,  // four neighbours, signed errors against the widened level
  FloydSteinbergSerpentine,  // the same, every other row scanned right to left
  StuckiLuma,      // Stucki's twelve neighbours, serpentine, each pixel the colour of least luminance error
};

struct DitherInfo {
  DitherMode mode;
  std::string_view label;     // the window's list entry
  std::string_view keyword;   // the command line's name
};

inline constexpr std::array<DitherInfo, 3> kDitherModes = {{
    {DitherMode::None, "无抖动", "none"},
    {DitherMode::Ordered, "顺序抖动", "ordered"},
    {DitherMode::Diffusion, "Floyd-Steinberg抖动", "diffusion"},
}};

inline constexpr int32_t kDitherCount = static_cast<int32_t>(kDitherModes.size());

constexpr std::optional<DitherMode> FindDitherMode(int32_t dither) {
  if (dither < 0 || dither >= kDitherCount) return std::nullopt;
  return kDitherModes[dither].mode;
}

// One entry per DitherMode, in its order: what the command line, the library and the compare
// window list. `keyword` names the mode in reports and file names; the command line reaches it
// as --dither `dither` with --round nearest where `nearest` and --serpentine where `serpentine`.
struct ConversionModeInfo {
  DitherMode mode;
  std::string_view keyword;
  std::string_view dither;
  bool nearest;
  bool serpentine;
};

inline constexpr std::array<ConversionModeInfo, 9> kConversionModes = {{
    {DitherMode::None, "none", "none", false, false},
    {DitherMode::Ordered, "ordered", "ordered", false, false},
    {DitherMode::Diffusion, "diffusion", "diffusion", false, false},
    {DitherMode::Nearest, "nearest", "none", true, false},
    {DitherMode::OrderedExact, "ordered-exact", "ordered-exact", false, false},
    {DitherMode::BlueNoise, "blue-noise", "blue-noise", false, false},
    {DitherMode::FloydSteinberg, "floyd-steinberg", "floyd-steinberg", false, false},
    {DitherMode::FloydSteinbergSerpentine, "floyd-steinberg-serpentine", "floyd-steinberg", false, true},
    {DitherMode::StuckiLuma, "stucki-luma", "stucki-luma", false, false},
}};

inline constexpr int32_t kConversionModeCount = static_cast<int32_t>(kConversionModes.size());

constexpr const ConversionModeInfo& ModeInfo(DitherMode mode) {
  return kConversionModes[static_cast<size_t>(mode)];
}

// The mode named by its keyword, or nothing.
constexpr std::optional<DitherMode> FindConversionMode(std::string_view keyword) {
  for (const ConversionModeInfo& m : kConversionModes) {
    if (m.keyword == keyword) return m.mode;
  }
  return std::nullopt;
}

// The mode of a --dither name with --round nearest and --serpentine, or nothing when no mode
// takes them together.
constexpr std::optional<DitherMode> FindConversionMode(std::string_view dither, bool nearest,
                                                       bool serpentine) {
  for (const ConversionModeInfo& m : kConversionModes) {
    if (m.dither == dither && m.nearest == nearest && m.serpentine == serpentine) return m.mode;
  }
  return std::nullopt;
}

// A layout and a conversion mode: one row of what compare, the compare window and the library
// list.
struct Combination {
  int32_t format;  // the `Format` code
  DitherMode mode;

  bool operator==(const Combination&) const = default;
  constexpr const PixelFormat& Layout() const { return kPixelFormats[static_cast<size_t>(format)]; }
  // The main window's lists offer it: its mode is one of the `Dither` codes.
  constexpr bool InMainWindowLists() const { return static_cast<int32_t>(mode) < kDitherCount; }
};

// The window's fifteen combinations layout by layout, each with its dithers in code order;
// then every layout in each further mode. The one list that every front end shows.
inline std::vector<Combination> AllCombinations() {
  std::vector<Combination> list;
  for (const bool further : {false, true}) {
    for (int32_t format = 0; format < kFormatCount; ++format) {
      for (const ConversionModeInfo& m : kConversionModes) {
        if ((static_cast<int32_t>(m.mode) >= kDitherCount) == further) list.push_back({format, m.mode});
      }
    }
  }
  return list;
}

namespace detail {
constexpr bool FieldsValid(const PixelFormat& f) {
  const ChannelField fields[] = {f.red, f.green, f.blue};
  uint32_t seen = 0;
  for (const ChannelField& c : fields) {
    if (c.bits < 4 || c.bits > 6 || c.shift < 0 || c.shift + c.bits > 16) return false;
    if (seen & c.Mask()) return false;
    seen |= c.Mask();
  }
  return true;
}
constexpr bool TableValid() {
  for (int32_t i = 0; i < kFormatCount; ++i) {
    if (!FieldsValid(kPixelFormats[i])) return false;
  }
  for (int32_t i = 0; i < kDitherCount; ++i) {
    if (static_cast<int32_t>(kDitherModes[i].mode) != i) return false;
    if (kConversionModes[i].keyword != kDitherModes[i].keyword) return false;
  }
  for (int32_t i = 0; i < kConversionModeCount; ++i) {
    if (static_cast<int32_t>(kConversionModes[i].mode) != i) return false;
  }
  // BI_RGB words are read by the platform as 5-5-5: only such a layout may go without masks.
  const PixelFormat& rgb = kPixelFormats[0];
  return !rgb.bitfields && rgb.red.Mask() == 0x7C00 && rgb.green.Mask() == 0x03E0 &&
         rgb.blue.Mask() == 0x001F;
}
}  // namespace detail
static_assert(detail::TableValid(),
              "fields inside 16 bits, disjoint, 4 to 6 bits wide; modes in their order");

}  // namespace quelvane
