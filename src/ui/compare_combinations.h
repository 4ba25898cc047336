// SPDX-License-Identifier: MIT
// The combinations of layout and conversion mode the compare window converts: the one list its
// worker, its table and its pane choices are built from, so that a mode the conversion gains
// joins all three by being added to kConversionModes.
#pragma once

#include <cstdint>
#include <vector>

#include "images/pixel_formats.h"

namespace quelvane {

// Layout by layout, as `quelvane-cli compare` lists them: the one list of pixel_formats.h.
inline std::vector<Combination> CompareCombinations() { return AllCombinations(); }

}  // namespace quelvane
