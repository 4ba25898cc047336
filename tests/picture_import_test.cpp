// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "file_fixtures.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "platform/little_endian.h"
#include "platform/picture.h"
#include "platform/screen.h"

namespace quelvane {

// Lets the tests call the conversion by itself, without a file or an image. It stands outside the
// unnamed namespace below, so a declaration in another file can name this same type.
struct HimetricAccess {
  static int32_t HimetricToPixels(int32_t himetric, bool horizontal) {
    return C24DIB::HimetricToPixels(himetric, horizontal);
  }
};

namespace {

using fixtures::Bytes;
using fixtures::Cut;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// The screen's resolution for one test; 96 dpi again afterwards.
struct ScreenDpi {
  // The resolution is set through a global function and outlives a test, so the reset sits in the
  // destructor: it runs on an early return or an exception too. The destructor sets 96 rather than
  // the earlier value, so nested objects would not bring back the outer one's setting.
  ScreenDpi(double x, double y) { SetScreenDpi(x, y); }
  ~ScreenDpi() { SetScreenDpi(96, 96); }
};

// There are 2540 himetric units to the inch, so pixels are himetric * dpi / 2540. The two exact
// halves pin the rounding: 127 * 90 / 2540 is 4.5 and gives 4, while 381 * 90 / 2540 is 13.5 and
// gives 14. Rounding halves up would turn the first into 5.
TEST(HimetricToPixels, DividesInDoublePrecisionAndRoundsHalfToEven) {
  struct Case {
    double dpiX, dpiY;
    int32_t himetric;
    bool horizontal;
    int32_t pixels;
  };
  const Case cases[] = {
      {96, 96, 26458, true, 1000},     // 999.987
      {96, 96, 19844, false, 750},     // 750.009
      {96, 96, 13, true, 0},           // 0.49
      {96, 96, -26458, true, -1000},
      {96, 96, 1491309, true, 56364},  // the product leaves int32_t: formed exactly
      {90, 90, 127, true, 4},          // exactly 4.5
      {90, 90, 381, true, 14},         // exactly 13.5
      {96, 120, 26458, true, 1000},    // each axis its own resolution
      {96, 120, 26458, false, 1250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.himetric << " at " << c.dpiX << " x " << c.dpiY);
    ScreenDpi dpi(c.dpiX, c.dpiY);
    EXPECT_EQ(HimetricAccess::HimetricToPixels(c.himetric, c.horizontal), c.pixels);
  }
  // At a billion dots per inch the largest himetric value comes to about 8.5e14 pixels, far beyond
  // int32_t, so the conversion has to throw instead of returning a wrapped number.
  ScreenDpi fine(1e9, 1e9);
  EXPECT_THROW(HimetricAccess::HimetricToPixels(2147483647, true), std::range_error);
}

// The image's pixels as B, G, R triples, top row first, without the row padding.
Bytes TopDownBgr(const C24DIB& image) {
  Bytes out;
  // The image stores its bottom row first, so the walk starts at the last row in memory to give
  // the top one first.
  for (int32_t row = image.Height() - 1; row >= 0; --row) {
    const uint8_t* p = image.Pointer() + row * image.stride();
    out.insert(out.end(), p, p + image.Width() * 3);
  }
  return out;
}

// Writes `file` and imports it as a w x h picture.
void Import(C24DIB& image, const ScratchDir& dir, const Bytes& file, int32_t w, int32_t h) {
  // The name has no extension, so the format has to be recognised from the file's contents. Each
  // call writes to the same path in the directory.
  WriteBytes(dir / "in", file);
  // An ASSERT in a helper returns from the helper alone. Callers that go on to read pixels wrap
  // the call in ASSERT_NO_FATAL_FAILURE, so that they stop as well.
  ASSERT_TRUE(image.LoadPictureFormFile(dir / "in"));
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
}

// Follows the size through himetric and back. 1000 * 2540 / 96 is 26458.33, kept as 26458, which
// converts back to 999.987 and rounds to 1000; 750 gives 19843.75, kept as 19844, and returns as
// 750.009. Cutting off the fraction on the way back would lose a column.
TEST(LoadPictureFormFile24, A1000x750PictureAt96DpiImportsAs1000x750) {
  ScratchDir dir;
  WriteBytes(dir / "big.jpg", fixtures::GradientJpeg(1000, 750, TJSAMP_420));
  const std::unique_ptr<Picture> picture = LoadPicture(dir / "big.jpg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 26458);
  EXPECT_EQ(picture->Height(), 19844);
  C24DIB image;
  EXPECT_TRUE(image.LoadPictureFormFile(dir / "big.jpg"));
  EXPECT_EQ(image.Width(), 1000);
  EXPECT_EQ(image.Height(), 750);
}

TEST(LoadPictureFormFile24, ImportsAtThePicturesPixelSizeAtAnyResolution) {
  ScratchDir dir;
  const Bytes jpeg = fixtures::GradientJpeg(37, 23);
  for (const double dpi : {72.0, 90.0, 96.0, 120.0, 144.0, 192.0}) {
    SCOPED_TRACE(dpi);
    // The vertical resolution is 288 minus the horizontal one, so 72 pairs with 216 and 120 with
    // 168. Except at 144, where both are equal, an import that mixed up the axes would get the
    // wrong size.
    ScreenDpi screen(dpi, 192 + 96 - dpi);
    C24DIB image;
    Import(image, dir, jpeg, 37, 23);
  }
}

// A size of 33 x 17 is one more than a multiple of 16 on both sides, so the last blocks of the
// JPEG are only partly inside the picture.
TEST(LoadPictureFormFile24, AJpegImportsToThePixelsTurboJpegGivesForIt) {
  struct Case {
    const char* name;
    Bytes jpeg;
  };
  const Case cases[] = {
      {"baseline 4:2:0", fixtures::GradientJpeg(33, 17, TJSAMP_420)},
      {"progressive", fixtures::GradientJpeg(33, 17, TJSAMP_422, TJFLAG_PROGRESSIVE)},
      {"grayscale",
       fixtures::CompressJpeg(Bytes(33 * 17, 0x5C), 33, 17, TJPF_GRAY, TJSAMP_GRAY)},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C24DIB image;
    ASSERT_NO_FATAL_FAILURE(Import(image, dir, c.jpeg, 33, 17));
    // Takes the whole pixel memory, row padding included. A row has 99 bytes of pixels, and the
    // reference is decoded with the image's own stride so that the two buffers line up byte for
    // byte.
    const Bytes memory(image.Pointer(), image.Pointer() + image.ImageSize());
    EXPECT_EQ(memory, fixtures::DecodeBottomUp(c.jpeg, 33, 17, image.stride()));
  }
}

TEST(LoadPictureFormFile24, ATruncatedJpegDrawsThePartThatDecodes) {
  const Bytes whole = fixtures::GradientJpeg(64, 64);
  // Keeps the first six tenths of the bytes. Multiplying before dividing keeps the integer
  // arithmetic from rounding the fraction down to zero.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() * 6 / 10));
  ScratchDir dir;
  WriteBytes(dir / "cut.jpg", cut);
  C24DIB image;
  ASSERT_TRUE(image.LoadPictureFormFile(dir / "cut.jpg"));
  ASSERT_EQ(image.Width(), 64);
  // The top 16 rows lie well inside the part the file still holds.
  const Bytes reference = fixtures::DecodeBottomUp(whole, 64, 64, image.stride());
  // The top rows lie at the end of bottom-up memory, so the comparison counts back from the end of
  // both buffers: 16 rows of 192 bytes are the last 3072 of 12288.
  const size_t topRows = static_cast<size_t>(16 * image.stride());
  EXPECT_TRUE(std::equal(reference.end() - topRows, reference.end(),
                         image.Pointer() + image.ImageSize() - topRows));
}

// Once the header has given a size, the import answers true even if no pixel decodes. The image
// then has the declared 24 x 8 pixels, zeroed, so a caller can't take true to mean that the
// content arrived.
TEST(LoadPictureFormFile24, AFailedDrawStillAnswersTrueWithTheImageRemade) {
  const Bytes jpeg = fixtures::UndecodableJpeg();
  ScratchDir dir;
  WriteBytes(dir / "bad.jpg", jpeg);
  C24DIB image;
  EXPECT_TRUE(image.LoadPictureFormFile(dir / "bad.jpg"));
  EXPECT_EQ(image.Width(), 24);
  EXPECT_EQ(image.Height(), 8);
  EXPECT_TRUE(std::all_of(image.Pointer(), image.Pointer() + image.ImageSize(),
                          [](uint8_t b) { return b == 0; }));
}

// --- Pictures that go to QImageReader, each a small file of its own format. ---

// A 4 x 3 picture of four colours, top row first: index (x + y) % 4.
constexpr uint8_t kPalette[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};

// The rows read 0 1 2 3, then 1 2 3 0, then 2 3 0 1. No row or column equals its neighbour, so an
// image that comes out flipped or mirrored fails the comparison.
uint8_t IndexAt(int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) % 4); }

// The expected pixels in the order TopDownBgr returns them: 36 bytes, top row first, blue before
// green before red as in kPalette.
Bytes PaletteBgr() {
  Bytes bgr;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t* c = kPalette[IndexAt(x, y)];
      bgr.insert(bgr.end(), c, c + 3);
    }
  }
  return bgr;
}

// Builds the 14-byte file header, the 40-byte info header and the palette; the caller appends the
// pixel data. dataSize is only declared here, so it must match what is appended if the file is to
// be whole. At most four colours can be asked for, since kPalette has no more.
Bytes BmpHeaders(int32_t w, int32_t h, uint16_t bitCount, uint32_t compression,
                 uint32_t colours, uint32_t dataSize) {
  // The buffer starts zeroed, so the fields not written below stay zero, as does the fourth byte
  // of each palette entry.
  Bytes b(54 + 4 * colours);
  b[0] = 'B';
  b[1] = 'M';
  WriteLe32(&b[2], static_cast<uint32_t>(b.size()) + dataSize);
  // The pixel data starts right after the palette: at 54 without one, at 54 + 4 * 4 = 70 with four
  // colours.
  WriteLe32(&b[10], static_cast<uint32_t>(b.size()));
  WriteLe32(&b[14], 40);
  WriteLe32(&b[18], static_cast<uint32_t>(w));
  WriteLe32(&b[22], static_cast<uint32_t>(h));
  WriteLe16(&b[26], 1);
  WriteLe16(&b[28], bitCount);
  WriteLe32(&b[30], compression);
  WriteLe32(&b[34], dataSize);
  WriteLe32(&b[46], colours);
  for (uint32_t i = 0; i < colours; ++i) std::copy_n(kPalette[i], 3, &b[54 + 4 * i]);
  return b;
}

Bytes TopDownBmp24() {
  const Bytes bgr = PaletteBgr();
  // The negative height says that the first row in the file is the top one, so PaletteBgr's bytes
  // can follow unchanged. The data size is 3 rows of 12 bytes.
  Bytes file = BmpHeaders(4, -3, 24, 0, 0, 36);
  file.insert(file.end(), bgr.begin(), bgr.end());  // 12-byte rows need no padding
  return file;
}

// 8-bit run-length encoded, bottom row first: one run per pixel, then end of line.
Bytes Rle8Bmp() {
  Bytes data;
  for (int32_t y = 2; y >= 0; --y) {
    // A run is a count followed by a palette index, so a count of 1 spends two bytes on one pixel.
    // A count of 0 introduces an escape: 0 0 ends the line, and 0 1 below ends the bitmap.
    for (int32_t x = 0; x < 4; ++x) data.insert(data.end(), {1, IndexAt(x, y)});
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  // The header needs the length of the encoded data, so the runs are built first: 3 lines of 8 + 2
  // bytes and the final 2 make 32.
  Bytes file = BmpHeaders(4, 3, 8, 1, 4, static_cast<uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

Bytes Gif() { return fixtures::FourColourGif(4, 3, kPalette); }

Bytes QtWritten(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // Throwing makes a failed encoding show up here, rather than later as an import error on an
  // incomplete file.
  if (!writer.write(image)) throw std::runtime_error("QImageWriter failed");
  return Bytes(bytes.begin(), bytes.end());
}

QImage PaletteQImage() {
  QImage image(4, 3, QImage::Format_ARGB32);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t* c = kPalette[IndexAt(x, y)];
      // qRgb sets alpha to 255, so the picture is opaque although its format carries alpha. The
      // palette holds blue first, hence the reversed indices.
      image.setPixel(x, y, qRgb(c[2], c[1], c[0]));
    }
  }
  return image;
}

// The palette picture with its top-left pixel transparent and the next one half covered.
QImage TranslucentQImage() {
  QImage image = PaletteQImage();
  image.setPixel(0, 0, qRgba(255, 255, 255, 0));
  image.setPixel(1, 0, qRgba(255, 255, 255, 128));
  return image;
}

Bytes TranslucentBgr() {
  Bytes bgr = PaletteBgr();
  std::fill_n(bgr.begin(), 3, 0);  // what InitializeDib left
  // White at alpha 128 over black gives 255 * 128 / 255 = 128 in each channel.
  std::fill_n(bgr.begin() + 3, 3, 128);
  return bgr;
}

Bytes CmykJpeg() {
  Bytes cmyk;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t* c = kPalette[IndexAt(x, y)];
      // Inks stored inverted, as Adobe's files hold them: 255 - (255 - red) is red, no black.
      cmyk.insert(cmyk.end(), {c[2], c[1], c[0], 255});
    }
  }
  // 4:4:4 keeps colour at full resolution. Subsampling would blend neighbouring pixels, which all
  // differ here.
  return fixtures::CompressJpeg(cmyk, 4, 3, TJPF_CMYK, TJSAMP_444);
}

// Makes the file with the program's own 16-bit writer, so the import is checked against what
// SaveBmpToFile really produces.
Bytes Format0Bmp16(const ScratchDir& dir) {
  C16DIB image;
  image.InitializeDib(4, 3);
  image.Format(0);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t* c = kPalette[IndexAt(x, y)];
      const uint16_t word = kPixelFormats[0].Pack(c[2], c[1], c[0]);
      // Row y counted from the top is row 2 - y in the bottom-up memory. The word is packed with
      // format 0, the same one given to the image, or the saved colours would be misread.
      std::memcpy(image.Pointer() + (2 - y) * image.stride() + 2 * x, &word, 2);
    }
  }
  image.SaveBmpToFile(dir / "format0.bmp");
  return fixtures::ReadBytes(dir / "format0.bmp");
}

TEST(LoadPictureFormFile24, EveryOtherFormatGoesThroughQImageReader) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Bytes file;
    Bytes bgr;          // expected, top row first
    int32_t tolerance;  // per channel, for formats that do not hold the colours exactly
  };
  const Case cases[] = {
      {"PNG", QtWritten(PaletteQImage(), "png"), PaletteBgr(), 0},
      {"PNG with transparency", QtWritten(TranslucentQImage(), "png"), TranslucentBgr(), 1},
      {"24-bit BMP", QtWritten(PaletteQImage().convertToFormat(QImage::Format_RGB888), "bmp"),
       PaletteBgr(), 0},
      {"top-down BMP", TopDownBmp24(), PaletteBgr(), 0},
      {"RLE8 BMP", Rle8Bmp(), PaletteBgr(), 0},
      {"GIF", Gif(), PaletteBgr(), 0},
      {"ICO", QtWritten(PaletteQImage(), "ico"), PaletteBgr(), 0},
      {"our 16-bit BMP, Format 0", Format0Bmp16(dir), PaletteBgr(), 8},
      {"CMYK JPEG", CmykJpeg(), PaletteBgr(), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C24DIB image;
    ASSERT_NO_FATAL_FAILURE(Import(image, dir, c.file, 4, 3));
    const Bytes got = TopDownBgr(image);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.bgr[i], c.tolerance) << "pixel " << i / 3 << ", byte " << i % 3;
    }
  }
}

// --- Files that give no picture. ---

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the constant is
    // mixed in only for a set bit, without a branch.
    for (int32_t k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// PNG stores its integers with the high byte first, unlike BMP: 60000 becomes 00 00 EA 60.
void WriteBe32(uint8_t* p, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A small picture whose header claims 60000 x 60000 pixels.
Bytes HugePng() {
  Bytes png = QtWritten(PaletteQImage(), "png");
  WriteBe32(&png[16], 60000);  // IHDR width and height, then its checksum
  WriteBe32(&png[20], 60000);
  // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and sits
  // right behind them at 29. It has to be computed after both sizes are changed; with the old
  // value a reader could reject the header as corrupt before looking at the size.
  WriteBe32(&png[29], Crc32(&png[12], 17));
  return png;
}

Bytes HugeJpeg() { return fixtures::DeclaringSize(fixtures::GradientJpeg(8, 8), 60000, 60000); }

TEST(LoadPictureFormFile24, AFileThatGivesNoPictureAnswersFalseAndLeavesTheImage) {
  ScratchDir dir;
  // Gives the wildcard case a file that its pattern would match, so answering false there means
  // that the name was taken literally.
  WriteBytes(dir / "picture.jpg", fixtures::GradientJpeg(8, 8));
  std::filesystem::create_directory(dir / "folder");
  Bytes corruptHeader = fixtures::GradientJpeg(8, 8);
  // The first four bytes stay, so the file still begins with the JPEG signature and fails further
  // on in its header.
  std::fill(corruptHeader.begin() + 4, corruptHeader.begin() + 40, 0xA7);
  struct Case {
    const char* name;
    Bytes file;  // written to dir / "in" unless a path is given
    std::string path;
  };
  const Case cases[] = {
      {"text", {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'}, ""},
      {"empty", {}, ""},
      {"JPEG with a corrupt header", corruptHeader, ""},
      {"JPEG of 60000 x 60000", HugeJpeg(), ""},
      {"PNG of 60000 x 60000", HugePng(), ""},
      {"BMP of 60000 x 60000", BmpHeaders(60000, 60000, 24, 0, 0, 0), ""},
      {"directory", {}, dir / "folder"},
      {"missing", {}, dir / "missing.jpg"},
      {"wildcard matching a file", {}, dir / "*.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() ? dir / "in" : c.path;
    if (c.path.empty()) WriteBytes(path, c.file);
    C24DIB image;
    image.InitializeDib(3, 2);
    // A fill that is neither zero nor a likely picture shows whether a refused import cleared or
    // drew over the old pixels.
    std::memset(image.Pointer(), 0x3C, static_cast<size_t>(image.ImageSize()));
    const uint8_t* before = image.Pointer();
    EXPECT_FALSE(image.LoadPictureFormFile(path));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    // A remade image of the same size could pass the checks above, so the address is compared too,
    // and the memory is read only if it still matches.
    ASSERT_EQ(image.Pointer(), before);
    EXPECT_TRUE(std::all_of(image.Pointer(), image.Pointer() + image.ImageSize(),
                            [](uint8_t b) { return b == 0x3C; }));
  }
}

// --- What the import tells callers that ask for more than its truth value. ---

// A 64 x 64 24-bit BMP of one colour: 192-byte rows, no padding.
Bytes FlatBmp24(uint8_t value) {
  Bytes file = BmpHeaders(64, 64, 24, 0, 0, 64 * 192);
  // resize gives the added bytes the wanted value and leaves the headers as they are, for 54 +
  // 12288 = 12342 bytes in all.
  file.resize(file.size() + 64 * 192, value);
  return file;
}

Bytes CmykGradientJpeg() {
  Bytes cmyk;
  const Bytes bgr = fixtures::GradientBgr(64, 64);
  // Each pixel takes two of its inks from the gradient and keeps the third constant; 255 means no
  // black, as in CmykJpeg.
  for (size_t i = 0; i < bgr.size(); i += 3) cmyk.insert(cmyk.end(), {bgr[i], bgr[i + 1], 0, 255});
  return fixtures::CompressJpeg(cmyk, 64, 64, TJPF_CMYK, TJSAMP_444);
}

TEST(LoadPictureFormFile24, TheReportTellsHowMuchOfTheFileDecoded) {
  using Status = DecodeReport::Status;
  const Bytes jpeg = fixtures::GradientJpeg(64, 64);
  const Bytes cmyk = CmykGradientJpeg();
  struct Case {
    const char* name;
    Bytes file;
    bool imported;
    Status status;
    const char* detail;  // a part of the report's detail
  };
  const Case cases[] = {
      {"JPEG", jpeg, true, Status::Whole, ""},
      {"GIF", Gif(), true, Status::Whole, ""},
      {"JPEG cut short", Cut(jpeg, jpeg.size() * 6 / 10), true, Status::Partial, "Premature end"},
      // Decoded by Qt, whose own message becomes the detail instead of a line on stderr.
      {"CMYK JPEG cut short", Cut(cmyk, cmyk.size() * 6 / 10), true, Status::Partial,
       "premature end"},
      {"BMP cut short", Cut(FlatBmp24(0x80), 54 + 3 * 192 + 100), true, Status::Partial,
       "cut short: 3 of 64 rows"},
      {"GIF cut short", Cut(Gif(), Gif().size() - 4), true, Status::Partial,
       "ends before the GIF trailer"},
      {"JPEG that fails to decode", fixtures::UndecodableJpeg(), true, Status::Failed, ""},
      {"text", {'n', 'o', '\n'}, false, Status::NotAPicture, ""},
      {"JPEG of 60000 x 60000", HugeJpeg(), false, Status::TooLarge, ""},
      {"PNG of 60000 x 60000", HugePng(), false, Status::TooLarge, ""},
      {"BMP of 60000 x 60000", BmpHeaders(60000, 60000, 24, 0, 0, 0), false, Status::TooLarge, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "in", c.file);
    C24DIB image;
    DecodeReport report;
    EXPECT_EQ(image.LoadPictureFormFile(dir / "in", report), c.imported);
    EXPECT_EQ(report.status, c.status);
    EXPECT_NE(report.detail.find(c.detail), std::string::npos) << report.detail;
    if (c.status == Status::TooLarge) {
      EXPECT_EQ(report.width * report.height, 3600000000);
    }
  }
}

// The rows a short BMP does not hold are black, not what the heap last held: here the rows
// of the white picture decoded just before it, in a buffer of the same size.
TEST(LoadPictureFormFile24, RowsMissingFromAShortBmpAreZero) {
  ScratchDir dir;
  WriteBytes(dir / "white.bmp", FlatBmp24(0xFF));
  WriteBytes(dir / "cut.bmp", Cut(FlatBmp24(0x80), 54 + 3 * 192));
  C24DIB white, cut;
  ASSERT_TRUE(white.LoadPictureFormFile(dir / "white.bmp"));
  ASSERT_TRUE(cut.LoadPictureFormFile(dir / "cut.bmp"));
  const uint8_t* bits = cut.Pointer();
  // The file is bottom-up like the image, so the three rows it still holds are the picture's
  // lowest and fill the start of the memory: 3 * 192 = 576 bytes.
  const size_t filled = 3 * static_cast<size_t>(cut.stride());
  EXPECT_TRUE(std::all_of(bits, bits + filled, [](uint8_t b) { return b == 0x80; }));
  EXPECT_TRUE(std::all_of(bits + filled, bits + cut.ImageSize(), [](uint8_t b) { return b == 0; }));
}

TEST(PicturePixelLimit, APictureOfExactlyTheLimitImportsAndOnePixelMoreIsTooLarge) {
  ScratchDir dir;
  WriteBytes(dir / "p.jpg", fixtures::GradientJpeg(64, 64));
  WriteBytes(dir / "p.bmp", FlatBmp24(0x40));
  for (const char* name : {"p.jpg", "p.bmp"}) {
    SCOPED_TRACE(name);
    SetPicturePixelLimit(64 * 64);
    C24DIB image;
    DecodeReport report;
    EXPECT_TRUE(image.LoadPictureFormFile(dir / name, report));
    SetPicturePixelLimit(64 * 64 - 1);
    EXPECT_FALSE(image.LoadPictureFormFile(dir / name, report));
    EXPECT_EQ(report.status, DecodeReport::Status::TooLarge);
    // Reading the header alone gives the same verdict, for the JPEG as for the BMP.
    EXPECT_EQ(ReadPictureHeader(dir / name).status, DecodeReport::Status::TooLarge);
  }
  // The limit outlasts this test, so it must not stay at 4095 pixels for the ones that follow. A
  // failed EXPECT above does not return, so this line is still reached.
  SetPicturePixelLimit(0);
}

TEST(LoadPictureFormFile24, ABackgroundShowsThroughTransparencyOnly) {
  ScratchDir dir;
  // Red is in the high byte: 0x33 red, 0x66 green, 0xCC blue. In the image's byte order that is
  // CC, 66, 33.
  const uint32_t background = 0x3366CC;
  Bytes translucent = PaletteBgr();
  // Fully transparent: the background; half covered white: 128 + background * 127 / 255.
  std::copy_n(Bytes{0xCC, 0x66, 0x33}.begin(), 3, translucent.begin());
  // For blue, 204 * 127 / 255 is 101.6, rounded to 102; green gives 50.8 and red 25.4. The
  // comparison allows a difference of 1 for blending that rounds otherwise.
  std::copy_n(Bytes{128 + 102, 128 + 51, 128 + 25}.begin(), 3, translucent.begin() + 3);
  // The second picture is opaque, so passing a background must leave its colours alone.
  const std::pair<Bytes, Bytes> cases[] = {
      {QtWritten(TranslucentQImage(), "png"), translucent},
      {QtWritten(PaletteQImage(), "png"), PaletteBgr()},
  };
  for (const auto& [file, expected] : cases) {
    WriteBytes(dir / "in", file);
    C24DIB image;
    DecodeReport report;
    ASSERT_TRUE(image.LoadPictureFormFile(dir / "in", report, background));
    const Bytes got = TopDownBgr(image);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << i;
  }
}

}  // namespace
}  // namespace quelvane
