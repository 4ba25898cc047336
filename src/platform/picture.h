// SPDX-License-Identifier: MIT
// The picture decoder the 24-bit image imports through: a decoded picture with an extent in
// HIMETRIC (hundredths of a millimetre) that draws itself, scaled, into a device context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/decode_report.h"
#include "platform/gdi.h"

namespace quelvane {

class Picture {
 public:
  virtual ~Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The extent: pixels x 2540 / the screen's dots per inch at load time, rounded.
  int32_t Width() const { return himetricWidth_; }
  int32_t Height() const { return himetricHeight_; }
  // True when some pixels may be transparent: drawn 1:1 they then show the target through.
  virtual bool HasAlpha() const { return false; }

  // Draws the source rectangle (HIMETRIC, y pointing up from the bottom edge) scaled into the
  // destination rectangle of hdc's bitmap (device pixels). Source y = Height() with
  // cySrc = -Height() draws the whole picture upright. Drawn 1:1 over a whole 24-bit DIB, the
  // picture's transparent parts keep what the target held; drawn any other way, they land
  // over black. False when the picture could not be decoded or drawn.
  bool Render(HDC hdc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc,
              int32_t cxSrc, int32_t cySrc) const;

  // The alpha of every pixel (255 where the picture has none) into `alpha`, and when `bits` is
  // given the colours as the file holds them, laid over nothing, into a bottom-up 24-bit DIB
  // of the picture's pixel size; rows bottom-up, `alphaStride` bytes apart. A picture with
  // alpha holds its unpremultiplied colours only when loaded with `keepStraight`: false else,
  // and false when width x height is not the picture's pixel size.
  bool FillStraight(uint8_t* bits, int32_t stride, uint8_t* alpha, int32_t alphaStride, int32_t width,
                    int32_t height) const;

  // What decoding met: at load for pictures decoded there, else at the last Render.
  const DecodeReport& Report() const { return report_; }

 protected:
  Picture(int32_t pixelWidth, int32_t pixelHeight, int32_t himetricWidth,
          int32_t himetricHeight);

  // Set by the loader and by Fill.
  mutable DecodeReport report_;

 private:
  // Draws the whole picture 1:1 over a bottom-up 24-bit DIB of exactly its pixel size.
  virtual bool Fill(uint8_t* bits, int32_t stride) const = 0;
  // FillStraight of a picture with alpha.
  virtual bool FillStraightAlpha(uint8_t*, int32_t, uint8_t*, int32_t) const { return false; }

  int32_t pixelWidth_;
  int32_t pixelHeight_;
  int32_t himetricWidth_;
  int32_t himetricHeight_;
};

// Decodes the header of a picture file: JPEG through TurboJPEG, anything else it refuses
// through QImageReader; with `keepStraight` a picture with alpha keeps its unpremultiplied
// colours as well, for FillStraight. Nothing when the file cannot be read as a picture or its size breaks
// a limit; `report`, when given, then says why. The pixels of a JPEG are decoded by Render.
// Reads the header from a bounded prefix of the file, and never more of the file than the
// picture it declares can need.
std::unique_ptr<Picture> LoadPicture(const std::string& path, DecodeReport* report = nullptr,
                                     bool keepStraight = false);

// The header check of LoadPicture alone: Whole with the declared width and height when
// LoadPicture would go on to decode, else its refusal. Reads as little as LoadPicture does.
DecodeReport ReadPictureHeader(const std::string& path);

// The most of a file LoadPicture reads for a picture of width x height: its header, from the
// first 16 MiB, and what such a picture can need after it. PictureReadBound(0, 0) is where
// LoadPicture gives up looking for a header.
int64_t PictureReadBound(int64_t width, int64_t height);

// Lowers the size limit of LoadPicture to `bytes` of 24-bit pixel memory. For the fuzz
// targets: a picture of a gigabyte is legitimate, but decoding one costs them seconds.
void SetPictureSizeLimit(int32_t bytes);

// Refuses pictures of more than `pixels` pixels; 0, the default, sets no such limit. The
// command line sets one so that a small file cannot make it take gigabytes.
void SetPicturePixelLimit(int64_t pixels);
int64_t PicturePixelLimit();

}  // namespace quelvane
