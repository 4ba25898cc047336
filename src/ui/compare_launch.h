// SPDX-License-Identifier: MIT
// How `quelvane --compare FILE` ends: with --screenshot, once every figure is in; without it,
// when the picture cannot be read and the box that says why is closed.
#pragma once

#include <QString>

#include "ui/compare_window.h"

namespace quelvane {

// Writes the window as PNG to `out` once every figure is in and quits the event loop with 0,
// or with 1 (the reason on stderr) when the picture or the PNG failed.
void ScreenshotWhenDone(CompareWindow& window, const QString& out);

// A file the window cannot read is named with the reason in a message box, and the event loop
// ends with 1 once the box is closed.
void FailWhenTheFileFails(CompareWindow& window);

}  // namespace quelvane
