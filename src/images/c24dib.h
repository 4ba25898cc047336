// SPDX-License-Identifier: MIT
// A true-colour picture held as a bottom-up 24-bit DIB section with its own memory DC.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "images/dib_surface.h"
#include "platform/decode_report.h"
#include "platform/gdi.h"

namespace quelvane {

class C24DIB {
 public:
  C24DIB() = default;
  ~C24DIB();
  C24DIB(const C24DIB&) = delete;
  C24DIB& operator=(const C24DIB&) = delete;

  // Read from Info: they keep describing the last InitializeDib after Dispose.
  int32_t Width() const { return Info_.biWidth; }
  int32_t Height() const { return Info_.biHeight; }
  // stride x Height; 0 when the last InitializeDib got no pixel memory (see there).
  int32_t ImageSize() const { return static_cast<int32_t>(Info_.biSizeImage); }
  HDC hdc() const { return surface_.hdc; }
  int32_t stride() const { return stride_; }
  uint8_t* Pointer() const { return static_cast<uint8_t*>(surface_.Pointer); }
  const BITMAPINFOHEADER& Info() const { return Info_; }

  // Remakes the image as a Width x Height bitmap with zero-filled memory. A width or height
  // that is not positive, or a stride x Height beyond int32_t, leaves the image without pixel
  // memory: Width and Height then report the values asked for, while ImageSize, stride,
  // Pointer and hdc report 0.
  void InitializeDib(int32_t Width, int32_t Height);
  // Releases the surface and the pixel memory; Info is kept.
  void Dispose();

  // Imports a picture file, sized to the screen's pixels. True when a picture was decoded
  // (even if sizing or drawing it then failed); on false the image is untouched.
  bool LoadPictureFormFile(const std::string& FileName);
  // The same import, for callers that tell the user more than yes or no: `Report` says why no
  // picture was decoded, or how much of it was. `Background` (0xRRGGBB), when given, is laid
  // under a picture's transparent parts, which the plain import leaves black.
  bool LoadPictureFormFile(const std::string& FileName, DecodeReport& Report,
                           std::optional<uint32_t> Background = std::nullopt);
  // The same import that also hands over the picture's alpha: one byte a pixel, rows
  // bottom-up as the image's, 255 where the picture has none. With `Straight` the image holds
  // the colours as the file holds them, laid over nothing, instead of over `Background`.
  // Empty when the image got no pixels.
  bool LoadPictureFormFile(const std::string& FileName, DecodeReport& Report,
                           std::optional<uint32_t> Background, bool Straight,
                           std::vector<uint8_t>& Alpha);

  // Copies the Width x Height rectangle at (SrcX, SrcY) to (X, Y) of OutDC; a Width or Height
  // of 0 stands for the image's own. True when the block transfer succeeded.
  bool OutPut(HDC OutDC, int32_t X = 0, int32_t Y = 0, int32_t Width = 0, int32_t Height = 0,
              int32_t SrcX = 0, int32_t SrcY = 0, uint32_t dwRop = SRCCOPY) const;
  // Draws the whole image scaled to DestWidth x DestHeight at (0, 0) of OutDC.
  bool StretchPut(HDC OutDC, int32_t DestWidth = 0, int32_t DestHeight = 0) const;

 private:
  friend struct HimetricAccess;
  // A HIMETRIC length in screen pixels along X (Horizontal) or Y; throws std::range_error
  // when the result does not fit in int32_t.
  static int32_t HimetricToPixels(int32_t Himetric, bool Horizontal);
  // The import behind both LoadPictureFormFile forms; `Alpha`, when given, receives the alpha.
  bool Import(const std::string& FileName, DecodeReport& Report, std::optional<uint32_t> Background,
              std::vector<uint8_t>* Alpha, bool Straight);

  DibSurface surface_;
  int32_t stride_ = 0;
  BITMAPINFOHEADER Info_;
  std::span<uint8_t> Pixels_;
};

}  // namespace quelvane
