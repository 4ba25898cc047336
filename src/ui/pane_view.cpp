// SPDX-License-Identifier: MIT
#include "ui/pane_view.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace quelvane {

PaneView::PaneView(ViewMapping* mapping, QWidget* parent) : QWidget(parent), mapping_(mapping) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events would arrive only while a button is held, and hovering would
  // report nothing.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(160, 120);
  connect(mapping_, &ViewMapping::Changed, this, [this] {
    update();
    // A zoom or pan can put another picture pixel under a pointer that has not moved.
    if (pointer_) ReportHover(*pointer_);
  });
}

namespace {

// How near the divider, in logical pixels, a press takes hold of it rather than panning.
constexpr double kDividerReach = 6;

}  // namespace

void PaneView::SetLayers(PaneShows shows, const PaneLayers& layers) {
  const bool changed = shows != shows_;
  shows_ = shows;
  layers_ = layers;
  update();
  if (changed) emit DrawnChanged();
}

void PaneView::Flip() {
  flipped_ = !flipped_;
  update();
  emit DrawnChanged();
}

void PaneView::SetSplit(bool split) {
  split_ = split ? std::optional<double>(0.5) : std::nullopt;
  draggingDivider_ = false;
  update();
  emit DrawnChanged();
}

int PaneView::DividerColumn() const {
  return split_ ? static_cast<int>(std::lround(*split_ * DeviceSize().width())) : 0;
}

bool PaneView::NearDivider(QPointF logical) const {
  return split_ && std::abs(logical.x() * devicePixelRatioF() - DividerColumn()) <=
                       kDividerReach * devicePixelRatioF();
}

QSize PaneView::DeviceSize() const {
  const double dpr = devicePixelRatioF();
  // The small subtraction absorbs floating-point error: 100 × 1.1 comes out just above 110 and
  // would otherwise round up to 111. A real fraction still rounds up, so 126.25 becomes 127.
  return {static_cast<int>(std::ceil(width() * dpr - 1e-6)),
          static_cast<int>(std::ceil(height() * dpr - 1e-6))};
}

bool PaneView::GridShown() const { return mapping_->Zoom() >= 8; }

QImage PaneView::DeviceImage() const {
  QImage image = RenderPane(Drawn(), layers_, mapping_->Scale(), mapping_->Offset(), DeviceSize(),
                            GridShown());
  if (split_ && !flipped_ && shows_ != PaneShows::Original) {
    // The original's columns left of the divider, laid over the view's own.
    const QImage original = RenderPane(PaneShows::Original, layers_, mapping_->Scale(),
                                       mapping_->Offset(), DeviceSize(), GridShown());
    QPainter over(&image);
    over.drawImage(QPoint(0, 0), original, QRect(0, 0, DividerColumn(), original.height()));
  }
  image.setDevicePixelRatio(devicePixelRatioF());
  return image;
}

void PaneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The image has the pane's device pixels one for one, so no scaling touches a picture pixel.
  painter.drawImage(QPointF(0, 0), DeviceImage());
  if (split_) PaintDivider(painter);
  PaintLegend(painter);
}

void PaneView::SetSplitCaptions(const QString& original, const QString& view) {
  originalCaption_ = original;
  viewCaption_ = view;
  update();
}

void PaneView::PaintDivider(QPainter& painter) const {
  // Drawn over the image, never into it, between two device columns.
  const double x = DividerColumn() / devicePixelRatioF();
  painter.setPen(QPen(Qt::white, 0));
  painter.drawLine(QPointF(x, 0), QPointF(x, height()));
  if (flipped_ || shows_ == PaneShows::Original) return;
  // Which side is which, at the top of each.
  const QFontMetrics metrics = painter.fontMetrics();
  auto caption = [&](const QString& text, double left) {
    const QRectF box(left, 4, metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.drawText(box, Qt::AlignCenter, text);
  };
  caption(originalCaption_, x - metrics.horizontalAdvance(originalCaption_) - 14);
  caption(viewCaption_, x + 6);
}

void PaneView::PaintLegend(QPainter& painter) const {
  const PaneShows drawn = Drawn();
  QString text;
  QLinearGradient ramp;
  if (drawn == PaneShows::Difference) {
    // The upper figure is 255 / 8 = 31, the largest error drawn before the amplified value is
    // capped at white.
    text = tr("|误差|×%1：0 … %2").arg(kDifferenceGain).arg(255 / kDifferenceGain);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
  } else if (drawn == PaneShows::HeatMap && layers_.heat) {
    const QRect r = layers_.heat->Region();
    text = tr("butteraugli：0 … %1，区域 %2,%3 %4×%5")
               .arg(layers_.heatScale, 0, 'f', 1)
               .arg(r.x())
               .arg(r.y())
               .arg(r.width())
               .arg(r.height());
    // HeatColour's own stops lie at quarters of the ramp, which are among these nine, so the
    // gradient bends where the heat map's colours do.
    for (int i = 0; i <= 8; ++i) ramp.setColorAt(i / 8.0, HeatColour(i / 8.0f, 1.0f));
  } else {
    return;
  }
  const QFontMetrics metrics = painter.fontMetrics();
  const int rampWidth = 96;
  // The 18 is three gaps of 6: before the bar, between bar and text, and after the text. The
  // vertical figures leave 6 pixels below the box.
  const QRect box(6, height() - metrics.height() - 14, rampWidth + metrics.horizontalAdvance(text) + 18,
                  metrics.height() + 8);
  painter.fillRect(box, QColor(0, 0, 0, 170));
  const QRect bar(box.left() + 6, box.top() + 4, rampWidth, metrics.height());
  ramp.setStart(bar.left(), 0);
  ramp.setFinalStop(bar.right(), 0);
  painter.fillRect(bar, ramp);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(bar.right() + 6, bar.top() + metrics.ascent()), text);
}

void PaneView::resizeEvent(QResizeEvent*) { emit Resized(); }

QPointF PaneView::DevicePoint(QPointF logical) const { return logical * devicePixelRatioF(); }

void PaneView::ReportHover(QPointF logical) {
  const QPointF at = mapping_->PictureAt(DevicePoint(logical));
  // Rounded down rather than towards zero: a point at -0.4 is outside the picture, but truncation
  // would report it as pixel 0.
  const QPoint pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
  if (QRect(QPoint(0, 0), mapping_->Picture()).contains(pixel)) {
    emit Hovered(pixel);
  } else {
    emit Hovered(std::nullopt);
  }
}

void PaneView::wheelEvent(QWheelEvent* event) {
  // Touchpads send small deltas: a step is taken once they add up to a notch.
  wheelDelta_ += event->angleDelta().y();
  // Deltas of 50, 50 and 50 make one step and leave 30 for the next event. Division and remainder
  // both keep the sign, so scrolling back works alike.
  const int steps = wheelDelta_ / 120;
  wheelDelta_ %= 120;
  if (steps != 0) mapping_->ZoomAt(steps, DevicePoint(event->position()));
  event->accept();
}

void PaneView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton && NearDivider(event->position())) {
    draggingDivider_ = true;
    return;
  }
  if (event->button() == Qt::LeftButton) {
    dragFrom_ = DevicePoint(event->position()).toPoint();
    setCursor(Qt::ClosedHandCursor);
  }
}

void PaneView::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  if (draggingDivider_ && (event->buttons() & Qt::LeftButton)) {
    split_ = std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0);
    update();
  } else if (split_ && !dragFrom_) {
    if (NearDivider(event->position())) {
      setCursor(Qt::SplitHCursor);
    } else {
      unsetCursor();
    }
  }
  if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
    const QPoint now = DevicePoint(event->position()).toPoint();
    mapping_->PanBy(now - *dragFrom_);
    dragFrom_ = now;
  }
  ReportHover(event->position());
}

void PaneView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    draggingDivider_ = false;
    dragFrom_.reset();
    unsetCursor();
  }
}

void PaneView::enterEvent(QEnterEvent* event) {
  // Keys go to the pane under the pointer, so that Space flips the one being looked at.
  setFocus(Qt::MouseFocusReason);
  pointer_ = event->position();
}

void PaneView::leaveEvent(QEvent*) {
  // Cleared first, so that a later change of the mapping reports no pixel for a pointer that has
  // gone.
  pointer_.reset();
  emit Hovered(std::nullopt);
}

void PaneView::keyPressEvent(QKeyEvent* event) {
  // Keys zoom about the pointer, or about the middle of the viewport when the pointer is
  // elsewhere.
  const QPointF anchor = pointer_ ? DevicePoint(*pointer_)
                                  : QPointF(mapping_->Viewport().width() / 2.0,
                                            mapping_->Viewport().height() / 2.0);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      mapping_->ZoomAt(1, anchor);
      break;
    case Qt::Key_Minus:
      mapping_->ZoomAt(-1, anchor);
      break;
    case Qt::Key_0:
      mapping_->Fit();
      break;
    case Qt::Key_1:
      mapping_->OneToOne();
      break;
    case Qt::Key_Space:
      Flip();
      break;
    default:
      // Other keys go to the base class and skip the accept below, so a parent can still handle
      // them.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace quelvane
