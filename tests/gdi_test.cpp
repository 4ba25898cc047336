// SPDX-License-Identifier: MIT
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quelvane {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr uint8_t kSentinel = 0xAB;

// Stores the masks whatever the compression, so a BI_RGB header can carry masks that must be
// ignored. A negative height means top-down.
BitmapInfo Info(int32_t width, int32_t height, uint16_t bits, uint32_t compression = BI_RGB,
                uint32_t red = 0, uint32_t green = 0, uint32_t blue = 0, uint32_t size = 40) {
  BitmapInfo info;
  info.Header.biSize = size;
  info.Header.biWidth = width;
  info.Header.biHeight = height;
  info.Header.biPlanes = 1;
  info.Header.biBitCount = bits;
  info.Header.biCompression = compression;
  info.RedMask = red;
  info.GreenMask = green;
  info.BlueMask = blue;
  return info;
}

// A DC with a DIB section selected into it, addressed by device row.
class Dib {
 public:
  explicit Dib(const BitmapInfo& info)
      : dc_(CreateCompatibleDC(nullptr)),
        bitmap_(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0)),
        old_(SelectObject(dc_, bitmap_)) {
    // The view supplies the stride and header that the accessors below calculate with, so they
    // follow what the section reports and not what the caller asked for.
    GetDibView(bitmap_, &view_);
  }
  Dib(int32_t width, int32_t height, uint16_t bits) : Dib(Info(width, height, bits)) {}
  ~Dib() {
    // The old bitmap goes back first: DeleteObject refuses a bitmap that is still selected, as the
    // DeviceContext test shows.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  HDC dc() const { return dc_; }
  uint8_t* bits() const { return view_.bits; }
  int32_t width() const { return view_.info.Header.biWidth; }
  int32_t height() const { return std::abs(view_.info.Header.biHeight); }
  int32_t bytes() const { return view_.info.Header.biBitCount / 8; }
  uint8_t* Row(int32_t row) const {
    const int32_t line = view_.info.Header.biHeight > 0 ? height() - 1 - row : row;
    return view_.bits + line * view_.stride;
  }
  uint8_t* At(int32_t x, int32_t row) const { return Row(row) + x * bytes(); }

  // 24- and 32-bit pixels as 0x00RRGGBB; a 32-bit pixel's fourth byte is written 0.
  uint32_t Rgb(int32_t x, int32_t row) const {
    const uint8_t* p = At(x, row);
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  void SetRgb(int32_t x, int32_t row, uint32_t rgb) const {
    uint8_t* p = At(x, row);
    p[0] = static_cast<uint8_t>(rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb >> 16);
    if (bytes() == 4) p[3] = 0;
  }
  // Assembles the pixel low byte first, the order of 16-bit DIB pixels, so the result does not
  // depend on the machine's byte order. SetWord is its inverse.
  uint16_t Word(int32_t x, int32_t row) const {
    const uint8_t* p = At(x, row);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void SetWord(int32_t x, int32_t row, uint16_t word) const {
    At(x, row)[0] = static_cast<uint8_t>(word);
    At(x, row)[1] = static_cast<uint8_t>(word >> 8);
  }

  // Covers the padding at the end of each line as well as the pixels, and so does Bytes();
  // comparing the two therefore reveals a write into the padding.
  void Fill(uint8_t byte) const { std::memset(view_.bits, byte, Size()); }
  std::vector<uint8_t> Bytes() const { return {view_.bits, view_.bits + Size()}; }
  void SetBytes(const std::vector<uint8_t>& bytes) const {
    std::memcpy(view_.bits, bytes.data(), Size());
  }

  // One cell per pixel, rows on lines, for comparisons that show the picture when they fail.
  template <typename Cell>
  std::string Grid(Cell cell) const {
    std::string out;
    for (int32_t row = 0; row < height(); ++row) {
      for (int32_t x = 0; x < width(); ++x) {
        if (x > 0) out += ' ';
        out += cell(Rgb(x, row));
      }
      out += '\n';
    }
    return out;
  }

 private:
  // Whole lines with padding: a 5 x 4 bitmap of 24 bits has 15 bytes of pixels a line, a stride of
  // 16 and a size of 64.
  size_t Size() const { return static_cast<size_t>(view_.stride) * height(); }

  // Must stay declared before bitmap_. Members are initialised in declaration order, so this null
  // is set first and CreateDIBSection then writes the address over it; the other way round the
  // null would wipe out the address.
  void* bits_ = nullptr;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  DibView view_;
};

struct LayoutCase {
  const char* name;
  BitmapInfo info;
  int32_t stride;  // 0: refused
};

TEST(CreateDIBSection, MakesTheLayoutsTheImagesUseAndRefusesTheRest) {
  // Strides round up to 4 bytes: 5 pixels of 24 bits are 15 bytes, so 16. The limits are where
  // sizes leave int32_t: 715827881 * 3 = 2147483643 rounds to 2147483644, while one column more
  // rounds to 2147483648. Height is bounded by the whole image in the same way: 4 * 536870911
  // still fits, 4 * 536870912 does not. The lowest height has no positive counterpart in int32_t.
  const LayoutCase cases[] = {
      {"24 bottom-up", Info(5, 3, 24), 16},
      {"24 top-down", Info(5, -3, 24), 16},
      {"32", Info(3, 2, 32), 12},
      {"32 bit fields", Info(3, 2, 32, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF), 12},
      {"16 5-5-5", Info(3, 2, 16), 8},
      {"16 56-byte block", Info(3, -2, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 56), 8},
      {"16 BI_RGB, 56 bytes, stale masks", Info(1, 1, 16, BI_RGB, 0xF, 0xF0, 0xF00, 56), 4},
      {"24 at the widest", Info(715827881, 1, 24), 2147483644},
      {"24 one column wider", Info(715827882, 1, 24), 0},
      {"32 at the tallest", Info(1, 536870911, 32), 4},
      {"32 one row taller", Info(1, 536870912, 32), 0},
      {"32 top-down at the tallest", Info(1, -536870911, 32), 4},
      {"32 top-down one row taller", Info(1, -536870912, 32), 0},
      {"lowest height", Info(1, kMin, 16), 0},
      {"width 0", Info(0, 1, 24), 0},
      {"height 0", Info(1, 0, 24), 0},
      {"negative width", Info(-1, 1, 24), 0},
      {"8 bits", Info(1, 1, 8), 0},
      {"header too short", Info(1, 1, 24, BI_RGB, 0, 0, 0, 39), 0},
      {"24 bit fields", Info(1, 1, 24, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF), 0},
      {"run-length compression", Info(1, 1, 16, 1), 0},
      {"mask with a gap", Info(1, 1, 16, BI_BITFIELDS, 0xF0F0, 0x0F00, 0x000F), 0},
      {"mask past 16 bits", Info(1, 1, 16, BI_BITFIELDS, 0x1F0000, 0x07E0, 0x001F), 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    int sentinel = 0;
    // Starts non-null, so that the null expected after a refusal proves the call cleared it.
    void* bits = &sentinel;
    HBITMAP dib = CreateDIBSection(nullptr, &c.info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (c.stride == 0) {
      EXPECT_EQ(dib, nullptr);
      EXPECT_EQ(bits, nullptr);
      continue;
    }
    ASSERT_NE(dib, nullptr);
    DibView view;
    ASSERT_TRUE(GetDibView(dib, &view));
    EXPECT_EQ(view.bits, bits);
    EXPECT_EQ(view.stride, c.stride);
    // The header comes back byte for byte, including a negative height and masks that BI_RGB makes
    // meaningless.
    EXPECT_EQ(std::memcmp(&view.info, &c.info, sizeof(BitmapInfo)), 0);
    const size_t size = static_cast<size_t>(c.stride) * std::abs(c.info.Header.biHeight);
    // Only small images are read through. The ones at the limits are nearly 2 GiB, and reading
    // them would touch all that memory.
    if (size <= 4096) {
      EXPECT_EQ(std::vector<uint8_t>(view.bits, view.bits + size), std::vector<uint8_t>(size));
    }
    EXPECT_TRUE(DeleteObject(dib));
  }
}

// Memory released by one picture may serve the next of its size: it must come back zeroed,
// the same size twice and after another size.
TEST(CreateDIBSection, LargePicturesStartZeroedWhateverCameBefore) {
  // The second entry can reuse the first one's memory directly, the last one only after a
  // different size came between. Each Dib is destroyed at the end of its pass, before the next is
  // created.
  for (const auto& [w, h] : {std::pair{1024, 768}, {1024, 768}, {1000, 700}, {1024, 768}}) {
    const Dib dib(w, -h, 32);
    ASSERT_NE(dib.bits(), nullptr);
    const size_t size = size_t{4} * w * h;
    EXPECT_EQ(std::count(dib.bits(), dib.bits() + size, 0), static_cast<ptrdiff_t>(size))
        << w << " x " << h;
    // Dirties the memory before it is released; without this, reused memory could still be zero
    // and the check would prove nothing.
    std::fill(dib.bits(), dib.bits() + size, kSentinel);
  }
}

TEST(CreateDIBSection, RefusesAFileMapping) {
  const BitmapInfo info = Info(1, 1, 24);
  int section = 0;
  void* bits = nullptr;
  // The fifth argument only has to be non-null to be refused; the header is otherwise valid, so
  // the refusal can come from nothing else.
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, &section, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

// The steps depend on each other: each line relies on the selections left by those before it. At
// the start both DCs hold the same stock bitmap; a and b are selected into neither.
TEST(DeviceContext, SelectionAndReleaseFollowWhoHoldsWhat) {
  const BitmapInfo info = Info(2, 2, 24);
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  HBITMAP a = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HBITMAP b = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

  HGDIOBJ stock = SelectObject(dc, a);
  ASSERT_NE(stock, nullptr);
  EXPECT_FALSE(DeleteObject(stock));
  EXPECT_FALSE(DeleteObject(a)) << "still selected";
  EXPECT_EQ(SelectObject(other, a), nullptr) << "selected into another DC";
  // The stock bitmap is exempt from the rule that a bitmap sits in one DC at a time: `other` still
  // holds it and gets the same handle back.
  EXPECT_EQ(SelectObject(other, stock), stock) << "the stock bitmap is in every new DC";
  EXPECT_EQ(SelectObject(dc, b), a);
  // Succeeds now only because selecting b has just pushed a out of the DC.
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_EQ(SelectObject(dc, stock), b);
  EXPECT_EQ(SelectObject(nullptr, b), nullptr);
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);

  // b is free again since the stock bitmap replaced it in dc, so another DC may take it.
  EXPECT_EQ(SelectObject(other, b), stock);
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(b)) << "deleting the DC released its bitmap";
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_FALSE(DeleteDC(nullptr));

  // The call returns the mode it replaces, so the second call confirms that the first took effect.
  // A value that is no mode gives 0.
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), 1) << "a new DC is in BLACKONWHITE";
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), COLORONCOLOR);
  EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

// Red tells the column, green the row, and blue is constant: Id(0, 0) is 0x404021, Id(1, 0)
// 0x804021, Id(0, 1) 0x408021. In column 3 the product reaches bit 24, which SetRgb drops, so red
// is 0 there and still differs from the other three columns.
uint32_t Id(int32_t x, int32_t row) { return 0x400000 * (x + 1) | 0x4000 * (row + 1) | 0x21; }

TEST(BitBlt, PutsABottomUpPictureUprightIntoTheWindowImage) {
  Dib picture(3, 2, 24);  // stride 12; memory row 1 is the top of the picture
  Dib window(Info(6, -4, 32));  // top-down, stride 24
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t x = 0; x < 3; ++x) {
      // Writes at literal offsets instead of through Dib::At, so the orientation is checked
      // independently of the helper. Picture row 0 goes to byte 12, the second line in memory.
      uint8_t* p = picture.bits() + (1 - row) * 12 + 3 * x;
      p[0] = static_cast<uint8_t>(Id(x, row));
      p[1] = static_cast<uint8_t>(Id(x, row) >> 8);
      p[2] = static_cast<uint8_t>(Id(x, row) >> 16);
    }
  }
  ASSERT_TRUE(BitBlt(window.dc(), 2, 1, 3, 2, picture.dc(), 0, 0, SRCCOPY));
  for (int32_t row = 0; row < 4; ++row) {
    for (int32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x < 5 && row >= 1 && row < 3;
      const uint32_t rgb = inside ? Id(x - 2, row - 1) : 0;
      // Blue, green, red, then a fourth byte that must be 0 both in copied pixels and in the
      // untouched, initially zeroed ones.
      const uint8_t expected[] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                                  static_cast<uint8_t>(rgb >> 16), 0};
      EXPECT_EQ(std::memcmp(window.bits() + row * 24 + 4 * x, expected, 4), 0)
          << x << "," << row;
    }
  }
}

struct ClipCase {
  const char* name;
  int32_t x, y, w, h, xs, ys;
};

// Whatever the rectangle, exactly the pixels that lie inside both bitmaps change, in a 32-bit
// top-down and a 24-bit bottom-up destination (whose row padding must survive too).
TEST(BitBlt, ClipsToBothBitmapsAtEveryEdge) {
  // "Ends before 0" has its right edge at kMin + kMax = -1. "Larger than both" maps destination
  // column 0 to source column -3 + 10 = 7, past the source's four, so it changes nothing. A
  // negative extent is an empty rectangle here; BitBlt does not mirror.
  const ClipCase cases[] = {
      {"inside", 1, 1, 3, 2, 0, 0},
      {"off the left", -2, 0, 4, 3, 0, 0},
      {"off the top", 0, -2, 4, 3, 0, 0},
      {"off the right", 3, 0, 4, 3, 0, 0},
      {"off the bottom", 0, 2, 4, 3, 0, 0},
      {"source off the left", 0, 0, 4, 3, -1, 0},
      {"source off the top", 0, 0, 4, 3, 0, -2},
      {"source off the right and bottom", 0, 0, 4, 3, 2, 1},
      {"larger than both", -10, -10, 100, 100, -3, -3},
      {"negative width", 2, 1, -2, 2, 0, 0},
      {"negative height", 2, 1, 2, -2, 0, 0},
      {"far outside", 50, 50, 2, 2, 0, 0},
      {"ends before 0", kMin, kMin, kMax, kMax, 0, 0},
      {"source far right", 0, 0, kMax, kMax, kMax - 1, 0},
      {"destination far right", kMax - 1, 0, kMax, 3, 0, 0},
  };
  Dib source(4, 3, 24);
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t x = 0; x < 4; ++x) source.SetRgb(x, row, Id(x, row));
  }
  for (const BitmapInfo& layout : {Info(5, -4, 32), Info(5, 4, 24)}) {
    Dib dst(layout);
    Dib expected(layout);
    for (const ClipCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << layout.Header.biBitCount << " bits");
      dst.Fill(kSentinel);
      expected.Fill(kSentinel);
      // The loop variables are 64-bit so that the sums below cannot overflow: kMax - 1 + kMax, or
      // the distance from kMin, does not fit in int32_t.
      for (int64_t row = 0; row < 4; ++row) {
        for (int64_t x = 0; x < 5; ++x) {
          const int64_t sx = c.xs + x - c.x, sy = c.ys + row - c.y;
          if (x >= c.x && x < int64_t{c.x} + c.w && row >= c.y && row < int64_t{c.y} + c.h &&
              sx >= 0 && sx < 4 && sy >= 0 && sy < 3) {
            expected.SetRgb(int32_t(x), int32_t(row), Id(int32_t(sx), int32_t(sy)));
          }
        }
      }
      // Success is expected even where clipping leaves nothing to draw.
      EXPECT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.w, c.h, source.dc(), c.xs, c.ys, SRCCOPY));
      EXPECT_EQ(dst.Bytes(), expected.Bytes());
    }
  }
}

TEST(BitBlt, CombinesSourceAndDestinationByTheRasterOperation) {
  // In red and in green the top four bits of s and d pair up in all four ways (1100 with 1001,
  // 1010 with 0011), so two operations that differ in any bit combination give different results.
  constexpr uint32_t s = 0xC0A050, d = 0x9030F0;
  const struct {
    uint32_t rop;
    uint32_t expected;
  } cases[] = {
      {SRCCOPY, s},
      {SRCPAINT, s | d},
      {SRCAND, s & d},
      {SRCINVERT, s ^ d},
      {SRCERASE, s & ~d & 0xFFFFFF},
      {NOTSRCCOPY, ~s & 0xFFFFFF},
      {NOTSRCERASE, ~(s | d) & 0xFFFFFF},
      {MERGEPAINT, (~s | d) & 0xFFFFFF},
      {DSTINVERT, ~d & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  Dib source(1, 1, 24);
  Dib dst(1, 1, 32);
  source.SetRgb(0, 0, s);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rop);
    // Restored for each case, since many operations read the destination that the previous one
    // overwrote.
    dst.SetRgb(0, 0, d);
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, source.dc(), 0, 0, c.rop));
    EXPECT_EQ(dst.Rgb(0, 0), c.expected);
  }
}

// A 16-bit destination keeps the top bits of each channel in its own fields, and is read back
// through them when the operation combines.
TEST(BitBlt, PacksIntoA16BitDestinationByItsLayout) {
  // The source FF 84 10 becomes 11111, 10000, 00010 in 5-5-5: 0x7C00 | 0x0200 | 0x0002 = 0x7E02,
  // and the top bit, in no field, is cleared. For the inversion, white ^ 0xFF8410 = 0x007BEF,
  // which packs in 5-6-5 to 0 | 0x1E << 5 | 0x1D = 0x03DD.
  const struct {
    const char* name;
    BitmapInfo layout;
    uint16_t before;
    uint32_t rop;
    uint16_t after;
  } cases[] = {
      {"5-5-5", Info(1, 1, 16), 0xFFFF, SRCCOPY, 0x7E02},
      {"5-6-5", Info(1, 1, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F), 0, SRCCOPY, 0xFC22},
      {"5-6-5 inverted", Info(1, 1, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F), 0xFFFF,
       SRCINVERT, 0x03DD},
      {"4-4-4", Info(1, 1, 16, BI_BITFIELDS, 0x0F00, 0x00F0, 0x000F), 0, SRCCOPY, 0x0F81},
  };
  Dib source(1, 1, 24);
  source.SetRgb(0, 0, 0xFF8410);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dib dst(c.layout);
    dst.SetWord(0, 0, c.before);
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, source.dc(), 0, 0, c.rop));
    EXPECT_EQ(dst.Word(0, 0), c.after);
  }
}

TEST(BitBlt, RefusesPatternOperationsAndMissingContexts) {
  Dib source(2, 2, 24);
  Dib dst(2, 2, 32);
  source.Fill(0x11);
  dst.Fill(kSentinel);
  const std::vector<uint8_t> before = dst.Bytes();
  for (uint32_t rop : {0x00F00021u, 0x005A0049u, 0x00CC0000u, 0x40CC0020u}) {
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 2, 2, source.dc(), 0, 0, rop)) << std::hex << rop;
    EXPECT_FALSE(StretchBlt(dst.dc(), 0, 0, 2, 2, source.dc(), 0, 0, 1, 1, rop)) << rop;
  }
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, source.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  // One comparison at the end covers all the refused calls above: none may have touched a byte,
  // padding included.
  EXPECT_EQ(dst.Bytes(), before);
}

TEST(BitBlt, MovesARectangleWithinOneBitmap) {
  Dib dib(3, 4, 32);
  for (int32_t row = 0; row < 4; ++row) {
    for (int32_t x = 0; x < 3; ++x) dib.SetRgb(x, row, Id(x, row));
  }
  // Source and destination overlap: row 1 receives row 0 and is itself the source of row 2. A
  // plain copy from the top down would overwrite row 1 before reading it and repeat row 0 all the
  // way down.
  ASSERT_TRUE(BitBlt(dib.dc(), 1, 1, 2, 3, dib.dc(), 0, 0, SRCCOPY));
  for (int32_t row = 1; row < 4; ++row) {
    for (int32_t x = 1; x < 3; ++x) EXPECT_EQ(dib.Rgb(x, row), Id(x - 1, row - 1)) << x << row;
  }
}

// Source pixel (x, row) of a 4 x 2 picture shows as a letter: a b c d over A B C D.
std::string Letter(uint32_t rgb) {
  const uint32_t row = rgb >> 16, x = rgb & 0xFF;
  // A pixel still filled with 0xAB has 171 in both places and shows as a dot, so the grids also
  // tell what was left untouched.
  if (row < 1 || row > 2 || x < 1 || x > 4) return ".";
  return std::string(1, static_cast<char>((row == 1 ? 'a' : 'A') + x - 1));
}

TEST(StretchBlt, DropsRepeatsAndMirrorsWholeRowsAndColumns) {
  // Pixels are dropped or repeated, not blended: halving a b c d keeps a and c. The scale comes
  // from the whole rectangles, before clipping, so growing from column -2 begins in view with b,
  // as 2 * 4 / 8 = 1. A negative extent runs back from its origin: 4 with -4 covers columns 3 to
  // 0.
  const struct {
    const char* name;
    int32_t xd, yd, wd, hd, xs, ys, ws, hs;
    const char* grid;
  } cases[] = {
      {"shrink", 0, 0, 2, 1, 0, 0, 4, 2, "a c . . . . . .\n. . . . . . . .\n"},
      {"grow", 0, 0, 8, 2, 0, 0, 4, 2, "a a b b c c d d\nA A B B C C D D\n"},
      {"grow both ways", 0, 0, 8, 4, 0, 0, 4, 1, "a a b b c c d d\na a b b c c d d\n"},
      {"1:1 at an offset", 1, 1, 4, 1, 0, 0, 4, 1, ". . . . . . . .\n. a b c d . . .\n"},
      {"mirror by the destination", 4, 0, -4, 2, 0, 0, 4, 2,
       "d c b a . . . .\nD C B A . . . .\n"},
      {"mirror by the source", 0, 0, 4, 1, 4, 0, -4, 1, "d c b a . . . .\n. . . . . . . .\n"},
      {"upside down", 0, 2, 4, -2, 0, 0, 4, 2, "A B C D . . . .\na b c d . . . .\n"},
      {"both negative", 4, 2, -4, -2, 4, 2, -4, -2, "a b c d . . . .\nA B C D . . . .\n"},
      {"grow off the left", -2, 0, 8, 2, 0, 0, 4, 2, "b b c c d d . .\nB B C C D D . .\n"},
      {"source off the right", 0, 0, 8, 1, 2, 0, 4, 1, "c c d d . . . .\n. . . . . . . .\n"},
      {"empty source", 0, 0, 8, 2, 0, 0, 0, 2, ". . . . . . . .\n. . . . . . . .\n"},
  };
  Dib source(4, 2, 32);
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t x = 0; x < 4; ++x) source.SetRgb(x, row, (row + 1) << 16 | (x + 1));
  }
  Dib dst(8, 2, 24);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dst.Fill(kSentinel);
    EXPECT_TRUE(StretchBlt(dst.dc(), c.xd, c.yd, c.wd, c.hd, source.dc(), c.xs, c.ys, c.ws,
                           c.hs, SRCCOPY));
    EXPECT_EQ(dst.Grid(Letter), c.grid);
  }
}

// Size 56 counts the masks as part of the header, where Info's default of 40 ends before them.
BitmapInfo Fields(uint16_t bits, uint32_t red, uint32_t green, uint32_t blue) {
  return Info(1, 1, bits, BI_BITFIELDS, red, green, blue, 56);
}

// Each field widens to 8 bits by repeating its top bits: 10000 -> 10000100, 100000 -> 10000010.
TEST(SetDIBitsToDevice, DecodesEveryLayoutThroughItsHeader) {
  const BitmapInfo x555 = Info(1, 1, 16);
  const BitmapInfo r565 = Fields(16, 0xF800, 0x07E0, 0x001F);
  const BitmapInfo r655 = Fields(16, 0xFC00, 0x03E0, 0x001F);
  const BitmapInfo r556 = Fields(16, 0xF800, 0x07C0, 0x003F);
  const BitmapInfo x444 = Fields(16, 0x0F00, 0x00F0, 0x000F);
  // In 5-6-5, 0x8410 holds 10000, 100000, 10000 and gives 0x848284. Fields wider than 8 bits keep
  // their top 8: in 10-10-10 green 0x200 becomes 0x80 and blue 1 becomes 0. "Despite masks" would
  // give 0x7B8200 if the 5-6-5 masks were applied; BI_RGB must ignore them.
  const struct {
    const char* name;
    BitmapInfo info;
    uint32_t word;
    uint32_t rgb;
  } cases[] = {
      {"5-5-5 red", x555, 0x7C00, 0xFF0000},
      {"5-5-5 green", x555, 0x03E0, 0x00FF00},
      {"5-5-5 blue", x555, 0x001F, 0x0000FF},
      {"5-5-5 white", x555, 0x7FFF, 0xFFFFFF},
      {"5-5-5 halves", x555, 0x4210, 0x848484},
      {"5-5-5 top bit", x555, 0x8000, 0},
      {"5-5-5 despite masks", Info(1, 1, 16, BI_RGB, 0xF800, 0x07E0, 0x001F, 56), 0x7C00,
       0xFF0000},
      {"5-6-5 red", r565, 0xF800, 0xFF0000},
      {"5-6-5 green", r565, 0x07E0, 0x00FF00},
      {"5-6-5 blue", r565, 0x001F, 0x0000FF},
      {"5-6-5 white", r565, 0xFFFF, 0xFFFFFF},
      {"5-6-5 halves", r565, 0x8410, 0x848284},
      {"6-5-5 red", r655, 0xFC00, 0xFF0000},
      {"6-5-5 green", r655, 0x03E0, 0x00FF00},
      {"6-5-5 blue", r655, 0x001F, 0x0000FF},
      {"6-5-5 white", r655, 0xFFFF, 0xFFFFFF},
      {"6-5-5 halves", r655, 0x8210, 0x828484},
      {"5-5-6 red", r556, 0xF800, 0xFF0000},
      {"5-5-6 green", r556, 0x07C0, 0x00FF00},
      {"5-5-6 blue", r556, 0x003F, 0x0000FF},
      {"5-5-6 white", r556, 0xFFFF, 0xFFFFFF},
      {"5-5-6 halves", r556, 0x8420, 0x848482},
      {"4-4-4 red", x444, 0x0F00, 0xFF0000},
      {"4-4-4 green", x444, 0x00F0, 0x00FF00},
      {"4-4-4 blue", x444, 0x000F, 0x0000FF},
      {"4-4-4 white", x444, 0x0FFF, 0xFFFFFF},
      {"4-4-4 halves", x444, 0x0888, 0x888888},
      {"4-4-4 top bits", x444, 0xF000, 0},
      {"24", Info(1, 1, 24), 0x123456, 0x123456},
      {"32", Info(1, 1, 32), 0xFF123456, 0x123456},
      {"32 10-10-10", Fields(32, 0x3FF00000, 0x000FFC00, 0x000003FF), 0x3FF80001, 0xFF8000},
  };
  // The window's 32-bit image takes the fast rows, a 24-bit one the general path.
  for (const BitmapInfo& layout : {Info(1, -1, 32), Info(1, 1, 24)}) {
    Dib dst(layout);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " into " << layout.Header.biBitCount);
      // Pixel bytes go low byte first. Four bytes make a full scan line for one pixel at each
      // depth, as lines are padded to 4.
      const uint8_t bits[4] = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8),
                               static_cast<uint8_t>(c.word >> 16),
                               static_cast<uint8_t>(c.word >> 24)};
      dst.Fill(kSentinel);
      EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, 1, 0, 0, 0, 1, bits, &c.info,
                                  DIB_RGB_COLORS),
                1);
      EXPECT_EQ(dst.Rgb(0, 0), c.rgb);
      // The fourth byte must be overwritten with 0, whether the fill left 0xAB there or the source
      // pixel had 0xFF.
      if (dst.bytes() == 4) {
        EXPECT_EQ(dst.At(0, 0)[3], 0);
      }
    }
  }
}

// A 3 x 4 5-5-5 picture whose pixel (column c, picture row r from the top) shows as "cr".
std::string Cell(uint32_t rgb) {
  // Undoes the 5-bit packing after widening: the top 5 bits of red are c + 1 and those of green r
  // + 1. Word 0x0860 decodes to 0x101800, giving 2 - 1 and 3 - 1, shown as "12". The 0xAB fill
  // gives 20 for both, and a field of 0 wraps to a huge unsigned value, so both show as "..".
  const uint32_t c = (rgb >> 19) - 1, r = ((rgb >> 11) & 0x1F) - 1;
  if (c > 2 || r > 3) return "..";
  return std::to_string(c) + std::to_string(r);
}

TEST(SetDIBitsToDevice, MeasuresTheSourceFromTheLowerLeftAndDrawsOnlyTheLinesGiven) {
  const struct {
    const char* name;
    int32_t height;  // of the source; negative: top-down
    int32_t xd, yd, w, h, xs, ys, start, lines;
    // The expected return value: lines actually drawn, after clipping to the destination as well
    // as the source. "Whole, off the corner" asks for 4 and gets 2.
    int32_t drawn;
    const char* grid;
  } cases[] = {
      {"middle", 4, 0, 0, 2, 2, 1, 1, 0, 4, 2, "11 21 .. ..\n12 22 .. ..\n.. .. .. ..\n"},
      {"lower-left", 4, 0, 0, 2, 2, 1, 0, 0, 4, 2, "12 22 .. ..\n13 23 .. ..\n.. .. .. ..\n"},
      {"one line given", 4, 0, 0, 2, 2, 1, 1, 1, 1, 1,
       ".. .. .. ..\n12 22 .. ..\n.. .. .. ..\n"},
      {"top-down", -4, 0, 0, 2, 2, 1, 0, 0, 4, 2, "10 20 .. ..\n11 21 .. ..\n.. .. .. ..\n"},
      {"above the top", 4, 0, 0, 2, 2, 1, 3, 0, 4, 1,
       ".. .. .. ..\n10 20 .. ..\n.. .. .. ..\n"},
      {"whole, off the corner", 4, 2, 1, 3, 4, 0, 0, 0, 4, 2,
       ".. .. .. ..\n.. .. 00 10\n.. .. 01 11\n"},
      {"left of the source", 4, 0, 0, 2, 1, -1, 3, 0, 4, 1,
       ".. 00 .. ..\n.. .. .. ..\n.. .. .. ..\n"},
      {"more lines than the picture", 4, 0, 0, 3, 4, 0, 0, 2, 9, 2,
       "00 10 20 ..\n01 11 21 ..\n.. .. .. ..\n"},
  };
  Dib dst(4, -3, 32);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BitmapInfo info = Info(3, c.height, 16);
    const bool bottomUp = c.height > 0;
    // Four lines of 8 bytes: three 16-bit pixels take 6, padded to 8.
    std::vector<uint8_t> bits(8 * 4);
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t x = 0; x < 3; ++x) {
        const int32_t line = bottomUp ? 3 - r : r;
        const uint32_t word = (x + 1) << 10 | (r + 1) << 5;
        bits[line * 8 + 2 * x] = static_cast<uint8_t>(word);
        bits[line * 8 + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
      }
    }
    // `bits` holds scan lines from `start` on, as many as the picture has left.
    std::vector<uint8_t> given(bits.begin() + std::min(c.start, 4) * 8, bits.end());
    dst.Fill(kSentinel);
    EXPECT_EQ(SetDIBitsToDevice(dst.dc(), c.xd, c.yd, c.w, c.h, c.xs, c.ys, c.start, c.lines,
                                given.data(), &info, DIB_RGB_COLORS),
              c.drawn);
    EXPECT_EQ(dst.Grid(Cell), c.grid);
  }
}

// Each call has a single bad argument, in turn the depth, the DC, the bits and the header, and
// must report 0 lines.
TEST(SetDIBitsToDevice, RefusesWhatItCannotRead) {
  Dib dst(2, 2, 32);
  const uint8_t bits[16] = {};
  const BitmapInfo good = Info(2, 2, 16), eight = Info(2, 2, 8);
  EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 2, 2, 0, 0, 0, 2, bits, &eight, 0), 0);
  EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 2, 2, 0, 0, 0, 2, bits, &good, 0), 0);
  EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 2, 2, 0, 0, 0, 2, nullptr, &good, 0), 0);
  EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 2, 2, 0, 0, 0, 2, bits, nullptr, 0), 0);
}

}  // namespace
}  // namespace quelvane
