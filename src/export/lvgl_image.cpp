// SPDX-License-Identifier: MIT
#include "export/lvgl_image.h"

#ifdef QUELVANE_LZ4
#include <lz4.h>
#endif

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "export/c_header.h"
#include "images/target_layouts.h"

namespace quelvane {
namespace {

struct LvglFormat {
  LvglVersion version;
  std::string_view layout;
  ByteOrder order;
  std::string_view name;
  uint8_t cf;
  int32_t bytesPerPixel;  // of the first plane: what the stride counts and RLE's block
};

// The colour formats of lv_color_format_t (LVGL 9) and lv_img_cf_t (LVGL 8) that the target
// layouts are, with the numbers their headers carry.
constexpr std::array<LvglFormat, 10> kLvglFormats = {{
    {LvglVersion::V9, "R5G6B5", ByteOrder::Little, "LV_COLOR_FORMAT_RGB565", 0x12, 2},
    {LvglVersion::V9, "R5G6B5", ByteOrder::Big, "LV_COLOR_FORMAT_RGB565_SWAPPED", 0x1B, 2},
    {LvglVersion::V9, "RGB565A8", ByteOrder::Little, "LV_COLOR_FORMAT_RGB565A8", 0x14, 2},
    {LvglVersion::V9, "ARGB8565", ByteOrder::Little, "LV_COLOR_FORMAT_ARGB8565", 0x13, 3},
    {LvglVersion::V9, "A1R5G5B5", ByteOrder::Little, "LV_COLOR_FORMAT_ARGB1555", 0x16, 2},
    {LvglVersion::V9, "A4R4G4B4", ByteOrder::Little, "LV_COLOR_FORMAT_ARGB4444", 0x17, 2},
    {LvglVersion::V8, "R5G6B5", ByteOrder::Little, "LV_IMG_CF_TRUE_COLOR", 4, 2},
    {LvglVersion::V8, "R5G6B5", ByteOrder::Big, "LV_IMG_CF_TRUE_COLOR", 4, 2},
    {LvglVersion::V8, "ARGB8565", ByteOrder::Little, "LV_IMG_CF_TRUE_COLOR_ALPHA", 5, 3},
    {LvglVersion::V8, "ARGB8565", ByteOrder::Big, "LV_IMG_CF_TRUE_COLOR_ALPHA", 5, 3},
}};

const LvglFormat* FindLvglFormat(LvglVersion version, int32_t layout, ByteOrder order) {
  const TargetLayout* target = FindTargetLayout(layout);
  if (target == nullptr) return nullptr;
  for (const LvglFormat& f : kLvglFormats) {
    if (f.version == version && f.layout == target->name && f.order == order) return &f;
  }
  return nullptr;
}

// LVGL's compression methods, as lv_image_compress_t numbers them.
constexpr uint32_t kRleMethod = 1;
constexpr uint32_t kLz4Method = 2;
constexpr uint16_t kCompressedFlag = 0x0008;  // LV_IMAGE_FLAGS_COMPRESSED
constexpr uint8_t kImageMagic = 0x19;         // LV_IMAGE_HEADER_MAGIC: LVGL 9

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Lz4Blocks(std::span<const uint8_t> data) {
#ifndef QUELVANE_LZ4
  (void)data;
  throw std::runtime_error("this build has no LZ4");
#else
  if (data.size() > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) throw std::length_error("too large for LZ4");
  std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  const int size = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                        static_cast<int>(data.size()), static_cast<int>(out.size()));
  if (size <= 0 && !data.empty()) throw std::runtime_error("LZ4 refused the image's data");
  out.resize(static_cast<size_t>(std::max(size, 0)));
  return out;
#endif
}

}  // namespace

std::string_view LvglColourFormat(LvglVersion version, int32_t layout, ByteOrder order) {
  const LvglFormat* f = FindLvglFormat(version, layout, order);
  return f != nullptr ? f->name : std::string_view();
}

std::string LvglProblem(LvglVersion version, int32_t layout, ByteOrder order, LvglCompression compression,
                        int32_t width, int32_t height) {
  const LvglFormat* f = FindLvglFormat(version, layout, order);
  const bool nine = version == LvglVersion::V9;
  const std::string lvgl = nine ? "LVGL 9" : "LVGL 8";
  if (f == nullptr) {
    const TargetLayout* target = FindTargetLayout(layout);
    return lvgl + " has no colour format for -f " + std::string(target != nullptr ? target->name : "?") +
           " with --byte-order " + (order == ByteOrder::Big ? "be" : "le");
  }
  if (!nine && compression != LvglCompression::None) return "--compress applies to LVGL 9's images only";
#ifndef QUELVANE_LZ4
  if (compression == LvglCompression::Lz4) return "this build of the library has no LZ4";
#endif
  const int64_t most = nine ? 0xFFFF : 0x7FF;
  const int64_t stride = int64_t{width} * f->bytesPerPixel;
  if (width > most || height > most || (nine && stride > most)) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels is more than " + lvgl +
           "'s image header holds (" +
           (nine ? "width, height and a row's bytes below 65536" : "width and height below 2048") + ")";
  }
  return {};
}

std::vector<uint8_t> LvglRle(std::span<const uint8_t> data, size_t block) {
  const size_t blocks = (data.size() + block - 1) / block;
  const auto at = [&](size_t i) {
    std::array<uint8_t, 4> b{};
    for (size_t k = 0; k < block && i * block + k < data.size(); ++k) b[k] = data[i * block + k];
    return b;
  };
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < blocks) {
    size_t run = 1;
    while (i + run < blocks && run < 127 && at(i + run) == at(i)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      const auto b = at(i);
      out.insert(out.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(block));
      i += run;
      continue;
    }
    // Blocks as they are, up to the next pair that repeats.
    size_t n = 1;
    while (i + n < blocks && n < 127 && !(i + n + 1 < blocks && at(i + n) == at(i + n + 1))) ++n;
    out.push_back(static_cast<uint8_t>(0x80 | n));
    for (size_t k = 0; k < n; ++k) {
      const auto b = at(i + k);
      out.insert(out.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(block));
    }
    i += n;
  }
  return out;
}

LvglImage MakeLvglImage(LvglVersion version, const C16DIB& image, int32_t layout, std::span<const uint8_t> alpha,
                        ByteOrder order, LvglCompression compression) {
  const LvglFormat* f = FindLvglFormat(version, layout, order);
  if (f == nullptr) throw std::invalid_argument("no LVGL colour format for the layout");
  LvglImage out{version,        f->name,        f->cf,
                compression != LvglCompression::None, order == ByteOrder::Big, image.Width(), image.Height(),
                static_cast<uint32_t>(image.Width()) * static_cast<uint32_t>(f->bytesPerPixel), {}};
  std::vector<uint8_t> pixels;
  ForEachTargetPiece(image, layout, alpha, RowOrder::TopDown, order,
                     [&pixels](std::span<const uint8_t> piece) { pixels.insert(pixels.end(), piece.begin(), piece.end()); });
  if (compression == LvglCompression::None) {
    out.data = std::move(pixels);
    return out;
  }
  const std::vector<uint8_t> blocks = compression == LvglCompression::Rle
                                          ? LvglRle(pixels, static_cast<size_t>(f->bytesPerPixel))
                                          : Lz4Blocks(pixels);
  if (blocks.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("too large for LVGL");
  AppendLe32(out.data, compression == LvglCompression::Rle ? kRleMethod : kLz4Method);
  AppendLe32(out.data, static_cast<uint32_t>(blocks.size()));
  AppendLe32(out.data, static_cast<uint32_t>(pixels.size()));
  out.data.insert(out.data.end(), blocks.begin(), blocks.end());
  return out;
}

std::vector<uint8_t> LvglBinFile(const LvglImage& image) {
  std::vector<uint8_t> file;
  const auto w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
  if (image.version == LvglVersion::V9) {
    // magic:8 cf:8 flags:16, w:16 h:16, stride:16 reserved:16, low bits first.
    AppendLe32(file, kImageMagic | uint32_t{image.cf} << 8 | uint32_t{image.compressed ? kCompressedFlag : 0u} << 16);
    AppendLe32(file, w | h << 16);
    AppendLe32(file, image.stride);
  } else {
    // cf:5 always_zero:3 reserved:2 w:11 h:11.
    AppendLe32(file, image.cf | w << 10 | h << 21);
  }
  file.insert(file.end(), image.data.begin(), image.data.end());
  return file;
}

void WriteLvglC(const LvglImage& image, const std::string& name, std::string_view note,
                const std::function<void(std::string_view)>& write) {
  const bool nine = image.version == LvglVersion::V9;
  const std::string attribute = "LV_ATTRIBUTE_IMG_" + Upper(name);
  std::string text;
  text += "/* " + name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
          " pixels, " + std::string(image.colourFormat) + ", " + std::string(note) +
          ".\n   LVGL " + (nine ? "9" : "8") + "'s image descriptor; declare it where it is drawn with " +
          (nine ? "LV_IMAGE_DECLARE(" : "LV_IMG_DECLARE(") + name + "). */\n\n";
  text +=
      "#if defined(LV_LVGL_H_INCLUDE_SIMPLE)\n#include \"lvgl.h\"\n#else\n#include \"lvgl/lvgl.h\"\n#endif\n\n";
  if (!nine) {
    // LVGL 8 draws the words in the colour depth and byte order it was built for.
    const std::string swap = image.swapped ? "1" : "0";
    text += "#if LV_COLOR_DEPTH != 16 || LV_COLOR_16_SWAP != " + swap + "\n#error \"" + name +
            " holds 16-bit colours for LV_COLOR_DEPTH 16 with LV_COLOR_16_SWAP " + swap + "\"\n#endif\n\n";
  }
  text += "#ifndef LV_ATTRIBUTE_MEM_ALIGN\n#define LV_ATTRIBUTE_MEM_ALIGN\n#endif\n";
  text += "#ifndef LV_ATTRIBUTE_LARGE_CONST\n#define LV_ATTRIBUTE_LARGE_CONST\n#endif\n";
  text += "#ifndef " + attribute + "\n#define " + attribute + "\n#endif\n\n";
  text += "static const LV_ATTRIBUTE_MEM_ALIGN LV_ATTRIBUTE_LARGE_CONST " + attribute + " uint8_t " + name +
          "_map[] = {\n";
  constexpr size_t kPiece = size_t{1} << 16;
  constexpr size_t kPerLine = 16;
  for (size_t i = 0; i < image.data.size(); ++i) {
    text += i % kPerLine == 0 ? "  " : " ";
    AppendHex(text, image.data[i], 2);
    text += i % kPerLine == kPerLine - 1 || i + 1 == image.data.size() ? ",\n" : ",";
    if (text.size() >= kPiece) {
      write(text);
      text.clear();
    }
  }
  text += "};\n\n";
  if (nine) {
    text += "const lv_image_dsc_t " + name + " = {\n";
    text += "  .header.magic = LV_IMAGE_HEADER_MAGIC,\n";
    text += "  .header.cf = " + std::string(image.colourFormat) + ",\n";
    text += std::string("  .header.flags = ") + (image.compressed ? "LV_IMAGE_FLAGS_COMPRESSED" : "0") + ",\n";
    text += "  .header.w = " + std::to_string(image.width) + ",\n";
    text += "  .header.h = " + std::to_string(image.height) + ",\n";
    text += "  .header.stride = " + std::to_string(image.stride) + ",\n";
  } else {
    text += "const lv_img_dsc_t " + name + " = {\n";
    text += "  .header.cf = " + std::string(image.colourFormat) + ",\n";
    text += "  .header.always_zero = 0,\n  .header.reserved = 0,\n";
    text += "  .header.w = " + std::to_string(image.width) + ",\n";
    text += "  .header.h = " + std::to_string(image.height) + ",\n";
  }
  text += "  .data_size = sizeof(" + name + "_map),\n";
  text += "  .data = " + name + "_map,\n};\n";
  write(text);
}

}  // namespace quelvane
