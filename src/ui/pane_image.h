// SPDX-License-Identifier: MIT
// Draws what a pane of the compare window shows, for the device pixels it covers: the original,
// a result widened to 8 bits as the screen shows it, the amplified difference of the two, or a
// heat map of perceptual distance. Rows top first; picture pixels are sampled nearest.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>
#include <QSize>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "ui/view_mapping.h"

namespace quelvane {

enum class PaneShows { Original, Result, Difference, HeatMap };

// The difference view multiplies each channel's absolute error by this, so that the few steps a
// 16-bit layout loses become visible; its legend says so.
inline constexpr int32_t kDifferenceGain = 8;

// Per-pixel perceptual distance over a region of the picture, held in 256 steps up to its
// largest distance: a quarter of the distances' own memory, finer than any colour ramp shows.
class HeatMap {
 public:
  // `distances`: region.width() x region.height(), rows top first.
  HeatMap(QRect region, const std::vector<float>& distances);
  const QRect& Region() const { return region_; }
  // The distance at picture pixel (x, y), which Region() must contain.
  float At(int x, int y) const {
    return steps_[static_cast<size_t>(y - region_.top()) * region_.width() +
                  static_cast<size_t>(x - region_.left())] * step_;
  }

 private:
  QRect region_;
  float step_ = 0;
  std::vector<uint8_t> steps_;
};

// What a pane draws from: the source, and the result with its layout for the other views.
struct PaneLayers {
  const C24DIB* source = nullptr;
  const C16DIB* result = nullptr;
  const PixelFormat* layout = nullptr;
  const HeatMap* heat = nullptr;
  float heatScale = 1;  // the distance drawn at the top of the heat map's colour ramp
};

// The colour the heat map gives `value` on a ramp whose top is `scale`; also the legend's ramp.
QRgb HeatColour(float value, float scale);

// A `device`-sized image of the view: device pixel (x, y) shows picture pixel
// (PictureOf(x, scale, offset.x), PictureOf(y, scale, offset.y)). Outside the picture, and where
// a layer a view needs is missing, it is filled with the background. `grid` darkens the first
// device row and column of every picture pixel.
QImage RenderPane(PaneShows shows, const PaneLayers& layers, ViewScale scale, QPoint offset,
                  QSize device, bool grid);

// The whole picture shown as `shows`, shrunk by a whole factor to fit within `box`.
QImage Thumbnail(PaneShows shows, const PaneLayers& layers, QSize box);

}  // namespace quelvane
