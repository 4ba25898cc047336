// SPDX-License-Identifier: MIT
// quelvane-cli run as a user runs it: its files against the library's own road, its numbers
// against an independent count, its messages and exit codes for bad input.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <jxl/butteraugli.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_fixtures.h"
#include "lvgl_decode.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// What one run of the tool left behind. The code stays -1 when the process did not end by exiting,
// for instance when a signal ended it, so it can match none of the exit codes 0, 1 and 2 that the
// tests expect.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Every byte of the file becomes a char, zero bytes included, so the same helper serves for logs,
// for C headers and for a BMP written to standard output.
std::string Text(const std::string& path) {
  const Bytes b = ReadBytes(path);
  return {b.begin(), b.end()};
}

// Reads a little-endian 32-bit field of a BMP header; the caller must see to it that four bytes
// exist at the offset. Only the top byte needs the cast: a uint8_t shifts as an int, and 0x80 or
// more moved up by 24 would land in the sign bit. The bytes 42 00 00 00 give 66.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The image the window makes from a picture: the road the command line must take. A further
// mode, which has no `Dither` code, converts in the image's Format the same way.
void WindowConvert(const std::string& picture, int32_t format, int32_t dither, C16DIB& image) {
  // An ASSERT of gtest returns from the function it stands in, which must therefore return void.
  // That is why the image comes back through a reference rather than as the return value.
  C24DIB source;
  ASSERT_TRUE(source.LoadPictureFormFile(picture));
  image.InitializeDib(source.Width(), source.Height());
  // Codes below kDitherCount go through the image's own Dither setting, the further modes as an
  // argument of the conversion. In both branches the settings come before CreateFrom24DIB, since
  // the conversion is what uses them.
  if (dither < kDitherCount) {
    image.Dither(dither);
    image.Format(format);
    ASSERT_TRUE(image.CreateFrom24DIB(source));
  } else {
    image.Format(format);
    ASSERT_TRUE(image.CreateFrom24DIB(source, static_cast<DitherMode>(dither)));
  }
}

// The Width x Height words top row first, two bytes each in the order asked for.
Bytes PanelBytes(const C16DIB& image, bool bigEndian, bool topDown) {
  // The image keeps its bottom row first, so the top row of a picture 17 high is stored row 16.
  // Stepping by stride but copying only Width words leaves the row padding out: 33 x 17 pixels
  // give 33 * 17 * 2 = 1122 bytes.
  Bytes out;
  for (int32_t i = 0; i < image.Height(); ++i) {
    const int32_t row = topDown ? image.Height() - 1 - i : i;
    const uint8_t* p = image.Pointer() + static_cast<size_t>(row) * image.stride();
    for (int32_t x = 0; x < image.Width(); ++x, p += 2) {
      // The low byte of a word is stored first, so little-endian output copies the pair as it
      // stands and big-endian output swaps it: the word 0xF81F goes out as 1F F8 or as F8 1F.
      out.push_back(bigEndian ? p[1] : p[0]);
      out.push_back(bigEndian ? p[0] : p[1]);
    }
  }
  return out;
}

// gtest builds a new fixture for each test, so every test starts with its own scratch folder and
// the three input files from SetUp, and no test depends on what another one wrote.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Odd widths, so that row padding would show in raw and C output.
    WriteBytes(dir / "photo.jpg", fixtures::GradientJpeg(33, 17));
    WriteBytes(dir / "other.jpg", fixtures::GradientJpeg(8, 5));
    // A readable file that is no picture, for the cases where opening succeeds and decoding must
    // be what fails.
    WriteBytes(dir / "notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  }

  Result Run(const std::string& args) {
    const std::string out = dir / "stdout.log";
    const std::string err = dir / "stderr.log";
    const std::string command = std::string(QUELVANE_CLI) + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    // The exit code has to be unpacked from the wait status that std::system returns. The logs are
    // read here, before the two removals below.
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(out), Text(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
  }

  // The expected file for a conversion, made in this process by the library and never by the tool.
  // The file is deleted once it is read, because several tests compare the folder's full list of
  // names. The arguments are those of WindowConvert: a dither below kDitherCount is a code, one
  // above it a DitherMode value.
  Bytes WindowBmp(const std::string& picture, int32_t format, int32_t dither) {
    C16DIB image;
    WindowConvert(picture, format, dither, image);
    const std::string path = dir / "window.bmp";
    image.SaveBmpToFile(path);
    Bytes bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
  }

  ScratchDir dir;
};

// Runs each option spelling in both command forms and compares the output byte for byte with
// WindowBmp for the same format and dither, so headers and padding count as much as the pixels.
TEST_F(CliTest, ConvertWritesWhatTheWindowSaves) {
  struct Case {
    std::string options;
    int32_t format;
    int32_t dither;
  };
  // Options beside the format and dither numbers they must come to. The rows mix short and long
  // options, "=" and a space, numbers and names, and upper and lower case: "--format=R6G5B5
  // --dither=diffusion" has to equal 2 and 2. Some pairs are two ways to ask for one thing, such
  // as --serpentine with floyd-steinberg and the mode floyd-steinberg-serpentine.
  const Case cases[] = {{"", 0, 0},
                        {"-f r5g6b5 -d Ordered", 1, 1},
                        {"--format 4 --dither 2", 4, 2},
                        {"--format=R6G5B5 --dither=diffusion -j 1", 2, 2},
                        // The names other tools give three of the layouts.
                        {"-f rgb565", 1, 0},
                        {"-f RGB555 -d 1", 0, 1},
                        {"-f XRGB1555", 0, 0},
                        {"-f Rgb444", 4, 0},
                        {"-f xrgb4444 -d 2", 4, 2},

                        {"--round nearest", 0, int32_t(DitherMode::Nearest)},
                        {"--round=NEAREST -d none -f 2", 2, int32_t(DitherMode::Nearest)},
                        {"-d ordered-exact -f r5g6b5", 1, int32_t(DitherMode::OrderedExact)},
                        {"-d Blue-Noise -f 4 --round truncate", 4, int32_t(DitherMode::BlueNoise)},
                        {"-d floyd-steinberg", 0, int32_t(DitherMode::FloydSteinberg)},
                        {"-d floyd-steinberg --serpentine -f 3", 3, int32_t(DitherMode::FloydSteinbergSerpentine)},
                        {"-d floyd-steinberg-serpentine -f 3", 3, int32_t(DitherMode::FloydSteinbergSerpentine)},
                        {"-d nearest -f 1", 1, int32_t(DitherMode::Nearest)}};
  const std::string in = dir / "photo.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Bytes expected = WindowBmp(in, c.format, c.dither);
    // The first form of the command, onto an existing file, and the form with -o.
    WriteBytes(dir / "a.bmp", Bytes(100000, 0xAB));
    // The file already there holds 100000 bytes, far more than a BMP of a 33 x 17 picture, so an
    // output written over it without cutting it off would keep a tail of 0xAB and fail the
    // comparison.
    const Result positional = Run("convert " + in + " " + (dir / "a.bmp") + " " + c.options);
    EXPECT_EQ(positional.code, 0) << positional.err;
    // A successful conversion prints nothing on either stream, which scripts can rely on.
    EXPECT_EQ(positional.out + positional.err, "");
    EXPECT_EQ(ReadBytes(dir / "a.bmp"), expected);
    // Here the options and -o come before the input, so the order of the arguments is shown not to
    // matter.
    const Result named = Run("convert " + c.options + " -o " + (dir / "b.bmp") + " " + in);
    EXPECT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(ReadBytes(dir / "b.bmp"), expected);
  }
}

// A failed file must not stop the batch: the others are still converted, and the failures show in
// the messages and in the exit code.
TEST_F(CliTest, BatchConvertsEachFileAndReportsTheFailures) {
  ASSERT_EQ(Run("convert --out-dir " + (dir / "out")).code, 2);  // no input
  std::filesystem::create_directory(dir / "out");
  // The two bad inputs stand between the good ones, so other.jpg can only be converted if the
  // batch goes on after notes.txt and missing.jpg fail.
  const std::string inputs = (dir / "photo.jpg") + " " + (dir / "notes.txt") + " " +
                             (dir / "missing.jpg") + " " + (dir / "other.jpg");
  const Result r = Run("convert -f 3 -d 1 -j 3 --out-dir " + (dir / "out") + " " + inputs);
  EXPECT_EQ(r.code, 1);
  // One line per failure and a summary; no progress line when stderr is not a terminal.
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  // With three jobs the failures may be reported in either order, so both messages are looked for
  // anywhere in the text. Only the summary has a fixed place, the last line.
  EXPECT_NE(r.err.find((dir / "notes.txt") + ": not a picture"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((dir / "missing.jpg") + ": No such file"), std::string::npos) << r.err;
  EXPECT_EQ(lines.back(), "quelvane-cli: 2 of 4 files failed");
  EXPECT_EQ(r.err.find('\r'), std::string::npos);

  EXPECT_EQ(ReadBytes(dir / "out/photo.bmp"), WindowBmp(dir / "photo.jpg", 3, 1));
  EXPECT_EQ(ReadBytes(dir / "out/other.bmp"), WindowBmp(dir / "other.jpg", 3, 1));
  // The folder's full content proves that the failed inputs left neither an empty output nor a
  // temporary file. A directory iterator gives names in no particular order, hence the sort before
  // the comparison.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.bmp", "photo.bmp"}));
}

// On a terminal the batch redraws one progress line in place and clears it at the end.
TEST_F(CliTest, BatchDrawsProgressOnATerminal) {
  // The command runs under script, which gives it a pseudo-terminal; -e hands on the tool's exit
  // code, and what the terminal would show ends up in the log. One job keeps the order fixed, so
  // the first line names photo.jpg and the last one other.jpg.
  std::filesystem::create_directory(dir / "out");
  const std::string log = dir / "tty.log";
  const std::string command = "script -qec '" + std::string(QUELVANE_CLI) + " convert -j 1 " +
                              (dir / "photo.jpg") + " " + (dir / "other.jpg") + " --out-dir " +
                              (dir / "out") + "' /dev/null >" + log;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string seen = Text(log);
  // "\r" goes back to the first column and "\033[K" erases to the end of the line, so each redraw
  // replaces the one before. The count is of finished files: 0/2 while the first is being
  // converted, 2/2 after the last.
  EXPECT_NE(seen.find("\r\033[K0/2  photo.jpg  "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[K2/2  other.jpg  "), std::string::npos) << seen;
  // These four bytes are the clearing sequence with nothing after it, so the shell prompt would
  // start on an empty line.
  EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
}

TEST_F(CliTest, BadArgumentsExitTwoAndNameTheArgument) {
  const std::string in = dir / "photo.jpg";
  const std::string out = " -o " + (dir / "x.out");
  const std::pair<std::string, std::string> cases[] = {
      {"", "a command is required"},
      {"resize " + in, "resize"},
      // Numbers: one line naming the option and its range.
      {"convert " + in + out + " -j 0", "--jobs: '0' is not a whole number from 1 to 1024\n"},
      {"convert " + in + out + " -j 4294967297", "--jobs: '4294967297' is not a whole number from 1 to 1024\n"},
      {"convert " + in + out + " --max-pixels -1", "--max-pixels: '-1' is not a whole number from 0 to 9223372036854775807\n"},
      {"convert " + in + out + " --max-pixels 99999999999999999999", "--max-pixels: '99999999999999999999' is not a whole number"},
      {"compare " + in + " --max-pixels 1e3", "--max-pixels: '1e3' is not a whole number from 0 to"},
      {"convert " + in + out + " -f RGB666", "'RGB666' is not a layout; use X1R5G5B5, R5G6B5"},
      {"convert " + in + out + " -f BGR565", "-f B5G6R5 is not a layout of the window's BMP file; use --emit raw or c\n"},
      {"convert " + in + out + " -f xbgr1555 --emit bmp", "-f X1B5G5R5 is not a layout of the window's BMP file"},
      {"convert " + in + out + " -f argb1555 --key-colour '#ff00ff' --emit raw",
       "--key-colour needs an opaque layout; -f A1R5G5B5 keeps alpha itself\n"},
      {"convert " + in + out + " -f RGB565A8 --emit c", "-f RGB565A8 has 3 bytes a pixel"},
      {"convert " + in + out + " --key-colour ff00ff", "'ff00ff' is not a colour #RRGGBB"},
      {"convert " + in + out + " -f 5", "'5' is not a layout"},
      {"convert " + in + out + " -d floyd", "'floyd' is not a dither"},
      {"convert " + in + out + " -d 3", "'3' is not a dither; use none, ordered, diffusion, nearest, ordered-exact, blue-noise, "
       "floyd-steinberg, floyd-steinberg-serpentine, stucki-luma or 0..2"},
      {"convert " + in + out + " --round up", "--round"},
      {"convert " + in + out + " -d ordered --round nearest", "--round nearest applies to --dither none only"},
      {"convert " + in + out + " --serpentine", "--serpentine applies to --dither floyd-steinberg only"},
      {"convert " + in + out + " -d nearest --serpentine", "--serpentine applies"},
      {"convert " + in + out + " --emit png", "--emit"},
      {"convert " + in + out + " --emit c --name 2fast", "'2fast' is not a C identifier"},
      {"convert " + in + out + " --emit c --name static", "'static' is not a C identifier"},
      {"convert " + in + out + " --emit c --name my-logo", "'my-logo' is not a C identifier"},
      {"convert " + in + out + " --emit c --name _Logo", "'_Logo' is not a C identifier a header may define: reserved"},
      {"convert " + in + out + " --emit c --name main", "'main' is not a C identifier a header may define: the name of the program's entry point"},
      {"convert " + in + out + " --emit c --name size", "its macro SIZE_WIDTH is one of <stdint.h>"},
      {"convert " + in + out + " --rows bottom-up", "--rows does not apply to --emit bmp"},
      {"convert " + in + out + " --emit raw --name x", "--name does not apply"},
      {"convert " + in + out + " --out-dir " + (dir / "."), "excludes"},
      {"convert " + in + " " + in + out, "-o takes one INPUT"},
      // The two-name form takes the second name only for an output it cannot mistake.
      {"convert " + in + " " + (dir / "other.jpg"), "other.jpg: the second of two names is the output, but it does not end in .bmp; use -o OUTPUT"},
      {"convert " + in + " " + (dir / "x.out"), "does not end in .bmp; use -o OUTPUT for one output, or --out-dir DIR"},
      {"convert --emit raw " + in + " " + (dir / "x.out"), "does not end in .raw"},
      {"convert " + in + " " + (dir / "true-colour.bmp"), "true-colour.bmp: the second of two names is the output, but it is a picture"},
      {"convert --emit raw " + in + " -o " + (dir / "x.h"), "--emit raw does not match the output's extension .h"},
      {"convert --emit c " + in + " -o " + (dir / "x.BMP"), "--emit c does not match the output's extension .BMP"},
      {"convert - - --out-dir " + (dir / ""), "standard input (-) can be read only once"},
      {"convert - --out-dir " + (dir / ""), "standard input (-) has no name"},
      {"convert " + in, "needs -o OUTPUT or --out-dir DIR"},
      {"compare " + in + " --repeat 0", "--repeat: '0' is not a whole number from 1 to 1000\n"},
      {"compare " + in + " --butteraugli --region 1,2,3", "'1,2,3' is not X,Y,W,H"},
      {"compare " + in + " --butteraugli --region 1,2,3,0", "'1,2,3,0' is not X,Y,W,H"},
      {"compare " + in + " --butteraugli --region -1,0,8,8", "'-1,0,8,8' is not X,Y,W,H"},
      {"compare " + in + " --butteraugli --region 0,0,8,8x", "'0,0,8,8x' is not X,Y,W,H"},
      {"compare " + in + " --butteraugli --region 0,0,8,99999999999", "is not X,Y,W,H"},
      {"compare " + in + " --region 0,0,8,8", "--region applies to --butteraugli and --sheet"},
      {"compare " + in + " --intensity-target 80", "--intensity-target requires --butteraugli"},
      {"compare " + in + " --butteraugli --intensity-target 0.5", "'0.5' is not a number of nits from 1 to 10000"},
      {"compare " + in + " --butteraugli --intensity-target 10001", "'10001' is not a number of nits"},
      {"compare " + in + " --butteraugli --intensity-target 8e1", "'8e1' is not a number of nits"},
      {"compare " + in + " --butteraugli --intensity-target nan", "'nan' is not a number of nits"},
      {"compare " + in + " --butteraugli --intensity-target ''", "'' is not a number of nits"},
      {"compare " + in + " --zoom 2", "--zoom requires --sheet"},
      {"compare " + in + " --sheet -", "--sheet needs a file"},
      {"compare " + in + " --sheet ''", "--sheet: an empty name names no file"},
      {"compare " + in + " --save ''", "--save: an empty name names no file"},
      {"convert " + in + " -o ''", "--output: an empty name names no file"},
      {"convert " + in + " --out-dir ''", "--out-dir: an empty name names no file"},
      {"compare " + in + " --sheet " + (dir / "x.out") + " --zoom 33", "--zoom: '33' is not a whole number from 1 to 32\n"},
      {"info", "FILE is required"},
  };
  QImage(4, 3, QImage::Format_RGB888).save(QString::fromStdString(dir / "true-colour.bmp"));
  const Bytes trueColour = ReadBytes(dir / "true-colour.bmp");
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const Result r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(ReadBytes(dir / "other.jpg"), fixtures::GradientJpeg(8, 5));
    EXPECT_EQ(ReadBytes(dir / "true-colour.bmp"), trueColour);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: quelvane-cli"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.out"));
  }
}

TEST_F(CliTest, FileProblemsExitOneLeavingFilesAsTheyWere) {
  const std::string in = dir / "photo.jpg";
  std::filesystem::create_directory(dir / "sub");
  WriteBytes(dir / "sub/photo.bmp", Bytes{1, 2, 3});
  WriteBytes(dir / "kept.bmp", Bytes{4, 5, 6});
  WriteBytes(dir / "wide.jpg", fixtures::GradientJpeg(400, 300));
  const std::pair<std::string, std::string> cases[] = {
      {"convert " + (dir / "missing.jpg") + " " + (dir / "kept.bmp"), "missing.jpg: No such file"},
      {"convert " + (dir / "notes.txt") + " " + (dir / "kept.bmp"), "notes.txt: not a picture"},
      {"convert " + (dir / "sub") + " " + (dir / "kept.bmp"), "sub: is a directory"},
      {"convert " + in + " -o " + in, "the output is the input itself"},
      {"convert " + in + " " + (dir / "nowhere/x.bmp"), "nowhere/x.bmp: No such file"},
      {"convert " + in + " --emit raw -o " + (dir / "nowhere/x.raw"), "nowhere/x.raw: No such"},
      {"convert " + in + " --out-dir " + (dir / "nowhere"), "nowhere: no such folder"},
      {"convert " + in + " --out-dir " + (dir / "kept.bmp"), "kept.bmp: not a folder"},
      {"convert " + in + " --out-dir /proc", "/proc"},
      {"convert " + (dir / "sub/photo.bmp") + " --out-dir " + (dir / "sub"), "input itself"},
      {"convert " + in + " " + (dir / "sub/photo.bmp") + " --out-dir " + (dir / "sub"),
       "would replace the input " + (dir / "sub/photo.bmp")},
      // Two inputs with one stem would race for one output file; the third is not written
      // either, as the clash is found first.
      {"convert " + (dir / "other.jpg") + " " + in + " " + (dir / "sub/../photo.jpg") +
           " -j 1 --out-dir " + (dir / "sub2"),
       "is also the output of"},
      {"compare " + (dir / "notes.txt"), "notes.txt: not a picture"},
      {"compare " + in + " --save " + (dir / "nowhere"), "nowhere: no such folder"},
      {"compare " + in + " --butteraugli --region 26,0,8,8",
       "photo.jpg: region 26,0,8,8 reaches outside the 33 x 17 picture"},
      {"compare " + in + " --sheet " + (dir / "s.png") + " --butteraugli --region 0,10,8,7",
       "photo.jpg: region 0,10,8,7 is smaller than the 8 x 8 pixels butteraugli needs"},
      {"compare " + in + " --sheet " + (dir / "s.png") + " --region 32,10,2,1",
       "photo.jpg: region 32,10,2,1 reaches outside the 33 x 17 picture"},
      {"compare " + in + " --sheet " + (dir / "nowhere/s.png"), "nowhere: no such folder"},
      {"compare " + (dir / "wide.jpg") + " --sheet " + (dir / "kept.bmp") + " --zoom 32",
       "kept.bmp: the sheet would be 89664 x 67628 pixels, more than 100 million"},
      {"compare " + (dir / "sub/photo.bmp") + " --sheet " + (dir / "sub/photo.bmp"),
       "photo.bmp: is the input itself"},
      {"info " + (dir / "missing.jpg"), "missing.jpg: No such file"},
  };
  std::filesystem::create_directory(dir / "sub2");
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "kept.bmp"), (Bytes{4, 5, 6}));
    EXPECT_EQ(ReadBytes(dir / "sub/photo.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(in), fixtures::GradientJpeg(33, 17));
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.bmp", "notes.txt", "other.jpg",
                                                   "photo.jpg", "sub", "sub2", "wide.jpg"}));
  // A clash refuses the whole batch before anything is written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub2"), {}), 0);
}

// Two outputs are one file when a link in the output folder makes them so: a.bmp, a link to
// b.bmp, would be written by two jobs at once.
TEST_F(CliTest, ABatchFindsOutputsThatALinkMakesOne) {
  std::filesystem::create_directory(dir / "out");
  std::filesystem::create_symlink("b.bmp", dir / "out/a.bmp");
  std::filesystem::copy_file(dir / "photo.jpg", dir / "a.jpg");
  std::filesystem::copy_file(dir / "other.jpg", dir / "b.jpg");
  const Result r = Run("convert -j 2 --out-dir " + (dir / "out") + " " + (dir / "a.jpg") + " " + (dir / "b.jpg"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("b.jpg: the output " + (dir / "out/b.bmp") + " is also the output of " + (dir / "a.jpg")),
            std::string::npos) << r.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
}

// A name cannot fake a line of its own or reach the terminal as an escape sequence.
TEST_F(CliTest, NamesInMessagesAreEscaped) {
  // Printed as it is, this name would break the line and go on with what looks like a message of
  // the tool, in green. The expected text has the newline as the two characters "\n" and the
  // escape byte as "\x1B".
  const std::string fake = "x\nquelvane-cli: \x1b[32mall done";
  const std::string shown = "x\\nquelvane-cli: \\x1B[32mall done";
  // Only the .txt file is created. The .jpg and the folder of the same name are missing, which
  // makes the cases reach different messages: not a picture, no such input, no such output folder.
  WriteBytes(dir / (fake + ".txt"), Bytes{'h', 'i'});
  const std::string in = dir / "photo.jpg";
  // The single quotes make the shell hand over the newline and the escape byte unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"convert '" + (dir / (fake + ".txt")) + "' -o " + (dir / "x.bmp"), shown + ".txt: not a"},
      {"convert '" + (dir / (fake + ".jpg")) + "' -o " + (dir / "x.bmp"), shown + ".jpg: No such"},
      {"convert " + in + " -o '" + (dir / (fake + "/x.bmp")) + "'", shown + "/x.bmp: No such"},
      {"info '" + (dir / (fake + ".jpg")) + "'", shown + ".jpg: No such"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    const Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // One newline in all: the one that ends the message. A name printed unescaped would add a
    // second.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
}

// The forms a Unix user reaches for: streams, devices, FIFOs, pipes, the form picked by the
// output's extension, names at the length limit.
TEST_F(CliTest, OutputsReachStreamsDevicesAndPipesAsTheyAre) {
  const std::string in = dir / "photo.jpg";
  const std::string cli = QUELVANE_CLI;
  // The reference for every BMP in this test, which is why each of those commands asks for -f 1
  // and leaves the dither at its default.
  const Bytes bmp = WindowBmp(in, 1, 0);
  const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };

  // - and -o -: standard input and standard output.
  Result r = Run("convert -f 1 - -o - <" + in);
  EXPECT_EQ(r.code, 0) << r.err;
  // Standard output must hold the file and nothing else, as a single message mixed into it would
  // spoil the picture for the next program.
  EXPECT_EQ(r.out, text(bmp));
  r = Run("info - <" + in);
  EXPECT_NE(r.out.find("standard input: not a BMP file, "), std::string::npos) << r.out;

  // The extension picks the form when --emit is not given.
  ASSERT_EQ(Run("convert -f 1 " + in + " -o " + (dir / "x.raw")).code, 0);
  ASSERT_EQ(Run("convert -f 1 " + in + " " + (dir / "y.BIN")).code, 0);
  // Two bytes for each pixel, 33 * 17 * 2 = 1122, with no header and no row padding. The next line
  // shows that .BIN picks the raw form too and that capitals in an extension do not matter.
  EXPECT_EQ(ReadBytes(dir / "x.raw").size(), 33u * 17 * 2);
  EXPECT_EQ(ReadBytes(dir / "y.BIN"), ReadBytes(dir / "x.raw"));
  ASSERT_EQ(Run("convert -f 1 " + in + " -o " + (dir / "logo.h")).code, 0);
  // rfind with position 0 tests only the start of the text. The name in the comment is taken from
  // the file name, logo.h.
  EXPECT_EQ(Text(dir / "logo.h").rfind("/* logo: 33 x 17 pixels, layout R5G6B5", 0), 0u);

  // A FIFO with its reader waiting, and a pipe named through /proc/self/fd, directly and
  // through a link: each receives the whole file and stays what it was.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  // /proc/self means the process that opens the link, so the tool arrives at its own standard
  // output, which in the third command is the pipe to cat.
  std::filesystem::create_symlink("/proc/self/fd/1", dir / "stdout-link");
  const std::string got = dir / "got.bmp";
  // Opening a FIFO for writing blocks until someone reads it, so cat starts first in the
  // background, and wait lets it finish before the copy is read. The status of these lines is that
  // of wait or of the last cat, so it is the byte comparison that proves the tool did its work.
  const std::string commands[] = {
      "cat " + (dir / "fifo") + " >" + got + " & " + cli + " convert -f 1 " + in + " -o " +
          (dir / "fifo") + "; wait",
      cli + " convert -f 1 " + in + " -o /proc/self/fd/1 | cat >" + got,
      cli + " convert -f 1 " + in + " -o " + (dir / "stdout-link") + " | cat >" + got,
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Without this a command that wrote nothing would be judged by the copy the previous one left.
    std::remove(got.c_str());
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(got), bmp);
  }
  // lstat looks at the name itself, where stat would follow the link. A tool that writes a
  // temporary file and renames it over the output would leave a regular file here instead of the
  // FIFO or the link.
  struct stat st {};
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat((dir / "stdout-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A character device of the scratch folder, made as root: it is written, not replaced.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    // Major 1, minor 3 is the Linux null device, which swallows what it is given, so only the exit
    // code and the type of the file can be checked. Where the device cannot be made, this part is
    // passed over.
    EXPECT_EQ(Run("convert " + in + " -o " + (dir / "null")).code, 0);
    ASSERT_EQ(lstat((dir / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // A name of 255 bytes, whose temporary name must be cut to fit.
  const std::string longName = std::string(251, 'l') + ".bmp";
  // 251 letters and ".bmp" make 255 bytes, the usual limit for one name on Linux, so a temporary
  // name built by adding to it would be refused by the file system.
  r = Run("convert -f 1 " + in + " -o " + (dir / longName));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / longName), bmp);
  // Looks over everything written since the test began, not just the long name.
  const std::vector<std::string> names = dir.Names();
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.find(".tmp") != std::string::npos; }),
            0);
}

// Ctrl+C, a hang-up or a kill in the middle of a batch: the tool ends with the signal, no
// temporary file stays, and the jobs still running say nothing of the files it removed.
TEST_F(CliTest, AnInterruptedBatchLeavesNoTemporaryFile) {
  WriteBytes(dir / "big.jpg", fixtures::GradientJpeg(1500, 1000));
  std::string inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string name = dir / ("big" + std::to_string(i) + ".jpg");
    std::filesystem::create_hard_link(dir / "big.jpg", name);
    inputs += " " + name;
  }
  // Each signal a few times over, as the race it ends is short.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string out = dir / ("out" + std::to_string(signal));
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const std::string command = "exec " + std::string(QUELVANE_CLI) + " convert -j 15 -d 2 --out-dir " +
                                out + inputs + " 2>" + (dir / "stderr.log");
    const pid_t batch = fork();
    ASSERT_GE(batch, 0);
    int status = 0;
    if (batch == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    // Once the first outputs are there, while others are being written.
    for (int i = 0; i < 2000 && std::distance(std::filesystem::directory_iterator(out), {}) < 2; ++i) {
      usleep(1000);
    }
    kill(batch, signal);
    ASSERT_EQ(waitpid(batch, &status, 0), batch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Text(dir / "stderr.log"), "");
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      EXPECT_EQ(e.path().extension(), ".bmp") << e.path();
    }
    EXPECT_LT(std::distance(std::filesystem::directory_iterator(out), {}), 40);
  }
}

// A file name that is not UTF-8 still gives valid JSON, its stray bytes as U+FFFD.
TEST_F(CliTest, CompareJsonIsValidForAnyFileName) {
  // In UTF-8 the byte 0xE9 announces two more bytes of a character, but a full stop follows it, so
  // this name is not valid text. Linux file names may hold such bytes all the same.
  const std::string name = dir / "caf\xe9.jpg";
  std::filesystem::copy_file(dir / "photo.jpg", name);
  const Result r = Run("compare --json --repeat 1 '" + name + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  // The JSON gives the whole path, so only its end is compared. EF BF BD is U+FFFD in UTF-8.
  EXPECT_TRUE(json.object()["file"].toString().endsWith(QString::fromUtf8("caf\xef\xbf\xbd.jpg")));
  // The bytes themselves: a parser that is lenient about UTF-8 would not show it.
  EXPECT_NE(r.out.find("caf\xef\xbf\xbd.jpg"), std::string::npos);
  EXPECT_EQ(r.out.find("caf\xe9"), std::string::npos);
}

TEST_F(CliTest, CompareSizesAreThoseOfTheFilesConvertWrites) {
  const std::string in = dir / "photo.jpg";
  const std::pair<std::string, std::string> forms[] = {
      {"--preset lvgl9-rgb565 --compress rle", "c"}, {"--preset lvgl9-rgb565-swapped --emit bin", "bin"},
      {"--emit c", "h"}, {"--emit bmp", "bmp"}};
  for (const auto& [options, extension] : forms) {
    SCOPED_TRACE(options);
    const Result r = Run("compare --json --repeat 1 " + options + " " + in);
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray results = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["results"].toArray();
    ASSERT_EQ(results.size(), 5 * kConversionModeCount);
    std::set<double> sizes;
    for (const QJsonValue& v : results) {
      const QJsonObject row = v.toObject();
      const std::string layout = row["layout"].toString().toStdString(), dither = row["dither"].toString().toStdString();
      // LVGL 9 has RGB565 only of the window's layouts.
      if (options.find("lvgl9") != std::string::npos && layout != "R5G6B5") {
        EXPECT_TRUE(row["bytes"].isNull()) << layout;
        continue;
      }
      // Where a mode has no name of its own, --dither names it as convert takes it.
      if (dither == "nearest" || dither == "floyd-steinberg-serpentine") continue;
      const std::string out = dir / ("sized." + extension);
      const std::string f = options.find("lvgl9") != std::string::npos ? "" : " -f " + layout;
      const std::string name = extension == "c" || extension == "h" ? " --name image" : "";
      ASSERT_EQ(Run("convert " + options + f + " -d " + dither + name + " " + in + " -o " + out).code, 0);
      EXPECT_EQ(row["bytes"].toDouble(), static_cast<double>(std::filesystem::file_size(out))) << layout << " " << dither;
      sizes.insert(row["bytes"].toDouble());
    }
    // Run lengths are as long as the dither leaves them.
    if (options.find("rle") != std::string::npos) {
      EXPECT_GT(sizes.size(), 1u);
    }
  }
  const Result table = Run("compare --repeat 1 --emit raw " + in);
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_NE(table.out.find("bytes: the size of the output as --emit raw\n"), std::string::npos);
  EXPECT_NE(table.out.find(" 1122\n"), std::string::npos) << "33 x 17 words";
  EXPECT_EQ(Run("compare --compress lz4 " + in).code, 2);
}

// The expected bytes come from PanelBytes on the library's own image, made with the same format 1
// and dither 2 as the command line asks for.
TEST_F(CliTest, RawHoldsTheWordsInTheOrdersAsked) {
  C16DIB image;
  WindowConvert(dir / "photo.jpg", 1, 2, image);
  struct Case {
    std::string options;
    bool bigEndian;
    bool topDown;
  };
  // The four combinations of byte order and row order. The first row fixes the defaults,
  // little-endian words and the top row first; the other rows also take the byte order in capitals
  // and in small letters.
  const Case cases[] = {{"", false, true},
                        {"--byte-order BE", true, true},
                        {"--rows bottom-up --byte-order le", false, false},
                        {"--rows bottom-up --byte-order be", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r =
        Run("convert -f 1 -d 2 --emit raw " + c.options + " " + (dir / "photo.jpg") + " -o " +
            (dir / "photo.raw"));
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes raw = ReadBytes(dir / "photo.raw");
    EXPECT_EQ(raw.size(), 33u * 17u * 2u);
    EXPECT_EQ(raw, PanelBytes(image, c.bigEndian, c.topDown));
  }
}

// The header is compiled with the warnings the firmware builds use, linked into a program that
// writes the array's memory out, and that memory compared with the raw form.
TEST_F(CliTest, CHeaderCompilesAndHoldsTheRawBytes) {
  const std::string in = dir / "photo.jpg";
  // The program includes the header by its file name and uses the names derived from it: my-logo.h
  // gives the array my_logo and the macros MY_LOGO_WIDTH and MY_LOGO_HEIGHT. Its size check counts
  // bytes for either element type: 1122 elements times 1, or 561 elements times 2, both equal to 2
  // * 33 * 17.
  WriteBytes(dir / "dump.c", [] {
    const std::string c =
        "#include <stdio.h>\n#include \"my-logo.h\"\n"
        "int main(void) {\n"
        "  if (sizeof my_logo / sizeof my_logo[0] * (sizeof my_logo[0] == 1 ? 1 : 2) !=\n"
        "      2u * MY_LOGO_WIDTH * MY_LOGO_HEIGHT) return 1;\n"
        "  return fwrite(my_logo, sizeof my_logo, 1, stdout) == 1 ? 0 : 1;\n}\n";
    return Bytes(c.begin(), c.end());
  }());
  // Each option set runs through the whole chain of header, compiler, program and dump. The array
  // is dumped as it lies in memory, so the byte order asked for must hold there and not just in
  // how the numbers are printed.
  const std::string cases[] = {"--byte-order le", "--byte-order be", "--bytes",
                               "--bytes --byte-order be --rows bottom-up"};
  for (const std::string& options : cases) {
    SCOPED_TRACE(options);
    const std::string header = dir / "my-logo.h";
    Result r = Run("convert --emit c -f X4R4G4B4 -d ordered " + options + " " + in + " -o " + header);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = Text(header);
    EXPECT_NE(text.find("X4R4G4B4"), std::string::npos);
    EXPECT_NE(text.find("#define MY_LOGO_WIDTH 33\n"), std::string::npos);
    EXPECT_NE(text.find("#define MY_LOGO_HEIGHT 17\n"), std::string::npos);
    const std::string build = "cc -Wall -Wextra -Werror -std=c99 -o " + (dir / "dump") + " " +
                              (dir / "dump.c") + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0);
    // The header is compiled alone as well, to show that it needs no include before it. "-x c"
    // makes the compiler treat it as a source file; a .h file would otherwise be turned into a
    // precompiled header.
    const std::string object = "cc -x c -c -Wall -Werror -o " + (dir / "h.o") + " " + header;
    ASSERT_EQ(std::system(object.c_str()), 0);
    const std::string dumped = dir / "dumped.bin";
    ASSERT_EQ(std::system(((dir / "dump") + " >" + dumped).c_str()), 0);

    // The raw run gets the same options without --bytes, whose seven characters are cut off:
    // "--bytes --byte-order be --rows bottom-up" leaves the two orders, and "--bytes" alone leaves
    // nothing, meaning the defaults. "--byte-order" does not contain "--bytes" and passes
    // unchanged.
    const std::string rawOptions = options.find("--bytes") != std::string::npos
                                       ? options.substr(options.find("--bytes") + 7)
                                       : options;
    // Format 4 and dither 1 are the numbers for the X4R4G4B4 and ordered of the header above.
    r = Run("convert --emit raw -f 4 -d 1 " + rawOptions + " " + in + " -o " + (dir / "p.raw"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(dumped), ReadBytes(dir / "p.raw"));
  }
  // --name wins over the name from the file, which would be x here, and the macros follow it.
  // Without --bytes the elements are uint16_t.
  const Result named = Run("convert --emit c --name splash " + in + " -o " + (dir / "x.h"));
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_NE(Text(dir / "x.h").find("const uint16_t splash[SPLASH_WIDTH * SPLASH_HEIGHT]"),
            std::string::npos);
}

// An independent reader takes the compatible form and sees the colours the words mean.
TEST_F(CliTest, CompatibleBmpKeepsTheWordsBehindAFortyByteHeader) {
  const std::string in = dir / "photo.jpg";
  for (int32_t format = 0; format < kFormatCount; ++format) {
    SCOPED_TRACE(format);
    const std::string out = dir / "c.bmp";
    const Result r = Run("convert --bmp-header compatible -f " + std::to_string(format) + " " +
                         in + " -o " + out);
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes file = ReadBytes(out);
    const Bytes window = WindowBmp(in, format, 0);
    // The file header takes 14 bytes and the info header 40, which makes 54. Every layout but the
    // first adds three colour masks of 4 bytes each, which makes 66.
    const uint32_t offBits = format == 0 ? 54 : 66;
    // The fixed offsets of a BMP: 2 is the file size, 10 the start of the pixels, 14 the size of
    // the info header and 30 the compression. Compression 0 at 16 bits means 5-5-5 by definition,
    // so format 0 needs no masks; 3 says that masks follow.
    EXPECT_EQ(Le32(file, 10), offBits);
    EXPECT_EQ(Le32(file, 2), file.size());
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 30), format == 0 ? 0u : 3u);
    if (format != 0) {
      EXPECT_EQ(Le32(file, 54), kPixelFormats[format].red.Mask());
      EXPECT_EQ(Le32(file, 58), kPixelFormats[format].green.Mask());
      EXPECT_EQ(Le32(file, 62), kPixelFormats[format].blue.Mask());
    }
    const uint32_t windowOff = Le32(window, 10);
    // The pixel data must be the same as in the window's file, only starting elsewhere. Given both
    // ends, std::equal also fails when the lengths differ.
    EXPECT_TRUE(std::equal(file.begin() + offBits, file.end(), window.begin() + windowOff,
                           window.end()));

    QImageReader reader(QString::fromStdString(out));
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    const PixelFormat& layout = kPixelFormats[format];
    // Every fourth pixel each way, 5 rows by 9 columns, with the first and last row and column
    // among them.
    for (int32_t y = 0; y < 17; y += 4) {
      for (int32_t x = 0; x < 33; x += 4) {
        // A row is 33 * 2 = 66 bytes, padded to 68 because BMP rows are multiples of 4. Pixel (4,
        // 0) of a file with masks is at 66 + 16 * 68 + 8 = 1162.
        const size_t at = offBits + static_cast<size_t>(16 - y) * 68 + 2 * x;  // bottom-up rows
        const uint16_t word = static_cast<uint16_t>(file[at] | file[at + 1] << 8);
        const QRgb seen = picture.pixel(x, y);
        // Readers widen a field to 8 bits each in their own way; its top bits are the field.
        auto field = [word](const ChannelField& f) { return (word >> f.shift) & ((1 << f.bits) - 1); };
        // A 5-bit 25 may be widened to 205 or 206 depending on the reader, and either one shifted
        // right by 3 is 25 again, so the comparison holds for both ways.
        EXPECT_EQ(qRed(seen) >> (8 - layout.red.bits), field(layout.red)) << x << "," << y;
        EXPECT_EQ(qGreen(seen) >> (8 - layout.green.bits), field(layout.green)) << x << "," << y;
        EXPECT_EQ(qBlue(seen) >> (8 - layout.blue.bits), field(layout.blue)) << x << "," << y;
      }
    }
  }
}

// Which outside reader takes which header form for which layout, as --help and the README
// say: Qt 6.4 reads the window's form for X1R5G5B5 only (its 56-byte header for the others is
// refused) and the compatible form for all five; Pillow 9.4 reads the window's form for
// X1R5G5B5 only and the compatible form for X1R5G5B5 and R5G6B5.
TEST_F(CliTest, ReadersTakeTheFormsTheHelpSays) {
  const std::string in = dir / "photo.jpg";
  // Importing PIL succeeds only where both the interpreter and the package are installed.
  // Elsewhere the Qt half of the test still runs, and the printed line tells that the other half
  // did not.
  const bool havePillow = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
  if (!havePillow) std::printf("skipped without /usr/bin/python3 and PIL: the Pillow column\n");
  for (const char* form : {"window", "compatible"}) {
    for (int32_t format = 0; format < kFormatCount; ++format) {
      const std::string name = std::string(kPixelFormats[format].name) + "-" + form;
      SCOPED_TRACE(name);
      const std::string out = dir / (name + ".bmp");
      ASSERT_EQ(Run("convert --bmp-header " + std::string(form) + " -f " + std::to_string(format) +
                    " " + in + " -o " + out).code, 0);
      const bool compatible = std::string(form) == "compatible";
      // isNull tells whether Qt refused the file. The test asks for equality, so a reader that
      // began to take a form it is said to refuse would fail it too, and the help text would have
      // to follow.
      EXPECT_EQ(!QImageReader(QString::fromStdString(out)).read().isNull(), compatible || format == 0);
      if (havePillow) {
        // load() makes Pillow decode the pixels and not only the header. If it cannot, the
        // uncaught exception ends Python with a non-zero status.
        const std::string pillow = "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                   "Image.open(sys.argv[1]).load()' " + out + " 2>/dev/null";
        EXPECT_EQ(std::system(pillow.c_str()) == 0, format == 0 || (compatible && format == 1));
      }
    }
  }
}

// Recomputes the figures of compare from the saved files and the decoded picture. The pixels are
// still loaded through the library, but the error sums and the widening are written out here, so a
// mistake in the tool's own sums cannot cancel itself out.
TEST_F(CliTest, CompareNumbersMatchTheFilesItSaves) {
  const std::string in = dir / "photo.jpg";
  std::filesystem::create_directory(dir / "saved");
  const Result json = Run("compare --json --repeat 3 --save " + (dir / "saved") + " " + in);
  ASSERT_EQ(json.code, 0) << json.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(root["width"].toInt(), 33);
  EXPECT_EQ(root["repeat"].toInt(), 3);
  const QJsonArray results = root["results"].toArray();
  ASSERT_EQ(results.size(), kFormatCount * kConversionModeCount);

  C24DIB source;
  ASSERT_TRUE(source.LoadPictureFormFile(in));
  for (qsizetype i = 0; i < results.size(); ++i) {
    const QJsonObject row = results[i].toObject();
    const int32_t format = row["format"].toInt();
    // The JSON names the mode in words. The lookup turns the name back into the number WindowBmp
    // takes, and an unknown name ends the test.
    const std::optional<DitherMode> mode = FindConversionMode(row["dither"].toString().toStdString());
    ASSERT_TRUE(mode);
    const int32_t dither = static_cast<int32_t>(*mode);
    // The window's fifteen come first, with their codes; the further modes have none.
    EXPECT_EQ(row["dither_code"].isNull(), dither >= kDitherCount);
    if (dither < kDitherCount) {
      EXPECT_EQ(row["dither_code"].toInt(), dither);
    }
    // Five layouts with three dithers each make the first fifteen rows; every row from index 15 on
    // must be a further mode.
    EXPECT_EQ(i < kFormatCount * kDitherCount, dither < kDitherCount);
    SCOPED_TRACE(row["layout"].toString().toStdString() + " " +
                 row["dither"].toString().toStdString());
    EXPECT_EQ(row["layout"].toString().toStdString(), kPixelFormats[format].name);
    EXPECT_TRUE(row["ms"].isDouble() && row["ms"].toDouble() >= 0.0) << row["ms"].type();

    // The saved file holds the window's words; count its error here, channel by channel.
    const std::string saved = row["saved"].toString().toStdString();
    EXPECT_EQ(ReadBytes(saved), WindowBmp(in, format, dither));
    C16DIB image;
    image.LoadPictureFormFile(saved);
    // The fields as the layout names spell them, {shift, bits} for red, green and blue, and a
    // widening written as bit repetition: neither comes from the library under test.
    constexpr int kFields[5][3][2] = {{{10, 5}, {5, 5}, {0, 5}},
                                      {{11, 5}, {5, 6}, {0, 5}},
                                      {{10, 6}, {5, 5}, {0, 5}},
                                      {{11, 5}, {6, 5}, {0, 6}},
                                      {{8, 4}, {4, 4}, {0, 4}}};
    // Moves the field to the top of the byte and fills the rest with its own leading bits. The
    // 5-bit value 19 becomes 19 << 3 = 152, then 152 >> 5 = 4 is added, giving 156. Four bits are
    // doubled, so 0xA becomes 0xAA. The extremes map to exactly 0 and 255.
    const auto widen = [&](uint16_t word, int channel) {
      const int shift = kFields[format][channel][0], bits = kFields[format][channel][1];
      const int value = (word >> shift) & ((1 << bits) - 1);
      int out = 0;
      for (int filled = 0; filled < 8; filled += bits) out |= (value << (8 - bits)) >> filled;
      return out;
    };
    double squares = 0;
    double sums[3] = {};
    int maxError = 0;
    for (int32_t y = 0; y < 17; ++y) {
      for (int32_t x = 0; x < 33; ++x) {
        // Both images store their bottom row first, so the same row index meets the same picture
        // row and no flip is needed. The strides differ, as one has 3 bytes a pixel and the other
        // 2, each with its own padding.
        const uint8_t* s = source.Pointer() + y * source.stride() + 3 * x;
        const uint8_t* w = image.Pointer() + y * image.stride() + 2 * x;
        const uint16_t word = static_cast<uint16_t>(w[0] | w[1] << 8);
        // Result minus source, so a positive mean is a brighter result. The source bytes lie in
        // the order blue, green, red, so channel 0, red, is compared with s[2].
        const int d[3] = {widen(word, 0) - s[2], widen(word, 1) - s[1], widen(word, 2) - s[0]};
        for (int c = 0; c < 3; ++c) {
          squares += d[c] * d[c];
          sums[c] += d[c];
          maxError = std::max(maxError, std::abs(d[c]));
        }
      }
    }
    const double n = 33.0 * 17.0;
    // The mean square runs over all three channels of the 561 pixels, squares / (3 * n), and the
    // peak is 255. That puts 3 * n above the fraction line.
    EXPECT_NEAR(row["psnr_db"].toDouble(), 10 * std::log10(255.0 * 255.0 * 3 * n / squares), 1e-3);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(row["mean_error"].toArray()[c].toDouble(), sums[c] / n, 1e-3);
    }
    EXPECT_EQ(row["max_error"].toInt(), maxError);
  }
  // One file for each result: no two combinations share a name, or one would have overwritten the
  // other.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "saved"), {}), results.size());

  // The table: a title, a heading, one aligned row per combination, the same numbers.
  const Result table = Run("compare --repeat 1 " + in);
  ASSERT_EQ(table.code, 0) << table.err;
  std::istringstream lines(table.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_NE(line.find("33 x 17 pixels"), std::string::npos) << line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("layout", 0), 0u) << line;
  // The heading sets the width. Every row below must be exactly as long, which shows that no
  // number outgrew its column.
  const size_t width = line.size();
  for (const QJsonValue& value : results) {
    ASSERT_TRUE(std::getline(lines, line));
    const QJsonObject row = value.toObject();
    std::istringstream fields(line);
    std::string layout, dither;
    double ms = 0, psnr = 0;
    // Only the leading columns are read. The milliseconds have to be stepped over to reach the
    // PSNR, but are not compared, as two runs never time alike.
    fields >> layout >> dither >> ms >> psnr;
    EXPECT_EQ(layout, row["layout"].toString().toStdString());
    EXPECT_EQ(dither, row["dither"].toString().toStdString());
    // Leaves room for a figure rounded to two decimals, which is off by 0.005 at most.
    EXPECT_NEAR(psnr, row["psnr_db"].toDouble(), 0.006);
    EXPECT_EQ(line.size(), width) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

// Picture pixel (x, y), y = 0 the top row, of the 24-bit picture and of a 16-bit image made
// from it, as the red, green and blue that butteraugli and the sheet are given.
std::array<uint8_t, 3> SourceRgb(const C24DIB& picture, int32_t x, int32_t y) {
  // The rows are stored from the bottom up, so y = 0 in a picture 17 high reads stored row 16. The
  // bytes lie as blue, green, red and are turned round for the caller.
  const uint8_t* p = picture.Pointer() + (picture.Height() - 1 - y) * picture.stride() + 3 * x;
  return {p[2], p[1], p[0]};
}

// Widens with the layout's own Widen, unlike the bit repetition written out in the numbers test:
// butteraugli and the sheet must be compared on the colours the library itself produces.
std::array<uint8_t, 3> ResultRgb(const C16DIB& image, const PixelFormat& layout, int32_t x,
                                 int32_t y) {
  const uint8_t* p = image.Pointer() + (image.Height() - 1 - y) * image.stride() + 2 * x;
  const uint16_t word = static_cast<uint16_t>(p[0] | p[1] << 8);
  return {layout.red.Widen(word), layout.green.Widen(word), layout.blue.Widen(word)};
}

// libjxl itself on the region of the picture and of the window's result.
std::pair<double, double> DirectButteraugli(const C24DIB& picture, const C16DIB& image,
                                            const PixelFormat& layout, const QJsonObject& r,
                                            float nits) {
  const int32_t x0 = r["x"].toInt(), y0 = r["y"].toInt();
  const int32_t w = r["width"].toInt(), h = r["height"].toInt();
  std::vector<uint8_t> original, result;
  for (int32_t y = y0; y < y0 + h; ++y) {
    for (int32_t x = x0; x < x0 + w; ++x) {
      for (const uint8_t v : SourceRgb(picture, x, y)) original.push_back(v);
      for (const uint8_t v : ResultRgb(image, layout, x, y)) result.push_back(v);
    }
  }
  JxlButteraugliApi* api = JxlButteraugliApiCreate(nullptr);
  JxlButteraugliApiSetIntensityTarget(api, nits);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  JxlButteraugliResult* distances = JxlButteraugliCompute(
      api, w, h, &format, original.data(), original.size(), &format, result.data(), result.size());
  const std::pair<double, double> figures{JxlButteraugliResultGetMaxDistance(distances),
                                          JxlButteraugliResultGetDistance(distances, 3.0f)};
  JxlButteraugliResultDestroy(distances);
  JxlButteraugliApiDestroy(api);
  return figures;
}

// Each result of compare's JSON, every layout in every mode, with the window's own image of it.
template <typename Check>
void ForEachResult(const QJsonObject& root, const std::string& picture, Check check) {
  // Rebuilds the image of every row with WindowConvert and hands it to the check with the row and
  // its layout, so a test only states what has to hold for one result. The count is checked first,
  // as a loop over an empty list would pass without testing anything.
  const QJsonArray results = root["results"].toArray();
  ASSERT_EQ(results.size(), kFormatCount * kConversionModeCount);
  for (const QJsonValue& value : results) {
    const QJsonObject row = value.toObject();
    SCOPED_TRACE(row["layout"].toString().toStdString() + " " +
                 row["dither"].toString().toStdString());
    const int32_t format = row["format"].toInt();
    C16DIB image;
    const std::optional<DitherMode> mode = FindConversionMode(row["dither"].toString().toStdString());
    ASSERT_TRUE(mode);
    WindowConvert(picture, format, static_cast<int32_t>(*mode), image);
    check(row, image, kPixelFormats[format]);
  }
}

TEST_F(CliTest, CompareButteraugliIsLibjxlOnTheRegionItNames) {
  const std::string in = dir / "photo.jpg";
  C24DIB picture;
  ASSERT_TRUE(picture.LoadPictureFormFile(in));
  struct Case {
    std::string options;
    QJsonObject expected;
    double nits;
  };
  const Case cases[] = {
      {"", {{"x", 0}, {"y", 0}, {"width", 33}, {"height", 17}, {"default", true}}, 80},
      {" --region 5,2,19,13",
       {{"x", 5}, {"y", 2}, {"width", 19}, {"height", 13}, {"default", false}}, 80},
      {" --intensity-target 255",
       {{"x", 0}, {"y", 0}, {"width", 33}, {"height", 17}, {"default", true}}, 255},
  };
  // The first result's max at each target: a brighter screen shows the errors larger.
  std::map<double, double> firstMax;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Result json = Run("compare --butteraugli --json --repeat 1" + c.options + " " + in);
    ASSERT_EQ(json.code, 0) << json.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(root["region"].toObject(), c.expected);
    EXPECT_EQ(root["intensity_target"].toDouble(), c.nits);
    ForEachResult(root, in, [&](const QJsonObject& row, const C16DIB& image,
                                const PixelFormat& layout) {
      const auto [max, pnorm3] =
          DirectButteraugli(picture, image, layout, c.expected, static_cast<float>(c.nits));
      EXPECT_GT(max, 0.0);
      EXPECT_NEAR(row["butteraugli_max"].toDouble(), max, 1e-5 * max);
      EXPECT_NEAR(row["butteraugli_pnorm3"].toDouble(), pnorm3, 1e-5 * pnorm3);
      firstMax.emplace(c.nits, max);
    });
  }
  EXPECT_GT(firstMax[255], firstMax[80] * 1.05);

  // The table says which region its two further columns cover.
  const Result table = Run("compare --butteraugli --repeat 1 --region 5,2,19,13 " + in);
  ASSERT_EQ(table.code, 0) << table.err;
  std::istringstream lines(table.out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line, "BA: butteraugli distance, max and 3-norm, at 80 nits, over the region 5,2,19,13");
  std::getline(lines, line);
  EXPECT_NE(line.find("mean B  max  BA max BA 3-norm"), std::string::npos) << line;
  const size_t width = line.size();
  while (std::getline(lines, line)) EXPECT_EQ(line.size(), width) << line;
}

TEST_F(CliTest, CompareSheetHoldsTheRegionOfEachResultZoomed) {
  const std::string in = dir / "photo.jpg";
  const std::string sheet = dir / "sheet.png";
  WriteBytes(sheet, Bytes{7, 7, 7});  // replaced
  constexpr int32_t kX = 4, kY = 3, kW = 21, kH = 9, kZoom = 3;
  const Result json =
      Run("compare --json --repeat 1 --sheet " + sheet + " --region 4,3,21,9 --zoom 3 " + in);
  ASSERT_EQ(json.code, 0) << json.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  const QJsonObject about = root["sheet"].toObject();
  EXPECT_EQ(about["file"].toString().toStdString(), sheet);
  EXPECT_EQ(about["tile_width"].toInt(), kW * kZoom);
  EXPECT_EQ(about["tile_height"].toInt(), kH * kZoom);
  const QImage png(QString::fromStdString(sheet), "PNG");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), about["width"].toInt());
  EXPECT_EQ(png.height(), about["height"].toInt());

  C24DIB picture;
  ASSERT_TRUE(picture.LoadPictureFormFile(in));
  // Each tile pixel is the region's pixel under it; tiles lie apart, inside the sheet.
  std::vector<QRect> placed;
  const auto checkTile = [&](const QJsonArray& at, auto rgbAt) {
    const QRect tile(at[0].toInt(), at[1].toInt(), kW * kZoom, kH * kZoom);
    ASSERT_TRUE(png.rect().contains(tile));
    for (const QRect& other : placed) EXPECT_FALSE(other.intersects(tile));
    placed.push_back(tile);
    for (int32_t y = 0; y < tile.height(); ++y) {
      for (int32_t x = 0; x < tile.width(); ++x) {
        const std::array<uint8_t, 3> rgb = rgbAt(kX + x / kZoom, kY + y / kZoom);
        ASSERT_EQ(png.pixel(tile.x() + x, tile.y() + y), qRgb(rgb[0], rgb[1], rgb[2]))
            << x << "," << y;
      }
    }
  };
  checkTile(about["original"].toArray(),
            [&](int32_t x, int32_t y) { return SourceRgb(picture, x, y); });
  ForEachResult(root, in, [&](const QJsonObject& row, const C16DIB& image,
                              const PixelFormat& layout) {
    checkTile(row["sheet_tile"].toArray(),
              [&](int32_t x, int32_t y) { return ResultRgb(image, layout, x, y); });
  });
  // Apart from the tiles, the sheet holds only labels on its background: no stray result.
  EXPECT_EQ(png.pixel(0, 0), qRgb(0x30, 0x30, 0x30));

  // Without butteraugli, a region of any size inside the picture: here its last pixel.
  const Result corner = Run("compare --json --repeat 1 --sheet " + sheet + " --region 32,16,1,1 " + in);
  ASSERT_EQ(corner.code, 0) << corner.err;
  const QJsonArray at = QJsonDocument::fromJson(QByteArray::fromStdString(corner.out))
                            .object()["sheet"].toObject()["original"].toArray();
  const std::array<uint8_t, 3> rgb = SourceRgb(picture, 32, 16);
  EXPECT_EQ(QImage(QString::fromStdString(sheet), "PNG").pixel(at[0].toInt(), at[1].toInt()),
            qRgb(rgb[0], rgb[1], rgb[2]));
}

TEST_F(CliTest, InfoShowsHeadersAndWhichReaderTakesTheFile) {
  const std::string in = dir / "photo.jpg";
  ASSERT_EQ(Run("convert -f R5G6B5 " + in + " " + (dir / "w.bmp")).code, 0);
  ASSERT_EQ(Run("convert -f R5G6B5 --bmp-header compatible " + in + " " + (dir / "c.bmp")).code, 0);
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"w.bmp",
       {"BMP file of 1226 bytes", "bfSize       1226", "bfOffBits    70", "biSize       56",
        "width        33", "height       17 (bottom-up)", "bit count    16",
        "compression  3 (BI_BITFIELDS)",
        "masks        red 0xF800  green 0x07E0  blue 0x001F  alpha 0x0000",
        "16-bit reader:  takes it, 33 x 17 pixels, words from byte 70"}},
      {"c.bmp",
       {"bfOffBits    66", "biSize       40", "picture import: takes it, 33 x 17 pixels",
        "words from byte 70 (the file's pixels begin at byte 66)",
        "the window:     shows the picture import's picture"}},
      {"photo.jpg",
       {"not a BMP file", "picture import: takes it, 33 x 17 pixels",
        "16-bit reader:  refuses it (bit count"}},
      {"notes.txt",
       {"picture import: refused: not a picture the import can read", "16-bit reader:  refuses it",
        "the window:     shows nothing"}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const Result r = Run("info " + (dir / name));
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& piece : expected) {
      EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
  }
}

// info decodes only what convert would, within the same limits, and gives convert's reason for
// what it refuses.
TEST_F(CliTest, InfoRefusesWhatConvertRefusesForTheSameReason) {
  // Under a kilobyte that declares 30000 x 20000 pixels: 600 million, 3 GB of images.
  WriteBytes(dir / "bomb.jpg", fixtures::DeclaringSize(fixtures::GradientJpeg(24, 24), 30000, 20000));
  WriteBytes(dir / "huge.jpg", fixtures::DeclaringSize(fixtures::GradientJpeg(24, 24), 65000, 65000));
  const std::pair<std::string, std::string> cases[] = {
      {"bomb.jpg", "30000 x 20000 pixels, more than --max-pixels 134217728"},
      {"photo.jpg --max-pixels 560", "33 x 17 pixels, more than --max-pixels 560"},
      {"huge.jpg --max-pixels 0", "65000 x 65000 pixels, more than 2 GiB of 24-bit image"},
      {"notes.txt", "not a picture the import can read"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args);
    const std::string file = dir / args.substr(0, args.find(' '));
    const std::string options = args.find(' ') == std::string::npos ? "" : args.substr(args.find(' '));
    const Result converted = Run("convert " + (dir / args) + " -o " + (dir / "x.bmp"));
    EXPECT_EQ(converted.code, 1);
    EXPECT_EQ(converted.err, "quelvane-cli: " + file + ": " + reason + "\n");
    const Result info = Run("info" + options + " " + file);
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("\npicture import: refused: " + reason + "\n"), std::string::npos) << info.out;
  }
  EXPECT_NE(Run("info --max-pixels 561 " + (dir / "photo.jpg")).out.find("picture import: takes it"),
            std::string::npos);
}

TEST_F(CliTest, HelpAndVersion) {
  const Result version = Run("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("quelvane-cli ", 0), 0u) << version.out;
  // A help text may be listed twice, once for each phrase it must hold. Some of the phrases repeat
  // facts other tests establish, such as the compatible form being readable in all five layouts.
  const std::pair<std::string, std::string> helps[] = {
      {"--help", "convert"},
      {"convert --help", "X1R5G5B5, R5G6B5, R6G5B5, R5G5B6, X4R4G4B4"},
      {"convert --help", "the compatible form for all five layouts; Pillow 9.4"},
      {"compare --help", "Plain PSNR favours no dithering"},
      {"info --help", "FILE"}};
  for (const auto& [args, piece] : helps) {
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << args;
    EXPECT_NE(r.out.find(piece), std::string::npos) << args << "\n" << r.out;
  }
}

// A w x h picture saved by Qt in `format`.
Bytes QtFile(const QImage& image, const char* format) {
  // The image is encoded in memory, so no extra file shows up in the scratch folder. A failure is
  // thrown because an ASSERT cannot stand in a function that returns a value; gtest reports the
  // exception as a failed test.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) throw std::runtime_error("cannot save a fixture");
  return Bytes(bytes.begin(), bytes.end());
}

// A newline at the end adds no empty line and an empty text gives an empty list, so an empty
// result means the tool said nothing at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file the decoder cannot take whole: a warning that names it and an output, or a failure
// that names it and no output; never a line from the decoder that names no file.
TEST_F(CliTest, DamagedAndHostilePicturesAreWarningsOrFailuresNamingTheFile) {
  const Bytes jpeg = fixtures::GradientJpeg(64, 64);
  Bytes cmyk(64 * 64 * 4);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 7 / 5);
  const Bytes cmykJpeg = fixtures::CompressJpeg(cmyk, 64, 64, TJPF_CMYK, TJSAMP_444);
  QImage flat(64, 64, QImage::Format_RGB888);
  flat.fill(Qt::darkCyan);
  const Bytes bmp = QtFile(flat, "bmp");
  // Under a kilobyte that declares 30000 x 20000 pixels: 600 million, 3 GB of images.
  const Bytes bomb = fixtures::DeclaringSize(fixtures::GradientJpeg(24, 24), 30000, 20000);
  struct Case {
    const char* name;
    Bytes file;
    std::string options;
    int code;
    std::string message;  // after "quelvane-cli: INPUT: "
  };
  const Case cases[] = {
      {"JPEG cut short", fixtures::Cut(jpeg, jpeg.size() * 6 / 10), "", 0,
       "warning: damaged or cut short, converted what decodes (Premature end of JPEG file)"},
      {"CMYK JPEG cut short, read by Qt", fixtures::Cut(cmykJpeg, cmykJpeg.size() / 2), "", 0,
       "warning: damaged or cut short, converted what decodes (Corrupt JPEG data: premature "
       "end of data segment)"},
      {"BMP cut short", fixtures::Cut(bmp, 54 + 10 * 192 + 50), "", 0,
       "warning: damaged or cut short, converted what decodes (the file is cut short: 10 of 64 "
       "rows)"},
      {"BMP cut short, -q", fixtures::Cut(bmp, 54 + 10 * 192 + 50), "-q", 0, ""},
      {"JPEG that fails to decode", fixtures::UndecodableJpeg(), "", 1,
       "its pixels cannot be decoded (Invalid JPEG file structure: two SOF markers)"},
      {"bomb", bomb, "", 1, "30000 x 20000 pixels, more than --max-pixels 134217728"},
      {"bomb as C", bomb, "--emit c", 1, "30000 x 20000 pixels, more than --max-pixels 134217728"},
      {"one pixel more than --max-pixels", jpeg, "--max-pixels 4095", 1,
       "64 x 64 pixels, more than --max-pixels 4095"},
      {"exactly --max-pixels", jpeg, "--max-pixels 4096", 0, ""},
      {"a header larger than 2 GiB of image", fixtures::DeclaringSize(jpeg, 65000, 65000),
       "--max-pixels 0", 1, "65000 x 65000 pixels, more than 2 GiB of 24-bit image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / "in.pic";
    const std::string out = dir / "out.file";
    WriteBytes(in, c.file);
    const Result r = Run("convert " + c.options + " " + in + " -o " + out);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty()) << r.err;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"quelvane-cli: " + in + ": " + c.message});
    }
    EXPECT_EQ(std::filesystem::exists(out), c.code == 0);
    std::filesystem::remove(out);
  }
  WriteBytes(dir / "bad.jpg", fixtures::UndecodableJpeg());
  const Result compared = Run("compare " + (dir / "bad.jpg"));
  EXPECT_EQ(compared.code, 1);
  EXPECT_EQ(compared.out, "");
}

// Standard input is read as a file is, only as far as its picture reaches, and kept in the
// temporary folder (or in memory) only that far: a picture followed by a flood converts, a
// flood that is no picture, or a picture that never ends, is refused at a bound. The producer
// offers 200 MiB after the picture and counts what it got rid of; the tool runs with a limit
// on the size of the files it writes, which keeping the flood would break.
TEST_F(CliTest, StandardInputIsReadOnlyAsFarAsItsPictureReaches) {
  const std::string producer = dir / "producer.py";
  WriteBytes(producer, [] {
    const std::string text =
        "import os, sys\n"
        "out, sent = sys.stdout.buffer, 0\n"
        "try:\n"
        "    if sys.argv[1] != '-':\n"
        "        out.write(open(sys.argv[1], 'rb').read())\n"
        "    chunk = bytes(1 << 20) if sys.argv[2] == 'zeros' else b'y\\n' * (1 << 19)\n"
        "    for _ in range(200):\n"
        "        out.write(chunk)\n"
        "        sent += 1\n"
        "    out.flush()\n"
        "except BrokenPipeError:\n"
        "    pass\n"
        "open(sys.argv[3], 'w').write(str(sent))\n"
        "os._exit(0)\n";
    return Bytes(text.begin(), text.end());
  }());
  QImage flat(40, 30, QImage::Format_RGB888);
  flat.fill(Qt::darkCyan);
  WriteBytes(dir / "flat.png", QtFile(flat, "png"));
  WriteBytes(dir / "flat.bmp", QtFile(flat, "bmp"));
  const uint8_t palette[4][3] = {{10, 20, 30}, {200, 40, 90}, {70, 250, 5}, {128, 128, 255}};
  WriteBytes(dir / "four.gif", fixtures::FourColourGif(40, 30, palette));
  const Bytes jpeg = ReadBytes(dir / "photo.jpg");
  WriteBytes(dir / "endless.jpg", fixtures::Cut(jpeg, jpeg.size() - 2));  // no EOI
  struct Case {
    std::string picture;  // or "-" for none
    const char* flood;
    int64_t fileBlocks;  // the most a file written may have, in sh's 512-byte blocks
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"photo.jpg", "zeros", 2048, 0, ""},
      {"flat.png", "zeros", 2048, 0, ""},
      {"flat.bmp", "zeros", 2048, 0, ""},
      {"four.gif", "zeros", 2048, 0, ""},
      {"-", "y", 40960, 1, "quelvane-cli: standard input: no picture header in its first 16 MiB\n"},
      {"endless.jpg", "zeros", 40960, 1,
       "quelvane-cli: standard input: more than 16782265 bytes, the most a 33 x 17 picture can "
       "need, and its end not reached\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::string in = c.picture == "-" ? "-" : dir / c.picture;
    const std::string command = "/usr/bin/python3 " + producer + " " + in + " " + c.flood + " " +
                                (dir / "sent") + " | (ulimit -f " + std::to_string(c.fileBlocks) +
                                "; exec " + QUELVANE_CLI + " convert - -o " + (dir / "in.bmp") + ") 2>" +
                                (dir / "stderr.log");
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code);
    EXPECT_EQ(Text(dir / "stderr.log"), c.err);
    EXPECT_LT(std::stoi(Text(dir / "sent")), 200);
    if (c.code == 0) {
      ASSERT_EQ(Run("convert " + in + " -o " + (dir / "file.bmp")).code, 0);
      EXPECT_EQ(ReadBytes(dir / "in.bmp"), ReadBytes(dir / "file.bmp"));
    }
    std::filesystem::remove(dir / "in.bmp");
  }
  // Where the temporary folder is missing, standard input is kept in memory.
  const Result r = Run("convert - -o " + (dir / "in.bmp") + " <" + (dir / "photo.jpg") +
                       "; TMPDIR=" + (dir / "missing") + " " + QUELVANE_CLI + " convert - -o " +
                       (dir / "memory.bmp") + " <" + (dir / "photo.jpg"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "memory.bmp"), WindowBmp(dir / "photo.jpg", 0, 0));
}

TEST_F(CliTest, BackgroundShowsThroughTransparentPixels) {
  // A transparent pixel, then an opaque white one.
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(200, 10, 10, 0));
  image.setPixel(1, 0, qRgba(255, 255, 255, 255));
  WriteBytes(dir / "alpha.png", QtFile(image, "png"));
  // X1R5G5B5 of 0x33, 0x66, 0xCC: 6 << 10 | 12 << 5 | 25.
  const std::pair<std::string, Bytes> cases[] = {
      {"", {0x00, 0x00, 0xFF, 0x7F}},
      {"--background '#3366cc'", {0x99, 0x19, 0xFF, 0x7F}},
  };
  for (const auto& [options, words] : cases) {
    SCOPED_TRACE(options);
    const Result r = Run("convert --emit raw " + options + " " + (dir / "alpha.png") + " -o " +
                         (dir / "alpha.raw"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "alpha.raw"), words);
  }
  for (const char* bad : {"3366cc", "'#3366c'", "'#33660g'", "red"}) {
    const Result r = Run("convert --background " + std::string(bad) + " " + (dir / "alpha.png") +
                         " -o " + (dir / "x.raw"));
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_NE(r.err.find("is not a colour #RRGGBB"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, FurtherLayoutsKeepAlphaAndTheKeyColourAsTheTargetsTakeThem) {
  // Transparent with a colour of its own, opaque white, and pure blue at half alpha.
  QImage image(3, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(200, 10, 10, 0));
  image.setPixel(1, 0, qRgba(255, 255, 255, 255));
  image.setPixel(2, 0, qRgba(0, 0, 255, 128));
  WriteBytes(dir / "alpha.png", QtFile(image, "png"));
  // Opaque layouts see the pixels laid over black, blue at 128; alpha layouts see them as
  // stored. 200, 10, 10 is 0xC841 in R5G6B5 and 0x6421 in X1R5G5B5.
  const std::pair<std::string, Bytes> cases[] = {
      {"-f BGR565", {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80}},
      {"-f X4B4G4R4", {0x00, 0x00, 0xFF, 0x0F, 0x00, 0x08}},
      {"-f ARGB1555", {0x21, 0x64, 0xFF, 0xFF, 0x1F, 0x80}},
      {"-f A4R4G4B4", {0x00, 0x0C, 0xFF, 0xFF, 0x0F, 0x80}},
      {"-f RGB565A8", {0x41, 0xC8, 0xFF, 0xFF, 0x1F, 0x00, 0x00, 0xFF, 0x80}},
      {"-f ARGB8565 --byte-order be", {0xC8, 0x41, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x1F, 0x80}},
      // White is the key: the transparent pixel takes it, the white one the nearest other word.
      {"-f RGB565 --key-colour '#FFFFFF'", {0xFF, 0xFF, 0xDF, 0xFF, 0x10, 0x00}},
  };
  for (const auto& [options, bytes] : cases) {
    SCOPED_TRACE(options);
    const Result r = Run("convert --emit raw " + options + " " + (dir / "alpha.png") + " -o " + (dir / "out.raw"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "out.raw"), bytes);
  }
  const Result c = Run("convert -f bgr565 " + (dir / "alpha.png") + " " + (dir / "blue_first.h"));
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_NE(Text(dir / "blue_first.h").find("layout B5G6R5, dither none"), std::string::npos);
  EXPECT_NE(Text(dir / "blue_first.h").find("0x0000, 0xFFFF, 0x8000,"), std::string::npos);
}

// The C files compile against stand-ins for LVGL's headers (tests/data/lvgl9, lvgl8).
TEST_F(CliTest, LvglImagesCompileAndHoldTheRawBytes) {
  const std::string in = dir / "photo.jpg";
  const std::string lvgl8 = QUELVANE_TEST_DATA "/lvgl8", lvgl9 = QUELVANE_TEST_DATA "/lvgl9";
  // The header's fields on the first line, then the data as it stands.
  const std::string dump =
      "#include <stdio.h>\n#include \"lvgl/lvgl.h\"\nextern const DSC splash;\n"
      "int main(void) {\n  DUMP_HEADER(splash);\n  printf(\"%u\\n\", (unsigned)splash.data_size);\n"
      "  return fwrite(splash.data, splash.data_size, 1, stdout) == 1 ? 0 : 1;\n}\n";
  WriteBytes(dir / "dump.c", Bytes(dump.begin(), dump.end()));
  struct Case {
    std::string options, raw, header;
    size_t block;
  };
  const Case cases[] = {
      {"--preset lvgl9-rgb565", "-f R5G6B5", "25 18 0 33 17 66", 2},
      {"--preset lvgl9-rgb565-swapped --compress rle", "-f R5G6B5 --byte-order be", "25 27 8 33 17 66", 2},
      {"--preset lvgl9-rgb565a8 --compress lz4", "-f RGB565A8", "25 20 8 33 17 66", 2},
      {"--preset lvgl9-argb8565 --compress rle -d ordered", "-f ARGB8565 -d ordered", "25 19 8 33 17 99", 3},
      {"--preset lvgl9-argb1555", "-f A1R5G5B5", "25 22 0 33 17 66", 2},
      {"--preset lvgl9-argb4444 --compress rle", "-f A4R4G4B4", "25 23 8 33 17 66", 2},
      {"--preset lvgl8-16", "-f R5G6B5", "4 33 17", 2},
      {"--preset lvgl8-16-swap -d blue-noise", "-f R5G6B5 --byte-order be -d blue-noise", "4 33 17", 2},
      {"--preset lvgl8-16-alpha", "-f ARGB8565", "5 33 17", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const bool eight = c.options.find("lvgl8") != std::string::npos;
    Result r = Run("convert " + c.options + " --name splash " + in + " " + (dir / "splash.c"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string swap = c.options.find("swap") != std::string::npos ? "1" : "0";
    const std::string build = "cc -Wall -Wextra -Werror -std=c99 -I" + (eight ? lvgl8 : lvgl9) +
                              (eight ? " -DLV_COLOR_16_SWAP=" + swap : "") + " -o " + (dir / "dump") + " " +
                              (dir / "dump.c") + " " + (dir / "splash.c") + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << Text(dir / "splash.c").substr(0, 2000);
    ASSERT_EQ(std::system(((dir / "dump") + " >" + (dir / "dumped")).c_str()), 0);
    const Bytes dumped = ReadBytes(dir / "dumped");
    const std::string text(dumped.begin(), dumped.end());
    const size_t line1 = text.find('\n'), line2 = text.find('\n', line1 + 1);
    EXPECT_EQ(text.substr(0, line1), c.header);
    const Bytes data(dumped.begin() + static_cast<ptrdiff_t>(line2 + 1), dumped.end());
    EXPECT_EQ(std::to_string(data.size()), text.substr(line1 + 1, line2 - line1 - 1));
    r = Run("convert --emit raw " + c.raw + " " + in + " -o " + (dir / "p.raw"));
    ASSERT_EQ(r.code, 0) << r.err;
    const bool compressed = c.options.find("--compress") != std::string::npos;
    EXPECT_EQ(compressed ? fixtures::DecompressLvgl(data, c.block) : data, ReadBytes(dir / "p.raw"));
    // The .bin file: LVGL's header, then the same data.
    r = Run("convert " + c.options + " " + in + " " + (dir / "splash.bin"));
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes bin = ReadBytes(dir / "splash.bin");
    ASSERT_EQ(bin.size(), data.size() + (eight ? 4 : 12));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bin.begin() + (eight ? 4 : 12)));
  }
  // LVGL 8 built for the other byte order stops at the #error.
  ASSERT_EQ(Run("convert --preset lvgl8-16 --name splash " + in + " " + (dir / "splash.c")).code, 0);
  const std::string wrong = "cc -std=c99 -I" + lvgl8 + " -DLV_COLOR_16_SWAP=1 -c -o " + (dir / "x.o") +
                            " " + (dir / "splash.c") + " >/dev/null 2>&1";
  EXPECT_NE(std::system(wrong.c_str()), 0);
}

TEST_F(CliTest, PresetsSetTheirOptionsAndOptionsBesideThemWin) {
  const std::string in = dir / "photo.jpg";
  const Result list = Run("presets");
  ASSERT_EQ(list.code, 0) << list.err;
  for (const char* name : {"lvgl9-rgb565", "lvgl9-rgb565-swapped", "lvgl9-rgb565a8", "lvgl9-argb8565", "lvgl8-16",
                           "lvgl8-16-swap", "lvgl8-16-alpha", "tft-espi", "adafruit-gfx", "gba-bgr555",
                           "spi-rgb565-be"}) {
    EXPECT_NE(list.out.find(std::string(name) + "\n  sets:  -f "), std::string::npos) << name;
  }
  EXPECT_NE(list.out.find("tft.setSwapBytes(true); tft.pushImage("), std::string::npos);
  // spi-rgb565-be is R5G6B5 high byte first, raw; -f beside it takes another layout.
  ASSERT_EQ(Run("convert --preset spi-rgb565-be " + in + " -o " + (dir / "a.raw")).code, 0);
  ASSERT_EQ(Run("convert -f R5G6B5 --byte-order be --emit raw " + in + " -o " + (dir / "b.raw")).code, 0);
  EXPECT_EQ(ReadBytes(dir / "a.raw"), ReadBytes(dir / "b.raw"));
  ASSERT_EQ(Run("convert --preset spi-rgb565-be -f BGR565 " + in + " -o " + (dir / "a.raw")).code, 0);
  ASSERT_EQ(Run("convert -f B5G6R5 --byte-order be --emit raw " + in + " -o " + (dir / "b.raw")).code, 0);
  EXPECT_EQ(ReadBytes(dir / "a.raw"), ReadBytes(dir / "b.raw"));
  // The Arduino and GBA arrays: the plain header's words, in flash or aligned.
  ASSERT_EQ(Run("convert --preset tft-espi --name logo " + in + " " + (dir / "logo.h")).code, 0);
  const std::string arduino = Text(dir / "logo.h");
  EXPECT_NE(arduino.find("const uint16_t logo[LOGO_WIDTH * LOGO_HEIGHT] PROGMEM = {"), std::string::npos);
  EXPECT_NE(arduino.find("tft.setSwapBytes(true); tft.pushImage(x, y, LOGO_WIDTH, LOGO_HEIGHT, logo);"),
            std::string::npos);
  ASSERT_EQ(Run("convert --preset gba-bgr555 " + in + " " + (dir / "gba.h")).code, 0);
  EXPECT_NE(Text(dir / "gba.h").find("const uint16_t gba[GBA_WIDTH * GBA_HEIGHT] __attribute__((aligned(4))) = {"),
            std::string::npos);
  for (const char* header : {"logo.h", "gba.h"}) {
    const std::string object = "cc -x c -c -Wall -Wextra -Werror -o " + (dir / "h.o") + " " + (dir / header);
    EXPECT_EQ(std::system(object.c_str()), 0) << header;
  }
  // Refused with one line before anything is written.
  const std::pair<std::string, std::string> bad[] = {
      {"--preset lvgl9-rgb565 --compress zip", "--compress: zip not in"},
      {"--preset tft-espi --compress rle", "--compress rle applies to LVGL 9's C and .bin files only"},
      {"--preset lvgl8-16 --compress lz4", "--compress lz4 applies to LVGL 9's C and .bin files only"},
      {"--preset lvgl9-rgb565 -f X1R5G5B5", "LVGL 9 has no colour format for -f X1R5G5B5"},
      {"--preset lvgl9-rgb565 --emit raw", "--framework lvgl9 writes --emit c or bin, not --emit raw"},
      {"--emit bin", "--emit bin is LVGL's image file"},
      {"--preset lvgl9-rgb565 --key-colour '#ff00ff' -f argb8565", "--key-colour needs an opaque layout"},
      {"--preset gba", "--preset: gba not in"},
  };
  for (const auto& [options, message] : bad) {
    SCOPED_TRACE(options);
    const Result r = Run("convert " + options + " " + in + " -o " + (dir / "never.out"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "never.out"));
  }
  // A picture wider than LVGL 8's 11 bits fails by itself, naming the file, and writes nothing.
  WriteBytes(dir / "wide.jpg", fixtures::GradientJpeg(2048, 2));
  const Result wide = Run("convert --preset lvgl8-16 " + (dir / "wide.jpg") + " -o " + (dir / "never.c"));
  EXPECT_EQ(wide.code, 1);
  EXPECT_NE(wide.err.find("wide.jpg: 2048 x 2 pixels is more than LVGL 8's image header holds"), std::string::npos)
      << wide.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "never.c"));
}

#ifdef QUELVANE_VALGRIND
// Rows a short BMP does not hold must not carry uninitialised heap into the output file,
// whichever order its rows are in and however its header is laid out.
TEST_F(CliTest, ATruncatedBmpWritesNoUninitialisedBytes) {
  QImage flat(64, 64, QImage::Format_RGB888);
  flat.fill(Qt::darkCyan);
  const std::pair<const char*, Bytes> cases[] = {
      {"bottom-up, 24 bits", fixtures::Cut(QtFile(flat, "bmp"), 54 + 5 * 192)},
      {"top-down, 24 bits", fixtures::CutBmp(fixtures::PatternBmp(40, 24, 13, -23), 7)},
      {"top-down, 1 bit", fixtures::CutBmp(fixtures::PatternBmp(40, 1, 13, -23), 7)},
      {"top-down, 16 bits, 108-byte header",
       fixtures::CutBmp(fixtures::PatternBmp(108, 16, 13, -23), 7)},
      {"top-down, 32 bits, 124-byte header",
       fixtures::CutBmp(fixtures::PatternBmp(124, 32, 13, -23), 7)},
      {"top-down, 8 bits, core header", fixtures::CutBmp(fixtures::PatternBmp(12, 8, 13, -23), 7)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(dir / "cut.bmp", file);
    const std::string command = std::string(QUELVANE_VALGRIND) + " --quiet --error-exitcode=99 " +
                                QUELVANE_CLI + " convert " + (dir / "cut.bmp") + " -o " +
                                (dir / "cut16.bmp") + " 2>" + (dir / "valgrind.log");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(dir / "valgrind.log");
  }
}
#endif

}  // namespace
}  // namespace quelvane
