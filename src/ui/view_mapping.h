// SPDX-License-Identifier: MIT
// Where the compare window's panes put the picture: a zoom that gives every picture pixel the
// same whole number of device pixels (or, zoomed out, every device pixel the same whole number
// of picture pixels, sampled nearest), and an offset in whole device pixels. The panes share one
// of these, so they stay in step.
#pragma once

#include <cstdint>

#include <QObject>
#include <QPointF>
#include <QSize>

namespace quelvane {

// Device pixels per picture pixel: `up` / `down`, one of them 1.
struct ViewScale {
  int32_t up = 1;
  int32_t down = 1;

  bool operator==(const ViewScale&) const = default;
  double Factor() const { return static_cast<double>(up) / down; }
};

// The device pixels of one logical pixel's whole part: 1 at ratios below 2, 2 from 2 to 3.
// The 1:1 view and the zoom factors the window names are multiples of it.
int32_t BaseScale(double devicePixelRatio);

// The device column (or row) where picture column `x` begins, for a view whose device origin
// lies `offset` device pixels into the scaled picture. Zoomed out, the first column a device
// pixel samples.
int64_t DeviceOf(int64_t x, ViewScale scale, int64_t offset);
// The picture column the device column `device` shows (floor), which may lie outside it.
int64_t PictureOf(int64_t device, ViewScale scale, int64_t offset);

class ViewMapping : public QObject {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxZoom = 32;  // in the window's factors: x base device pixels

  explicit ViewMapping(QObject* parent = nullptr);

  // Sets the picture and the device pixel ratio, then fits it into `viewport` device pixels.
  void Reset(QSize picture, double devicePixelRatio, QSize viewport);
  // The viewport (device pixels) the limits refer to, when a pane changes size; a fitted view
  // fits again.
  void SetViewport(QSize viewport);
  void SetDevicePixelRatio(double devicePixelRatio);

  ViewScale Scale() const { return scale_; }
  // Device pixels from the scaled picture's top-left corner to the viewport's; negative when
  // the picture is smaller than the viewport and centred in it.
  QPoint Offset() const { return {static_cast<int>(offsetX_), static_cast<int>(offsetY_)}; }
  QSize Picture() const { return picture_; }
  QSize Viewport() const { return viewport_; }
  bool Fitted() const { return fitted_; }
  // The factor the window shows: device pixels per picture pixel over the base scale.
  double Zoom() const { return scale_.Factor() / base_; }

  // The picture pixel under a device point of the viewport, as fractions of a pixel.
  QPointF PictureAt(QPointF device) const;
  // The picture rectangle the viewport shows, clipped to the picture.
  QRect VisibleRect() const;

  void Fit();
  void OneToOne();
  // `factor` x the base scale (1 to kMaxZoom), around the viewport's centre.
  void SetZoom(int32_t factor);
  // `steps` zoom levels in (positive) or out, keeping the picture point under `anchor`
  // (device pixels of the viewport) where it is as far as the limits allow.
  void ZoomAt(int steps, QPointF anchor);
  void ZoomAtCentre(int steps);
  // Moves the picture by `delta` device pixels, within the limits.
  void PanBy(QPoint delta);

 signals:
  void Changed();

 private:
  void SetScale(ViewScale scale, QPointF anchor);
  void Clamp();

  QSize picture_;
  QSize viewport_;
  int32_t base_ = 1;
  ViewScale scale_;
  int64_t offsetX_ = 0;
  int64_t offsetY_ = 0;
  bool fitted_ = true;
};

}  // namespace quelvane
