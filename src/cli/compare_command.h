// SPDX-License-Identifier: MIT
// `quelvane-cli compare`: every layout in every conversion mode run on one picture, side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "export/framework_emit.h"
#include "metrics/butteraugli.h"

namespace quelvane {

// An output form as convert writes it, for the size of each combination's output.
struct SizedForm {
  std::string label;  // what the column's heading names: the preset, or --emit's form
  EmitOptions options;  // not `emit`, which Qt's headers take for a macro
  FrameworkOptions framework;
};

struct CompareRequest {
  std::string input;
  int32_t repeat = 5;   // timed runs after one warm-up
  bool json = false;
  std::string saveDir;  // where the BMP files go, or empty
  bool butteraugli = false;
  double intensityTarget = kButteraugliIntensityTarget;  // butteraugli's nits of white
  // What butteraugli and the sheet cover; without it, DefaultButteraugliRegion's.
  std::optional<PictureRegion> region;
  std::string sheet;    // where the contact sheet goes, or empty
  int32_t zoom = 1;     // the sheet's magnification
  std::optional<uint32_t> background;  // 0xRRGGBB under transparent parts, or black
  // The output form whose size in bytes each row adds, when one is asked for.
  std::optional<SizedForm> sized;
};

// A number of nits butteraugli can take as its intensity target ("80", "203.5"); nothing for
// any other text.
std::optional<double> ParseIntensity(std::string_view text);

// "X,Y,W,H" in whole numbers, X and Y from 0, W and H from 1; nothing for any other text.
std::optional<PictureRegion> ParseRegion(std::string_view text);

// Prints the table (or JSON) on stdout. 0 on success, 1 when the picture cannot be read, the
// region does not fit it or a file cannot be saved.
int RunCompare(const CompareRequest& request);

}  // namespace quelvane
