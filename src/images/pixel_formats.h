// The one table of the five 16-bit pixel layouts and of the dithering codes. The converter's
// packing, the BMP masks, the window's lists and the command line's names all derive from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// `Dither` codes, also the positions in the window's dithering list.
enum class DitherMode : int32_t { None = 0, Ordered = 1, Diffusion = 2 };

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
  }
  // BI_RGB words are read by the platform as 5-5-5: only such a layout may go without masks.
  const PixelFormat& rgb = kPixelFormats[0];
  return !rgb.bitfields && rgb.red.Mask() == 0x7C00 && rgb.green.Mask() == 0x03E0 &&
         rgb.blue.Mask() == 0x001F;
}
}  // namespace detail
static_assert(detail::TableValid(), "fields inside 16 bits, disjoint, 4 to 6 bits wide");

}  // namespace quelvane
