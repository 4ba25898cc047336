// SPDX-License-Identifier: MIT
// Pictures a decoder stops reading early: what it did not reach comes out as a fixed fill,
// never as what the heap held before, whatever the file's header form, bit count and row order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "images/c24dib.h"

extern char** environ;

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ScratchDir;
using Status = DecodeReport::Status;

constexpr int32_t kWidth = 13;  // rows need padding at every bit count but 32
constexpr int32_t kHeight = 23;
constexpr int32_t kRowsKept = 7;

constexpr uint32_t kHeaderForms[] = {12, 40, 52, 56, 64, 108, 124};
constexpr uint16_t kBitCounts[] = {1, 4, 8, 16, 24, 32};

// What the import made of a file: its 24-bit pixels, top row first, 3 bytes a pixel.
struct Imported {
  bool imported = false;
  DecodeReport report;
  int32_t width = 0, height = 0;
  Bytes bgr;

  std::vector<uint8_t> Row(int32_t y) const {
    const auto at = bgr.begin() + static_cast<std::ptrdiff_t>(y) * width * 3;
    return {at, at + width * 3};
  }
};

Imported Import(const std::string& path) {
  Imported out;
  C24DIB image;
  out.imported = image.LoadPictureFormFile(path, out.report);
  if (!out.imported || image.Pointer() == nullptr) return out;
  out.width = image.Width();
  out.height = image.Height();
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* row =
        image.Pointer() + static_cast<int64_t>(out.height - 1 - y) * image.stride();
    out.bgr.insert(out.bgr.end(), row, row + 3 * out.width);
  }
  return out;
}

std::string BmpName(uint32_t headerSize, uint16_t bitCount, bool topDown) {
  return std::to_string(headerSize) + "-byte header, " + std::to_string(bitCount) + " bits, " +
         (topDown ? "top-down" : "bottom-up");
}

// Every cut BMP of the table, as name and file.
std::vector<std::pair<std::string, Bytes>> CutBmps() {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const uint32_t header : kHeaderForms) {
    for (const uint16_t bits : kBitCounts) {
      for (const bool topDown : {false, true}) {
        const Bytes whole =
            fixtures::PatternBmp(header, bits, kWidth, topDown ? -kHeight : kHeight);
        files.emplace_back(BmpName(header, bits, topDown), fixtures::CutBmp(whole, kRowsKept));
      }
    }
  }
  return files;
}

// The rows a cut BMP holds are the whole file's; the rows it lacks are zeros, or the first
// colour of the palette for 1, 4 and 8 bits, whose pixels are indices the reader left at 0.
TEST(CutPicture, ABmpCutShortKeepsItsRowsAndFillsTheRestInEveryHeaderFormBitCountAndOrder) {
  ScratchDir dir;
  for (const uint32_t header : kHeaderForms) {
    for (const uint16_t bits : kBitCounts) {
      for (const bool topDown : {false, true}) {
        SCOPED_TRACE(BmpName(header, bits, topDown));
        const Bytes file = fixtures::PatternBmp(header, bits, kWidth, topDown ? -kHeight : kHeight);
        fixtures::WriteBytes(dir / "whole.bmp", file);
        fixtures::WriteBytes(dir / "cut.bmp", fixtures::CutBmp(file, kRowsKept));
        const Imported whole = Import(dir / "whole.bmp");
        const Imported cut = Import(dir / "cut.bmp");
        if (header == 52 || header == 56) {
          // Qt's BMP reader takes neither form, whole or cut.
          EXPECT_EQ(whole.report.status, Status::NotAPicture);
          EXPECT_EQ(cut.report.status, Status::NotAPicture);
          continue;
        }
        EXPECT_TRUE(whole.imported && cut.imported);
        if (!whole.imported || !cut.imported) continue;
        EXPECT_EQ(whole.report.status, Status::Whole) << whole.report.detail;
        EXPECT_EQ(cut.report.status, Status::Partial);
        EXPECT_NE(cut.report.detail.find("cut short: 7 of 23 rows"), std::string::npos)
            << cut.report.detail;
        ASSERT_EQ(cut.width, kWidth);
        ASSERT_EQ(cut.height, kHeight);
        std::vector<uint8_t> fill(3 * kWidth, 0);
        if (bits <= 8) {
          const std::array<uint8_t, 3> first = fixtures::PatternPaletteBgr(0);
          for (int32_t x = 0; x < kWidth; ++x) std::copy(first.begin(), first.end(), &fill[3 * x]);
        }
        // A bottom-up file holds the picture's bottom rows, a top-down one its top rows; the
        // row after them is cut in half, and a reader may decode the pixels of that half.
        const int32_t firstKept = topDown ? 0 : kHeight - kRowsKept;
        const int32_t halfRow = topDown ? kRowsKept : firstKept - 1;
        std::vector<int32_t> wrong;
        for (int32_t y = 0; y < kHeight; ++y) {
          const bool kept = y >= firstKept && y < firstKept + kRowsKept;
          EXPECT_NE(whole.Row(y), fill) << "row " << y << " cannot tell kept from filled";
          bool right = cut.Row(y) == (kept ? whole.Row(y) : fill);
          for (int32_t x = 0; y == halfRow && x < kWidth; ++x) {
            const auto pixel = [&](const std::vector<uint8_t>& row) {
              return std::vector<uint8_t>(row.begin() + 3 * x, row.begin() + 3 * x + 3);
            };
            right = (x == 0 || right) &&
                    (pixel(cut.Row(y)) == pixel(fill) || pixel(cut.Row(y)) == pixel(whole.Row(y)));
          }
          if (!right) wrong.push_back(y);
        }
        EXPECT_EQ(wrong, std::vector<int32_t>{}) << "rows that are neither the file's nor the fill";
      }
    }
  }
}

// A 40 x 30 picture whose alpha falls from left to right, as Qt writes it in `format`.
Bytes TranslucentPicture(const char* format) {
  const Bytes bgr = fixtures::GradientBgr(40, 30);
  QImage image(40, 30, QImage::Format_ARGB32);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t* p = &bgr[(static_cast<size_t>(y) * 40 + x) * 3];
      image.setPixel(x, y, qRgba(p[2], p[1], p[0], 255 - 3 * x));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, format).write(image)) throw std::runtime_error("QImageWriter failed");
  return Bytes(bytes.begin(), bytes.end());
}

Bytes CmykJpeg() {
  Bytes cmyk;
  const Bytes bgr = fixtures::GradientBgr(48, 40);
  for (size_t i = 0; i < bgr.size(); i += 3) cmyk.insert(cmyk.end(), {bgr[i], bgr[i + 1], 0, 255});
  return fixtures::CompressJpeg(cmyk, 48, 40, TJPF_CMYK, TJSAMP_444);
}

// A 4-bit or 8-bit run-length BMP of 16 x 12 whose runs cover only the left half of each row,
// jumps over rows with delta escapes, and stops after `rowsWritten` rows with no end marker.
Bytes RleBmp(uint16_t bitCount, int32_t rowsWritten) {
  Bytes data;
  for (int32_t y = 0; y < rowsWritten; ++y) {
    data.insert(data.end(), {8, static_cast<uint8_t>(bitCount == 4 ? 0x12 : 3 + y)});
    data.insert(data.end(), y % 3 == 2 ? std::initializer_list<uint8_t>{0, 2, 0, 1}
                                       : std::initializer_list<uint8_t>{0, 0});
  }
  Bytes file = fixtures::PatternBmp(40, bitCount, 16, 12);
  const uint32_t offset = ReadLe32(&file[10]);
  file.resize(offset);
  WriteLe32(&file[30], bitCount == 4 ? 2 : 1);
  WriteLe32(&file[34], static_cast<uint32_t>(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  WriteLe32(&file[2], static_cast<uint32_t>(file.size()));
  return file;
}

// Hostile and cut files of every decoder: the table's BMPs and the other readers' cut files.
std::vector<std::pair<std::string, Bytes>> HostileFiles() {
  std::vector<std::pair<std::string, Bytes>> files = CutBmps();
  const Bytes jpeg = fixtures::GradientJpeg(48, 40);
  const Bytes progressive = fixtures::GradientJpeg(48, 40, TJSAMP_420, TJFLAG_PROGRESSIVE);
  const Bytes png = TranslucentPicture("png");
  const Bytes ico = TranslucentPicture("ico");
  const uint8_t palette[4][3] = {{10, 20, 30}, {200, 40, 90}, {70, 250, 5}, {128, 128, 255}};
  const Bytes gif = fixtures::FourColourGif(40, 30, palette);
  const Bytes cmyk = CmykJpeg();
  files.insert(
      files.end(),
      {
          {"JPEG cut short", fixtures::Cut(jpeg, jpeg.size() / 2)},
          {"progressive JPEG cut short", fixtures::Cut(progressive, progressive.size() / 2)},
          {"CMYK JPEG cut short, read by Qt", fixtures::Cut(cmyk, cmyk.size() / 2)},
          {"PNG cut short", fixtures::Cut(png, png.size() / 2)},
          {"ICO", ico},
          {"ICO cut short", fixtures::Cut(ico, ico.size() / 2)},
          {"GIF cut short", fixtures::Cut(gif, gif.size() / 2)},
          {"RLE4 BMP with jumps, cut short", RleBmp(4, 7)},
          {"RLE8 BMP with jumps, cut short", RleBmp(8, 7)},
      });
  return files;
}

// Run as a child by the test below: imports every file of the folder QUELVANE_DECODE_IN and
// writes, beside each, what the import gave.
void ImportEveryFileFor(const std::string& folder) {
  for (int32_t i = 0; std::filesystem::exists(folder + "/" + std::to_string(i)); ++i) {
    const std::string path = folder + "/" + std::to_string(i);
    const Imported got = Import(path);
    Bytes out = {static_cast<uint8_t>(got.imported), static_cast<uint8_t>(got.report.status)};
    out.insert(out.end(), got.bgr.begin(), got.bgr.end());
    fixtures::WriteBytes(path + ".out", out);
  }
}

// Runs this test's binary on `folder` with every fresh allocation filled with `byte`: glibc
// does so for MALLOC_PERTURB_, AddressSanitizer, which ignores it, for malloc_fill_byte.
void ImportInChild(const std::string& folder, int byte) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
      asan = std::string(*e) + ":";
    } else if (std::strncmp(*e, "MALLOC_PERTURB_=", 16) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back(asan + "malloc_fill_byte=" + std::to_string(byte) +
                ":max_malloc_fill_size=2147483647");
  env.push_back("MALLOC_PERTURB_=" + std::to_string(byte));
  env.push_back("QUELVANE_DECODE_IN=" + folder);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  std::string program = program_invocation_name;
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + ".log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << std::strerror(spawned);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child failed; its output is in " << folder << ".log";
}

// Each hostile file imports to the same bytes over a heap whose fresh memory holds 0x55 and
// over one whose fresh memory holds 0xAA: nothing of what memory held reaches the picture.
TEST(CutPicture, EveryHostileFileImportsTheSameWhateverFreshMemoryHeld) {
  if (const char* folder = std::getenv("QUELVANE_DECODE_IN")) {
    ImportEveryFileFor(folder);
    return;
  }
  ScratchDir dir;
  const std::vector<std::pair<std::string, Bytes>> files = HostileFiles();
  for (const std::string heap : {"55", "aa"}) {
    std::filesystem::create_directory(dir / heap);
    for (size_t i = 0; i < files.size(); ++i) {
      fixtures::WriteBytes(dir / (heap + "/" + std::to_string(i)), files[i].second);
    }
    ImportInChild(dir / heap, std::stoi(heap, nullptr, 16));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    EXPECT_EQ(fixtures::ReadBytes(dir / ("55/" + std::to_string(i) + ".out")),
              fixtures::ReadBytes(dir / ("aa/" + std::to_string(i) + ".out")));
  }
}

}  // namespace
}  // namespace quelvane
