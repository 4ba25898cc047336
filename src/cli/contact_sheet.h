// SPDX-License-Identifier: MIT
// The contact sheet of `compare --sheet`: one region of the picture and of each result, side by
// side, nearest-neighbour zoomed so that a dither pattern shows, each tile labelled below.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "metrics/butteraugli.h"

class QGuiApplication;

namespace quelvane {

struct TilePlace {
  int32_t x;
  int32_t y;
};

class ContactSheet {
 public:
  // The most pixels a sheet may have: 300 MB of RGB, beside the picture and its figures.
  static constexpr int64_t kMaxPixels = 100'000'000;

  // Why a sheet of `tiles` tiles of `region` zoomed `zoom` times is not drawn, or empty.
  static std::string SizeProblem(const PictureRegion& region, int32_t zoom, int32_t tiles);

  // A sheet for `tiles` tiles in rows of about the square root of their number. Throws
  // std::runtime_error when its memory cannot be had.
  ContactSheet(const PictureRegion& region, int32_t zoom, int32_t tiles);
  ~ContactSheet();
  ContactSheet(const ContactSheet&) = delete;
  ContactSheet& operator=(const ContactSheet&) = delete;

  int32_t Width() const { return sheet_.width(); }
  int32_t Height() const { return sheet_.height(); }
  int32_t TileWidth() const { return region_.width * zoom_; }
  int32_t TileHeight() const { return region_.height * zoom_; }
  // The top-left corner of the tile that the next Add draws.
  TilePlace NextTile() const;

  // The region of the 24-bit picture, or of a 16-bit image read in `layout` and widened as
  // the figures widen it; `label` is drawn below, a line each.
  void AddPicture(const C24DIB& picture, const std::vector<std::string>& label);
  void AddImage(const C16DIB& image, const PixelFormat& layout,
                const std::vector<std::string>& label);

  // Writes the sheet as PNG through the output writer; throws naming the file.
  void Save(const std::string& path) const;

 private:
  template <typename RgbAt>
  void AddTile(int32_t pictureHeight, RgbAt rgbAt, const std::vector<std::string>& label);

  std::unique_ptr<QGuiApplication> gui_;  // fonts need one; null when the program has its own
  PictureRegion region_;
  int32_t zoom_;
  int32_t columns_;
  int32_t cellWidth_;
  int32_t added_ = 0;
  QImage sheet_;
};

}  // namespace quelvane
