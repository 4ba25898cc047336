// SPDX-License-Identifier: MIT
// The C library through its public header only, checked against the images and the file
// writers the window and the CLI use.
#include "quelvane/quelvane.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "scratch_files.h"

namespace quelvane {
namespace {

using fixtures::Bytes;

struct ContextDeleter {
  void operator()(qv_context* ctx) const { qv_context_free(ctx); }
};
using Context = std::unique_ptr<qv_context, ContextDeleter>;

// EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand in
// a function that returns one.
Context NewContext() {
  Context ctx(qv_context_new());
  EXPECT_NE(ctx, nullptr);
  return ctx;
}

// Random pixels, top row first, `stride` bytes a row, exactly as large as they need to be so
// that the sanitizers see a read past the last pixel.
Bytes RandomPixels(int32_t width, int32_t height, size_t stride, uint32_t seed) {
  std::mt19937 rng(seed);
  // The last row carries no padding: 64 x 9 pixels at a stride of 197 take 197 * 8 + 192 = 1768
  // bytes. The height must be at least 1. The fixed seed makes mt19937 give the same bytes on
  // every run.
  Bytes pixels(stride * (height - 1) + 3 * static_cast<size_t>(width));
  for (uint8_t& b : pixels) b = static_cast<uint8_t>(rng());
  return pixels;
}

// Words of a picture as the window makes them: a bottom-up 24-bit image, CreateFrom24DIB.
std::vector<uint16_t> WindowWords(const Bytes& pixels, int32_t width, int32_t height, size_t stride,
                                  bool rgb, int32_t format, int32_t dither) {
  C24DIB picture;
  picture.InitializeDib(width, height);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels.data() + y * stride;
    // The input has its top row first and the 24-bit image its bottom row first, so row y goes to
    // memory row height - 1 - y.
    uint8_t* out = picture.Pointer() + static_cast<size_t>(height - 1 - y) * picture.stride();
    for (int32_t x = 0; x < width; ++x) {
      // The image wants blue, green, red. For RGB input blue is therefore byte 2 and red byte 0,
      // and for BGR input the bytes keep their places.
      out[3 * x] = in[3 * x + (rgb ? 2 : 0)];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x + (rgb ? 0 : 2)];
    }
  }
  C16DIB image;
  image.InitializeDib(width, height);
  image.Format(format);
  // Codes below kDitherCount go through the image's own Dither setting; the others are passed to
  // the conversion as a DitherMode. Numbering must stay shared with the library's dither codes, as
  // the conversion test passes the same number to both.
  if (dither < kDitherCount) {
    image.Dither(dither);
    EXPECT_TRUE(image.CreateFrom24DIB(picture));
  } else {  // a further mode, which has no `Dither` code
    EXPECT_TRUE(image.CreateFrom24DIB(picture, static_cast<DitherMode>(dither)));
  }
  std::vector<uint16_t> words;
  // Reading from the last memory row down undoes the bottom-up storage, so the words come out top
  // row first like the library's. They are put together from bytes, low byte first.
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t* p = image.Pointer() + static_cast<size_t>(y) * image.stride();
    for (int32_t x = 0; x < width; ++x) words.push_back(static_cast<uint16_t>(p[2 * x] | (p[2 * x + 1] << 8)));
  }
  return words;
}

// Words in a buffer of `stride` bytes a row whose padding holds a sentinel.
struct WordBuffer {
  // Must stay declared before view: members are initialised in declaration order, and view takes
  // its pointer from this vector. For the same reason a copied WordBuffer would have a view into
  // the memory of the one it was copied from.
  std::vector<uint16_t> memory;
  qv_words view;

  WordBuffer(int32_t width, int32_t height, size_t strideWords, int32_t format)
      : memory(strideWords * height, 0xBEEF),
        view{memory.data(), width, height, strideWords * 2, format} {}

  // The picture's words without row padding, ready to compare with WindowWords. view.stride counts
  // bytes, so it is halved to step through 16-bit words.
  std::vector<uint16_t> Tight() const {
    std::vector<uint16_t> words;
    for (int32_t y = 0; y < view.height; ++y) {
      const uint16_t* row = memory.data() + y * view.stride / 2;
      words.insert(words.end(), row, row + view.width);
    }
    return words;
  }
  // True while the words between the width and the stride still hold the sentinel, which shows
  // that a conversion wrote nothing past a row's end.
  bool PaddingKept() const {
    for (int32_t y = 0; y < view.height; ++y) {
      for (size_t x = view.width; x < view.stride / 2; ++x) {
        if (memory[y * view.stride / 2 + x] != 0xBEEF) return false;
      }
    }
    return true;
  }
};

TEST(CApi, ConversionEqualsTheWindowsForEveryLayoutDitherAndChannelOrder) {
  const Context ctx = NewContext();
  struct Shape {
    int32_t width, height;
    size_t stride;
  };
  // Odd widths, a tight and a padded source, heights past the dither's eight rows.
  for (const Shape shape : {Shape{37, 19, 37 * 3}, Shape{1, 1, 3}, Shape{64, 9, 64 * 3 + 5}}) {
    const Bytes pixels = RandomPixels(shape.width, shape.height, shape.stride, 11);
    for (int32_t format = 0; format < qv_format_count(); ++format) {
      for (int32_t dither = 0; dither < qv_dither_count(); ++dither) {
        for (const int32_t channels : {QV_RGB, QV_BGR}) {
          SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " " +
                       qv_format_name(format) + " " + qv_dither_name(dither) + (channels == QV_RGB ? " RGB" : " BGR"));
          // Three spare words a row: for a width of 37 the stride is 40 words or 80 bytes, and
          // PaddingKept has something to look at.
          WordBuffer out(shape.width, shape.height, shape.width + 3, format);
          const qv_mode mode{format, dither, 0};
          ASSERT_EQ(qv_convert(ctx.get(), pixels.data(), shape.width, shape.height, shape.stride, channels,
                               &mode, &out.view),
                    QV_OK)
              << qv_context_message(ctx.get());
          // A successful call leaves an empty message, so a caller never reads the text of an
          // earlier failure as its own.
          EXPECT_STREQ(qv_context_message(ctx.get()), "");
          EXPECT_EQ(out.Tight(), WindowWords(pixels, shape.width, shape.height, shape.stride,
                                             channels == QV_RGB, format, dither));
          EXPECT_TRUE(out.PaddingKept());
        }
      }
    }
  }
}

// Widening must keep a field's value in the top bits of the 8-bit channel, so that an undithered
// cut gets it back. The first conversion may dither, as it just supplies varied words; the second
// must not, or it could move a value to its neighbour.
TEST(CApi, WidenedWordsConvertBackToThemselves) {
  const Context ctx = NewContext();
  const int32_t w = 13, h = 5;
  const Bytes pixels = RandomPixels(w, h, 3 * w, 3);
  for (int32_t format = 0; format < qv_format_count(); ++format) {
    WordBuffer words(w, h, w, format);
    const qv_mode mode{format, QV_DITHER_ORDERED, 0};
    ASSERT_EQ(qv_convert(ctx.get(), pixels.data(), w, h, 3 * w, QV_BGR, &mode, &words.view), QV_OK);
    // Widening and converting back use the same channel order, so a function that swapped red and
    // blue on its own would be caught.
    for (const int32_t channels : {QV_RGB, QV_BGR}) {
      Bytes wide(3 * w * h);
      ASSERT_EQ(qv_widen(ctx.get(), &words.view, wide.data(), 3 * w, channels), QV_OK);
      WordBuffer again(w, h, w, format);
      const qv_mode none{format, QV_DITHER_NONE, 0};
      ASSERT_EQ(qv_convert(ctx.get(), wide.data(), w, h, 3 * w, channels, &none, &again.view), QV_OK);
      // The rows have no padding here, so whole buffers can be compared, including bits a layout
      // leaves unused.
      EXPECT_EQ(again.memory, words.memory) << qv_format_name(format);
    }
  }
}

// Saving through the library leaves the program's signal handling as it was: a host that
// keeps the default action for SIGTERM still gets it.
TEST(CApi, SavingInstallsNoSignalHandler) {
  const Context ctx = NewContext();
  const fixtures::ScratchDir dir;
  // The pixels do not matter in this test; the sentinel words serve as the picture.
  WordBuffer words(2, 2, 2, 1);
  const std::string path = dir / "out.bmp";
  ASSERT_EQ(qv_bmp_save(ctx.get(), path.c_str(), &words.view, QV_BMP_WINDOW), QV_OK);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // With a null new action sigaction just reports the current one. The test process must itself
    // have started with the default actions: under nohup, for instance, SIGHUP is inherited as
    // ignored and the check below fails.
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

TEST(CApi, BmpInBothHeaderFormsRoundTripsAndMatchesTheFileWriters) {
  const Context ctx = NewContext();
  const fixtures::ScratchDir dir;
  const int32_t w = 5, h = 3;  // rows of 10 bytes, padded to 12 in the file
  const Bytes pixels = RandomPixels(w, h, 3 * w, 5);
  for (int32_t format = 0; format < qv_format_count(); ++format) {
    WordBuffer words(w, h, w, format);
    const qv_mode mode{format, QV_DITHER_DIFFUSION, 0};
    ASSERT_EQ(qv_convert(ctx.get(), pixels.data(), w, h, 3 * w, QV_RGB, &mode, &words.view), QV_OK);
    for (const int32_t form : {QV_BMP_WINDOW, QV_BMP_COMPATIBLE}) {
      SCOPED_TRACE(std::string(qv_format_name(format)) + (form == QV_BMP_WINDOW ? " window" : " compatible"));
      uint8_t* data = nullptr;
      size_t size = 0;
      ASSERT_EQ(qv_bmp_encode(ctx.get(), &words.view, form, &data, &size), QV_OK);
      // The library allocates the encoded bytes and the caller gives them back with qv_free, so
      // they are copied first and released before anything can end the test early.
      const Bytes encoded(data, data + size);
      qv_free(data);
      const std::string path = dir / "out.bmp";
      ASSERT_EQ(qv_bmp_save(ctx.get(), path.c_str(), &words.view, form), QV_OK);
      // Saving and encoding must give identical files, so the checks on the encoded bytes hold for
      // the saved file too.
      EXPECT_EQ(fixtures::ReadBytes(path), encoded);

      qv_words back{};
      // Preset to the opposite of the form written, so a load that forgot to set it would be
      // noticed.
      int32_t header = form == QV_BMP_WINDOW ? QV_BMP_COMPATIBLE : QV_BMP_WINDOW;
      ASSERT_EQ(qv_bmp_load(ctx.get(), path.c_str(), &back, &header), QV_OK) << qv_context_message(ctx.get());
      // Layout 0 is reported as compatible even when it was written in the window's form; for the
      // other layouts the form read is the form written.
      EXPECT_EQ(header, form == QV_BMP_WINDOW && format != 0 ? QV_BMP_WINDOW : QV_BMP_COMPATIBLE);
      EXPECT_EQ(back.format, format);
      // Loaded words are read as one run of w * h, so the loader must return rows without padding,
      // although the file pads them to 12 bytes.
      EXPECT_EQ(std::vector<uint16_t>(back.words, back.words + w * h), words.Tight());
      qv_words_free(&back);
      EXPECT_EQ(back.words, nullptr);

      if (form == QV_BMP_WINDOW) {
        // The window's own reader takes the window's form.
        C16DIB image;
        ASSERT_TRUE(image.LoadPictureFormFile(path));
        // The pixels are the last ImageSize() bytes of the file, here 3 rows of 12 bytes, and the
        // file stores them bottom row first just as the image does.
        EXPECT_EQ(0, std::memcmp(image.Pointer(), encoded.data() + encoded.size() - image.ImageSize(),
                                 static_cast<size_t>(image.ImageSize())));
      }
    }
  }
}

TEST(CApi, TopDownBmpReadsWithTheSameWords) {
  const Context ctx = NewContext();
  std::vector<uint16_t> memory = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006};
  const qv_words words{memory.data(), 3, 2, 6, QV_FORMAT_R5G6B5};
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(qv_bmp_encode(ctx.get(), &words, QV_BMP_COMPATIBLE, &data, &size), QV_OK);
  Bytes file(data, data + size);
  qv_free(data);
  // Negate the height and swap the two rows of 8 bytes (6 of words, 2 of padding).
  const int32_t offBits = 66;
  ASSERT_EQ(file.size(), static_cast<size_t>(offBits + 16));
  const int32_t height = -2;
  // Byte 22 holds the height, and a negative one means top row first. The copy uses the machine's
  // byte order while BMP is little-endian, so this expects a little-endian machine.
  std::memcpy(&file[22], &height, 4);
  std::swap_ranges(file.begin() + offBits, file.begin() + offBits + 8, file.begin() + offBits + 8);
  qv_words back{};
  // The last argument may be null when the caller does not want to know the header form.
  ASSERT_EQ(qv_bmp_decode(ctx.get(), file.data(), file.size(), &back, nullptr), QV_OK);
  EXPECT_EQ(std::vector<uint16_t>(back.words, back.words + 6), memory);
  qv_words_free(&back);
}

TEST(CApi, RawAndCExports) {
  const Context ctx = NewContext();
  // The third word of each row, 0xFFFF, is padding and must not turn up in an export.
  std::vector<uint16_t> memory = {0x1234, 0xABCD, 0xFFFF, 0x0102, 0x0304, 0xFFFF};  // 2 x 2, 3 words a row
  const qv_words words{memory.data(), 2, 2, 6, QV_FORMAT_R5G6B5};
  struct Case {
    qv_rows rows;
    qv_byte_order order;
    Bytes expected;
  };
  // Row order and byte order are independent. The word 0x1234 becomes 34 12 in little-endian and
  // 12 34 in big-endian, and bottom-up swaps whole rows without touching the bytes inside a word.
  const Case cases[] = {
      {QV_ROWS_TOP_DOWN, QV_LITTLE_ENDIAN, {0x34, 0x12, 0xCD, 0xAB, 0x02, 0x01, 0x04, 0x03}},
      {QV_ROWS_TOP_DOWN, QV_BIG_ENDIAN, {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04}},
      {QV_ROWS_BOTTOM_UP, QV_LITTLE_ENDIAN, {0x02, 0x01, 0x04, 0x03, 0x34, 0x12, 0xCD, 0xAB}},
  };
  for (const Case& c : cases) {
    uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(qv_export_raw(ctx.get(), &words, c.rows, c.order, &data, &size), QV_OK);
    EXPECT_EQ(Bytes(data, data + size), c.expected);
    qv_free(data);
  }

  const qv_c_options options{"logo", QV_ROWS_TOP_DOWN, QV_BIG_ENDIAN, 0, QV_DITHER_ORDERED};
  char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(qv_export_c(ctx.get(), &words, &options, &text, &size), QV_OK);
  const std::string header(text, size);
  // The text is terminated, and size does not count the terminator, so it can be used as a C
  // string or written out by length.
  EXPECT_EQ(text[size], '\0');
  qv_free(text);
  EXPECT_NE(header.find("layout R5G6B5, dither ordered"), std::string::npos) << header;
  EXPECT_NE(header.find("#define LOGO_WIDTH 2\n#define LOGO_HEIGHT 2\n"), std::string::npos);
  // Big-endian output swaps the bytes of each literal, 0x1234 to 0x3412, so that a little-endian
  // machine compiling the header has 12 34 in memory.
  EXPECT_NE(header.find("const uint16_t logo[LOGO_WIDTH * LOGO_HEIGHT] = {\n  0x3412, 0xCDAB, 0x0201, 0x0403,\n};"),
            std::string::npos)
      << header;
}

TEST(CApi, NamesAndVersion) {
  const Context ctx = NewContext();
  int32_t code = -1;
  EXPECT_EQ(qv_format_from_name(ctx.get(), "r5g6b5", &code), QV_OK);
  EXPECT_EQ(code, QV_FORMAT_R5G6B5);
  EXPECT_EQ(qv_format_from_name(ctx.get(), "4", &code), QV_OK);
  EXPECT_EQ(code, QV_FORMAT_X4R4G4B4);
  EXPECT_EQ(qv_dither_from_name(ctx.get(), "Diffusion", &code), QV_OK);
  EXPECT_EQ(code, QV_DITHER_DIFFUSION);
  EXPECT_EQ(qv_dither_from_name(ctx.get(), "blue-noise", &code), QV_OK);
  EXPECT_EQ(code, QV_DITHER_BLUE_NOISE);
  EXPECT_STREQ(qv_dither_name(QV_DITHER_FLOYD_STEINBERG_SERPENTINE), "floyd-steinberg-serpentine");
  // The command line's aliases name the same layouts; a blue-first one is not among the five.
  EXPECT_EQ(qv_format_from_name(ctx.get(), "rgb565", &code), QV_OK);
  EXPECT_EQ(code, QV_FORMAT_R5G6B5);
  EXPECT_EQ(qv_format_from_name(ctx.get(), "BGR565", &code), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()),
               "qv_format_from_name: 'BGR565' is B5G6R5, not one of the five qv_format layouts; "
               "qv_convert_layout takes it");
  EXPECT_EQ(qv_format_from_name(ctx.get(), "RGB666", &code), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_format_from_name: 'RGB666' is not a layout");
  EXPECT_EQ(qv_format_name(qv_format_count()), nullptr);
  EXPECT_EQ(qv_dither_name(-1), nullptr);
  EXPECT_STREQ(qv_version(), QUELVANE_EXPECTED_VERSION);
  EXPECT_EQ(qv_version_number(), QV_VERSION_MAJOR * 10000 + QV_VERSION_MINOR * 100 + QV_VERSION_PATCH);
}

// Every bad call answers with an error and a message that names the function, never a crash.
TEST(CApi, BadInputIsAnErrorWithAMessage) {
  const Context ctx = NewContext();
  const Bytes pixels = RandomPixels(4, 4, 12, 1);
  std::vector<uint16_t> memory(17);
  const qv_words good{memory.data(), 4, 4, 8, QV_FORMAT_R5G6B5};
  const qv_mode mode{QV_FORMAT_R5G6B5, QV_DITHER_NONE, 0};
  const auto convert = [&](const uint8_t* p, int32_t w, int32_t h, size_t stride, int32_t ch,
                           const qv_mode* m, qv_words out) {
    return qv_convert(ctx.get(), p, w, h, stride, ch, m, &out);
  };
  const auto with = [&](auto change) {
    qv_words w = good;
    change(w);
    return w;
  };
  const qv_mode badFormat{5, 0, 0}, badDither{1, kConversionModeCount, 0}, badFlags{1, 0, 1}, otherFormat{0, 0, 0};
  struct Case {
    const char* what;
    qv_status status;
    qv_status expected;
  };
  const Case cases[] = {
      {"null pixels", convert(nullptr, 4, 4, 12, QV_RGB, &mode, good), QV_ERROR_ARGUMENT},
      {"zero width", convert(pixels.data(), 0, 4, 12, QV_RGB, &mode, with([](qv_words& w) { w.width = 0; })),
       QV_ERROR_ARGUMENT},
      {"negative height", convert(pixels.data(), 4, -4, 12, QV_RGB, &mode, good), QV_ERROR_ARGUMENT},
      {"huge size", convert(pixels.data(), 1 << 30, 4, size_t{3} << 30, QV_RGB, &mode, good), QV_ERROR_TOO_LARGE},
      {"huge stride", convert(pixels.data(), 4, 4, size_t{3} << 30, QV_RGB, &mode, good), QV_ERROR_TOO_LARGE},
      {"stride too small", convert(pixels.data(), 4, 4, 11, QV_RGB, &mode, good), QV_ERROR_ARGUMENT},
      {"channels", convert(pixels.data(), 4, 4, 12, 7, &mode, good), QV_ERROR_ARGUMENT},
      {"null mode", convert(pixels.data(), 4, 4, 12, QV_RGB, nullptr, good), QV_ERROR_ARGUMENT},
      {"format", convert(pixels.data(), 4, 4, 12, QV_RGB, &badFormat, good), QV_ERROR_ARGUMENT},
      {"dither", convert(pixels.data(), 4, 4, 12, QV_RGB, &badDither, good), QV_ERROR_ARGUMENT},
      {"flags", convert(pixels.data(), 4, 4, 12, QV_RGB, &badFlags, good), QV_ERROR_ARGUMENT},
      {"out format", convert(pixels.data(), 4, 4, 12, QV_RGB, &otherFormat, good), QV_ERROR_ARGUMENT},
      {"out size", convert(pixels.data(), 4, 3, 12, QV_RGB, &mode, good), QV_ERROR_ARGUMENT},
      {"out words null", convert(pixels.data(), 4, 4, 12, QV_RGB, &mode, with([](qv_words& w) { w.words = nullptr; })),
       QV_ERROR_ARGUMENT},
      {"out stride too small", convert(pixels.data(), 4, 4, 12, QV_RGB, &mode, with([](qv_words& w) { w.stride = 6; })),
       QV_ERROR_ARGUMENT},
      {"out stride odd", convert(pixels.data(), 4, 4, 12, QV_RGB, &mode, with([](qv_words& w) { w.stride = 9; })),
       QV_ERROR_ARGUMENT},
      {"out unaligned",
       convert(pixels.data(), 4, 4, 12, QV_RGB, &mode,
               with([](qv_words& w) { w.words = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(w.words) + 1); })),
       QV_ERROR_ARGUMENT},
      {"null out", qv_convert(ctx.get(), pixels.data(), 4, 4, 12, QV_RGB, &mode, nullptr), QV_ERROR_ARGUMENT},
      {"widen null", qv_widen(ctx.get(), &good, nullptr, 12, QV_RGB), QV_ERROR_ARGUMENT},
      {"encode null words", qv_bmp_encode(ctx.get(), nullptr, QV_BMP_WINDOW, nullptr, nullptr), QV_ERROR_ARGUMENT},
      {"save null path", qv_bmp_save(ctx.get(), nullptr, &good, QV_BMP_WINDOW), QV_ERROR_ARGUMENT},
      {"save missing folder", qv_bmp_save(ctx.get(), "/nonexistent-folder/x.bmp", &good, QV_BMP_WINDOW), QV_ERROR_FILE},
      {"load missing file", qv_bmp_load(ctx.get(), "/nonexistent-folder/x.bmp", nullptr, nullptr), QV_ERROR_ARGUMENT},
      {"decode null data", qv_bmp_decode(ctx.get(), nullptr, 70, nullptr, nullptr), QV_ERROR_ARGUMENT},
      {"raw bad rows", qv_export_raw(ctx.get(), &good, 2, QV_BIG_ENDIAN, nullptr, nullptr),
       QV_ERROR_ARGUMENT},
      {"c null options", qv_export_c(ctx.get(), &good, nullptr, nullptr, nullptr), QV_ERROR_ARGUMENT},
      {"write null path", qv_write_file(ctx.get(), nullptr, "", 0), QV_ERROR_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, c.expected) << c.what;
  }
  EXPECT_EQ(std::vector<uint16_t>(17, 0), memory) << "nothing written on a refused call";

  // The message names the function and the reason.
  EXPECT_EQ(convert(pixels.data(), 4, 4, 11, QV_RGB, &mode, good), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_convert: stride 11 is shorter than a row of 12 bytes");
  qv_words out{};
  EXPECT_EQ(qv_bmp_load(ctx.get(), "/nonexistent-folder/x.bmp", &out, nullptr), QV_ERROR_FILE);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_bmp_load: cannot open /nonexistent-folder/x.bmp: No such file or directory");
  EXPECT_EQ(qv_context_errno(ctx.get()), ENOENT);
  EXPECT_EQ(qv_bmp_load(ctx.get(), "/", &out, nullptr), QV_ERROR_FILE);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_bmp_load: /: not a regular file");
  EXPECT_EQ(qv_context_errno(ctx.get()), 0);
  const qv_c_options badName{"2x", QV_ROWS_TOP_DOWN, QV_LITTLE_ENDIAN, 0, 0};
  char* text = nullptr;
  size_t size = 0;
  EXPECT_EQ(qv_export_c(ctx.get(), &good, &badName, &text, &size), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()),
               "qv_export_c: '2x' cannot name the array: letters, digits and _, not starting with a digit");
  EXPECT_EQ(text, nullptr);
  // Without a context the status still says what went wrong.
  EXPECT_EQ(qv_convert(nullptr, nullptr, 4, 4, 12, QV_RGB, &mode, &good), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_strerror(QV_ERROR_BAD_BMP), "not a 16-bit BMP file this library reads");
}

// Every prefix of a good file, and files whose fields say what cannot be, are refused.
// qv_convert_layout's bytes, freed.
Bytes LayoutBytes(qv_context* ctx, const Bytes& pixels, int32_t w, int32_t h, size_t stride, int32_t channels,
                  const qv_layout_options& options) {
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(qv_convert_layout(ctx, pixels.data(), w, h, stride, channels, &options, &data, &size), QV_OK)
      << qv_context_message(ctx);
  Bytes bytes(data, data + size);
  qv_free(data);
  return bytes;
}

TEST(CApi, LayoutsGiveTheWindowsWordsTheirBlueFirstTwinsAndTheirAlpha) {
  const Context ctx = NewContext();
  const int32_t w = 37, h = 11;
  const Bytes rgb = RandomPixels(w, h, 3 * w, 21);
  // The same pixels with alpha: opaque, and of every value.
  Bytes opaque, translucent;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    opaque.insert(opaque.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    translucent.insert(translucent.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i * 7)});
  }
  const auto swapped = [](int32_t twin, uint16_t v) {
    return twin == QV_FORMAT_R5G6B5 ? static_cast<uint16_t>((v >> 11) | (v & 0x07E0) | (v << 11))
         : twin == QV_FORMAT_X1R5G5B5 ? static_cast<uint16_t>(((v >> 10) & 0x1F) | (v & 0x03E0) | ((v & 0x1F) << 10))
                                      : static_cast<uint16_t>(((v >> 8) & 0xF) | (v & 0x00F0) | ((v & 0xF) << 8));
  };
  const std::pair<const char*, int32_t> blueFirst[] = {
      {"BGR565", QV_FORMAT_R5G6B5}, {"bgr555", QV_FORMAT_X1R5G5B5}, {"X4B4G4R4", QV_FORMAT_X4R4G4B4}};
  for (int32_t dither = 0; dither < qv_dither_count(); ++dither) {
    SCOPED_TRACE(qv_dither_name(dither));
    for (int32_t format = 0; format < qv_format_count(); ++format) {
      const std::vector<uint16_t> words = WindowWords(rgb, w, h, 3 * w, true, format, dither);
      Bytes little;
      for (const uint16_t v : words) little.insert(little.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      const qv_layout_options options{format, dither, QV_LITTLE_ENDIAN, 0, 0, 0};
      EXPECT_EQ(LayoutBytes(ctx.get(), rgb, w, h, 3 * w, QV_RGB, options), little) << format;
      EXPECT_EQ(LayoutBytes(ctx.get(), opaque, w, h, 4 * w, QV_RGBA, options), little) << format;
    }
    for (const auto& [name, twin] : blueFirst) {
      int32_t layout = -1;
      ASSERT_EQ(qv_layout_from_name(ctx.get(), name, &layout), QV_OK);
      Bytes big;
      for (const uint16_t v : WindowWords(rgb, w, h, 3 * w, true, twin, dither)) {
        const uint16_t moved = swapped(twin, v);
        big.insert(big.end(), {static_cast<uint8_t>(moved >> 8), static_cast<uint8_t>(moved)});
      }
      EXPECT_EQ(LayoutBytes(ctx.get(), rgb, w, h, 3 * w, QV_RGB, {layout, dither, QV_BIG_ENDIAN, 0, 0, 0}), big) << name;
    }
    // RGB565A8: the R5G6B5 words, then the alpha as given, top row first.
    int32_t planar = -1;
    ASSERT_EQ(qv_layout_from_name(ctx.get(), "rgb565a8", &planar), QV_OK);
    ASSERT_EQ(qv_layout_bytes_per_pixel(planar), 3);
    const Bytes bytes = LayoutBytes(ctx.get(), translucent, w, h, 4 * w, QV_RGBA, {planar, dither, 0, 0, 0, 0});
    const qv_layout_options r5g6b5{QV_FORMAT_R5G6B5, dither, QV_LITTLE_ENDIAN, 0, 0, 0};
    const Bytes colour = LayoutBytes(ctx.get(), rgb, w, h, 3 * w, QV_RGB, r5g6b5);
    ASSERT_EQ(bytes.size(), colour.size() + static_cast<size_t>(w * h));
    EXPECT_TRUE(std::equal(colour.begin(), colour.end(), bytes.begin()));
    for (int32_t i = 0; i < w * h; ++i) ASSERT_EQ(bytes[colour.size() + i], translucent[4 * i + 3]) << i;
  }
}

// qv_convert's words of `pixels`, or empty when refused.
std::vector<uint16_t> ConvertedWords(qv_context* ctx, const uint8_t* pixels, int32_t w, int32_t h, size_t stride,
                                     int32_t channels, const qv_mode& mode) {
  std::vector<uint16_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
  const qv_words out{words.data(), w, h, 2 * static_cast<size_t>(w), mode.format};
  if (qv_convert(ctx, pixels, w, h, stride, channels, &mode, &out) != QV_OK) return {};
  return words;
}

// Each 4-byte order and either row order gives the words of the same pixels as packed RGB: X
// bytes are not read as alpha, ARGB is a 0xAARRGGBB word in memory, alpha lies over black (or
// qv_convert_layout's background), and the layouts with alpha keep it.
TEST(CApi, FourBytePixelsAndBottomUpRowsGiveTheWordsOfTheirRgb) {
  const Context ctx = NewContext();
  const int32_t w = 13, h = 10;
  const size_t stride = 4 * w + 7;
  // As long as 4-byte pixels need, no longer.
  Bytes rgba = RandomPixels(w, h, stride, 31);
  rgba.resize(stride * (h - 1) + 4 * w, 0xA5);
  Bytes over(3 * static_cast<size_t>(w) * h), opaque(over.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[y * stride + 4 * x];
      for (int32_t c = 0; c < 3; ++c) {
        opaque[3 * (y * w + x) + c] = p[c];
        // As the picture import lays a translucent pixel over black.
        const uint32_t t = uint32_t{p[c]} * p[3];
        over[3 * (y * w + x) + c] = static_cast<uint8_t>((t + (t >> 8) + 0x80) >> 8);
      }
    }
  }
  // The same pixels in another byte order: each byte taken from rgba's `from[i]`.
  const auto reordered = [&](std::array<int32_t, 4> from) {
    Bytes out(rgba.size());
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < 4 * w; ++x) out[y * stride + x] = rgba[y * stride + 4 * (x / 4) + from[x % 4]];
    }
    return out;
  };
  Bytes argbWords(rgba.size());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[y * stride + 4 * x];
      const uint32_t word = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      std::memcpy(&argbWords[y * stride + 4 * x], &word, 4);
    }
  }
  const auto flipped = [&](const Bytes& top) {
    Bytes out(top.size());
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(&out[(h - 1 - y) * stride], &top[y * stride], 4 * w);
    }
    return out;
  };
  struct Order {
    const char* name;
    Bytes pixels;
    int32_t channels;
    const Bytes& rgb;  // what the words are made of
  };
  const Order orders[] = {
      {"RGBA", rgba, QV_RGBA, over},
      {"BGRA", reordered({2, 1, 0, 3}), QV_BGRA, over},
      {"RGBX", rgba, QV_RGBX, opaque},
      {"BGRX", reordered({2, 1, 0, 3}), QV_BGRX, opaque},
      {"ARGB", argbWords, QV_ARGB, over},
      {"RGBA bottom-up", flipped(rgba), QV_RGBA | QV_PIXELS_BOTTOM_UP, over},
      {"ARGB bottom-up", flipped(argbWords), QV_ARGB | QV_PIXELS_BOTTOM_UP, over},
  };
  for (const qv_mode mode : {qv_mode{QV_FORMAT_R5G6B5, QV_DITHER_DIFFUSION, 0}, qv_mode{QV_FORMAT_X4R4G4B4, QV_DITHER_NONE, 0},
                             qv_mode{QV_FORMAT_X1R5G5B5, QV_DITHER_ORDERED, 0}}) {
    for (const Order& o : orders) {
      SCOPED_TRACE(std::string(o.name) + " " + qv_format_name(mode.format) + " " + qv_dither_name(mode.dither));
      const std::vector<uint16_t> expected = ConvertedWords(ctx.get(), o.rgb.data(), w, h, 3 * w, QV_RGB, mode);
      EXPECT_EQ(ConvertedWords(ctx.get(), o.pixels.data(), w, h, stride, o.channels, mode), expected);
      const qv_layout_options options{mode.format, mode.dither, QV_LITTLE_ENDIAN, 0, 0, 0};
      EXPECT_EQ(LayoutBytes(ctx.get(), o.pixels, w, h, stride, o.channels, options),
                LayoutBytes(ctx.get(), o.rgb, w, h, 3 * w, QV_RGB, options));
    }
  }
  // A 3-byte picture bottom up, and the alpha layouts keeping the alpha of every order.
  Bytes rgbUp(opaque.size());
  for (int32_t y = 0; y < h; ++y) std::memcpy(&rgbUp[(h - 1 - y) * 3 * w], &opaque[y * 3 * w], 3 * w);
  const qv_mode mode{QV_FORMAT_R5G5B6, QV_DITHER_BLUE_NOISE, 0};
  EXPECT_EQ(ConvertedWords(ctx.get(), rgbUp.data(), w, h, 3 * w, QV_RGB | QV_PIXELS_BOTTOM_UP, mode),
            ConvertedWords(ctx.get(), opaque.data(), w, h, 3 * w, QV_RGB, mode));
  int32_t argb8565 = -1;
  ASSERT_EQ(qv_layout_from_name(ctx.get(), "ARGB8565", &argb8565), QV_OK);
  const qv_layout_options alpha{argb8565, QV_DITHER_ORDERED, QV_BIG_ENDIAN, 0, 0, 0};
  const Bytes kept = LayoutBytes(ctx.get(), rgba, w, h, stride, QV_RGBA, alpha);
  EXPECT_EQ(LayoutBytes(ctx.get(), argbWords, w, h, stride, QV_ARGB, alpha), kept);
  EXPECT_EQ(LayoutBytes(ctx.get(), flipped(reordered({2, 1, 0, 3})), w, h, stride, QV_BGRA | QV_PIXELS_BOTTOM_UP, alpha),
            kept);
  // Another background, as --background takes it.
  const qv_layout_options grey{QV_FORMAT_R5G6B5, QV_DITHER_NONE, QV_LITTLE_ENDIAN, 0, 0, 0x808080};
  EXPECT_NE(LayoutBytes(ctx.get(), rgba, w, h, stride, QV_RGBA, grey), LayoutBytes(ctx.get(), over, w, h, 3 * w, QV_RGB, grey));

  // Refusals say what is wrong.
  EXPECT_TRUE(ConvertedWords(ctx.get(), rgba.data(), w, h, stride, 7, mode).empty());
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_convert: channels 7 is no pixel order");
  EXPECT_TRUE(ConvertedWords(ctx.get(), rgba.data(), w, h, 4 * w - 1, QV_BGRX, mode).empty());
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_convert: stride 51 is shorter than a row of 52 bytes");
  std::vector<uint16_t> words(700);
  const qv_words odd{words.data(), 320, 2, 641, QV_FORMAT_R5G6B5};
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(qv_bmp_encode(ctx.get(), &odd, QV_BMP_WINDOW, &data, &size), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_bmp_encode: stride 641 is odd");
}

TEST(CApi, LayoutNamesAndRefusals) {
  const Context ctx = NewContext();
  int32_t code = -1;
  EXPECT_EQ(qv_layout_from_name(ctx.get(), "RGB565", &code), QV_OK);
  EXPECT_EQ(code, QV_FORMAT_R5G6B5);
  EXPECT_EQ(qv_layout_from_name(ctx.get(), "xbgr1555", &code), QV_OK);
  EXPECT_STREQ(qv_layout_name(code), "X1B5G5R5");
  EXPECT_EQ(qv_layout_from_name(ctx.get(), "BGR666", &code), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_layout_from_name: 'BGR666' is not a layout");
  EXPECT_EQ(qv_layout_name(qv_layout_count()), nullptr);
  EXPECT_EQ(qv_layout_bytes_per_pixel(-1), 0);
  for (int32_t f = 0; f < qv_format_count(); ++f) EXPECT_STREQ(qv_layout_name(f), qv_format_name(f));

  const Bytes pixels(4 * 4 * 2, 0x80);
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(qv_layout_from_name(ctx.get(), "ARGB1555", &code), QV_OK);
  const qv_layout_options keyed{code, 0, 0, 1, 0xFF00FF, 0};
  EXPECT_EQ(qv_convert_layout(ctx.get(), pixels.data(), 4, 2, 16, QV_RGBA, &keyed, &data, &size), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()),
               "qv_convert_layout: a key colour needs an opaque layout; A1R5G5B5 keeps alpha itself");
  const qv_layout_options plain{code, 0, 0, 0, 0, 0};
  EXPECT_EQ(qv_convert_layout(ctx.get(), pixels.data(), 4, 2, 16, QV_ARGB + 1, &plain, &data, &size), QV_ERROR_ARGUMENT);
  EXPECT_EQ(qv_convert_layout(ctx.get(), pixels.data(), 4, 2, 12, QV_RGBA, &plain, &data, &size), QV_ERROR_ARGUMENT);
  const qv_layout_options beyond{qv_layout_count(), 0, 0, 0, 0, 0};
  EXPECT_EQ(qv_convert_layout(ctx.get(), pixels.data(), 4, 2, 16, QV_RGBA, &beyond, &data, &size), QV_ERROR_ARGUMENT);
  EXPECT_EQ(data, nullptr);
}

TEST(CApi, LvglImagesHoldTheLayoutsBytesBehindLvglsHeader) {
  const Context ctx = NewContext();
  const int32_t w = 7, h = 3;
  Bytes rgba(4 * w * h);
  std::mt19937 rng(8);
  for (uint8_t& b : rgba) b = static_cast<uint8_t>(rng());
  struct Case {
    const char* preset;
    uint8_t cf;
    uint8_t stride;
  };
  for (const Case& c : {Case{"lvgl9-rgb565", 0x12, 14}, Case{"LVGL9-RGB565-SWAPPED", 0x1B, 14},
                        Case{"lvgl9-rgb565a8", 0x14, 14}, Case{"lvgl9-argb8565", 0x13, 21},
                        Case{"lvgl9-argb4444", 0x17, 14}}) {
    SCOPED_TRACE(c.preset);
    const qv_preset* preset = nullptr;
    ASSERT_EQ(qv_preset_from_name(ctx.get(), c.preset, &preset), QV_OK);
    ASSERT_EQ(preset->lvgl_version, 9);
    const qv_layout_options options{preset->layout, QV_DITHER_ORDERED_EXACT, preset->byte_order, 0, 0, 0};
    const Bytes words = LayoutBytes(ctx.get(), rgba, w, h, 4 * w, QV_RGBA, options);
    uint8_t* data = nullptr;
    size_t size = 0;
    const qv_lvgl_options bin{9, QV_LVGL_BIN, QV_COMPRESS_NONE, nullptr};
    ASSERT_EQ(qv_export_lvgl(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, &options, &bin, &data, &size), QV_OK)
        << qv_context_message(ctx.get());
    Bytes expected = {0x19, c.cf, 0, 0, w, 0, h, 0, c.stride, 0, 0, 0};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(Bytes(data, data + size), expected);
    qv_free(data);
    const qv_lvgl_options source{9, QV_LVGL_C, QV_COMPRESS_RLE, "logo"};
    ASSERT_EQ(qv_export_lvgl(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, &options, &source, &data, &size), QV_OK);
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv_free(data);
    EXPECT_NE(text.find("const lv_image_dsc_t logo = {"), std::string::npos);
    EXPECT_NE(text.find(".header.flags = LV_IMAGE_FLAGS_COMPRESSED,"), std::string::npos);
  }
  // What LVGL cannot hold, and arguments out of range, are refused with the reason.
  const qv_preset* tft = nullptr;
  ASSERT_EQ(qv_preset_from_name(ctx.get(), "tft-espi", &tft), QV_OK);
  EXPECT_STREQ(tft->form, "arduino");
  EXPECT_EQ(tft->lvgl_version, 0);
  EXPECT_EQ(qv_preset_from_name(ctx.get(), "tft", &tft), QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_preset_from_name: 'tft' is not a preset");
  EXPECT_EQ(qv_preset_at(qv_preset_count()), nullptr);
  uint8_t* data = nullptr;
  size_t size = 0;
  const qv_layout_options x1r5g5b5{QV_FORMAT_X1R5G5B5, 0, QV_LITTLE_ENDIAN, 0, 0, 0};
  const qv_lvgl_options nine{9, QV_LVGL_BIN, QV_COMPRESS_NONE, nullptr};
  EXPECT_EQ(qv_export_lvgl(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, &x1r5g5b5, &nine, &data, &size),
            QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()),
               "qv_export_lvgl: LVGL 9 has no colour format for -f X1R5G5B5 with --byte-order le");
  const qv_layout_options r5g6b5{QV_FORMAT_R5G6B5, 0, QV_LITTLE_ENDIAN, 0, 0, 0};
  const qv_lvgl_options seven{7, QV_LVGL_BIN, QV_COMPRESS_NONE, nullptr};
  EXPECT_EQ(qv_export_lvgl(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, &r5g6b5, &seven, &data, &size),
            QV_ERROR_ARGUMENT);
  const qv_lvgl_options unnamed{9, QV_LVGL_C, QV_COMPRESS_NONE, "int"};
  EXPECT_EQ(qv_export_lvgl(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, &r5g6b5, &unnamed, &data, &size),
            QV_ERROR_ARGUMENT);
  const Bytes wide(3 * 32768, 0);
  EXPECT_EQ(qv_export_lvgl(ctx.get(), wide.data(), 32768, 1, 3 * 32768, QV_RGB, &r5g6b5, &nine, &data, &size),
            QV_ERROR_ARGUMENT);
  EXPECT_EQ(data, nullptr);
}

// qv_export_c_layout's text, or "" when refused.
std::string LayoutHeader(qv_context* ctx, const Bytes& rgba, int32_t w, int32_t h, const qv_layout_options& layout,
                         const qv_c_options& c, int32_t target) {
  char* text = nullptr;
  size_t size = 0;
  if (qv_export_c_layout(ctx, rgba.data(), w, h, 4 * static_cast<size_t>(w), QV_RGBA, &layout, &c, target, &text,
                         &size) != QV_OK) {
    EXPECT_EQ(text, nullptr);
    return {};
  }
  std::string header(text, size);
  qv_free(text);
  return header;
}

// The numbers of a header's array, in order.
std::vector<uint16_t> ArrayWords(const std::string& header) {
  std::vector<uint16_t> words;
  const size_t end = header.find("};");
  for (size_t at = header.find("= {"); (at = header.find("0x", at)) < end; at += 2) {
    words.push_back(static_cast<uint16_t>(std::stoul(header.substr(at, 6), nullptr, 16)));
  }
  return words;
}

TEST(CApi, LayoutHeadersHoldTheLayoutsWordsForEachTarget) {
  const Context ctx = NewContext();
  const int32_t w = 7, h = 3;
  Bytes rgba = RandomPixels(w, h, 4 * w, 41);
  rgba.resize(4 * w * h, 0x40);
  struct Target {
    qv_c_target target;
    const char* declaration;  // how the array is declared, after its size
  };
  const Target targets[] = {{QV_C_PLAIN, "] = {"}, {QV_C_ARDUINO, "] PROGMEM = {"},
                            {QV_C_GBA, "] __attribute__((aligned(4))) = {"}};
  for (const char* name : {"R5G6B5", "BGR565", "X4B4G4R4", "ARGB1555", "ARGB4444"}) {
    int32_t code = -1;
    ASSERT_EQ(qv_layout_from_name(ctx.get(), name, &code), QV_OK);
    const qv_layout_options layout{code, QV_DITHER_FLOYD_STEINBERG, QV_LITTLE_ENDIAN, 0, 0, 0x336699};
    const Bytes bytes = LayoutBytes(ctx.get(), rgba, w, h, 4 * w, QV_RGBA, layout);
    std::vector<uint16_t> expected;
    for (size_t i = 0; i < bytes.size(); i += 2) expected.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(name) + " target " + std::to_string(t.target));
      const std::string header =
          LayoutHeader(ctx.get(), rgba, w, h, layout, {"art", 0, QV_LITTLE_ENDIAN, 0, QV_DITHER_FLOYD_STEINBERG}, t.target);
      EXPECT_NE(header.find(std::string("const uint16_t art[ART_WIDTH * ART_HEIGHT") + t.declaration), std::string::npos)
          << header;
      EXPECT_NE(header.find(std::string("layout ") + qv_layout_name(code) + ", dither floyd-steinberg"), std::string::npos);
      EXPECT_EQ(ArrayWords(header), expected);
    }
  }
  // The window's layouts give qv_export_c's header of qv_convert's words.
  const qv_mode mode{QV_FORMAT_X1R5G5B5, QV_DITHER_ORDERED, 0};
  std::vector<uint16_t> words = ConvertedWords(ctx.get(), rgba.data(), w, h, 4 * w, QV_RGBA, mode);
  const qv_words converted{words.data(), w, h, 2 * w, QV_FORMAT_X1R5G5B5};
  const qv_c_options bytesBottomUp{"art", QV_ROWS_BOTTOM_UP, QV_BIG_ENDIAN, 1, QV_DITHER_ORDERED};
  char* text = nullptr;
  size_t size = 0;
  ASSERT_EQ(qv_export_c(ctx.get(), &converted, &bytesBottomUp, &text, &size), QV_OK);
  EXPECT_EQ(LayoutHeader(ctx.get(), rgba, w, h, {QV_FORMAT_X1R5G5B5, QV_DITHER_ORDERED, 0, 0, 0, 0}, bytesBottomUp,
                         QV_C_PLAIN),
            std::string(text, size));
  qv_free(text);

  // What no C array of words holds, and arguments out of range, are refused with the reason.
  struct Refusal {
    const char* layout;
    int32_t bytes;
    int32_t target;
    const char* message;
  };
  for (const Refusal& r : {Refusal{"RGB565A8", 0, QV_C_PLAIN,
                                   "qv_export_c_layout: RGB565A8 has 3 bytes a pixel, which a C array of words "
                                   "cannot hold"},
                           Refusal{"R5G6B5", 1, QV_C_ARDUINO,
                                   "qv_export_c_layout: bytes applies to the plain C array; the Arduino and GBA "
                                   "arrays hold words"},
                           Refusal{"R5G6B5", 0, 3, "qv_export_c_layout: target 3 is no C array target"}}) {
    int32_t code = -1;
    ASSERT_EQ(qv_layout_from_name(ctx.get(), r.layout, &code), QV_OK);
    EXPECT_EQ(LayoutHeader(ctx.get(), rgba, w, h, {code, 0, 0, 0, 0, 0}, {"art", 0, 0, r.bytes, 0}, r.target), "");
    EXPECT_STREQ(qv_context_message(ctx.get()), r.message);
  }
}

TEST(CApi, WidenedLayoutsRepeatEachFieldsTopBitsAndKeepTheirAlpha) {
  const Context ctx = NewContext();
  struct Case {
    const char* layout;
    int32_t byteOrder;
    Bytes data;      // one pixel as qv_convert_layout writes it
    Bytes expected;  // RGBA
  };
  const Case cases[] = {
      {"R5G6B5", QV_LITTLE_ENDIAN, {0x1F, 0xF8}, {0xFF, 0x00, 0xFF, 0xFF}},
      {"X4R4G4B4", QV_BIG_ENDIAN, {0x01, 0x23}, {0x11, 0x22, 0x33, 0xFF}},
      {"B5G6R5", QV_LITTLE_ENDIAN, {0x10, 0x00}, {0x84, 0x00, 0x00, 0xFF}},
      {"X1B5G5R5", QV_BIG_ENDIAN, {0x7C, 0x01}, {0x08, 0x00, 0xFF, 0xFF}},
      {"A1R5G5B5", QV_LITTLE_ENDIAN, {0x00, 0xFC}, {0xFF, 0x00, 0x00, 0xFF}},
      {"A1R5G5B5", QV_LITTLE_ENDIAN, {0x1F, 0x7C}, {0xFF, 0x00, 0xFF, 0x00}},
      {"A4R4G4B4", QV_LITTLE_ENDIAN, {0xF0, 0x8F}, {0xFF, 0xFF, 0x00, 0x88}},
      {"RGB565A8", QV_LITTLE_ENDIAN, {0xE0, 0x07, 0x80}, {0x00, 0xFF, 0x00, 0x80}},
      {"ARGB8565", QV_BIG_ENDIAN, {0x08, 0x41, 0x7F}, {0x08, 0x08, 0x08, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    int32_t code = -1;
    ASSERT_EQ(qv_layout_from_name(ctx.get(), c.layout, &code), QV_OK);
    Bytes rgba(4), bgr(3);
    ASSERT_EQ(qv_widen_layout(ctx.get(), c.data.data(), c.data.size(), 1, 1, code, c.byteOrder, rgba.data(), 4, QV_RGBA),
              QV_OK)
        << qv_context_message(ctx.get());
    EXPECT_EQ(rgba, c.expected);
    ASSERT_EQ(qv_widen_layout(ctx.get(), c.data.data(), c.data.size(), 1, 1, code, c.byteOrder, bgr.data(), 3, QV_BGR),
              QV_OK);
    EXPECT_EQ(bgr, (Bytes{c.expected[2], c.expected[1], c.expected[0]}));
  }
  // Planes and rows: RGB565A8's alpha follows all its words; rows land `stride` apart.
  const Bytes planar = {0x00, 0xF8, 0x1F, 0x00, 0x11, 0x22};
  Bytes out(2 * 9, 0xEE);
  ASSERT_EQ(qv_widen_layout(ctx.get(), planar.data(), planar.size(), 1, 2, 10, QV_LITTLE_ENDIAN, out.data(), 9, QV_BGRA),
            QV_OK);
  EXPECT_EQ(out, (Bytes{0x00, 0x00, 0xFF, 0x11, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xFF, 0x00, 0x00, 0x22, 0xEE, 0xEE, 0xEE,
                        0xEE, 0xEE}));
  EXPECT_EQ(qv_widen_layout(ctx.get(), planar.data(), 5, 1, 2, 10, QV_LITTLE_ENDIAN, out.data(), 9, QV_BGRA),
            QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_widen_layout: size 5 is not the 6 bytes of 1 x 2 RGB565A8 pixels");
  EXPECT_EQ(qv_widen_layout(ctx.get(), planar.data(), 4, 1, 2, 1, QV_LITTLE_ENDIAN, out.data(), 9, QV_ARGB),
            QV_ERROR_ARGUMENT);
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_widen_layout: channels is none of RGB, BGR, RGBA and BGRA");
}

// Every prefix of a good file, and files whose fields say what cannot be, are refused.
TEST(CApi, BadBmpInMemoryIsRefusedWithItsReason) {
  const Context ctx = NewContext();
  std::vector<uint16_t> memory(3 * 2, 0x1234);
  const qv_words words{memory.data(), 3, 2, 6, QV_FORMAT_R5G5B6};
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(qv_bmp_encode(ctx.get(), &words, QV_BMP_WINDOW, &data, &size), QV_OK);
  const Bytes file(data, data + size);
  qv_free(data);
  // The file has 70 bytes of headers and two rows of 8, 86 in all. The last row needs just its 6
  // bytes of words, so 70 + 8 + 6 = 84 bytes are enough, and the longest prefix tried is 83.
  for (size_t cut = 0; cut + 2 < file.size(); ++cut) {  // the last row's padding may go
    // A vector of exactly the cut length, so that a sanitizer can see a read past the end.
    const Bytes shorter(file.begin(), file.begin() + cut);
    qv_words out{};
    EXPECT_EQ(qv_bmp_decode(ctx.get(), shorter.data(), shorter.size(), &out, nullptr), QV_ERROR_BAD_BMP) << cut;
    EXPECT_EQ(out.words, nullptr);
  }
  // This is the message of the last round, where cut was 83.
  EXPECT_STREQ(qv_context_message(ctx.get()), "qv_bmp_decode: cut short: 83 bytes, the pixels need 84");

  struct Edit {
    size_t offset;
    uint32_t value;
    int32_t bytes;
    const char* reason;
  };
  // Each edit breaks one header field by its byte offset. A width of 0x40000000 would need 4 GiB
  // for two rows of 2-byte pixels. A negative height normally means top-down, but -2147483648 has
  // no positive counterpart in int32_t. The last edit replaces the red mask and leaves the others,
  // which makes a set that matches no layout.
  const Edit edits[] = {
      {0, 'X', 1, "not a BMP file: no 'BM' signature"},
      {10, 40, 4, "pixels at byte 40, inside the headers"},
      {14, 12, 4, "header of 12 bytes, fewer than 40"},
      {18, 0, 4, "size 0 x 2"},
      {18, 0x40000000, 4, "size 1073741824 x 2 beyond 2 GiB of pixels"},
      {22, 0x80000000, 4, "size 3 x -2147483648"},
      {28, 24, 2, "24 bits a pixel, not 16"},
      {30, 1, 4, "compression 1, not BI_RGB or BI_BITFIELDS"},
      {54, 0xF000, 4, "colour masks of no layout this library knows"},
  };
  for (const Edit& e : edits) {
    Bytes bad = file;
    // Writes the value low byte first, as BMP fields are stored, whatever the machine's byte
    // order. It starts from a fresh copy, so an edit never builds on the one before.
    for (int32_t i = 0; i < e.bytes; ++i) bad[e.offset + i] = static_cast<uint8_t>(e.value >> (8 * i));
    qv_words out{};
    EXPECT_EQ(qv_bmp_decode(ctx.get(), bad.data(), bad.size(), &out, nullptr), QV_ERROR_BAD_BMP) << e.reason;
    EXPECT_EQ(std::string(qv_context_message(ctx.get())), std::string("qv_bmp_decode: ") + e.reason);
  }
}

TEST(CApi, SeparateContextsConvertOnSeveralThreadsAtOnce) {
  const int32_t w = 301, h = 67;
  const Bytes pixels = RandomPixels(w, h, 3 * w, 9);
  // Computed once, through the image classes, before a thread starts. The codes 1 and 2 must stand
  // for the layout and dither the threads ask for by name.
  const std::vector<uint16_t> expected = WindowWords(pixels, w, h, 3 * w, true, 1, 2);
  // Sized in advance and not resized afterwards, so the references the threads hold stay valid.
  // Each thread writes its own element, which needs no lock.
  std::vector<std::vector<uint16_t>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] {
      // A context per thread, as it holds the message of its latest call. The source pixels are
      // shared, which is fine because they are just read.
      const Context ctx(qv_context_new());
      WordBuffer out(w, h, w, QV_FORMAT_R5G6B5);
      const qv_mode mode{QV_FORMAT_R5G6B5, QV_DITHER_DIFFUSION, 0};
      for (int32_t i = 0; i < 5; ++i) {
        // A failure returns early and leaves the result empty, so the comparison on the main
        // thread reports it. Five rounds give the threads more chance to overlap.
        if (qv_convert(ctx.get(), pixels.data(), w, h, 3 * w, QV_RGB, &mode, &out.view) != QV_OK) return;
      }
      result = out.Tight();
    });
  }
  // Joining comes first: it makes the threads' writes visible here and ends their use of the local
  // variables they captured by reference.
  for (std::thread& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace quelvane
