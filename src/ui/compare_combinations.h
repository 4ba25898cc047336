// The combinations of layout and dithering mode the compare window converts: the one list its
// worker, its table and its pane choices are built from, so that a mode the conversion gains
// joins all three by being added here.
#pragma once

#include <cstdint>
#include <vector>

#include "images/pixel_formats.h"

namespace quelvane {

struct Combination {
  int32_t format;  // the `Format` code
  int32_t dither;  // the `Dither` code

  bool operator==(const Combination&) const = default;
  const PixelFormat& Layout() const { return kPixelFormats[format]; }
  // The main window's lists offer this combination, so it can be picked there.
  bool InMainWindowLists() const { return dither >= 0 && dither < kDitherCount; }
};

// Layout by layout, each with every mode in code order, as `quelvane-cli compare` lists them.
inline std::vector<Combination> CompareCombinations() {
  std::vector<Combination> all;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    for (int32_t dither = 0; dither < kDitherCount; ++dither) all.push_back({format, dither});
  }
  return all;
}

}  // namespace quelvane
