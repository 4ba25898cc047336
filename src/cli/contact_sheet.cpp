// SPDX-License-Identifier: MIT
#include "cli/contact_sheet.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "files/image_file.h"
#include "platform/messages.h"

namespace quelvane {
namespace {

constexpr int32_t kGap = 8;            // around and between the cells
constexpr int32_t kLabelLines = 3;
constexpr int32_t kLineHeight = 16;    // pixels, whatever the font, so the layout is fixed
// The extra 4 pixels leave 2 above the first line, where AddTile starts its text, and 2 below the
// last.
constexpr int32_t kLabelHeight = kLabelLines * kLineHeight + 4;
constexpr int32_t kMinCellWidth = 260; // room for a label under a narrow tile
constexpr QRgb kBackground = 0xFF303030;

// Held in 64 bits so that a large region times the zoom can be compared with the limit before
// anything is narrowed.
struct Geometry {
  int64_t columns;
  int64_t cellWidth;
  int64_t width;
  int64_t height;
};

// Picks the column count by rounding up the square root, then rounds the rows up. 13 tiles give 4
// columns and 4 rows; a region of 100 x 50 at zoom 2 gets cells 260 wide, the minimum, and a sheet
// of 1080 x 648. tiles must be at least 1, or the division has no columns.
Geometry Layout(const PictureRegion& region, int32_t zoom, int32_t tiles) {
  Geometry g{};
  g.columns = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(tiles))));
  const int64_t rows = (tiles + g.columns - 1) / g.columns;
  g.cellWidth = std::max<int64_t>(int64_t{region.width} * zoom, kMinCellWidth);
  g.width = kGap + g.columns * (g.cellWidth + kGap);
  g.height = kGap + rows * (int64_t{region.height} * zoom + kLabelHeight + kGap);
  return g;
}

// The command line has no QGuiApplication and perhaps no display; drawing text needs the one
// and Qt's offscreen platform does without the other. Its start-up notes (no runtime folder
// for a user without a session) say nothing about the sheet and are dropped.
std::unique_ptr<QGuiApplication> GuiForText() {
  // An application that already exists is used as it is, and null leaves it with its owner.
  if (QCoreApplication::instance() != nullptr) return nullptr;
  // Has to precede the constructor, which chooses the platform.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps references to argc and argv for as long as it lives,
  // beyond this call.
  static int argc = 1;
  static char name[] = "quelvane-cli";
  static char* argv[] = {name, nullptr};
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  auto gui = std::make_unique<QGuiApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return gui;
}

}  // namespace

std::string ContactSheet::SizeProblem(const PictureRegion& region, int32_t zoom, int32_t tiles) {
  const Geometry g = Layout(region, zoom, tiles);
  if (g.width * g.height <= kMaxPixels) return {};
  return "the sheet would be " + std::to_string(g.width) + " x " + std::to_string(g.height) +
         " pixels, more than " + std::to_string(kMaxPixels / 1'000'000) +
         " million; choose a smaller --region or --zoom";
}

ContactSheet::ContactSheet(const PictureRegion& region, int32_t zoom, int32_t tiles)
    : gui_(GuiForText()), region_(region), zoom_(zoom) {
  const Geometry g = Layout(region, zoom, tiles);
  columns_ = static_cast<int32_t>(g.columns);
  cellWidth_ = static_cast<int32_t>(g.cellWidth);
  sheet_ = QImage(static_cast<int>(g.width), static_cast<int>(g.height), QImage::Format_RGB888);
  // QImage reports a failed allocation as a null image, not by throwing.
  if (sheet_.isNull()) {
    throw std::runtime_error("no memory for a " + std::to_string(g.width) + " x " +
                             std::to_string(g.height) + " sheet");
  }
  sheet_.fill(kBackground);
}

ContactSheet::~ContactSheet() = default;

// Cells fill from left to right, then downwards. With 4 columns of width 260, an added_ of 5 means
// column 1 of row 1, so x is 8 + 268 = 276.
TilePlace ContactSheet::NextTile() const {
  return {kGap + (added_ % columns_) * (cellWidth_ + kGap),
          kGap + (added_ / columns_) * (TileHeight() + kLabelHeight + kGap)};
}

// The region must lie inside the picture and a free cell must remain, as neither is checked here.
// rgbAt takes a column and a memory row and returns red, green, blue.
template <typename RgbAt>
void ContactSheet::AddTile(int32_t pictureHeight, RgbAt rgbAt,
                           const std::vector<std::string>& label) {
  const TilePlace place = NextTile();
  const size_t lineBytes = static_cast<size_t>(TileWidth()) * 3;
  for (int32_t row = 0; row < region_.height; ++row) {
    // Picture rows count from the top, memory rows from the bottom.
    const int32_t memoryRow = pictureHeight - 1 - (region_.y + row);
    // Each source row is built once, every pixel repeated zoom_ times, and that line is then
    // copied to the zoom_ - 1 lines below it.
    uint8_t* first = sheet_.scanLine(place.y + row * zoom_) + 3 * size_t(place.x);
    uint8_t* out = first;
    for (int32_t x = 0; x < region_.width; ++x) {
      const std::array<uint8_t, 3> rgb = rgbAt(region_.x + x, memoryRow);
      for (int32_t i = 0; i < zoom_; ++i, out += 3) std::memcpy(out, rgb.data(), 3);
    }
    for (int32_t i = 1; i < zoom_; ++i) {
      std::memcpy(sheet_.scanLine(place.y + row * zoom_ + i) + 3 * size_t(place.x), first,
                  lineBytes);
    }
  }

  QPainter painter(&sheet_);
  QFont font = painter.font();
  font.setPixelSize(kLineHeight - 3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QFontMetrics metrics(font);
  // Further label lines are dropped, since they would run into the cell below.
  for (size_t i = 0; i < label.size() && i < kLabelLines; ++i) {
    const int top = place.y + TileHeight() + 2 + static_cast<int>(i) * kLineHeight;
    // Text too wide for the cell ends in an ellipsis, so it stays clear of its neighbour.
    const QString text =
        metrics.elidedText(QString::fromStdString(label[i]), Qt::ElideRight, cellWidth_);
    painter.drawText(QRect(place.x, top, cellWidth_, kLineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  ++added_;
}

void ContactSheet::AddPicture(const C24DIB& picture, const std::vector<std::string>& label) {
  const uint8_t* pixels = picture.Pointer();
  const size_t stride = static_cast<size_t>(picture.stride());
  AddTile(picture.Height(),
          [&](int32_t x, int32_t row) {
            const uint8_t* bgr = pixels + row * stride + 3 * size_t(x);
            // The picture stores blue first, the sheet red first.
            return std::array<uint8_t, 3>{bgr[2], bgr[1], bgr[0]};
          },
          label);
}

void ContactSheet::AddImage(const C16DIB& image, const PixelFormat& layout,
                            const std::vector<std::string>& label) {
  const uint8_t* pixels = image.Pointer();
  const size_t stride = static_cast<size_t>(image.stride());
  AddTile(image.Height(),
          [&](int32_t x, int32_t row) {
            const uint8_t* w = pixels + row * stride + 2 * size_t(x);
            // The word is put together low byte first, whatever the host's byte order: 0x34, 0x12
            // give 0x1234. Widen then turns each channel into a byte.
            const uint16_t word = static_cast<uint16_t>(w[0] | (w[1] << 8));
            return std::array<uint8_t, 3>{layout.red.Widen(word), layout.green.Widen(word),
                                          layout.blue.Widen(word)};
          },
          label);
}

void ContactSheet::Save(const std::string& path) const {
  // Qt's quality 80 is one of zlib's fast levels: on a photograph's sheet a quarter of the
  // default level's time for 2 % more bytes.
  SaveImageFile(sheet_, path, "PNG", 80);
}

}  // namespace quelvane
