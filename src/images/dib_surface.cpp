// SPDX-License-Identifier: MIT
#include "images/dib_surface.h"

namespace quelvane {

DibSurface CreateDibSurface(const BitmapInfo& info) {
  DibSurface s;
  s.hdc = CreateCompatibleDC(nullptr);
  s.hDib = CreateDIBSection(s.hdc, &info, DIB_RGB_COLORS, &s.Pointer, nullptr, 0);
  if (s.hDib == nullptr) {
    // No pixel memory for this size: the image holds no surface at all, so an empty image
    // never keeps a DC that Dispose would skip.
    DeleteDC(s.hdc);
    return {};
  }
  s.hOldBitmap = SelectObject(s.hdc, s.hDib);
  return s;
}

void ReleaseDibSurface(DibSurface& surface) {
  if (surface.hDib == nullptr) return;
  SelectObject(surface.hdc, surface.hOldBitmap);
  DeleteObject(surface.hDib);
  DeleteDC(surface.hdc);
  surface = {};
}

}  // namespace quelvane
