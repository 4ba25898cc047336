// SPDX-License-Identifier: MIT
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "file_fixtures.h"
#include "platform/screen.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// A DC with a DIB section of the given layout, released with it.
struct Target {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int32_t width, height, bitCount;
  bool topDown;

  // A negative h asks for a top-down section, as in the bitmap header itself. The sign is kept in
  // topDown and height holds the plain row count, so At can take y from the top in both layouts.
  Target(int32_t w, int32_t h, uint16_t bitsPerPixel)
      : width(w), height(std::abs(h)), bitCount(bitsPerPixel), topDown(h < 0) {
    BitmapInfo info;
    info.Header = {sizeof(BITMAPINFOHEADER), w, h, 1, bitsPerPixel, BI_RGB};
    void* memory = nullptr;
    dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<uint8_t*>(memory);
    // The bitmap selected before is kept because the section must be deselected before it can be
    // deleted; the destructor therefore selects it back first and deletes the DC last.
    old = SelectObject(dc, dib);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
  }
  // Blue, green, red of the pixel in device row y (0 the top).
  std::array<uint8_t, 3> At(int32_t x, int32_t y) const {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 9 bytes and take 12.
    const int32_t stride = (width * bitCount / 8 + 3) & ~3;
    // A bottom-up section holds the top row last, hence height - 1 - y. Reading three bytes per
    // pixel suits 24 and 32 bits, the two depths used here.
    const uint8_t* p = bits + (topDown ? y : height - 1 - y) * stride + x * bitCount / 8;
    return {p[0], p[1], p[2]};
  }
};

using Bgr = std::array<uint8_t, 3>;
constexpr Bgr kRed = {0, 0, 255}, kGreen = {0, 255, 0}, kBlue = {255, 0, 0},
              kWhite = {255, 255, 255}, kBlack = {0, 0, 0};

// 2 x 2: red, green on top; blue, white below.
std::unique_ptr<Picture> Quadrants(const ScratchDir& dir) {
  QImage image(2, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 255, 0));
  image.setPixel(0, 1, qRgb(0, 0, 255));
  image.setPixel(1, 1, qRgb(255, 255, 255));
  // PNG is lossless, so the rendered colours can be compared for equality.
  QImageWriter(QString::fromStdString(dir / "q.png"), "png").write(image);
  return LoadPicture(dir / "q.png");
}

// The source y axis points up from the picture's bottom edge. Starting at h with height -h
// therefore walks down from the top and draws upright, while starting at 0 with height h draws
// upside down.
TEST(PictureRender, DrawsTheSourceRectangleScaledIntoTheDestination) {
  ScratchDir dir;
  const std::unique_ptr<Picture> picture = Quadrants(dir);
  ASSERT_TRUE(picture);
  const int32_t w = picture->Width(), h = picture->Height();
  struct Case {
    const char* name;
    int32_t targetWidth, targetHeight;
    uint16_t bitCount;
    int32_t x, y, cx, cy, ySrc, cySrc;
    std::vector<std::vector<Bgr>> rows;  // expected, top row first
  };
  // Doubling must repeat whole pixels: a scaler that blended neighbours would miss the exact
  // colours. The offset case expects black around the picture, so it also relies on a new section
  // starting out zeroed.
  const Case cases[] = {
      {"doubled", 4, 4, 24, 0, 0, 4, 4, h, -h,
       {{kRed, kRed, kGreen, kGreen}, {kRed, kRed, kGreen, kGreen},
        {kBlue, kBlue, kWhite, kWhite}, {kBlue, kBlue, kWhite, kWhite}}},
      {"into a top-down 32-bit DIB", 2, -2, 32, 0, 0, 2, 2, h, -h,
       {{kRed, kGreen}, {kBlue, kWhite}}},
      {"source y up from the bottom: upside down", 2, 2, 24, 0, 0, 2, 2, 0, h,
       {{kBlue, kWhite}, {kRed, kGreen}}},
      {"at an offset, the rest untouched", 3, 3, 24, 1, 1, 2, 2, h, -h,
       {{kBlack, kBlack, kBlack}, {kBlack, kRed, kGreen}, {kBlack, kBlue, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.targetWidth, c.targetHeight, c.bitCount);
    EXPECT_TRUE(picture->Render(target.dc, c.x, c.y, c.cx, c.cy, 0, c.ySrc, w, c.cySrc));
    for (int32_t y = 0; y < target.height; ++y) {
      for (int32_t x = 0; x < target.width; ++x) {
        EXPECT_EQ(target.At(x, y), c.rows[y][x]) << x << "," << y;
      }
    }
  }
}

// Through the copy, too, a truncated file is a warning that still draws, not a failure.
TEST(PictureRender, ATruncatedJpegDrawsItsTopIntoAnyTarget) {
  const Bytes whole = fixtures::GradientJpeg(64, 64);
  ScratchDir dir;
  // Half of the bytes still include the top row, the one row compared below.
  WriteBytes(dir / "cut.jpg", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  const std::unique_ptr<Picture> picture = LoadPicture(dir / "cut.jpg");
  ASSERT_TRUE(picture);
  Target target(64, -64, 32);
  EXPECT_TRUE(picture->Render(target.dc, 0, 0, 64, 64, 0, picture->Height(), picture->Width(),
                              -picture->Height()));
  const Bytes reference = fixtures::DecodeBottomUp(whole, 64, 64, 64 * 3);
  for (int32_t x = 0; x < 64; ++x) {
    // The reference is bottom-up, so its top row is row 63, at byte 63 * 192 = 12096.
    const uint8_t* top = &reference[63 * 64 * 3 + x * 3];
    EXPECT_EQ(target.At(x, 0), (Bgr{top[0], top[1], top[2]})) << x;
  }
}

TEST(LoadPicture, TheExtentIsThePixelCountAtTheScreensResolution) {
  ScratchDir dir;
  WriteBytes(dir / "p.jpg", fixtures::GradientJpeg(1000, 10));
  // The extent is pixels * 2540 / dpi, rounded: 1000 at 120 dpi is 21166.67, so 21167. Only the
  // horizontal resolution varies, and the height must stay at 10 * 2540 / 96 = 264.58, so 265.
  const std::pair<double, int32_t> cases[] = {
      {96, 26458}, {120, 21167}, {144, 17639}, {72, 35278}};
  for (const auto& [dpi, himetric] : cases) {
    SCOPED_TRACE(dpi);
    SetScreenDpi(dpi, 96);
    const std::unique_ptr<Picture> picture = LoadPicture(dir / "p.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), himetric);
    EXPECT_EQ(picture->Height(), 265);  // 10 pixels at 96 dpi
  }
  SetScreenDpi(96, 96);
}

// Bytes this process has read through system calls so far.
int64_t BytesRead() {
  // The file holds lines of a name and a number. rchar counts bytes handed over by read calls,
  // even those served from the cache, so it shows what was requested rather than disk traffic.
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A 4 GiB file that takes no disk: `head`, then a hole.
void WriteSparse(const std::string& path, const Bytes& head) {
  WriteBytes(path, head);
  // Growing the file leaves a hole that reads as zeros. The shift is done in 64 bits, since 4 <<
  // 30 does not fit in an int.
  std::filesystem::resize_file(path, int64_t{4} << 30);
}

TEST(LoadPicture, ReadsNoMoreOfAHugeFileThanItsHeaderAndPictureNeed) {
  ScratchDir dir;
  const Bytes small = fixtures::GradientJpeg(64, 64);
  struct Case {
    const char* name;
    Bytes head;
    bool picture;
    int64_t mostRead;
  };
  // Two readers giving up at 16 MiB each use 32 MiB, within the 40 allowed. For the real JPEG the
  // bound is 65536 + 36864 + 4096 = 106496 bytes, tiny beside 4 GiB.
  const Case cases[] = {
      // No header in the first 16 MiB: TurboJPEG, then Qt's reader, give up there.
      {"a JPEG signature, then nothing", {0xFF, 0xD8, 0xFF}, false, int64_t{40} << 20},
      // The picture needs at most 9 bytes a pixel beyond the 64 KiB read for its header.
      {"a 64 x 64 JPEG, then nothing", small, true, (int64_t{64} << 10) + 9 * 64 * 64 + 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSparse(dir / "huge.jpg", c.head);
    // Taken after the file is written and compared before ReadPictureHeader runs, so the
    // difference covers the load alone.
    const int64_t before = BytesRead();
    const std::unique_ptr<Picture> picture = LoadPicture(dir / "huge.jpg");
    EXPECT_EQ(picture != nullptr, c.picture);
    EXPECT_LE(BytesRead() - before, c.mostRead);
    EXPECT_EQ(ReadPictureHeader(dir / "huge.jpg").width, c.picture ? 64 : 0);
  }
}

}  // namespace
}  // namespace quelvane
