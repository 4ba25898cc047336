// SPDX-License-Identifier: MIT
// A picture box that keeps a persistent image: a top-down 32-bit DIB section whose DC the
// window draws into and which every paint shows as it stands.
#pragma once

#include <QImage>
#include <QWidget>

#include "images/dib_surface.h"

namespace quelvane {

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  // The persistent image has the box's size and is never resized or cleared.
  PictureBox(QSize size, QWidget* parent);
  ~PictureBox() override;

  // The DC of the persistent image; nullptr when there was no memory for it.
  HDC hdc() const { return surface_.hdc; }
  // The persistent image's memory seen as a QImage, without a copy.
  const QImage& Image() const { return image_; }

 signals:
  // The button that went down and where, in the box's own pixels.
  void MouseDown(Qt::MouseButton Button, float X, float Y);
  // The buttons held and where the pointer is, in the box's own pixels.
  void MouseMove(Qt::MouseButtons Button, float X, float Y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  DibSurface surface_;
  QImage image_;
};

}  // namespace quelvane
