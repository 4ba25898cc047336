// SPDX-License-Identifier: MIT
#include "ui/view_mapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QRect>

namespace quelvane {
namespace {

// The zoom levels the wheel and the keys step through, as device pixels per picture pixel;
// levels above 32 x the base are dropped.
constexpr int32_t kDownLevels[] = {64, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};
// ZoomAt appends these to kDownLevels, and its searches need the ascending factors that result.
constexpr int32_t kUpLevels[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};

// C++ division truncates towards zero; this rounds down for negative values too, so -1 / 4 gives
// -1. `b` must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The scaled length of `pixels` picture pixels.
int64_t ScaledLength(int64_t pixels, ViewScale scale) {
  // A partial block at the edge still takes a device pixel: 1001 pixels at down 2 make 501.
  return scale.down > 1 ? CeilDiv(pixels, scale.down) : pixels * scale.up;
}

}  // namespace

int32_t BaseScale(double devicePixelRatio) {
  // A ratio a hair below a whole number, as 1.9999 from a scale factor's arithmetic, is that number.
  return std::max<int32_t>(1, static_cast<int32_t>(std::floor(devicePixelRatio + 1e-6)));
}

int64_t DeviceOf(int64_t x, ViewScale scale, int64_t offset) {
  return (scale.down > 1 ? FloorDiv(x, scale.down) : x * scale.up) - offset;
}

int64_t PictureOf(int64_t device, ViewScale scale, int64_t offset) {
  // At up 4 and a centring offset of -5, device 4 gives floor(-1 / 4) = -1, outside the picture;
  // truncation would name column 0.
  return scale.down > 1 ? (device + offset) * scale.down : FloorDiv(device + offset, scale.up);
}

ViewMapping::ViewMapping(QObject* parent) : QObject(parent) {}

void ViewMapping::Reset(QSize picture, double devicePixelRatio, QSize viewport) {
  picture_ = picture;
  base_ = BaseScale(devicePixelRatio);
  viewport_ = viewport;
  Fit();
}

void ViewMapping::SetViewport(QSize viewport) {
  if (viewport == viewport_) return;
  // Keep the picture point at the viewport's centre where it was.
  const QPointF centre = PictureAt(QPointF(viewport_.width() / 2.0, viewport_.height() / 2.0));
  // Assigned only now, because the centre above needs the old size.
  viewport_ = viewport;
  if (fitted_) {
    Fit();
    return;
  }
  offsetX_ = std::llround(centre.x() * scale_.Factor() - viewport.width() / 2.0);
  offsetY_ = std::llround(centre.y() * scale_.Factor() - viewport.height() / 2.0);
  Clamp();
  emit Changed();
}

void ViewMapping::SetDevicePixelRatio(double devicePixelRatio) {
  const int32_t base = BaseScale(devicePixelRatio);
  if (base == base_) return;
  base_ = base;
  if (fitted_) {
    Fit();
  } else {
    // A chosen zoom is not carried over to the new base; the view returns to 1:1.
    OneToOne();
  }
}

QPointF ViewMapping::PictureAt(QPointF device) const {
  const double f = scale_.Factor();
  return {(device.x() + static_cast<double>(offsetX_)) / f,
          (device.y() + static_cast<double>(offsetY_)) / f};
}

QRect ViewMapping::VisibleRect() const {
  const int64_t left = std::max<int64_t>(0, PictureOf(0, scale_, offsetX_));
  const int64_t top = std::max<int64_t>(0, PictureOf(0, scale_, offsetY_));
  // The exclusive end is one pixel or sampled block past the last column shown: up 4, offset 10
  // and width 100 give 109 / 4 = 27, so 28.
  const int64_t right =
      std::min<int64_t>(picture_.width(), PictureOf(viewport_.width() - 1, scale_, offsetX_) +
                                              scale_.down);
  const int64_t bottom =
      std::min<int64_t>(picture_.height(), PictureOf(viewport_.height() - 1, scale_, offsetY_) +
                                               scale_.down);
  if (right <= left || bottom <= top) return {};
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
               static_cast<int>(bottom - top));
}

void ViewMapping::Fit() {
  fitted_ = true;
  ViewScale scale;
  const int64_t w = std::max(1, picture_.width());
  const int64_t h = std::max(1, picture_.height());
  const int64_t vw = std::max(1, viewport_.width());
  const int64_t vh = std::max(1, viewport_.height());
  if (w <= vw && h <= vh) {
    // The tighter axis decides: 300 x 200 in 1000 x 900 gives min(3, 4) = 3.
    scale.up = static_cast<int32_t>(std::min<int64_t>({vw / w, vh / h, kMaxZoom * base_}));
  } else {
    // Rounded up so both sides fit: 1001 pixels in 1000 need down 2.
    scale.down = static_cast<int32_t>(std::max(CeilDiv(w, vw), CeilDiv(h, vh)));
  }
  scale_ = scale;
  offsetX_ = offsetY_ = 0;
  Clamp();
  emit Changed();
}

void ViewMapping::OneToOne() {
  SetScale({base_, 1}, QPointF(viewport_.width() / 2.0, viewport_.height() / 2.0));
}

void ViewMapping::SetZoom(int32_t factor) {
  SetScale({std::clamp(factor, 1, kMaxZoom) * base_, 1},
           QPointF(viewport_.width() / 2.0, viewport_.height() / 2.0));
}

void ViewMapping::ZoomAtCentre(int steps) {
  ZoomAt(steps, QPointF(viewport_.width() / 2.0, viewport_.height() / 2.0));
}

void ViewMapping::ZoomAt(int steps, QPointF anchor) {
  std::vector<ViewScale> levels;
  for (const int32_t down : kDownLevels) levels.push_back({1, down});
  for (const int32_t up : kUpLevels) {
    if (up <= kMaxZoom * base_) levels.push_back({up, 1});
  }
  // The level `steps` beyond the first one above (or below) the present scale, which may be a
  // fitted one between levels.
  const double now = scale_.Factor();
  const auto count = static_cast<int64_t>(levels.size());
  int64_t index = -1;
  // From a fitted factor of 5, one step in lands on 6 and two on 8. Surplus steps stop at the last
  // level; with none above, nothing changes or is emitted.
  if (steps > 0) {
    for (int64_t i = 0; i < count && index < 0; ++i) {
      if (levels[i].Factor() > now + 1e-9) index = std::min(count - 1, i + steps - 1);
    }
  } else if (steps < 0) {
    for (int64_t i = count - 1; i >= 0 && index < 0; --i) {
      if (levels[i].Factor() < now - 1e-9) index = std::max<int64_t>(0, i + steps + 1);
    }
  }
  if (index < 0) return;
  const ViewScale target = levels[index];
  SetScale(target, anchor);
}

void ViewMapping::SetScale(ViewScale scale, QPointF anchor) {
  fitted_ = false;
  // Uses the old scale and offsets, so it must precede their assignment.
  const QPointF p = PictureAt(anchor);
  scale_ = scale;
  const double f = scale.Factor();
  // The offset that keeps p under the anchor, held to the range where the pixel containing p
  // (zoomed out: the block a device pixel samples) still lies under it.
  auto axis = [f, scale](double at, double a) {
    const double cell = std::floor(at / scale.down) * scale.down;
    // With up 4, at 10.99 and a 100, plain rounding gives -56 and shows pixel 11 under the anchor;
    // the range -60 to -57 yields -57, pixel 10.
    const double lo = std::ceil(cell * f - a);
    const double hi = std::ceil((cell + scale.down) * f - a) - 1;
    // Zoomed out, the range is one whole number wide and rounding errors may put hi below lo,
    // which std::clamp forbids.
    return static_cast<int64_t>(std::clamp(std::round(at * f - a), lo, std::max(lo, hi)));
  };
  offsetX_ = axis(p.x(), anchor.x());
  offsetY_ = axis(p.y(), anchor.y());
  Clamp();
  emit Changed();
}

void ViewMapping::PanBy(QPoint delta) {
  // Moving the picture right lowers the offset. Where the picture fits the viewport, Clamp centres
  // it again, undoing the pan.
  offsetX_ -= delta.x();
  offsetY_ -= delta.y();
  Clamp();
  emit Changed();
}

void ViewMapping::Clamp() {
  auto axis = [](int64_t offset, int64_t scaled, int64_t view) {
    // The odd pixel goes to the far side: 96 in 101 gives -5 / 2 = -2.
    if (scaled <= view) return -(view - scaled) / 2;
    return std::clamp<int64_t>(offset, 0, scaled - view);
  };
  offsetX_ = axis(offsetX_, ScaledLength(picture_.width(), scale_), viewport_.width());
  offsetY_ = axis(offsetY_, ScaledLength(picture_.height(), scale_), viewport_.height());
}

}  // namespace quelvane
