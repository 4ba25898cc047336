// SPDX-License-Identifier: MIT
// The one set of dither names both windows use, each with a one-sentence tooltip saying what it
// does. The window's three are called what its 抖动方式 list calls them, in every language; the
// further modes, which only the compare window converts, carry a prefix that tells them apart.
#pragma once

#include <QString>

#include "images/pixel_formats.h"

namespace quelvane {

// The name of `mode`: the main window's own label for its three, the compare window's
// translated name for the further ones.
QString DitherName(DitherMode mode);

// What `mode` does, in one sentence: Chinese for the main window, translated for the compare
// window, whose further modes also say that the main window does not offer them.
QString DitherToolTip(DitherMode mode, bool translated);

}  // namespace quelvane
