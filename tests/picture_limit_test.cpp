// SPDX-License-Identifier: MIT
// The decoder's size limit, lowered so that its boundary can be met with small files: a picture
// whose 24-bit pixel memory is exactly the limit imports, one byte more is refused from the
// header, through TurboJPEG and through QImageReader alike.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "file_fixtures.h"
#include "images/c24dib.h"
#include "platform/dib_size.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ScratchDir;

// 13 x 7 pixels: rows of 39 bytes padded to 40, so the padding counts against the limit.
constexpr int32_t kWidth = 13;
constexpr int32_t kHeight = 7;

std::string SaveWithQt(const ScratchDir& dir, const char* format, int32_t width = kWidth,
                       int32_t height = kHeight) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(Qt::darkCyan);
  const std::string path =
      dir / (std::to_string(width) + "x" + std::to_string(height) + "." + format);
  if (!image.save(QString::fromStdString(path), format)) {
    throw std::runtime_error("cannot save " + path);
  }
  return path;
}

TEST(PictureSizeLimit, ThePictureAtTheLimitImportsAndOneByteLessRefusesIt) {
  ScratchDir dir;
  const std::string jpeg = dir / "picture.jpg";
  fixtures::WriteBytes(jpeg, fixtures::GradientJpeg(kWidth, kHeight));
  const std::string paths[] = {jpeg, SaveWithQt(dir, "png"), SaveWithQt(dir, "bmp")};
  const int32_t needed = DibImageSize(kWidth, kHeight, 3);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    C24DIB image;
    SetPictureSizeLimit(needed);
    EXPECT_TRUE(image.LoadPictureFormFile(path));
    EXPECT_EQ(image.Width(), kWidth);
    SetPictureSizeLimit(needed - 1);
    C24DIB refused;
    EXPECT_FALSE(refused.LoadPictureFormFile(path));
  }
  SetPictureSizeLimit(std::numeric_limits<int32_t>::max());
}

// Qt's readers take 4 bytes a pixel where the limit counts 3, and their own limit is whole
// megabytes: at 1000 x 1000 a ceiling rounded down (3 MB for 4,000,000 bytes) would refuse
// what ours lets through; at 13 x 7 both roundings give more than the picture needs.
TEST(PictureSizeLimit, QtsOwnLimitLetsThroughAMegapixelPictureAtTheLimit) {
  ScratchDir dir;
  SetPictureSizeLimit(DibImageSize(1000, 1000, 3));
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    C24DIB image;
    EXPECT_TRUE(image.LoadPictureFormFile(SaveWithQt(dir, format, 1000, 1000)));
    EXPECT_EQ(image.Width(), 1000);
  }
  SetPictureSizeLimit(std::numeric_limits<int32_t>::max());
}

// Qt's BMP reader takes no more than 16384 x 16384 pixels and says nothing of a larger file:
// the import reads its header itself and refuses it as too large, naming that limit, with
// the size it declares, where no limit of ours is the reason. Header-only files stand in for
// the pictures, which are never decoded.
TEST(PictureSizeLimit, ABmpBeyondTheBmpReadersOwnLimitIsTooLargeWithItsSize) {
  using Status = DecodeReport::Status;
  ScratchDir dir;
  struct Case {
    int32_t width, height;
    int64_t pixelLimit;
    Status status;
    const char* detail;
  };
  const Case cases[] = {
      {16384, 16384, 0, Status::Whole, ""},
      {16385, 16384, 0, Status::TooLarge, "the BMP reader takes at most 16384 x 16384 pixels"},
      {16384, -16385, 0, Status::TooLarge, "the BMP reader takes at most 16384 x 16384 pixels"},
      {30000, 20000, 0, Status::TooLarge, "the BMP reader takes at most 16384 x 16384 pixels"},
      // Where a limit of ours is passed first, that is the reason.
      {30000, 20000, 134217728, Status::TooLarge, ""},
      {60000, 60000, 0, Status::TooLarge, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Bytes bmp = fixtures::PatternBmp(40, 24, 1, 1);
    WriteLe32(&bmp[18], static_cast<uint32_t>(c.width));
    WriteLe32(&bmp[22], static_cast<uint32_t>(c.height));
    fixtures::WriteBytes(dir / "big.bmp", bmp);
    SetPicturePixelLimit(c.pixelLimit);
    const DecodeReport header = ReadPictureHeader(dir / "big.bmp");
    EXPECT_EQ(header.status, c.status);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, std::abs(c.height));
    EXPECT_EQ(header.detail, c.detail);
    if (c.status == Status::TooLarge) {
      C24DIB image;
      DecodeReport imported;
      EXPECT_FALSE(image.LoadPictureFormFile(dir / "big.bmp", imported));
      EXPECT_EQ(imported.status, Status::TooLarge);
      EXPECT_EQ(imported.width * imported.height, int64_t{c.width} * std::abs(c.height));
      EXPECT_EQ(imported.detail, c.detail);
    }
  }
  SetPicturePixelLimit(0);
}

}  // namespace
}  // namespace quelvane
