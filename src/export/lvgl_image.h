// SPDX-License-Identifier: MIT
// LVGL's image forms of a converted picture: LVGL 9's lv_image_dsc_t C file and .bin file,
// plain or compressed (LVGL's RLE, LZ4 blocks), and LVGL 8's lv_img_dsc_t C file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/pixel_words.h"
#include "images/c16dib.h"

namespace quelvane {

enum class LvglVersion { V8, V9 };
enum class LvglCompression { None, Rle, Lz4 };

// An image as LVGL takes it: its header's fields and the bytes its data points to.
struct LvglImage {
  LvglVersion version;
  std::string_view colourFormat;  // the C name, LV_COLOR_FORMAT_RGB565 or LV_IMG_CF_TRUE_COLOR
  uint8_t cf;                     // its number in the header
  bool compressed;
  bool swapped;                   // words high byte first (LVGL 8: LV_COLOR_16_SWAP)
  int32_t width;
  int32_t height;
  uint32_t stride;                // bytes a row of the first plane
  std::vector<uint8_t> data;      // compressed: LVGL's 12-byte compression header, then the blocks
};

// The LVGL colour format of a target layout in a byte order, by name, or "" when that version
// of LVGL has none for it. LVGL 9: RGB565 (R5G6B5, le), RGB565_SWAPPED (R5G6B5, be),
// RGB565A8, ARGB8565, ARGB1555 (A1R5G5B5), ARGB4444 (A4R4G4B4), all le; LVGL 8: TRUE_COLOR
// (R5G6B5, le, or be for LV_COLOR_16_SWAP) and TRUE_COLOR_ALPHA (ARGB8565, le or be).
std::string_view LvglColourFormat(LvglVersion version, int32_t layout, ByteOrder order);

// Why `image` cannot be an LVGL image of that version and form, or "": the colour format, the
// sizes its header holds (LVGL 9: width, height and stride below 65536; LVGL 8: width and
// height below 2048), compression in LVGL 9 only.
std::string LvglProblem(LvglVersion version, int32_t layout, ByteOrder order, LvglCompression compression,
                        int32_t width, int32_t height);

// The image of the converted `image` (layout and alpha bytes as Emit takes them), rows
// unpadded, top row first. Call only when LvglProblem has nothing to say.
LvglImage MakeLvglImage(LvglVersion version, const C16DIB& image, int32_t layout, std::span<const uint8_t> alpha,
                        ByteOrder order, LvglCompression compression);

// LVGL's RLE of `data` in blocks of `block` bytes, a last short block padded with zeros: a
// control byte 0x80 | n before n blocks as they are, or n (below 128) before one block that
// repeats n times.
std::vector<uint8_t> LvglRle(std::span<const uint8_t> data, size_t block);

// LVGL 9's .bin file: the 12-byte image header, then the data.
std::vector<uint8_t> LvglBinFile(const LvglImage& image);

// The C file that defines `name` as the image's descriptor and `name`_map as its data, handed
// to `write` in pieces. `note` goes into the comment at its head.
void WriteLvglC(const LvglImage& image, const std::string& name, std::string_view note,
                const std::function<void(std::string_view)>& write);

}  // namespace quelvane
