// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "file_fixtures.h"
#include "images/c16dib.h"
#include "images/pixel_formats.h"
#include "platform/little_endian.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// Every byte of the pixel memory numbered from 1, filler bytes included, so that each one's
// place in the file shows.
void NumberBytes(C16DIB& image) {
  for (int32_t i = 0; i < image.ImageSize(); ++i) image.Pointer()[i] = static_cast<uint8_t>(i + 1);
}

Bytes PixelBytes(const C16DIB& image) {
  return Bytes(image.Pointer(), image.Pointer() + image.ImageSize());
}

// The 14-byte file header and the 56-byte block, as the tables give them field by field.
Bytes Headers(uint32_t bfSize, uint32_t offBits, uint32_t biSize, int32_t w, int32_t h,
              uint32_t compression, uint32_t sizeImage, std::array<uint32_t, 3> masks) {
  Bytes b(70);
  b[0] = 'B';
  b[1] = 'M';
  WriteLe32(&b[2], bfSize);
  WriteLe32(&b[10], offBits);
  WriteLe32(&b[14], biSize);
  WriteLe32(&b[18], static_cast<uint32_t>(w));
  WriteLe32(&b[22], static_cast<uint32_t>(h));
  WriteLe16(&b[26], 1);
  WriteLe16(&b[28], 16);
  WriteLe32(&b[30], compression);
  WriteLe32(&b[34], sizeImage);
  for (int32_t i = 0; i < 3; ++i) WriteLe32(&b[54 + 4 * i], masks[i]);
  return b;
}

Bytes Concat(Bytes head, size_t headBytes, const Bytes& tail) {
  head.resize(headBytes);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(SaveBmpToFile, WritesEveryHeaderByteOfThe3x2Examples) {
  const Bytes pixels = [] {
    C16DIB image;
    image.InitializeDib(3, 2);
    NumberBytes(image);
    return PixelBytes(image);
  }();
  struct Case {
    const char* name;
    std::function<void(C16DIB&)> setFormat;
    Bytes expected;
  };
  const Case cases[] = {
      {"Format 1", [](C16DIB& i) { i.Format(1); },
       Concat(Headers(86, 70, 56, 3, 2, 3, 16, {0xF800, 0x07E0, 0x001F}), 70, pixels)},
      // The pixels are written from byte 54, over the masks.
      {"Format 0", [](C16DIB& i) { i.Format(0); },
       Concat(Headers(70, 54, 40, 3, 2, 0, 16, {}), 54, pixels)},
      // Saved before any Format assignment: the block as InitializeDib left it.
      {"no Format since InitializeDib", [](C16DIB&) {},
       Concat(Headers(70, 54, 56, 3, 2, 0, 16, {}), 54, pixels)},
      // A typed-in layout: offsets of a masked layout, the block of the last valid code.
      {"Format -1 after 2", [](C16DIB& i) { i.Format(2); i.Format(-1); },
       Concat(Headers(86, 70, 56, 3, 2, 3, 16, {0xFC00, 0x03E0, 0x001F}), 70, pixels)},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C16DIB image;
    image.InitializeDib(3, 2);
    NumberBytes(image);
    c.setFormat(image);
    EXPECT_TRUE(image.SaveBmpToFile(dir / "out.bmp"));
    EXPECT_EQ(ReadBytes(dir / "out.bmp"), c.expected);
  }
}

TEST(SaveBmpToFile, EachLayoutReadsBackWithTheSameSizeAndWords) {
  ScratchDir dir;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    for (auto [w, h] : {std::pair{3, 2}, std::pair{4, 3}, std::pair{1, 1}}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << ", " << w << " x " << h);
      C16DIB saved;
      saved.InitializeDib(w, h);
      saved.Format(format);
      for (int32_t i = 0; i < saved.ImageSize(); ++i) {
        saved.Pointer()[i] = static_cast<uint8_t>(i * 37 + format);
      }
      saved.SaveBmpToFile(dir / "round.bmp");

      C16DIB read;
      read.InitializeDib(7, 5);
      read.Format(3);
      EXPECT_TRUE(read.LoadPictureFormFile(dir / "round.bmp"));
      EXPECT_EQ(read.Width(), w);
      EXPECT_EQ(read.Height(), h);
      EXPECT_EQ(PixelBytes(read), PixelBytes(saved));
      // The block is InitializeDib's, whatever layout the file was written in.
      EXPECT_EQ(read.Info().Header.biSize, 56u);
      EXPECT_EQ(read.Info().Header.biCompression, BI_RGB);
    }
  }
}

TEST(SaveBmpToFile, LeavesAFileOfExactlyBfSizeBytes) {
  struct Case {
    const char* name;
    int32_t w, h, format;
    bool dispose;
    size_t size;
  };
  const Case cases[] = {
      // Over an older, longer file: none of its bytes remain.
      {"3 x 2, Format 1", 3, 2, 1, false, 86},
      // Format 0 with fewer than 16 pixel bytes: no mask bytes after the pixels.
      {"1 x 1, Format 0", 1, 1, 0, false, 58},
      // No pixel memory but a block that still states a size: zeros stand for the pixels.
      {"disposed 2 x 2, Format 4", 2, 2, 4, true, 78},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "old.bmp", Bytes(1000, 0xEE));
    C16DIB image;
    image.InitializeDib(c.w, c.h);
    image.Format(c.format);
    NumberBytes(image);
    const Bytes pixels = c.dispose ? Bytes(image.ImageSize(), 0) : PixelBytes(image);
    if (c.dispose) image.Dispose();
    image.SaveBmpToFile(dir / "old.bmp");
    const Bytes file = ReadBytes(dir / "old.bmp");
    ASSERT_EQ(file.size(), c.size);
    EXPECT_EQ(ReadLe32(&file[2]), c.size);
    EXPECT_EQ(Bytes(file.end() - static_cast<ptrdiff_t>(pixels.size()), file.end()), pixels);
  }
}

TEST(SaveBmpToFile, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const Bytes old = {'o', 'l', 'd'};
  C16DIB image;
  image.InitializeDib(64, 64);
  image.Format(1);

  struct Case {
    const char* name;
    std::string path;
    std::string message;
    std::function<void()> before, after;
  };
  rlimit fileSize{};
  getrlimit(RLIMIT_FSIZE, &fileSize);
  const Case cases[] = {
      {"folder does not exist", dir / "none/x.bmp",
       "cannot create " + (dir / "none/x.bmp") + ": No such file or directory", [] {}, [] {}},
      {"target is a folder", dir / "folder",
       "cannot write " + (dir / "folder") + ": Is a directory",
       [&] { std::filesystem::create_directory(dir / "folder"); }, [] {}},
      // The file size limit stands in for a full disk: the write itself fails.
      {"write fails", dir / "old.bmp", "cannot write " + (dir / "old.bmp") + ": File too large",
       [&] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit small = fileSize;
         small.rlim_cur = 1000;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &fileSize);
         signal(SIGXFSZ, SIG_DFL);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "old.bmp", old);
    c.before();
    std::string what;
    try {
      image.SaveBmpToFile(c.path);
    } catch (const std::system_error& e) {
      what = e.what();
    }
    c.after();
    EXPECT_EQ(what, c.message);
    EXPECT_EQ(ReadBytes(dir / "old.bmp"), old);
    const std::vector<std::string> expected =
        std::filesystem::exists(dir / "folder") ? std::vector<std::string>{"folder", "old.bmp"}
                                                : std::vector<std::string>{"old.bmp"};
    EXPECT_EQ(dir.Names(), expected);
  }
}

TEST(SaveBmpToFile, NamesTheFileWhenTheFolderIsNotWritable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScratchDir dir;
  std::filesystem::create_directory(dir / "ro");
  chmod((dir / "ro").c_str(), 0555);
  C16DIB image;
  image.InitializeDib(2, 2);
  try {
    image.SaveBmpToFile(dir / "ro/x.bmp");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + (dir / "ro/x.bmp") + ": Permission denied");
  }
  chmod((dir / "ro").c_str(), 0755);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "ro"));
}

TEST(SaveBmpToFile, ThroughALinkReplacesTheFileItNames) {
  ScratchDir dir;
  WriteBytes(dir / "real.bmp", {'o', 'l', 'd'});
  std::filesystem::create_symlink(dir / "real.bmp", dir / "link.bmp");
  C16DIB image;
  image.InitializeDib(1, 1);
  image.SaveBmpToFile(dir / "link.bmp");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(ReadBytes(dir / "real.bmp").size(), 58u);
}

// A 3 x 2 16-bit file put together by hand, so that each row can break one field.
struct FileFields {
  uint16_t bitCount = 16;
  int32_t width = 3, height = 2;
  uint32_t compression = BI_BITFIELDS;
  int32_t sizeImage = 16;
  size_t pixelBytes = 16;  // how many bytes of pixel data follow the headers
};

Bytes Bmp16File(const FileFields& f) {
  Bytes b = Headers(0, 70, 56, f.width, f.height, f.compression,
                    static_cast<uint32_t>(f.sizeImage), {0xF800, 0x07E0, 0x001F});
  WriteLe16(&b[28], f.bitCount);
  for (size_t i = 0; i < f.pixelBytes; ++i) b.push_back(static_cast<uint8_t>(0x80 + i));
  return b;
}

// `count` bytes of the pixel data that starts at file byte `from`, then zeros up to `size`.
Bytes FileBytesThenZeros(const Bytes& file, size_t from, size_t count, size_t size) {
  Bytes out(size, 0);
  std::copy_n(file.begin() + static_cast<ptrdiff_t>(from), count, out.begin());
  return out;
}

TEST(LoadPictureFormFile16, NeverWritesOutsideThePixelMemoryWhateverTheHeaderSays) {
  struct Case {
    const char* name;
    Bytes file;
    bool result;
    int32_t width, height;
    Bytes pixels;  // the image's whole pixel memory afterwards
  };
  const Bytes plain = Bmp16File({});
  Bytes noSignature = plain;
  noSignature[0] = noSignature[1] = 'X';
  // A 40-byte header with three masks, from another writer: its pixels begin at byte 66.
  Bytes threeMasks = plain;
  WriteLe32(&threeMasks[14], 40);
  threeMasks.erase(threeMasks.begin() + 66, threeMasks.begin() + 70);
  const Bytes rgb = Bmp16File({.compression = BI_RGB});
  const Bytes longData = Bmp16File({.sizeImage = 1000, .pixelBytes = 100});
  const Bytes shortData = Bmp16File({.pixelBytes = 6});
  const Bytes before(16, 0xA5);  // the 2 x 4 image each row starts from

  const Case cases[] = {
      {"as written", plain, true, 3, 2, FileBytesThenZeros(plain, 70, 16, 16)},
      {"no B and M", noSignature, true, 3, 2, FileBytesThenZeros(plain, 70, 16, 16)},
      {"BI_RGB: from byte 54, over the masks", rgb, true, 3, 2,
       FileBytesThenZeros(rgb, 54, 16, 16)},
      {"40-byte header: still from byte 70", threeMasks, true, 3, 2,
       FileBytesThenZeros(threeMasks, 70, 12, 16)},
      {"biSizeImage 17: 8 words", Bmp16File({.sizeImage = 17, .pixelBytes = 18}), true, 3, 2,
       FileBytesThenZeros(Bmp16File({.sizeImage = 17, .pixelBytes = 18}), 70, 16, 16)},
      {"biSizeImage 0", Bmp16File({.sizeImage = 0}), true, 3, 2, Bytes(16, 0)},
      {"biSizeImage negative", Bmp16File({.sizeImage = -16}), true, 3, 2, Bytes(16, 0)},
      {"biSizeImage beyond the image", longData, true, 3, 2,
       FileBytesThenZeros(longData, 70, 16, 16)},
      {"pixel data cut short", shortData, true, 3, 2, FileBytesThenZeros(shortData, 70, 6, 16)},
      {"biCompression 1", Bmp16File({.compression = 1}), false, 3, 2, Bytes(16, 0)},
      {"height negative", Bmp16File({.height = -2}), true, 3, -2, {}},
      {"width zero", Bmp16File({.width = 0}), true, 0, 2, {}},
      {"huge", Bmp16File({.width = 100000, .height = 100000, .sizeImage = 0x7FFFFFFE}), true,
       100000, 100000, {}},
      // Fields past the end count as zero: compression 0, no size, nothing to read.
      {"shorter than its headers", Bytes(plain.begin(), plain.begin() + 30), true, 3, 2,
       Bytes(16, 0)},
      {"bit count 24", Bmp16File({.bitCount = 24}), false, 2, 4, before},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, false, 2, 4, before},
      {"empty", {}, false, 2, 4, before},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "in.bmp", c.file);
    C16DIB image;
    image.InitializeDib(2, 4);
    std::memset(image.Pointer(), 0xA5, 16);
    EXPECT_EQ(image.LoadPictureFormFile(dir / "in.bmp"), c.result);
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.Pointer() ? PixelBytes(image) : Bytes{}, c.pixels);
  }
}

TEST(LoadPictureFormFile16, NamesTheFileAndTheReasonAndLeavesTheImage) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing.bmp", "cannot open " + (dir / "missing.bmp") + ": No such file or directory"},
      {dir / "folder", "cannot read " + (dir / "folder") + ": Is a directory"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    C16DIB image;
    image.InitializeDib(2, 2);
    image.Pointer()[0] = 0x5A;
    try {
      image.LoadPictureFormFile(path);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Pointer()[0], 0x5A);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bmp"));
}

// An independent reader agreeing with our writer: Qt's BMP reader sees, in every pixel, the
// channel values that the layout's fields hold.
TEST(SaveBmpToFile, QtReadsTheColoursTheLayoutsWordsMean) {
  ScratchDir dir;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    SCOPED_TRACE(kPixelFormats[format].name);
    const PixelFormat& layout = kPixelFormats[format];
    C16DIB image;
    image.InitializeDib(5, 3);
    image.Format(format);
    auto word = [&](int32_t x, int32_t row) {
      return layout.Pack(static_cast<uint8_t>(x * 60), static_cast<uint8_t>(row * 120),
                         static_cast<uint8_t>(255 - x * 50));
    };
    for (int32_t row = 0; row < 3; ++row) {
      for (int32_t x = 0; x < 5; ++x) {
        const uint16_t w = word(x, row);
        std::memcpy(image.Pointer() + row * image.stride() + 2 * x, &w, 2);
      }
    }
    image.SaveBmpToFile(dir / "qt.bmp");
    // Qt refuses a 56-byte block (biSize 56) outright. Told it is the 40-byte header, it
    // finds the masks right behind it, as BI_BITFIELDS has them, and the pixels at bfOffBits.
    Bytes file = ReadBytes(dir / "qt.bmp");
    WriteLe32(&file[14], 40);
    WriteBytes(dir / "qt.bmp", file);

    const QImage read = QImageReader(QString::fromStdString(dir / "qt.bmp")).read();
    ASSERT_FALSE(read.isNull());
    ASSERT_EQ(read.size(), QSize(5, 3));
    for (int32_t row = 0; row < 3; ++row) {
      for (int32_t x = 0; x < 5; ++x) {
        const QRgb c = read.pixel(x, 2 - row);  // memory row 0 is the bottom row
        const uint16_t w = word(x, row);
        auto top = [](int value, const ChannelField& f) { return value >> (8 - f.bits); };
        auto field = [](uint16_t v, const ChannelField& f) {
          return static_cast<int>((v >> f.shift) & ((1u << f.bits) - 1));
        };
        EXPECT_EQ(top(qRed(c), layout.red), field(w, layout.red)) << x << "," << row;
        EXPECT_EQ(top(qGreen(c), layout.green), field(w, layout.green)) << x << "," << row;
        EXPECT_EQ(top(qBlue(c), layout.blue), field(w, layout.blue)) << x << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace quelvane
