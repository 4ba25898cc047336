// SPDX-License-Identifier: MIT
// Writes a converted image in the form the user chose: the window's BMP file, the BMP form
// every reader takes, raw words, or a C header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include "export/pixel_words.h"
#include "files/output_file.h"
#include "images/c16dib.h"

namespace quelvane {

// Bin is LVGL's image file, which framework_emit.h writes.
enum class EmitForm { Bmp, Raw, C, Bin };

struct EmitOptions {
  EmitForm form = EmitForm::Bmp;
  BmpHeader bmpHeader = BmpHeader::Window;
  RowOrder rows = RowOrder::TopDown;
  ByteOrder byteOrder = ByteOrder::Little;
  bool bytes = false;
  std::string name;  // the C identifier; empty: made from the output's file name
  CArrayTarget cTarget = CArrayTarget::Plain;
};

// "bmp", "raw", "h" or "bin".
std::string_view OutputExtension(EmitForm form);

// Opens the output `path` names into `file`: standard output for kStandardOutput.
void OpenOutput(const std::string& path, std::optional<OutputFile>& file);

// The path that stands for standard output.
inline constexpr std::string_view kStandardOutput = "-";

// Writes `image`, converted with the target layout `layout` (images/target_layouts.h; the
// window's Format codes among them) and the DitherMode `dither`, to `path` through an
// OutputFile (files/output_file.h), or to standard output. `alpha` holds the alpha byte of
// each pixel, rows as the image's, for the layouts that keep one beside the word. Throws an
// error naming the path and the reason.
void Emit(const C16DIB& image, int32_t layout, int32_t dither, const std::string& path,
          const EmitOptions& options, std::span<const uint8_t> alpha = {});

}  // namespace quelvane
