// SPDX-License-Identifier: MIT
// Writes a converted image for a framework: LVGL 8 or 9's C file or .bin file, compressed as
// asked; without a framework, as Emit writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "export/emit.h"
#include "export/lvgl_image.h"
#include "export/presets.h"
#include "images/c16dib.h"

namespace quelvane {

struct FrameworkOptions {
  Framework framework = Framework::None;
  LvglCompression compression = LvglCompression::None;
};

// The LVGL version of a framework, or nothing for Framework::None.
std::optional<LvglVersion> LvglOf(Framework framework);

// The bytes of what EmitFor writes for LVGL's .bin form or C form, for sizes without a file.
std::vector<uint8_t> FrameworkBytes(const C16DIB& image, int32_t layout, int32_t dither, const EmitOptions& emit,
                                    const FrameworkOptions& framework, std::span<const uint8_t> alpha,
                                    const std::string& name);

// Writes `image` as Emit does, or in LVGL's forms when `framework` names LVGL: --emit c its C
// file, bin its .bin file. Throws an error naming the path and the reason, also when the
// image is more than LVGL's header holds.
void EmitFor(const C16DIB& image, int32_t layout, int32_t dither, const std::string& path, const EmitOptions& emit,
             const FrameworkOptions& framework, std::span<const uint8_t> alpha = {});

}  // namespace quelvane
