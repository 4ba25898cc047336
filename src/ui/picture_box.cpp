#include "ui/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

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
  painter.drawImage(event->rect(), image_, event->rect());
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
