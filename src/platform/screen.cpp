// SPDX-License-Identifier: MIT
#include "platform/screen.h"

namespace quelvane {
namespace {
constexpr float kTwipsPerInch = 1440.0f;
float twipsX = 15.0f;
float twipsY = 15.0f;
}  // namespace

float TwipsPerPixelX() { return twipsX; }
float TwipsPerPixelY() { return twipsY; }

void SetScreenDpi(double dpiX, double dpiY) {
  if (dpiX > 0) twipsX = static_cast<float>(kTwipsPerInch / dpiX);
  if (dpiY > 0) twipsY = static_cast<float>(kTwipsPerInch / dpiY);
}

}  // namespace quelvane
