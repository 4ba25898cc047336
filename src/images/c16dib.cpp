// SPDX-License-Identifier: MIT
#include "images/c16dib.h"

#include "images/pixel_formats.h"
#include "platform/dib_size.h"

namespace quelvane {

C16DIB::~C16DIB() { Dispose(); }

void C16DIB::Format(int32_t Value) {
  Format_ = Value;
  const PixelFormat* layout = FindPixelFormat(Value);
  if (layout == nullptr) return;
  Info_.Header.biSize = layout->HeaderSize();
  Info_.Header.biCompression = layout->Compression();
  Info_.RedMask = layout->RedMask();
  Info_.GreenMask = layout->GreenMask();
  Info_.BlueMask = layout->BlueMask();
  Info_.AlphaMask = 0;
}

void C16DIB::Dither(int32_t Value) { Dither_ = Value; }

bool C16DIB::OutPut(HDC OutDC, int32_t /*mFormat*/, int32_t MaxX, int32_t MaxY, int32_t Width,
                    int32_t Height, int32_t SrcX, int32_t SrcY, uint32_t /*dwRop*/) const {
  if (Width == 0) Width = Info_.Header.biWidth;
  if (Height == 0) Height = Info_.Header.biHeight;
  if (Pointer() == nullptr || Width < 0 || Height < 0) return false;
  return SetDIBitsToDevice(OutDC, MaxX, MaxY, static_cast<uint32_t>(Width),
                           static_cast<uint32_t>(Height), SrcX, SrcY, 0,
                           static_cast<uint32_t>(Height), Pointer(), &Info_,
                           DIB_RGB_COLORS) != 0;
}

void C16DIB::InitializeDib(int32_t Width, int32_t Height) {
  Dispose();
  const int32_t size = DibImageSize(Width, Height, 2);
  Info_.Header.biWidth = Width;
  Info_.Header.biSize = sizeof(BitmapInfo);
  Info_.Header.biPlanes = 1;
  Info_.Header.biBitCount = 16;
  Info_.Header.biHeight = Height;
  Info_.Header.biCompression = BI_RGB;
  Info_.Header.biSizeImage = static_cast<uint32_t>(size);
  if (size == 0) return;
  surface_ = CreateDibSurface(Info_);
  if (surface_.Pointer == nullptr) {
    // Width and height stay as asked for; the zero size marks that no pixels exist.
    Info_.Header.biSizeImage = 0;
    return;
  }
  stride_ = DibStride(Width, 2);
  // Counts 16-bit words, row padding included: at 3 x 2, rows of 6 bytes pad to 8, so 16 bytes
  // give 8 words, not 6.
  Pixels_ = {static_cast<uint16_t*>(surface_.Pointer), static_cast<size_t>(size) / 2};
}

void C16DIB::Dispose() {
  if (surface_.hDib == nullptr) return;
  // Dropped first, as the span points into the memory released next.
  Pixels_ = {};
  ReleaseDibSurface(surface_);
  stride_ = 0;
}

bool C16DIB::StretchPut(HDC OutDC, int32_t DestWidth, int32_t DestHeight) const {
  // Shrinking drops rows and columns instead of blending them; OutDC keeps this mode afterwards.
  SetStretchBltMode(OutDC, COLORONCOLOR);
  return StretchBlt(OutDC, 0, 0, DestWidth, DestHeight, surface_.hdc, 0, 0,
                    Info_.Header.biWidth, Info_.Header.biHeight, SRCCOPY);
}

}  // namespace quelvane
