// SPDX-License-Identifier: MIT
// The drawing surface both images keep: a memory DC with a DIB section selected into it.
#pragma once

#include "platform/gdi.h"

namespace quelvane {

struct DibSurface {
  HDC hdc = nullptr;
  HBITMAP hDib = nullptr;
  HGDIOBJ hOldBitmap = nullptr;
  void* Pointer = nullptr;
};

// A new DC with a DIB section made from `info` selected into it. The platform's answers are
// taken as they come: a refused size leaves hDib and Pointer null.
DibSurface CreateDibSurface(const BitmapInfo& info);

// Selects the old bitmap back, deletes the DIB section and the DC, and clears `surface`.
// Does nothing when it holds no DIB section.
void ReleaseDibSurface(DibSurface& surface);

}  // namespace quelvane
