// The decoder's size limit, lowered so that its boundary can be met with small files: a picture
// whose 24-bit pixel memory is exactly the limit imports, one byte more is refused from the
// header, through TurboJPEG and through QImageReader alike.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "file_fixtures.h"
#include "images/c24dib.h"
#include "platform/dib_size.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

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

}  // namespace
}  // namespace quelvane
