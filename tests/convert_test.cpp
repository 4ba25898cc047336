// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Bytes lie in memory as blue, green, red, the reverse of the order in Rgb. Rows are a stride
// apart, not 3 * width: a row of 3 pixels has 9 bytes but takes 12. Nothing checks the range, so x
// and memoryRow must lie inside an image that has memory.
void SetPixel(C24DIB& img, int32_t x, int32_t memoryRow, Rgb c) {
  uint8_t* p = img.Pointer() + memoryRow * img.stride() + 3 * x;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

// Writes pixels only, so row padding keeps whatever it held. An image with zero width or height is
// left as it is.
void Fill(C24DIB& img, Rgb c) {
  for (int32_t y = 0; y < img.Height(); ++y) {
    for (int32_t x = 0; x < img.Width(); ++x) SetPixel(img, x, y, c);
  }
}

// Copies the two bytes out, so the read needs no uint16_t object or alignment at that address. The
// value comes in the byte order of the machine, the same way the tests that cast Pointer() to
// uint16_t see it.
uint16_t Word(const C16DIB& img, int32_t x, int32_t memoryRow) {
  uint16_t w;
  std::memcpy(&w, img.Pointer() + memoryRow * img.stride() + 2 * x, 2);
  return w;
}

// The result is a copy, so a snapshot taken before a conversion stays valid for comparison after
// the image is written again.
std::vector<uint8_t> Bytes(const uint8_t* p, int32_t n) { return {p, p + n}; }

// Converts src into dst the way the window does: Dither, then Format, then the conversion.
void Convert(C16DIB& dst, const C24DIB& src, int32_t format, int32_t dither) {
  dst.Dither(dither);
  dst.Format(format);
  // A refusal is reported as a failure here but does not stop the test, so cases that expect a
  // refusal must call CreateFrom24DIB themselves.
  EXPECT_TRUE(dst.CreateFrom24DIB(src));
}

// The word at (x, memory row) of src converted into a fresh image of its size.
uint16_t ConvertedWord(const C24DIB& src, int32_t format, int32_t dither, int32_t x, int32_t row) {
  // A fresh destination per call means no word can be left over from an earlier layout or dither.
  C16DIB dst;
  dst.InitializeDib(src.Width(), src.Height());
  Convert(dst, src, format, dither);
  return Word(dst, x, row);
}

// Without dither each channel is cut down to its top bits, not rounded. For 0x56, 0x34, 0x12 in
// layout 0 that gives 10, 6 and 2, and 10 << 10 | 6 << 5 | 2 is 0x28C2. The pixel 7, 3, 1 vanishes
// in every layout but number 2, whose six-bit red keeps 7 >> 2 = 1 and so gives 0x0400.
TEST(DirectPacking, WordsOfEachLayout) {
  struct Case {
    Rgb pixel;
    // Indexed by format code, so the order of the words must follow kPixelFormats.
    uint16_t words[5];
  } const cases[] = {
      {{0x56, 0x34, 0x12}, {0x28C2, 0x51A2, 0x54C2, 0x5184, 0x0531}},
      {{255, 255, 255}, {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0FFF}},
      {{255, 0, 0}, {0x7C00, 0xF800, 0xFC00, 0xF800, 0x0F00}},
      {{0, 255, 0}, {0x03E0, 0x07E0, 0x03E0, 0x07C0, 0x00F0}},
      {{0, 0, 255}, {0x001F, 0x001F, 0x001F, 0x003F, 0x000F}},
      {{7, 3, 1}, {0, 0, 0x0400, 0, 0}},
      {{128, 128, 128}, {0x4210, 0x8410, 0x8210, 0x8420, 0x0888}},
  };
  for (const Case& c : cases) {
    C24DIB src;
    src.InitializeDib(1, 1);
    Fill(src, c.pixel);
    for (int32_t f = 0; f < 5; ++f) {
      EXPECT_EQ(ConvertedWord(src, f, 0, 0, 0), c.words[f])
          << kPixelFormats[f].name << " r=" << int(c.pixel.r);
    }
  }
}

// With a width of 3 both images have padding: source rows take 12 bytes for 9 used, destination
// rows 8 bytes for 6 used. A conversion that ran through either buffer without skipping the
// padding would go wrong from row 1 on.
TEST(DirectPacking, AddressingFollowsBothStrides) {
  C24DIB src;
  src.InitializeDib(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    // Steps of 8 survive the cut to five bits, so each pixel gets its own word and a misplaced one
    // shows.
    for (int32_t x = 0; x < 3; ++x) SetPixel(src, x, y, {uint8_t(8 * x), uint8_t(8 * y), 0});
  }
  C16DIB dst;
  dst.InitializeDib(3, 2);
  Convert(dst, src, 0, 0);
  const uint16_t* w = reinterpret_cast<const uint16_t*>(dst.Pointer());
  EXPECT_EQ(w[4], kPixelFormats[0].Pack(0, 8, 0));  // pixel (0, 1), read at source byte 12
  // Row 1 starts at word 4, because the three words of row 0 are followed by one word of padding;
  // column 2 is therefore word 6.
  EXPECT_EQ(w[6], kPixelFormats[0].Pack(16, 8, 0));
}

// Rows are memory rows modulo 8 and columns are x modulo 8. The other ordered tests rely on these
// values, above all on the extremes -8 at row 0, column 0 and +8 at row 7, column 0.
TEST(OrderedDither, OffsetsAreTheTableDerivedOnEveryCall) {
  const int32_t expected[8][8] = {
      {-8, 0, -6, 2, -8, 1, -6, 3}, {4, -4, 6, -2, 5, -4, 7, -2},
      {-5, 3, -7, 1, -5, 4, -7, 2}, {7, -1, 5, -3, 8, -1, 6, -3},
      {-8, 1, -6, 3, -8, 0, -6, 2}, {5, -3, 7, -1, 5, -4, 7, -2},
      {-5, 4, -7, 2, -5, 3, -7, 1}, {8, 0, 6, -2, 8, -1, 6, -3},
  };
  const DitherOffsets offsets = MakeDitherOffsets();
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(offsets.cell[r][c], expected[r][c]) << r << "," << c;
  }
}

// The first two offsets are -8 and 0, added to each channel before the cut. The first pixel
// becomes 92, 142, 192, which in layout 1 is 11 << 11 | 35 << 5 | 24 = 0x5C78. The second stays
// 100, 150, 200 and gives 12 << 11 | 37 << 5 | 25 = 0x64B9.
TEST(OrderedDither, TwoPixelExample) {
  C24DIB src;
  src.InitializeDib(2, 1);
  Fill(src, {100, 150, 200});
  C16DIB dst;
  dst.InitializeDib(2, 1);
  Convert(dst, src, 1, 1);
  EXPECT_EQ(Word(dst, 0, 0), 0x5C78);
  EXPECT_EQ(Word(dst, 1, 0), 0x64B9);
  Convert(dst, src, 0, 1);
  EXPECT_EQ(Word(dst, 0, 0), 0x2E38);
  EXPECT_EQ(Word(dst, 1, 0), 0x3259);
}

// Every pixel of a w x h image takes cell (x mod 8, memory row mod 8), whatever the width.
TEST(OrderedDither, PhasesRestartEachRowAndWrapEveryEight) {
  const DitherOffsets offsets = MakeDitherOffsets();
  // All channels stay more than 8 away from 0 and 255, so the expected value needs no clamping and
  // the cast to uint8_t below cannot wrap.
  const Rgb grey{100, 120, 140};
  // The long column and the long row pass the period of 8 twice. In the 5 x 9 image a column
  // counter carried over from row to row would show: pixel (0, 1) must take cell[1][0] = 4, not
  // cell[0][5] = 1.
  for (const auto& [w, h] : {std::pair{1, 17}, {17, 1}, {5, 9}}) {
    C24DIB src;
    src.InitializeDib(w, h);
    Fill(src, grey);
    C16DIB dst;
    dst.InitializeDib(w, h);
    Convert(dst, src, 3, 1);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t o = offsets.cell[y % 8][x % 8];
        const uint16_t want =
            kPixelFormats[3].Pack(uint8_t(grey.r + o), uint8_t(grey.g + o), uint8_t(grey.b + o));
        EXPECT_EQ(Word(dst, x, y), want) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

// A sum that wrapped instead of clamping would turn white plus 8 into 7, nearly black. Where no
// clamping happens, 255 - 8 = 247 gives level 30 in five bits, 61 in six and still 15 in four,
// while 0 + 8 gives 1, 2 and 0.
TEST(OrderedDither, ChannelsClampAtBothEnds) {
  // Column 0 of memory rows 0 and 7 carries -8 and +8.
  struct Case {
    Rgb pixel;
    int32_t row;
    uint16_t words[5];
  } const cases[] = {
      {{255, 255, 255}, 7, {0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0FFF}},  // +8 stays 255
      {{255, 255, 255}, 0, {30 << 10 | 30 << 5 | 30, 30 << 11 | 61 << 5 | 30,
                            61 << 10 | 30 << 5 | 30, 30 << 11 | 30 << 6 | 61, 0x0FFF}},
      {{0, 0, 0}, 0, {0, 0, 0, 0, 0}},  // -8 stays 0
      {{0, 0, 0}, 7, {0x0421, 1 << 11 | 2 << 5 | 1, 2 << 10 | 1 << 5 | 1, 1 << 11 | 1 << 6 | 2, 0}},
  };
  for (const Case& c : cases) {
    C24DIB src;
    src.InitializeDib(1, 8);
    Fill(src, c.pixel);
    for (int32_t f = 0; f < 5; ++f) {
      EXPECT_EQ(ConvertedWord(src, f, 1, 0, c.row), c.words[f])
          << kPixelFormats[f].name << " row " << c.row;
    }
  }
}

// Runs the error diffusion on its own working copy, so the diffused values can be read.
std::vector<uint8_t> Diffuse(const C24DIB& src, C16DIB& dst, int32_t format) {
  // The working copy starts as the whole source, padding included, so it shares the source's
  // stride. The kernel adds the errors here and leaves the source alone. The caller must supply a
  // dst at least as large as src and a valid format, as the checks of CreateFrom24DIB are
  // bypassed.
  std::vector<uint8_t> work = Bytes(src.Pointer(), src.ImageSize());
  const DitherOffsets offsets = MakeDitherOffsets();
  const ConversionJob job{src.Pointer(), src.stride(), work.data(),
                          reinterpret_cast<uint16_t*>(dst.Pointer()), dst.stride(),
                          src.Width(), src.Height(), &offsets};
  ReferenceKernel(format, DitherMode::Diffusion)(job);
  return work;
}

// The numbers follow from passing half of each error right, a quarter to the next memory row and a
// quarter to that row's next column, each rounded down. Pixel (0, 0) has errors 4, 6, 0, so its
// right neighbour becomes 102, 153, 200. Pixel (1, 1) gets red 1 from (0, 0), 1 from (1, 0) and 2
// from (0, 1), which makes 104 and lifts its red level from 12 to 13.
TEST(ErrorDiffusion, ThreeByTwoExample) {
  C24DIB src;
  src.InitializeDib(3, 2);
  Fill(src, {100, 150, 200});
  C16DIB dst;
  dst.InitializeDib(3, 2);
  const std::vector<uint8_t> work = Diffuse(src, dst, 0);
  const uint16_t words[2][3] = {{0x3259, 0x3279, 0x3259}, {0x3259, 0x3679, 0x3259}};
  const Rgb values[2][3] = {{{100, 150, 200}, {102, 153, 200}, {103, 150, 200}},
                            {{101, 151, 200}, {104, 154, 200}, {102, 151, 200}}};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(Word(dst, x, y), words[y][x]) << x << "," << y;
      const uint8_t* p = &work[y * src.stride() + 3 * x];
      EXPECT_EQ(p[2], values[y][x].r) << x << "," << y;
      EXPECT_EQ(p[1], values[y][x].g) << x << "," << y;
      EXPECT_EQ(p[0], values[y][x].b) << x << "," << y;
    }
  }
  // The driver's own conversion gives the same words.
  C16DIB viaDriver;
  viaDriver.InitializeDib(3, 2);
  Convert(viaDriver, src, 0, 2);
  // 16 bytes are both whole rows of 8, so the comparison covers the padding as well.
  EXPECT_EQ(Bytes(viaDriver.Pointer(), 16), Bytes(dst.Pointer(), 16));
}

// The three errors of a pixel are summed first, and only a sum of 4 or more is passed on. For 68,
// 64, 71 the errors are 4, 0, 7: the right neighbour gains 2, 0, 3 and the pixel in the next
// memory row gains 1, 0, 1.
TEST(ErrorDiffusion, PassesOnlyWhenTheErrorsSumToFour) {
  // Under 5-5-5 the errors are the low three bits of each channel.
  struct Case {
    Rgb fill;   // every other pixel of the 2 x 2 image
    Rgb first;  // memory row 0, column 0
    // The diffused value of column 1 in memory row 0, at byte 3 of the working copy.
    Rgb rightAfter;
    // The diffused value of column 0 in memory row 1, one stride into the working copy.
    Rgb aboveAfter;
  } const cases[] = {
      {{64, 64, 64}, {65, 65, 65}, {64, 64, 64}, {64, 64, 64}},  // 1 + 1 + 1: nothing passed
      // 0 + 0 + 3 also sums to 3, and a blue error of 3 would show if passed on.
      {{64, 64, 64}, {64, 64, 67}, {64, 64, 64}, {64, 64, 64}},
      {{64, 64, 64}, {66, 65, 65}, {65, 64, 64}, {64, 64, 64}},  // 1 + 1 + 2: red gives 1 right
      {{64, 64, 64}, {68, 64, 71}, {66, 64, 67}, {65, 64, 65}},  // halves right, quarters up
      {{255, 255, 64}, {255, 255, 64}, {255, 255, 64}, {255, 255, 64}},  // 255 stays 255
  };
  // Turns the stored blue, green, red back into the order of Rgb.
  auto at = [](const std::vector<uint8_t>& work, int32_t offset) {
    return Rgb{work[offset + 2], work[offset + 1], work[offset]};
  };
  for (const Case& c : cases) {
    C24DIB src;
    src.InitializeDib(2, 2);
    Fill(src, c.fill);
    SetPixel(src, 0, 0, c.first);
    C16DIB dst;
    dst.InitializeDib(2, 2);
    const std::vector<uint8_t> work = Diffuse(src, dst, 0);
    for (const auto& [offset, want] : {std::pair{3, c.rightAfter}, {src.stride(), c.aboveAfter}}) {
      const Rgb got = at(work, offset);
      EXPECT_EQ(got.r, want.r) << "first r=" << int(c.first.r) << " at byte " << offset;
      EXPECT_EQ(got.g, want.g) << "first r=" << int(c.first.r) << " at byte " << offset;
      EXPECT_EQ(got.b, want.b) << "first r=" << int(c.first.r) << " at byte " << offset;
    }
  }
}

// Layout 4 keeps four bits per channel, so an error is the low four bits of a value. Multiples of
// 16 have none, nothing is passed on, and the diffusion must give the same words as no dither.
TEST(ErrorDiffusion, ValuesWithoutErrorsConvertLikeDirectPacking) {
  C24DIB src;
  src.InitializeDib(9, 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 9; ++x) SetPixel(src, x, y, {uint8_t(16 * x), uint8_t(16 * y), 240});
  }
  C16DIB a, b;
  a.InitializeDib(9, 5);
  b.InitializeDib(9, 5);
  Convert(a, src, 4, 2);
  Convert(b, src, 4, 0);
  EXPECT_EQ(Bytes(a.Pointer(), a.ImageSize()), Bytes(b.Pointer(), b.ImageSize()));
}

// Properties every mode of every layout keeps, on a random image of odd width.
TEST(Conversion, SourceUntouchedPaddingKeptAndRepeatable) {
  std::mt19937 rng(7);
  C24DIB src;
  src.InitializeDib(13, 11);
  // Random bytes go into the padding too, so the later check on the source covers its whole
  // buffer.
  for (int32_t i = 0; i < src.ImageSize(); ++i) src.Pointer()[i] = uint8_t(rng());
  const std::vector<uint8_t> original = Bytes(src.Pointer(), src.ImageSize());
  for (int32_t f = 0; f < 5; ++f) {
    for (int32_t d = 0; d < 3; ++d) {
      C16DIB dst;
      dst.InitializeDib(13, 11);
      std::memset(dst.Pointer(), 0xAB, dst.ImageSize());
      Convert(dst, src, f, d);
      const std::vector<uint8_t> first = Bytes(dst.Pointer(), dst.ImageSize());
      // Converting again over the first result must change nothing, which would fail if a mode
      // read the old destination or added its errors to the source.
      Convert(dst, src, f, d);
      EXPECT_EQ(Bytes(dst.Pointer(), dst.ImageSize()), first) << f << "/" << d;
      EXPECT_EQ(Bytes(src.Pointer(), src.ImageSize()), original) << f << "/" << d;
      for (int32_t y = 0; y < 11; ++y) {
        // 13 words fill 26 bytes and the stride rounds that up to 28, leaving two bytes per row
        // that must keep the 0xAB fill.
        const uint8_t* pad = dst.Pointer() + y * dst.stride() + 26;
        EXPECT_EQ(pad[0], 0xAB);
        EXPECT_EQ(pad[1], 0xAB);
      }
    }
  }
}

// The size converted is that of the source, while rows are placed by the destination's own stride.
// So the 2 x 2 white block lands in columns 0 and 1 of memory rows 0 and 1, and the remaining
// words keep their fill.
TEST(Conversion, LargerDestinationKeepsItsOtherWords) {
  C24DIB src;
  src.InitializeDib(2, 2);
  Fill(src, {255, 255, 255});
  C16DIB dst;
  dst.InitializeDib(4, 3);
  std::memset(dst.Pointer(), 0x11, dst.ImageSize());
  Convert(dst, src, 1, 0);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(Word(dst, x, y), (x < 2 && y < 2) ? 0xFFFF : 0x1111) << x << "," << y;
    }
  }
}

// The setters take codes out of range without complaint; the refusal comes from CreateFrom24DIB,
// and it must come before the first write. Valid codes are 0 to 4 for the format and 0 to 2 for
// the dither, and a destination too small in just one direction is enough to be refused.
TEST(Conversion, RefusedCasesWriteNothing) {
  C24DIB src;
  src.InitializeDib(3, 3);
  Fill(src, {200, 100, 50});
  struct Case {
    int32_t dstW, dstH, format, dither;
  } const cases[] = {
      {3, 3, 5, 0}, {3, 3, -1, 2}, {3, 3, 1, 3}, {3, 3, 1, -1},  // codes out of range
      {2, 3, 1, 0}, {3, 2, 1, 2},                                // destination too small
  };
  for (const Case& c : cases) {
    C16DIB dst;
    dst.InitializeDib(c.dstW, c.dstH);
    std::memset(dst.Pointer(), 0x5A, dst.ImageSize());
    const std::vector<uint8_t> before = Bytes(dst.Pointer(), dst.ImageSize());
    dst.Format(c.format);
    dst.Dither(c.dither);
    EXPECT_FALSE(dst.CreateFrom24DIB(src));
    EXPECT_EQ(Bytes(dst.Pointer(), dst.ImageSize()), before)
        << c.dstW << "x" << c.dstH << " " << c.format << "/" << c.dither;
  }
  C16DIB empty;  // holds no memory at all
  EXPECT_FALSE(empty.CreateFrom24DIB(src));
}

// A source without pixels counts as success, not as a refusal, whether it was never initialized or
// has a width of zero.
TEST(Conversion, EmptySourceConvertsNothing) {
  for (int32_t d = 0; d < 3; ++d) {
    C24DIB never;
    C24DIB zeroWide;
    zeroWide.InitializeDib(0, 5);
    C16DIB dst;
    dst.InitializeDib(2, 2);
    std::memset(dst.Pointer(), 0x77, dst.ImageSize());
    dst.Dither(d);
    EXPECT_TRUE(dst.CreateFrom24DIB(never));
    EXPECT_TRUE(dst.CreateFrom24DIB(zeroWide));
    EXPECT_EQ(Word(dst, 0, 0), 0x7777);
  }
}

}  // namespace
}  // namespace quelvane

namespace quelvane {
namespace {

// The levels of each channel of a word, blue, green, red, widened back to 8 bits.
std::array<int32_t, 3> Widened(const PixelFormat& f, uint16_t word) {
  // The order matches the bytes of a source pixel, so index c here and byte c there are the same
  // channel.
  return {f.blue.Widen(word), f.green.Widen(word), f.red.Widen(word)};
}

// src converted into a fresh image of its size in `mode`, the words row by row.
std::vector<uint16_t> ConvertInMode(const C24DIB& src, int32_t format, DitherMode mode) {
  // Padding is left out, so pixel (x, y) is at index y * width + x. As in Convert, a refusal fails
  // the test but still returns the words found.
  C16DIB dst;
  dst.InitializeDib(src.Width(), src.Height());
  dst.Format(format);
  EXPECT_TRUE(dst.CreateFrom24DIB(src, mode));
  std::vector<uint16_t> words;
  for (int32_t y = 0; y < src.Height(); ++y) {
    for (int32_t x = 0; x < src.Width(); ++x) words.push_back(Word(dst, x, y));
  }
  return words;
}

// Every value 0..255 in every channel, each channel's values in another order.
void FillAllValues(C24DIB& src) {
  src.InitializeDib(16, 16);
  for (int32_t i = 0; i < 256; ++i) {
    // i * 7 cut to 8 bits still takes each of the 256 values once, because 7 is odd.
    SetPixel(src, i % 16, i / 16, {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  }
}

// Ties the dither codes to the list of modes: entry d of kDitherModes must convert exactly as code
// d does, padding included.
TEST(FurtherModes, TheDitherCodesAreTheirFirstThree) {
  std::mt19937 rng(3);
  C24DIB src;
  src.InitializeDib(9, 7);
  for (int32_t i = 0; i < src.ImageSize(); ++i) src.Pointer()[i] = uint8_t(rng());
  for (int32_t f = 0; f < kFormatCount; ++f) {
    for (int32_t d = 0; d < kDitherCount; ++d) {
      C16DIB byCode;
      byCode.InitializeDib(9, 7);
      Convert(byCode, src, f, d);
      C16DIB byMode;
      byMode.InitializeDib(9, 7);
      byMode.Format(f);
      // 7 is no valid code and would cause a refusal if the call with an explicit mode looked at
      // it.
      byMode.Dither(7);  // not read
      EXPECT_TRUE(byMode.CreateFrom24DIB(src, kDitherModes[d].mode));
      EXPECT_EQ(Bytes(byMode.Pointer(), byMode.ImageSize()), Bytes(byCode.Pointer(), byCode.ImageSize()));
    }
  }
  C16DIB dst;
  dst.InitializeDib(9, 7);
  std::memset(dst.Pointer(), 0x5A, dst.ImageSize());
  // The values just outside the range on either side. They must be refused before they serve as an
  // index, and the fill must survive.
  for (const int32_t bad : {-1, kConversionModeCount}) {
    EXPECT_FALSE(dst.CreateFrom24DIB(src, static_cast<DitherMode>(bad)));
  }
  dst.Format(5);
  EXPECT_FALSE(dst.CreateFrom24DIB(src, DitherMode::Nearest));
  EXPECT_EQ(Word(dst, 0, 0), 0x5A5A);
}

// The bound is multiplied out to stay in whole numbers. It allows a distance of 4 with five bits,
// 2 with six and 8 with four; plain cutting breaks it, as it turns 7 into level 0 in a five-bit
// field.
TEST(FurtherModes, NearestIsWithinHalfAStep) {
  C24DIB src;
  FillAllValues(src);
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& layout = kPixelFormats[f];
    const std::vector<uint16_t> words = ConvertInMode(src, f, DitherMode::Nearest);
    const ChannelField fields[3] = {layout.blue, layout.green, layout.red};
    for (int32_t i = 0; i < 256; ++i) {
      const uint8_t* p = src.Pointer() + (i / 16) * src.stride() + 3 * (i % 16);
      const std::array<int32_t, 3> got = Widened(layout, words[i]);
      for (int32_t c = 0; c < 3; ++c) {
        // A step is 255 / (2^bits - 1) levels of 255.
        EXPECT_LE(2 * std::abs(got[c] - p[c]) * ((1 << fields[c].bits) - 1), 255)
            << layout.name << " channel " << c << " value " << int(p[c]);
      }
    }
  }
  // (v * 31 + 127) div 255 in the 5-bit fields, (v * 63 + 127) div 255 in the 6-bit one.
  C24DIB one;
  one.InitializeDib(1, 1);
  // Red 4 gives 251 div 255 = 0, green 6 gives 505 div 255 = 1 and blue 5 gives 282 div 255 = 1.
  // Cutting would have made blue 0.
  Fill(one, {4, 6, 5});
  EXPECT_EQ(ConvertInMode(one, 1, DitherMode::Nearest)[0], 0 << 11 | 1 << 5 | 1);
}

// The exact-keeping dithers on a flat field of each value over one tile of their matrix, every
// channel taking every value: an exactly representable value keeps its level, any other takes
// one of the two levels around it, and the mean stays within a tenth of a level of 255 of the
// value, as near as the matrix's thresholds allow: 64 of them in 4-bit channels, 17 values
// apart, leave up to 17 / 128.
TEST(FurtherModes, ThresholdDithersKeepFlatFieldsTrue) {
  const struct {
    DitherMode mode;
    int32_t size;
    double bound4, bound;  // for 4-bit channels and for the others
  } modes[] = {{DitherMode::OrderedExact, 8, 0.14, 0.1}, {DitherMode::BlueNoise, 64, 0.1, 0.1}};
  for (const auto& [mode, size, bound4, bound] : modes) {
    for (int32_t f = 0; f < kFormatCount; ++f) {
      const PixelFormat& layout = kPixelFormats[f];
      const ChannelField fields[3] = {layout.blue, layout.green, layout.red};
      for (int32_t v = 0; v < 256; ++v) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::string(ModeInfo(mode).keyword) + " value " +
                     std::to_string(v));
        const int32_t values[3] = {v, 255 - v, v * 7 % 256};  // blue, green, red
        C24DIB src;
        src.InitializeDib(size, size);
        Fill(src, {uint8_t(values[2]), uint8_t(values[1]), uint8_t(values[0])});
        const std::vector<uint16_t> words = ConvertInMode(src, f, mode);
        for (int32_t c = 0; c < 3; ++c) {
          // The widened levels at and around the value.
          int32_t below = 0, above = 255;
          for (int32_t level = 0; level < 1 << fields[c].bits; ++level) {
            const int32_t widened = fields[c].Widen(static_cast<uint16_t>(level << fields[c].shift));
            if (widened <= values[c]) below = widened;
            if (widened >= values[c]) above = std::min(above, widened);
          }
          double sum = 0;
          for (const uint16_t word : words) {
            const int32_t got = Widened(layout, word)[c];
            ASSERT_TRUE(got == below || got == above) << "channel " << c << " took " << got;
            sum += got;
          }
          EXPECT_LE(std::abs(sum / words.size() - values[c]), fields[c].bits == 4 ? bound4 : bound)
              << "channel " << c;
        }
      }
    }
  }
}

// src converted by the scalar reference loop alone, the words row by row.
std::vector<uint16_t> ReferenceWords(const C24DIB& src, int32_t format, DitherMode mode) {
  std::vector<uint8_t> work = Bytes(src.Pointer(), src.ImageSize());
  std::vector<uint16_t> words(static_cast<size_t>(src.Width()) * src.Height());
  const DitherOffsets offsets = MakeDitherOffsets();
  const ConversionJob job{src.Pointer(), src.stride(), work.data(), words.data(), 2 * src.Width(),
                          src.Width(), src.Height(), &offsets};
  ReferenceKernel(format, mode)(job);
  return words;
}

// Which cell of its matrix each channel of a pixel reads, worked out by hand on 2 x 2 pictures
// (words of memory rows 0 and 1). A value a fraction j / d of the way from one widened level
// to the next goes up where j / d > (rank + 1/2) / ranks.
// - ordered-exact: the Bayer ranks of (0,0), (1,0), (0,1), (1,1) are 0, 32, 48, 16, the
//   thresholds 1/128, 65/128, 97/128, 33/128. In X4R4G4B4 blue 10 and green 61 = 3 * 17 + 10
//   are 10/17 = 0.59 of the way up: up at all but (0,1); red 121 = 7 * 17 + 2 is 2/17 = 0.12
//   up: up at (0,0) only. In R5G6B5, blue 28 lies 4/9 = 0.44 from 24 to 33, green 62 2/5 = 0.4
//   from 60 to 65 and red 100 1/8 from 99 to 107: the first two go up at (0,0) and (1,1), red
//   at (0,0) only.
// - blue-noise: X4R4G4B4 values 8/17 = 0.47 of the way up, which go up on ranks up to 1927.
//   Red and blue read the ranks 3668, 2440, 1052, 3124: up at (0,1); green reads them turned
//   over, 427, 1655, 3043, 971: up everywhere else.
TEST(FurtherModes, ThresholdDithersReadTheirCellsAtKnownPixels) {
  const struct {
    DitherMode mode;
    int32_t format;
    Rgb fill;
    uint16_t words[4];
  } cases[] = {
      {DitherMode::OrderedExact, 4, {121, 61, 10}, {0x841, 0x741, 0x730, 0x741}},
      {DitherMode::OrderedExact, 1, {100, 62, 28}, {13 << 11 | 16 << 5 | 4, 12 << 11 | 15 << 5 | 3,
                                                    12 << 11 | 15 << 5 | 3, 12 << 11 | 16 << 5 | 4}},
      {DitherMode::BlueNoise, 4, {178, 93, 8}, {0xA60, 0xA60, 0xB51, 0xA60}},
  };
  for (const auto& c : cases) {
    C24DIB src;
    src.InitializeDib(2, 2);
    Fill(src, c.fill);
    EXPECT_EQ(ReferenceWords(src, c.format, c.mode), std::vector<uint16_t>(c.words, c.words + 4))
        << kPixelFormats[c.format].name << " " << ModeInfo(c.mode).keyword;
  }
}

// Floyd-Steinberg worked by hand on a 3 x 3 picture in X4R4G4B4, blue only (green and red 0
// keep no error), in sixteenths of a level of 255. Each pixel's total is 16 v plus what it
// received; its level is the nearest to total / 16 of the multiples of 17; the error
// e = total - 16 * 17 * level goes 7e/16 ahead, 3e/16 behind below, 5e/16 below (each rounded
// down) and the rest ahead below; what would leave the picture is dropped.
//   Plain, every row left to right:
//     (0,0) 3120:                           level 11, e 128: 56 to (1,0), 40 to (0,1), 8 to (1,1)
//     (1,0) 2960 + 56 = 3016:               11, e 24: 10 to (2,0), 4 to (0,1), 7 to (1,1), 3 to (2,1)
//     (2,0) 2800 + 10 = 2810:               10, e 90: 16 to (1,1), 28 to (2,1)
//     (0,1) 1440 + 40 + 4 = 1484:           5, e 124: 54 to (1,1), 38 to (0,2), 9 to (1,2)
//     (1,1) 3600 + 8 + 7 + 16 + 54 = 3685:  14, e -123: -54 to (2,1), -24 to (0,2), -39 to (1,2),
//                                           -6 to (2,2)
//     (2,1) 2160 + 3 + 28 - 54 = 2137:      8, e -39: -8 to (1,2), -13 to (2,2)
//     (0,2) 160 + 38 - 24 = 174:            1, e -98: -43 to (1,2)
//     (1,2) 3360 + 9 - 39 - 8 - 43 = 3279:  12, e 15: 6 to (2,2)
//     (2,2) 2320 - 6 - 13 + 6 = 2307:       8
//   Serpentine: row 0 as above; row 1 right to left, ahead being to the left:
//     (2,1) 2160 + 3 + 28 = 2191:           8, e 15: 6 to (1,1), 4 to (2,2), 3 to (1,2)
//     (1,1) 3600 + 8 + 7 + 16 + 6 = 3637:   13, e 101: 44 to (0,1), 18 to (2,2), 31 to (1,2),
//                                           8 to (0,2)
//     (0,1) 1440 + 40 + 4 + 44 = 1528:      6, e -104: -20 to (1,2), -33 to (0,2)
//     (0,2) 160 + 8 - 33 = 135:             0, e 135: 59 to (1,2)
//     (1,2) 3360 + 3 + 31 - 20 + 59 = 3433: 13, e -103: -46 to (2,2)
//     (2,2) 2320 + 4 + 18 - 46 = 2296:      8
// Row 1's shares to row 2 left unmirrored would give 1, 12, 9 there instead.
TEST(FurtherModes, FloydSteinbergWorkedExample) {
  const uint8_t blue[3][3] = {{195, 185, 175}, {90, 225, 135}, {10, 210, 145}};
  C24DIB src;
  src.InitializeDib(3, 3);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) SetPixel(src, x, y, {0, 0, blue[y][x]});
  }
  const std::vector<uint16_t> plain = {11, 11, 10, 5, 14, 8, 1, 12, 8};
  const std::vector<uint16_t> serpentine = {11, 11, 10, 6, 13, 8, 0, 13, 8};
  EXPECT_EQ(ReferenceWords(src, 4, DitherMode::FloydSteinberg), plain);
  EXPECT_EQ(ReferenceWords(src, 4, DitherMode::FloydSteinbergSerpentine), serpentine);
}

// The signed differences must cancel over the image. In four bits 100 lies between 85 and 102, so
// about 15 pixels in 17 have to take 102; taking the nearest level everywhere would leave a mean
// error of 2 and fail.
TEST(FurtherModes, FloydSteinbergHasNoBiasOnFlatFields) {
  for (const DitherMode mode : {DitherMode::FloydSteinberg, DitherMode::FloydSteinbergSerpentine}) {
    for (int32_t f = 0; f < kFormatCount; ++f) {
      const PixelFormat& layout = kPixelFormats[f];
      for (const int32_t v : {1, 9, 100, 127, 200, 254}) {
        C24DIB src;
        src.InitializeDib(61, 47);
        Fill(src, {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)});
        // Blue, green, red, to match the order of Widened.
        const int32_t want[3] = {v / 2, 255 - v, v};
        double sums[3] = {};
        for (const uint16_t word : ConvertInMode(src, f, mode)) {
          const std::array<int32_t, 3> got = Widened(layout, word);
          for (int32_t c = 0; c < 3; ++c) sums[c] += got[c] - want[c];
        }
        for (int32_t c = 0; c < 3; ++c) {
          EXPECT_LT(std::abs(sums[c] / (61 * 47)), 0.5)
              << layout.name << " " << ModeInfo(mode).keyword << " value " << want[c];
        }
      }
    }
  }
}

// Exact values carry no error; the serpentine scan is the plain one on the first row only.
TEST(FurtherModes, FloydSteinbergEdgesAndScanDirection) {
  C24DIB exact;
  exact.InitializeDib(7, 5);
  for (int32_t y = 0; y < 5; ++y) {
    // Multiples of 17 are exactly the values four bits can hold: 17 * x widens from level x, and
    // 255 from level 15.
    for (int32_t x = 0; x < 7; ++x) SetPixel(exact, x, y, {uint8_t(17 * x), uint8_t(17 * y), 255});
  }
  for (const DitherMode mode : {DitherMode::FloydSteinberg, DitherMode::FloydSteinbergSerpentine}) {
    EXPECT_EQ(ConvertInMode(exact, 4, mode), ConvertInMode(exact, 4, DitherMode::None));
  }

  C24DIB one;
  one.InitializeDib(9, 2);
  Fill(one, {100, 100, 100});
  // One darker pixel at the start of row 0 gives the row below errors that are not the same from
  // both ends.
  SetPixel(one, 0, 0, {60, 60, 60});
  const std::vector<uint16_t> plain = ConvertInMode(one, 0, DitherMode::FloydSteinberg);
  const std::vector<uint16_t> serpentine = ConvertInMode(one, 0, DitherMode::FloydSteinbergSerpentine);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 9, serpentine.begin()));  // row 0 alike
  // Row 0 is equal, so the difference must lie in row 1, which the serpentine mode scans from the
  // other end.
  EXPECT_NE(plain, serpentine);
}

}  // namespace
}  // namespace quelvane
