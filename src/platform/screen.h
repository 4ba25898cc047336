// SPDX-License-Identifier: MIT
// Twips (1/1440 inch) per screen pixel along each axis: 15 at 96 dpi until the window reports
// the dots per inch of its screen.
#pragma once

namespace quelvane {

float TwipsPerPixelX();
float TwipsPerPixelY();

// Called by the window with its screen's logical dots per inch; values that are not positive
// are ignored.
void SetScreenDpi(double dpiX, double dpiY);

}  // namespace quelvane
