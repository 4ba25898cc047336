// SPDX-License-Identifier: MIT
#include "ui/picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quelvane {
namespace {

BitmapInfo TopDown32(QSize size) {
  BitmapInfo info;
  info.Header.biSize = sizeof(BITMAPINFOHEADER);
  info.Header.biWidth = size.width();
  info.Header.biHeight = -size.height();
  info.Header.biPlanes = 1;
  info.Header.biBitCount = 32;
  info.Header.biCompression = BI_RGB;
  return info;
}

}  // namespace

PictureBox::PictureBox(QSize size, QWidget* parent)
    : QWidget(parent), surface_(CreateDibSurface(TopDown32(size))) {
  resize(size);
  // The persistent image covers the whole box, so nothing behind it needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  DibView view;
  if (GetDibView(surface_.hDib, &view)) {
    // A 32-bit BI_RGB pixel is B, G, R and an unused byte: QImage's RGB32 on little endian.
    image_ = QImage(view.bits, size.width(), size.height(), view.stride, QImage::Format_RGB32);
  }
}

PictureBox::~PictureBox() {
  image_ = QImage();  // the view goes before the memory it looks at
  ReleaseDibSurface(surface_);
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (image_.isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  // One picture pixel is the same whole number of device pixels everywhere, the whole part of
  // the device pixel ratio: at 1.5 a plain scaling would make columns of 2 and 1 device pixels
  // by turns and distort a dither pattern. So the image is drawn in device pixels.
  const qreal ratio = painter.deviceTransform().m11();
  const int scale = std::max(1, static_cast<int>(std::floor(ratio)));
  painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
  const QRect shown(0, 0, image_.width() * scale, image_.height() * scale);
  painter.drawImage(shown, image_);
  // What the image leaves of the box when the ratio has a fraction.
  const QRegion rest = QRegion(0, 0, static_cast<int>(std::ceil(width() * ratio)),
                                    static_cast<int>(std::ceil(height() * ratio))) - shown;
  for (const QRect& part : rest) painter.fillRect(part, palette().window());
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  emit MouseDown(event->button(), static_cast<float>(event->position().x()),
                 static_cast<float>(event->position().y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMove(event->buttons(), static_cast<float>(event->position().x()),
                 static_cast<float>(event->position().y()));
}

}  // namespace quelvane
