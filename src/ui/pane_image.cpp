// SPDX-License-Identifier: MIT
#include "ui/pane_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quelvane {
namespace {

constexpr QRgb kBackground = 0xFF303030;

// Top row first: memory row 0 is the bottom of the picture.
const uint8_t* SourceRow(const C24DIB& image, int64_t y) {
  // In a picture 4 rows high, y = 0 reads memory row 3. The cast comes before the multiplication,
  // so the byte offset is computed in size_t.
  return image.Pointer() + static_cast<size_t>(image.Height() - 1 - y) * image.stride();
}
const uint8_t* ResultRow(const C16DIB& image, int64_t y) {
  return image.Pointer() + static_cast<size_t>(image.Height() - 1 - y) * image.stride();
}

QRgb Widened(const uint8_t* words, int64_t x, const PixelFormat& layout) {
  const uint16_t word = static_cast<uint16_t>(words[2 * x] | (words[2 * x + 1] << 8));
  return qRgb(layout.red.Widen(word), layout.green.Widen(word), layout.blue.Widen(word));
}

QRgb Original(const uint8_t* bgr, int64_t x) {
  return qRgb(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
}

// An error of 31 gives 248; from 32 on the product passes 255 and is capped, so it cannot spill
// out of its channel.
int Amplified(int a, int b) { return std::min(255, std::abs(a - b) * kDifferenceGain); }

bool Holds(const C24DIB* image) { return image && image->ImageSize() != 0; }
// The sizes must match because one picture coordinate indexes both memories. `source` is
// dereferenced here, so callers check it first.
bool Holds(const C16DIB* image, const C24DIB* source) {
  return image && image->ImageSize() != 0 && image->Width() == source->Width() &&
         image->Height() == source->Height();
}

}  // namespace

HeatMap::HeatMap(QRect region, const std::vector<float>& distances) : region_(region) {
  const float max = distances.empty() ? 0.0f : *std::max_element(distances.begin(), distances.end());
  // With a largest distance of 5.1 a step is 0.02, so a distance of 1.0 is stored as 50 and At()
  // gives 1.0 back. With no distances, or only zeros, the step is 0 and the test in the loop
  // avoids dividing by it.
  step_ = max / 255.0f;
  steps_.resize(distances.size());
  for (size_t i = 0; i < distances.size(); ++i) {
    steps_[i] = static_cast<uint8_t>(step_ > 0 ? std::lround(distances[i] / step_) : 0);
  }
}

QRgb HeatColour(float value, float scale) {
  // Black through blue, red and yellow to white: dark where the eye sees no difference.
  static constexpr QRgb kStops[] = {0xFF000000, 0xFF2040C0, 0xFFD02020, 0xFFF0E020, 0xFFFFFFFF};
  constexpr int kLast = static_cast<int>(std::size(kStops)) - 1;
  const float t = std::clamp(scale > 0 ? value / scale : 0.0f, 0.0f, 1.0f) * kLast;
  // At the top of the ramp t is 4; holding i at 3 makes f 1 and keeps i + 1 inside the table. A
  // value of 0.375 on a scale of 1 gives t = 1.5, halfway from blue to red.
  const int i = std::min(kLast - 1, static_cast<int>(t));
  const float f = t - static_cast<float>(i);
  auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
  return qRgb(mix(qRed(kStops[i]), qRed(kStops[i + 1])),
              mix(qGreen(kStops[i]), qGreen(kStops[i + 1])),
              mix(qBlue(kStops[i]), qBlue(kStops[i + 1])));
}

QImage RenderPane(PaneShows shows, const PaneLayers& layers, ViewScale scale, QPoint offset,
                  QSize device, bool grid) {
  QImage image(device, QImage::Format_RGB32);
  if (image.isNull()) return image;
  // Filled first, because the early returns and the skipped pixels below rely on the background
  // already being there.
  image.fill(kBackground);
  if (!Holds(layers.source)) return image;
  const C24DIB& source = *layers.source;
  const bool needsResult = shows != PaneShows::Original;
  if (needsResult && (!Holds(layers.result, layers.source) || !layers.layout)) return image;
  if (shows == PaneShows::HeatMap && !layers.heat) return image;

  // Picture column of each device column, -1 outside; and whether a grid line starts there.
  const int width = device.width();
  // A device column shows the same picture column in every row, so the mapping is done once here
  // instead of per pixel.
  std::vector<int64_t> columns(static_cast<size_t>(width));
  std::vector<uint8_t> columnStarts(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const int64_t px = PictureOf(x, scale, offset.x());
    columns[x] = px >= 0 && px < source.Width() ? px : -1;
    columnStarts[x] = grid && DeviceOf(px, scale, offset.x()) == x;
  }
  for (int y = 0; y < device.height(); ++y) {
    const int64_t py = PictureOf(y, scale, offset.y());
    if (py < 0 || py >= source.Height()) continue;
    const bool rowStart = grid && DeviceOf(py, scale, offset.y()) == y;
    const uint8_t* bgr = SourceRow(source, py);
    const uint8_t* words = needsResult ? ResultRow(*layers.result, py) : nullptr;
    const HeatMap* heat = layers.heat;
    const bool heatRow = shows == PaneShows::HeatMap && py >= heat->Region().top() &&
                         py <= heat->Region().bottom();
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int64_t px = columns[x];
      if (px < 0) continue;
      QRgb colour = kBackground;
      switch (shows) {
        case PaneShows::Original:
          colour = Original(bgr, px);
          break;
        case PaneShows::Result:
          colour = Widened(words, px, *layers.layout);
          break;
        case PaneShows::Difference: {
          const QRgb a = Widened(words, px, *layers.layout);
          colour = qRgb(Amplified(qRed(a), bgr[3 * px + 2]), Amplified(qGreen(a), bgr[3 * px + 1]),
                        Amplified(qBlue(a), bgr[3 * px]));
          break;
        }
        case PaneShows::HeatMap:
          if (heatRow && px >= heat->Region().left() && px <= heat->Region().right()) {
            colour = HeatColour(heat->At(static_cast<int>(px), static_cast<int>(py)),
                                layers.heatScale);
          } else {
            // Outside the region the figures cover: the original, dimmed.
            colour = (Original(bgr, px) >> 2) & 0xFF3F3F3F;
          }
          break;
      }
      // Halves each channel: the mask drops the bit that the shift carries in from the
      // neighbouring channel, and the alpha byte is set again.
      if (rowStart || columnStarts[x]) colour = 0xFF000000 | ((colour >> 1) & 0x7F7F7F);
      out[x] = colour;
    }
  }
  return image;
}

QImage Thumbnail(PaneShows shows, const PaneLayers& layers, QSize box) {
  if (!Holds(layers.source)) return {};
  const int64_t w = layers.source->Width();
  const int64_t h = layers.source->Height();
  // The smallest whole factor that fits both sides, rounded up and at least 1, so a small picture
  // is never enlarged. A width of 1001 in a box of 300 gives 4, and the size below becomes 251,
  // keeping the last partial column. The box's sides must not be zero.
  const auto down = static_cast<int32_t>(std::max<int64_t>(
      {1, (w + box.width() - 1) / box.width(), (h + box.height() - 1) / box.height()}));
  const QSize size(static_cast<int>((w + down - 1) / down), static_cast<int>((h + down - 1) / down));
  return RenderPane(shows, layers, {1, down}, {0, 0}, size, false);
}

}  // namespace quelvane
