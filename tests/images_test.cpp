// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <type_traits>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "platform/dib_size.h"
#include "platform/gdi.h"

namespace quelvane {
namespace {

// Checked while compiling: a class that became copyable would stop the build, not fail a test.
static_assert(!std::is_copy_constructible_v<C24DIB> && !std::is_copy_assignable_v<C24DIB>);
static_assert(!std::is_copy_constructible_v<C16DIB> && !std::is_copy_assignable_v<C16DIB>);

template <typename T>
bool AllZeroBytes(const T& value) {
  // The comparison is by bytes, so a field added to T later is covered without a change here.
  static const T zero{};
  return std::memcmp(&value, &zero, sizeof(T)) == 0;
}

struct SizeCase {
  int32_t width;
  int32_t bytesPerPixel;
  int32_t stride;
};

// A row takes width x bytesPerPixel, rounded up to a multiple of 4: 5 x 3 = 15 gives 16, 641 x 3 =
// 1923 gives 1924. A width of zero or less gives 0.
TEST(DibSize, StrideRoundsRowsUpToFourBytes) {
  const SizeCase cases[] = {
      {1, 3, 4},    {2, 3, 8},      {3, 3, 12},   {4, 3, 12},   {5, 3, 16},
      {640, 3, 1920}, {641, 3, 1924}, {1, 2, 4},    {2, 2, 4},    {3, 2, 8},
      {4, 2, 8},    {5, 2, 12},     {640, 2, 1280}, {641, 2, 1284}, {0, 3, 0},
      {-1, 2, 0},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(DibStride(c.width, c.bytesPerPixel), c.stride) << c.width << " x " << c.bytesPerPixel;
  }
}

// INT32_MAX / 4 is 536870911, so that many 4-byte rows make 2147483644 bytes and one more row
// passes INT32_MAX. The widest 24-bit row has 714827881 pixels: 2147483643 bytes, padded to
// 2147483644. A size that does not fit is answered with 0, as is an empty or negative one.
TEST(DibSize, LimitIsTheLargestInt32ImageSize) {
  struct Case {
    int32_t width, height, bytesPerPixel, size;
  } const cases[] = {
      {1, INT32_MAX / 4, 3, 4 * (INT32_MAX / 4)},  // at the limit
      {1, INT32_MAX / 4 + 1, 3, 0},                // one row past it
      {(INT32_MAX - 3) / 3, 1, 3, 2147483644},     // the widest row that still fits
      {(INT32_MAX - 3) / 3 + 1, 1, 3, 0},
      {INT32_MAX, 1, 2, 0},                        // width x 2 itself overflows
      {5, 3, 3, 48},
      {5, 0, 3, 0},
      {5, -3, 2, 0},
      {0, 5, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DibImageSize(c.width, c.height, c.bytesPerPixel), c.size)
        << c.width << " x " << c.height << " x " << c.bytesPerPixel;
  }
}

TEST(C24DIB, NewImageIsAllZero) {
  C24DIB img;
  EXPECT_TRUE(AllZeroBytes(img.Info()));
  EXPECT_EQ(img.Width(), 0);
  EXPECT_EQ(img.Height(), 0);
  EXPECT_EQ(img.ImageSize(), 0);
  EXPECT_EQ(img.hdc(), nullptr);
  EXPECT_EQ(img.Pointer(), nullptr);
  EXPECT_EQ(img.stride(), 0);
}

TEST(C24DIB, InitializeDibDescribesBottomUpMemory) {
  struct Case {
    int32_t width, height, stride, size;
  } const cases[] = {{1, 1, 4, 4}, {5, 3, 16, 48}, {4, 2, 12, 24}, {641, 2, 1924, 3848}};
  for (const Case& c : cases) {
    C24DIB img;
    img.InitializeDib(c.width, c.height);
    const BITMAPINFOHEADER& h = img.Info();
    EXPECT_EQ(img.stride(), c.stride);
    EXPECT_EQ(img.ImageSize(), c.size);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    // The positive height is what marks the rows as stored bottom-up.
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(c.size));
    // The OR is zero only if both fields are.
    EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed | h.biClrImportant, 0u);
    // ASSERT, because the loop below reads through this pointer.
    ASSERT_NE(img.Pointer(), nullptr);
    ASSERT_NE(img.hdc(), nullptr);
    for (int32_t i = 0; i < c.size; ++i) ASSERT_EQ(img.Pointer()[i], 0) << i;
  }
}

// Dispose ends the pixel memory, device context and stride but leaves the header alone. Width,
// Height and ImageSize therefore do not tell whether an image holds pixels; Pointer does.
TEST(C24DIB, DisposeKeepsTheLastSize) {
  C24DIB img;
  img.Dispose();  // on a new image: nothing happens
  EXPECT_TRUE(AllZeroBytes(img.Info()));
  img.InitializeDib(7, 2);
  img.InitializeDib(5, 3);  // the second replaces the first
  EXPECT_EQ(img.Width(), 5);
  EXPECT_EQ(img.stride(), 16);
  img.Dispose();
  img.Dispose();
  EXPECT_EQ(img.Pointer(), nullptr);
  EXPECT_EQ(img.hdc(), nullptr);
  EXPECT_EQ(img.stride(), 0);
  EXPECT_EQ(img.Width(), 5);
  EXPECT_EQ(img.Height(), 3);
  EXPECT_EQ(img.ImageSize(), 48);
}

// Sizes that cannot have pixel memory leave an image that reports the size asked for but
// holds nothing, so no caller addresses a pixel of it.
TEST(Images, SizesWithoutPixelMemory) {
  struct Case {
    int32_t width, height;
  } const cases[] = {{0, 5}, {5, 0}, {-4, 3}, {3, -4}, {1, INT32_MAX / 4 + 1}, {INT32_MAX, 1}};
  for (const Case& c : cases) {
    C24DIB img24;
    C16DIB img16;
    // A valid image comes first, so the call that gets no memory must also let go of the 3 x 3
    // pixels held before.
    img24.InitializeDib(3, 3);
    img24.InitializeDib(c.width, c.height);
    img16.InitializeDib(c.width, c.height);
    EXPECT_EQ(img24.Width(), c.width);
    EXPECT_EQ(img24.Height(), c.height);
    EXPECT_EQ(img24.ImageSize(), 0);
    EXPECT_EQ(img24.Pointer(), nullptr);
    EXPECT_EQ(img24.hdc(), nullptr);
    EXPECT_EQ(img24.stride(), 0);
    EXPECT_EQ(img16.Width(), c.width);
    EXPECT_EQ(img16.ImageSize(), 0);
    EXPECT_EQ(img16.Pointer(), nullptr);
    EXPECT_EQ(img16.stride(), 0);
  }
}

struct InfoExpect {
  uint32_t biSize, biCompression, red, green, blue;
};

// AlphaMask has no place in InfoExpect because it must be 0 for every layout.
void ExpectInfo(const C16DIB& img, const InfoExpect& e) {
  const BitmapInfo& i = img.Info();
  EXPECT_EQ(i.Header.biSize, e.biSize);
  EXPECT_EQ(i.Header.biCompression, e.biCompression);
  EXPECT_EQ(i.RedMask, e.red);
  EXPECT_EQ(i.GreenMask, e.green);
  EXPECT_EQ(i.BlueMask, e.blue);
  EXPECT_EQ(i.AlphaMask, 0u);
}

TEST(C16DIB, NewImageIsAllZero) {
  C16DIB img;
  EXPECT_TRUE(AllZeroBytes(img.Info()));
  EXPECT_EQ(img.ImageSize(), 0);
  EXPECT_EQ(img.Pointer(), nullptr);
}

TEST(C16DIB, FormatSetsTheBlockForEachCode) {
  // Indexed by format code. Code 0 is plain BI_RGB with a 40-byte header and no masks; the others
  // use compression 3, BI_BITFIELDS, where the masks say which bits belong to which channel. In
  // the last row they cover 0x0FFF, leaving the top four bits unused.
  const InfoExpect expected[] = {
      {40, 0, 0, 0, 0},
      {56, 3, 0xF800, 0x07E0, 0x001F},
      {56, 3, 0xFC00, 0x03E0, 0x001F},
      {56, 3, 0xF800, 0x07C0, 0x003F},
      {56, 3, 0x0F00, 0x00F0, 0x000F},
  };
  for (int32_t f = 0; f < 5; ++f) {
    C16DIB img;
    img.InitializeDib(3, 2);
    img.Format(4 - f);  // a different layout first: every field must be rewritten
    img.Format(f);
    ExpectInfo(img, expected[f]);
    EXPECT_EQ(img.Info().Header.biWidth, 3);
    EXPECT_EQ(img.Info().Header.biSizeImage, 16u);
  }
}

// InitializeDib sets the compression back to 0 while leaving the mask fields as they were, so the
// block describes 5-5-5 words until Format is called again. Code that wants another layout has to
// call Format after InitializeDib.
TEST(C16DIB, InitializeDibKeepsTheMasksOfTheLastFormat) {
  C16DIB img;
  img.InitializeDib(3, 2);
  EXPECT_EQ(img.stride(), 8);
  EXPECT_EQ(img.ImageSize(), 16);
  ExpectInfo(img, {56, 0, 0, 0, 0});
  EXPECT_EQ(img.Info().Header.biBitCount, 16);
  EXPECT_EQ(img.Info().Header.biPlanes, 1);

  img.Format(1);
  img.InitializeDib(1, 1);
  EXPECT_EQ(img.stride(), 4);
  EXPECT_EQ(img.ImageSize(), 4);
  ExpectInfo(img, {56, 0, 0xF800, 0x07E0, 0x001F});

  const BitmapInfo before = img.Info();
  img.Format(7);  // stored, block untouched
  img.Format(-1);
  EXPECT_EQ(std::memcmp(&before, &img.Info(), sizeof before), 0);
}

TEST(C16DIB, DisposeKeepsInfo) {
  C16DIB img;
  img.Format(3);
  img.InitializeDib(5, 4);
  // Repeated because InitializeDib has just reset the compression; the snapshot below then holds a
  // complete mask layout.
  img.Format(3);
  const BitmapInfo before = img.Info();
  img.Dispose();
  img.Dispose();
  EXPECT_EQ(std::memcmp(&before, &img.Info(), sizeof before), 0);
  EXPECT_EQ(img.Pointer(), nullptr);
  EXPECT_EQ(img.hdc(), nullptr);
  EXPECT_EQ(img.stride(), 0);
}

// A 32-bit top-down target, the kind the window draws into, filled with a sentinel.
class Target {
 public:
  Target(int32_t w, int32_t h) : w_(w) {
    BitmapInfo info;
    // The negative height makes row 0 the first in memory, and 32-bit rows need no padding, so a
    // pixel is found at y * w + x.
    info.Header = {40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // The bitmap selected before is kept for the destructor: GDI does not delete a bitmap that is
    // still selected into a device context.
    old_ = SelectObject(dc_, bmp_);
    for (int32_t i = 0; i < w * h; ++i) Pixels()[i] = kSentinel;
  }
  ~Target() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // Drops the top byte, which carries no colour in a 32-bit BI_RGB bitmap. Raw keeps it, so a
  // sentinel must survive in all four bytes.
  uint32_t At(int32_t x, int32_t y) const { return Pixels()[y * w_ + x] & 0xFFFFFF; }
  uint32_t Raw(int32_t x, int32_t y) const { return Pixels()[y * w_ + x]; }
  static constexpr uint32_t kSentinel = 0xA5A5A5A5;

 private:
  uint32_t* Pixels() const { return static_cast<uint32_t*>(bits_); }
  int32_t w_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
};

// Pixel (x, row-from-top y) of a w x h 24-bit test picture: distinct colour everywhere.
uint32_t TestColour(int32_t x, int32_t y) { return 0x102030u + 0x010000u * x + 0x000100u * y; }

// Writes each pixel as blue, green, red. TestColour(2, 1) is 0x122130, stored as 30 21 12; in a 3
// x 2 image, whose stride is 12, the top row starts at byte 12.
void Paint(C24DIB& img) {
  for (int32_t y = 0; y < img.Height(); ++y) {
    uint8_t* row = img.Pointer() + (img.Height() - 1 - y) * img.stride();  // bottom-up
    for (int32_t x = 0; x < img.Width(); ++x) {
      const uint32_t c = TestColour(x, y);
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
  }
}

TEST(C24DIB, OutPutDrawsUprightAtThePlace) {
  C24DIB img;
  img.InitializeDib(3, 2);
  Paint(img);
  Target t(8, 6);
  EXPECT_TRUE(img.OutPut(t.dc(), 2, 1));
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // The 3 x 2 image placed at (2, 1) covers columns 2 to 4 and rows 1 to 2.
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      if (inside) {
        EXPECT_EQ(t.At(x, y), TestColour(x - 2, y - 1)) << x << "," << y;
      } else {
        EXPECT_EQ(t.Raw(x, y), Target::kSentinel) << x << "," << y;
      }
    }
  }
}

// A height of 0 stands for the image's own, here 4. The width of 10 cuts the 12 columns instead of
// squeezing them, since column x still shows TestColour(x, y).
TEST(C24DIB, OutPutWidthAloneKeepsTheFullHeight) {
  C24DIB img;
  img.InitializeDib(12, 4);
  Paint(img);
  Target t(16, 8);
  EXPECT_TRUE(img.OutPut(t.dc(), 0, 0, 10, 0));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      if (x < 10 && y < 4) {
        EXPECT_EQ(t.At(x, y), TestColour(x, y));
      } else {
        EXPECT_EQ(t.Raw(x, y), Target::kSentinel) << x << "," << y;
      }
    }
  }
}

TEST(C24DIB, OutPutOfAnEmptyImageFails) {
  Target t(4, 4);
  C24DIB never;
  EXPECT_FALSE(never.OutPut(t.dc()));
  C24DIB disposed;
  disposed.InitializeDib(2, 2);
  disposed.Dispose();
  EXPECT_FALSE(disposed.OutPut(t.dc()));
  EXPECT_EQ(t.Raw(0, 0), Target::kSentinel);
}

// Doubling makes each source pixel a 2 x 2 block: target pixel (3, 1) shows source pixel (1, 0).
TEST(C24DIB, StretchPutScalesTheWholeImage) {
  C24DIB img;
  img.InitializeDib(2, 2);
  Paint(img);
  Target t(4, 4);
  img.StretchPut(t.dc(), 4, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(t.At(x, y), TestColour(x / 2, y / 2));
  }
}

TEST(C16DIB, OutPutShowsTheWordsAsInfoDescribesThem) {
  for (int32_t f = 0; f < kFormatCount; ++f) {
    const PixelFormat& layout = kPixelFormats[f];
    C16DIB img;
    img.InitializeDib(2, 1);
    img.Format(f);
    // Two 16-bit words fill the 4-byte row exactly, and with a single row the bottom-up order does
    // not matter.
    uint16_t* words = reinterpret_cast<uint16_t*>(img.Pointer());
    // Full channels are used because they widen to exactly 255 in every layout, whatever its bit
    // counts.
    words[0] = layout.Pack(255, 0, 0);
    words[1] = layout.Pack(0, 0, 255);
    for (const uint32_t rop : {SRCCOPY, BLACKNESS}) {  // mFormat and dwRop change nothing
      Target t(2, 1);
      EXPECT_TRUE(img.OutPut(t.dc(), 9, 0, 0, 0, 0, 0, 0, rop));
      EXPECT_EQ(t.At(0, 0), 0xFF0000u) << layout.name;
      EXPECT_EQ(t.At(1, 0), 0x0000FFu) << layout.name;
    }
  }
}

TEST(C16DIB, OutPutOfAnEmptyImageFails) {
  Target t(4, 4);
  C16DIB img;
  EXPECT_FALSE(img.OutPut(t.dc()));
  EXPECT_EQ(t.Raw(0, 0), Target::kSentinel);
}

}  // namespace
}  // namespace quelvane
