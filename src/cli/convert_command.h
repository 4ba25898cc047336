// SPDX-License-Identifier: MIT
// `quelvane-cli convert`: many pictures converted in parallel, each on one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/emit.h"
#include "export/framework_emit.h"
#include "images/pixel_formats.h"
#include "images/target_layouts.h"

namespace quelvane {

struct ConvertRequest {
  std::vector<std::string> inputs;
  std::string output;  // one input to this path, or
  std::string outDir;  // each input to outDir/<stem>.<ext>
  int32_t format = kDefaultLayout;  // a target layout's code: the window's Format codes, then the others
  DitherMode mode = kDefaultMode;
  std::optional<uint32_t> key;  // 0xRRGGBB for the transparent pixels of an opaque layout
  unsigned jobs = 1;
  std::optional<uint32_t> background;  // 0xRRGGBB under transparent parts, or black
  EmitOptions emit;
  FrameworkOptions framework;
};

// Converts every input it can and reports each one that fails on stderr. 0 when all
// succeeded, 1 otherwise.
int RunConvert(const ConvertRequest& request);

}  // namespace quelvane
