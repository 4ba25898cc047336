// SPDX-License-Identifier: MIT
#include "images/c24dib.h"

#include "platform/dib_size.h"

namespace quelvane {

C24DIB::~C24DIB() { Dispose(); }

void C24DIB::InitializeDib(int32_t Width, int32_t Height) {
  Dispose();
  // Rows are padded to 4 bytes: 5 x 2 pixels give a stride of 16 and a size of 32.
  const int32_t size = DibImageSize(Width, Height, 3);
  Info_.biWidth = Width;
  Info_.biSize = sizeof(BITMAPINFOHEADER);
  Info_.biPlanes = 1;
  Info_.biBitCount = 24;
  Info_.biHeight = Height;
  Info_.biCompression = BI_RGB;
  Info_.biSizeImage = static_cast<uint32_t>(size);
  if (size == 0) return;
  surface_ = CreateDibSurface(BitmapInfo{Info_});
  if (surface_.Pointer == nullptr) {
    Info_.biSizeImage = 0;
    return;
  }
  stride_ = DibStride(Width, 3);
  Pixels_ = {Pointer(), static_cast<size_t>(size)};
}

void C24DIB::Dispose() {
  if (surface_.hDib == nullptr) return;
  Pixels_ = {};
  ReleaseDibSurface(surface_);
  stride_ = 0;
}

bool C24DIB::OutPut(HDC OutDC, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    int32_t SrcX, int32_t SrcY, uint32_t dwRop) const {
  if (Width == 0) Width = Info_.biWidth;
  if (Height == 0) Height = Info_.biHeight;
  return BitBlt(OutDC, X, Y, Width, Height, surface_.hdc, SrcX, SrcY, dwRop);
}

// A size of 0 is not replaced here as it is in OutPut: StretchBlt then draws nothing.
bool C24DIB::StretchPut(HDC OutDC, int32_t DestWidth, int32_t DestHeight) const {
  SetStretchBltMode(OutDC, COLORONCOLOR);
  return StretchBlt(OutDC, 0, 0, DestWidth, DestHeight, surface_.hdc, 0, 0, Info_.biWidth,
                    Info_.biHeight, SRCCOPY);
}

}  // namespace quelvane
