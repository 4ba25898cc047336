// SPDX-License-Identifier: MIT
// A high-colour image held as a bottom-up 16-bit DIB section, with the layout and dithering
// codes that steer its conversion.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "images/dib_surface.h"
#include "images/pixel_formats.h"
#include "platform/gdi.h"

namespace quelvane {

class C24DIB;
class OutputFile;

class C16DIB {
 public:
  C16DIB() = default;
  ~C16DIB();
  C16DIB(const C16DIB&) = delete;
  C16DIB& operator=(const C16DIB&) = delete;

  // Read from Info: they keep describing the last InitializeDib after Dispose.
  int32_t Width() const { return Info_.Header.biWidth; }
  int32_t Height() const { return Info_.Header.biHeight; }
  // stride x Height; 0 when the last InitializeDib got no pixel memory (see there).
  int32_t ImageSize() const { return static_cast<int32_t>(Info_.Header.biSizeImage); }
  HDC hdc() const { return surface_.hdc; }
  int32_t stride() const { return stride_; }
  uint8_t* Pointer() const { return static_cast<uint8_t*>(surface_.Pointer); }
  const BitmapInfo& Info() const { return Info_; }

  // Stores the layout code; a code of 0..4 also sets biSize, biCompression and the masks.
  void Format(int32_t Value);
  // Stores the dithering code.
  void Dither(int32_t Value);

  // Draws the whole image, or Width x Height of it, at (MaxX, MaxY) of OutDC through
  // SetDIBitsToDevice with Info as it is now; mFormat and dwRop have no effect.
  bool OutPut(HDC OutDC, int32_t mFormat = 0, int32_t MaxX = 0, int32_t MaxY = 0,
              int32_t Width = 0, int32_t Height = 0, int32_t SrcX = 0, int32_t SrcY = 0,
              uint32_t dwRop = SRCCOPY) const;
  // Remakes the image as a Width x Height bitmap with zero-filled memory, keeping Format,
  // Dither and the masks. A width or height that is not positive, or a stride x Height beyond
  // int32_t, leaves the image without pixel memory: Width and Height then report the values
  // asked for, while ImageSize, stride, Pointer and hdc report 0.
  void InitializeDib(int32_t Width, int32_t Height);
  // Releases the surface and the pixel memory; Info, Format and Dither are kept.
  void Dispose();

  // Fills the image from Img in the current Format and Dither. Writes nothing and returns
  // false when a code is out of range, when this image holds no pixel memory or is narrower
  // or lower than Img, or when Img holds pixels it has no memory for.
  bool CreateFrom24DIB(const C24DIB& Img);
  // The same in any conversion mode, the three of the `Dither` codes and the further ones
  // (kConversionModes); Dither is neither read nor changed.
  bool CreateFrom24DIB(const C24DIB& Img, DitherMode Mode);

  // Reads a 16-bit BMP file (see files/bmp16.cpp). True when the image took the file's words
  // (bit count 16, compression 0 or 3). Throws std::system_error naming the file when it
  // cannot be opened or read; a missing file leaves the image unchanged.
  bool LoadPictureFormFile(const std::string& FileName);
  // Writes the image as a 16-bit BMP file through an OutputFile (files/output_file.h), which
  // replaces a regular FileName only once the whole file is written. Throws an error naming
  // the file on failure.
  bool SaveBmpToFile(const std::string& FileName) const;
  // The same bytes into an output already open, committed.
  bool SaveBmpToFile(OutputFile& File) const;

  // Draws the whole image scaled to DestWidth x DestHeight at (0, 0) of OutDC, from the
  // surface as InitializeDib made it (16-bit BI_RGB).
  bool StretchPut(HDC OutDC, int32_t DestWidth = 0, int32_t DestHeight = 0) const;

 private:
  bool ConvertFrom(const C24DIB& Img, int32_t mode);

  DibSurface surface_;
  int32_t stride_ = 0;
  BitmapInfo Info_;
  std::span<uint16_t> Pixels_;
  int32_t Format_ = 0;
  int32_t Dither_ = 2;
};

}  // namespace quelvane
