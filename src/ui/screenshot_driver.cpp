// SPDX-License-Identifier: MIT
// Photographs the window for the README: paints a landscape, saves it as a JPEG, has the open
// dialog answer with it, converts it through the window's own controls and grabs the window
// from the display server. Usage: quelvane-screenshot OUTPUT.png (run it under X11), or
// quelvane-screenshot --landscape OUTPUT.jpg to write the landscape alone.
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "files/image_file.h"
#include "ui/api.h"
#include "ui/main_window.h"

namespace {

using namespace Qt::StringLiterals;

// A ridge line by midpoint displacement: heights for x = 0 .. width, around `base`.
std::vector<double> Ridge(int width, double base, double roughness, std::mt19937& random) {
  int size = 1;
  while (size < width) size *= 2;
  std::vector<double> h(static_cast<size_t>(size) + 1, base);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  double spread = roughness;
  for (int step = size; step > 1; step /= 2, spread *= 0.55) {
    for (int x = step / 2; x < size; x += step) {
      h[x] = (h[x - step / 2] + h[x + step / 2]) / 2 + offset(random) * spread;
    }
  }
  return h;
}

void PaintMountains(QPainter& painter, QSize size, double base, double roughness, QColor top,
                    QColor bottom, std::mt19937& random) {
  const std::vector<double> ridge = Ridge(size.width(), base, roughness, random);
  QPainterPath path(QPointF(0, size.height()));
  for (int x = 0; x <= size.width(); ++x) path.lineTo(x, ridge[x]);
  path.lineTo(size.width(), size.height());
  QLinearGradient shade(0, base - roughness, 0, size.height() * 0.7);
  shade.setColorAt(0, top);
  shade.setColorAt(1, bottom);
  painter.fillPath(path, shade);
}

// Sky, sun, three ranges of hills and a lake that mirrors them, with film grain: enough
// smooth gradients and fine detail that banding and dithering both show.
QImage Landscape(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double horizon = size.height() * 0.62;
  QLinearGradient sky(0, 0, 0, horizon);
  sky.setColorAt(0, QColor(38, 64, 128));
  sky.setColorAt(0.55, QColor(120, 140, 190));
  sky.setColorAt(1, QColor(250, 190, 120));
  painter.fillRect(image.rect(), sky);
  QRadialGradient sun(size.width() * 0.68, horizon * 0.78, size.height() * 0.3);
  sun.setColorAt(0, QColor(255, 250, 225));
  sun.setColorAt(0.08, QColor(255, 236, 180));
  sun.setColorAt(0.3, QColor(255, 200, 140, 110));
  sun.setColorAt(1, QColor(255, 180, 120, 0));
  painter.fillRect(image.rect(), sun);

  std::mt19937 random(20240611);
  PaintMountains(painter, size, horizon * 0.72, size.height() * 0.12, QColor(128, 136, 168),
                 QColor(176, 160, 160), random);
  PaintMountains(painter, size, horizon * 0.86, size.height() * 0.08, QColor(70, 96, 104),
                 QColor(92, 110, 96), random);
  PaintMountains(painter, size, horizon * 0.97, size.height() * 0.05, QColor(34, 62, 40),
                 QColor(26, 44, 30), random);
  painter.end();

  // The lake: the scene above the shore, mirrored, darkened and rippled.
  const int shore = static_cast<int>(horizon);
  for (int y = shore; y < size.height(); ++y) {
    const int depth = y - shore;
    const int ripple = static_cast<int>(std::lround(3 * std::sin(depth * 0.45)));
    const int source = std::max(0, shore - 1 - depth);
    for (int x = 0; x < size.width(); ++x) {
      const QRgb p = image.pixel(std::clamp(x + ripple, 0, size.width() - 1), source);
      image.setPixel(x, y, qRgb(qRed(p) * 3 / 5, qGreen(p) * 3 / 5 + 8, qBlue(p) * 3 / 5 + 18));
    }
  }
  std::normal_distribution<double> grain(0, 4);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int n = static_cast<int>(std::lround(grain(random)));
      image.setPixel(x, y, qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                                std::clamp(qBlue(p) + n, 0, 255)));
    }
  }
  return image;
}

void Settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Writes `image` through the one output writer; false, with the reason on stderr, when it
// cannot.
bool Written(const QImage& image, const QString& path, const char* format, int quality = -1) {
  try {
    quelvane::SaveImageFile(image, QFile::encodeName(path).toStdString(), format, quality);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool landscapeOnly = argc == 3 && qstrcmp(argv[1], "--landscape") == 0;
  if (argc != 2 && !landscapeOnly) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n   or: %s --landscape OUTPUT.jpg\n", argv[0],
                 argv[0]);
    return 2;
  }
  QTemporaryDir dir;
  const QString photo =
      landscapeOnly ? QString::fromLocal8Bit(argv[2]) : dir.filePath(u"lake.jpg"_s);
  if (!Written(Landscape({1024, 700}), photo, "jpeg", 92)) return 1;
  if (landscapeOnly) return 0;
  quelvane::SetFileDialog([&](const quelvane::FileDialogRequest&) {
    return quelvane::FileDialogAnswer{photo, 1};
  });

  quelvane::FrmTest window;
  window.show();
  while (!window.windowHandle()->isExposed()) Settle(20);
  window.findChild<QPushButton*>(u"CmdSelect"_s)->click();
  window.findChild<QComboBox*>(u"CmbDither"_s)->setCurrentIndex(2);
  window.findChild<QComboBox*>(u"CmbFormat"_s)->setCurrentIndex(4);
  window.findChild<QPushButton*>(u"Command1"_s)->click();
  Settle(300);

  // The frame, caption included, is the window manager's: grab it from the root window.
  const QRect frame = window.frameGeometry();
  const QPixmap shot =
      window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QString output = QString::fromLocal8Bit(argv[1]);
  if (!Written(shot.toImage(), output, "PNG")) return 1;
  return 0;
}
