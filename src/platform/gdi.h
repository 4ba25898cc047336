// SPDX-License-Identifier: MIT
// A small stand-in for the desktop drawing platform the image classes are written against:
// memory device contexts, DIB sections and the three block transfers. Handles are pointers to
// our own objects and 0 is nullptr. Every operation clips to both bitmaps and never touches
// memory outside them.
#pragma once

#include <cstdint>

namespace quelvane {

// The BMP standard's 40-byte information header, as it is held in memory. Files read and write
// it field by field (see files/), never by casting this struct over file bytes.
struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: bottom-up rows; negative: top-down
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The header followed by the four channel masks that BI_BITFIELDS reads right behind it:
// the 56-byte information block of a 16-bit image.
struct BitmapInfo {
  BITMAPINFOHEADER Header;
  uint32_t RedMask = 0;
  uint32_t GreenMask = 0;
  uint32_t BlueMask = 0;
  uint32_t AlphaMask = 0;
};
static_assert(sizeof(BitmapInfo) == 56);

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr int32_t COLORONCOLOR = 3;

// Raster operations that combine only source and destination.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t SRCERASE = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;

struct GdiObject;
struct DeviceContext;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HDC = DeviceContext*;

// A memory device context with a stock 1 x 1 bitmap selected. The argument is ignored: there
// is no screen to be compatible with.
HDC CreateCompatibleDC(HDC hdc);

// A DIB section laid out exactly as `info` says (16, 24 or 32 bits, bottom-up for a positive
// height, top-down for a negative one, BI_RGB or BI_BITFIELDS) with zero-filled pixel memory;
// its address goes to *bits. Returns nullptr (and *bits = nullptr) for any other layout, for a
// width or height of 0, or when stride x |height| does not fit in int32_t.
HBITMAP CreateDIBSection(HDC hdc, const BitmapInfo* info, uint32_t usage, void** bits,
                         void* section, uint32_t offset);

// Selects a bitmap into a DC and returns the one it replaces; nullptr on a bad argument or a
// bitmap already selected into another DC.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

// Releases a bitmap and its pixel memory. Refuses (false) a stock bitmap or one still selected.
bool DeleteObject(HGDIOBJ object);
bool DeleteDC(HDC hdc);

// The layout and memory of a DIB section, for the window that shows one without copying.
struct DibView {
  BitmapInfo info;
  uint8_t* bits = nullptr;
  int32_t stride = 0;
};
bool GetDibView(HGDIOBJ object, DibView* view);

// The bitmap selected into a DC (the stock one of a new DC); nullptr for no DC.
HGDIOBJ GetCurrentBitmap(HDC hdc);

// Copies a w x h rectangle at (xs, ys) of src's bitmap to (x, y) of hdc's, combined by `rop`.
// Coordinates are device coordinates: y grows downward, row 0 is the picture's top row.
// Fails (false) on an unsupported raster operation or a missing bitmap.
bool BitBlt(HDC hdc, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t xs,
            int32_t ys, uint32_t rop);

// Returns the previous mode, 0 on a bad argument. Every mode draws as COLORONCOLOR.
int32_t SetStretchBltMode(HDC hdc, int32_t mode);

// Scales a rectangle by dropping or repeating whole rows and columns (COLORONCOLOR).
// Negative sizes mirror, as the platform does: a rectangle with a negative width covers the
// columns from x + width up to x, and the picture is mirrored when the signs of the source and
// destination widths differ (heights alike).
bool StretchBlt(HDC hdc, int32_t xd, int32_t yd, int32_t wd, int32_t hd, HDC src, int32_t xs,
                int32_t ys, int32_t ws, int32_t hs, uint32_t rop);

// Draws DIB bits held outside any DC: xs, ys are measured from the lower-left corner of a
// bottom-up DIB (from the upper-left of a top-down one); scan lines start..start+lines-1 are
// the ones present in `bits`. The caller guarantees that `bits` holds stride x |height| bytes
// of the layout `info` describes. 16-bit words are read as 5-5-5 under BI_RGB and through the
// masks under BI_BITFIELDS, each field widened to 8 bits by repeating its top bits.
// Returns the number of scan lines drawn, 0 on failure.
int32_t SetDIBitsToDevice(HDC hdc, int32_t xd, int32_t yd, uint32_t w, uint32_t h, int32_t xs,
                          int32_t ys, uint32_t start, uint32_t lines, const void* bits,
                          const BitmapInfo* info, uint32_t usage);

}  // namespace quelvane
