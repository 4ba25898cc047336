// SPDX-License-Identifier: MIT
// The C API over the conversion, the 16-bit BMP file and the exports: arguments checked in a
// fixed order before anything is allocated, every exception turned into a status and a message.
#include "quelvane/quelvane.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capi/swap_channels.h"
#include "convert/convert_pixels.h"
#include "convert/target_conversion.h"
#include "export/c_header.h"
#include "export/compatible_bmp.h"
#include "export/framework_emit.h"
#include "export/presets.h"
#include "export/pixel_words.h"
#include "files/bmp16_decode.h"
#include "files/file_error.h"
#include "files/output_file.h"
#include "images/c16dib.h"
#include "images/pixel_formats.h"
#include "images/target_layouts.h"
#include "platform/dib_size.h"
#include "platform/file_descriptor.h"
#include "platform/simd_path.h"

struct qv_context {
  std::string message;
  int error = 0;  // the system's error number of the last call's file error
};

namespace quelvane {
namespace {

static_assert(QV_FORMAT_X4R4G4B4 + 1 == kFormatCount, "qv_format names every layout of the table");
static_assert(QV_DITHER_STUCKI_LUMA + 1 == kConversionModeCount,
              "qv_dither names every mode of the table");
static_assert(QV_VERSION_MAJOR == QUELVANE_VERSION_MAJOR && QV_VERSION_MINOR == QUELVANE_VERSION_MINOR &&
                  QV_VERSION_PATCH == QUELVANE_VERSION_PATCH,
              "the header's version macros are the project's version");
static_assert(QV_DEFAULT_LAYOUT == kDefaultLayout && QV_DEFAULT_DITHER == static_cast<int32_t>(kDefaultMode),
              "the header's defaults are the command line's");
static_assert(QV_DITHER_NEAREST == static_cast<int32_t>(DitherMode::Nearest) &&
              QV_DITHER_FLOYD_STEINBERG == static_cast<int32_t>(DitherMode::FloydSteinberg));

// ConvertRows casts strides to int32_t to give them a sign, so a longer one must be refused
// beforehand.
constexpr size_t kMaxStride = std::numeric_limits<int32_t>::max();

// What a check or an operation reports: the status and the reason, without the function's name.
struct Failure {
  qv_status status;
  std::string reason;
};

// Being noreturn, it lets callers use a pointer right after the test that fails on null, and lets
// CodeOf end without a return.
[[noreturn]] void Fail(qv_status status, std::string reason) {
  throw Failure{status, std::move(reason)};
}

// Runs `body` for the function `name`, leaving its message in `ctx`: "" on success, else
// "name: reason".
template <typename Body>
qv_status Run(qv_context* ctx, const char* name, Body body) {
  qv_status status = QV_OK;
  std::string reason;
  int number = 0;
  try {
    body();
  } catch (const Failure& failure) {
    status = failure.status;
    reason = failure.reason;
  } catch (const std::bad_alloc&) {
    status = QV_ERROR_NO_MEMORY;
    reason = "out of memory";
  } catch (const std::system_error& error) {
    status = QV_ERROR_FILE;
    reason = error.what();
    if (error.code().category() == std::generic_category()) number = error.code().value();
  } catch (const std::exception& error) {
    status = QV_ERROR_INTERNAL;
    reason = error.what();
  } catch (...) {
    status = QV_ERROR_INTERNAL;
    reason = "unknown error";
  }
  if (ctx != nullptr) {
    ctx->error = number;
    try {
      ctx->message = status == QV_OK ? std::string() : std::string(name) + ": " + reason;
    } catch (...) {
      ctx->message.clear();  // the status still says what happened
    }
  }
  return status;
}

// The reason is a plain literal, so a check that passes builds no string. Where the message needs
// numbers, the checks call Fail themselves.
void Require(bool condition, const char* reason) {
  if (!condition) Fail(QV_ERROR_ARGUMENT, reason);
}

std::string Decimal(int64_t value) { return std::to_string(value); }

void CheckSize(int32_t width, int32_t height, int32_t bytesPerPixel) {
  if (width <= 0 || height <= 0) {
    Fail(QV_ERROR_ARGUMENT, "size " + Decimal(width) + " x " + Decimal(height) + " is not positive");
  }
  // DibImageSize answers 0 for a size it cannot hold. 40000 x 40000 words need 3,200,000,000 bytes
  // and are refused as too large, not as a bad argument.
  if (DibImageSize(width, height, bytesPerPixel) == 0) {
    Fail(QV_ERROR_TOO_LARGE, "size " + Decimal(width) + " x " + Decimal(height) + " is beyond 2 GiB of pixels");
  }
}

void CheckStride(size_t stride, int32_t width, int32_t bytesPerPixel) {
  // Both factors are widened to size_t before they are multiplied, so a wide row does not overflow
  // int32_t.
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  if (stride < row) {
    Fail(QV_ERROR_ARGUMENT, "stride " + std::to_string(stride) + " is shorter than a row of " +
                                std::to_string(row) + " bytes");
  }
  if (stride > kMaxStride) Fail(QV_ERROR_TOO_LARGE, "stride " + std::to_string(stride) + " is beyond 2 GiB");
}

// Returns the table's entry, which outlives the call. Callers that want just the check ignore the
// result.
const PixelFormat& CheckFormat(int32_t format) {
  const PixelFormat* layout = FindPixelFormat(format);
  if (layout == nullptr) Fail(QV_ERROR_ARGUMENT, "format " + Decimal(format) + " is not a layout");
  return *layout;
}

void CheckDither(int32_t dither) {
  if (dither < 0 || dither >= kConversionModeCount) Fail(QV_ERROR_ARGUMENT, "dither " + Decimal(dither) + " is not a mode");
}

const qv_words& CheckWords(const qv_words* words) {
  Require(words != nullptr, "words is NULL");
  Require(words->words != nullptr, "words->words is NULL");
  CheckSize(words->width, words->height, 2);
  CheckStride(words->stride, words->width, 2);
  if (words->stride % 2 != 0) Fail(QV_ERROR_ARGUMENT, "stride " + std::to_string(words->stride) + " is odd");
  Require(reinterpret_cast<uintptr_t>(words->words) % alignof(uint16_t) == 0, "words are not aligned to 2 bytes");
  CheckFormat(words->format);
  return *words;
}

template <typename T>
T* RowOf(T* first, size_t stride, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  // The step is made in bytes because a stride may include padding. The multiplication is done in
  // size_t, since a row's offset can pass the range of int32_t.
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + static_cast<size_t>(y) * stride);
}

// The words in a 16-bit image of their format, as the window holds a conversion's result, so
// that the BMP writers and the exports run on exactly what they run on in the window and the CLI.
void ToDib(const qv_words& words, C16DIB& image) {
  image.InitializeDib(words.width, words.height);
  image.Format(words.format);
  // The image reports a failed allocation through a null pointer and not an exception, so it is
  // turned into a Failure before any row is written.
  if (image.Pointer() == nullptr) Fail(QV_ERROR_NO_MEMORY, "out of memory for the image");
  for (int32_t y = 0; y < words.height; ++y) {
    // The caller's rows are top-down and may be padded, so each is found through its own stride.
    // In a picture of 3 rows, y = 0 lands in memory row 2 and y = 2 in memory row 0.
    const uint16_t* in = RowOf(static_cast<const uint16_t*>(words.words), words.stride, y);
    // Memory row 0 is the bottom of the picture.
    uint8_t* out = image.Pointer() + static_cast<size_t>(words.height - 1 - y) * image.stride();
    for (int32_t x = 0; x < words.width; ++x) {
      // The low byte is written first by shifting, whatever the machine's byte order: 0xF800
      // becomes the bytes 00 F8.
      out[2 * x] = static_cast<uint8_t>(in[x]);
      out[2 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
    }
  }
}

// A copy in memory from malloc, which qv_free releases; `extra` zero bytes follow it.
template <typename T>
T* MallocCopy(const void* data, size_t size, size_t extra = 0) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is asked for.
  void* copy = std::malloc(size + extra == 0 ? 1 : size + extra);
  if (copy == nullptr) throw std::bad_alloc();
  // An empty source may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size != 0) std::memcpy(copy, data, size);
  std::memset(static_cast<uint8_t*>(copy) + size, 0, extra);
  return static_cast<T*>(copy);
}

RowOrder CheckRows(int32_t rows) {
  Require(rows == QV_ROWS_TOP_DOWN || rows == QV_ROWS_BOTTOM_UP, "rows is neither top-down nor bottom-up");
  // Past the check the code is one of two values, so a single comparison picks the internal enum
  // without casting the caller's number.
  return rows == QV_ROWS_BOTTOM_UP ? RowOrder::BottomUp : RowOrder::TopDown;
}

ByteOrder CheckByteOrder(int32_t order) {
  Require(order == QV_LITTLE_ENDIAN || order == QV_BIG_ENDIAN, "byte order is neither little nor big endian");
  return order == QV_BIG_ENDIAN ? ByteOrder::Big : ByteOrder::Little;
}

void CheckWidenChannels(int32_t channels) {
  Require(channels == QV_RGB || channels == QV_BGR, "channels is neither RGB nor BGR");
}

// Where a caller's pixels keep their channels: bytes a pixel, the byte of each colour and of
// alpha (-1: opaque).
struct PixelOrder {
  int32_t bytes;
  int32_t red, green, blue, alpha;
};

PixelOrder OrderOf(int32_t channels) {
  // A 0xAARRGGBB word in the machine's byte order.
  constexpr PixelOrder kArgbWord =
      std::endian::native == std::endian::little ? PixelOrder{4, 2, 1, 0, 3} : PixelOrder{4, 1, 2, 3, 0};
  switch (channels) {
    case QV_RGB: return {3, 0, 1, 2, -1};
    case QV_BGR: return {3, 2, 1, 0, -1};
    case QV_RGBA: return {4, 0, 1, 2, 3};
    case QV_BGRA: return {4, 2, 1, 0, 3};
    case QV_RGBX: return {4, 0, 1, 2, -1};
    case QV_BGRX: return {4, 2, 1, 0, -1};
    case QV_ARGB: return kArgbWord;
    default: Fail(QV_ERROR_ARGUMENT, "channels " + Decimal(channels) + " is no pixel order");
  }
}

// A caller's checked pixels: how each pixel lies, and where each row of the picture does.
struct SourcePixels {
  const uint8_t* first;  // the buffer's first row
  size_t stride;
  int32_t width;
  int32_t height;
  PixelOrder order;
  bool bottomUp;  // the buffer's first row is the picture's bottom row

  // Row `y` of the picture, counted from the top.
  const uint8_t* Row(int32_t y) const { return RowOf(first, stride, bottomUp ? height - 1 - y : y); }
  // Packed 3-byte pixels whose rows run from the top: read where they lie.
  bool PackedTopDown() const { return order.bytes == 3 && !bottomUp; }
};

// The pixels' arguments checked in the order every converting call checks them.
SourcePixels CheckPixels(const uint8_t* pixels, int32_t width, int32_t height, size_t stride, int32_t channels) {
  Require(pixels != nullptr, "pixels is NULL");
  const PixelOrder order = OrderOf(channels & ~QV_PIXELS_BOTTOM_UP);
  CheckSize(width, height, order.bytes);
  CheckStride(stride, width, order.bytes);
  return {pixels, stride, width, height, order, (channels & QV_PIXELS_BOTTOM_UP) != 0};
}

// Laid over a background as the picture import lays a picture with alpha: premultiplied as
// Qt rounds, then the background's share added.
uint8_t Over(uint8_t colour, uint8_t alpha, uint8_t background) {
  const uint32_t t = uint32_t{colour} * alpha;
  const uint32_t premultiplied = (t + (t >> 8) + 0x80) >> 8;
  return static_cast<uint8_t>(premultiplied + (background * (255u - alpha) + 127) / 255);
}

// The pixels as blue-first 3-byte ones and their alpha (255 where they have none), packed,
// the picture's bottom row first when `bottomFirst`. Unless `keepAlpha`, alpha is laid over
// `background` (0xRRGGBB).
void ReadPixels(const SourcePixels& source, bool bottomFirst, bool keepAlpha, uint32_t background,
                std::vector<uint8_t>& bgr, std::vector<uint8_t>* alpha) {
  const size_t w = static_cast<size_t>(source.width);
  const size_t count = w * static_cast<size_t>(source.height);
  bgr.resize(3 * count);
  if (alpha != nullptr) alpha->assign(count, 255);
  const uint8_t bg[3] = {static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                         static_cast<uint8_t>(background >> 16)};
  const PixelOrder& o = source.order;
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t* in = source.Row(y);
    const size_t row = static_cast<size_t>(bottomFirst ? source.height - 1 - y : y) * w;
    for (size_t x = 0; x < w; ++x, in += o.bytes) {
      uint8_t* out = &bgr[3 * (row + x)];
      const uint8_t a = o.alpha >= 0 ? in[o.alpha] : 255;
      out[0] = in[o.blue];
      out[1] = in[o.green];
      out[2] = in[o.red];
      if (alpha != nullptr) (*alpha)[row + x] = a;
      if (!keepAlpha && a != 255) {
        for (int32_t c = 0; c < 3; ++c) out[c] = Over(out[c], a, bg[c]);
      }
    }
  }
}

BmpHeader CheckHeader(int32_t header) {
  Require(header == QV_BMP_WINDOW || header == QV_BMP_COMPATIBLE, "header is neither window nor compatible");
  return header == QV_BMP_COMPATIBLE ? BmpHeader::Compatible : BmpHeader::Window;
}

// Folds only the letters A to Z, so the result does not depend on the process's locale.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The code of a name in any case, or of its code as decimal text.
template <typename NameOf>
int32_t CodeOf(const char* name, int32_t count, NameOf nameOf, const char* what) {
  Require(name != nullptr, "name is NULL");
  for (int32_t code = 0; code < count; ++code) {
    // For the layouts, "r5g6b5" and "1" both give 1. The decimal form must match exactly, so "01"
    // or " 1" is refused.
    if (SameName(name, nameOf(code)) || name == std::to_string(code)) return code;
  }
  std::string reason = "'";
  reason.append(name).append("' is not ").append(what);
  Fail(QV_ERROR_ARGUMENT, std::move(reason));
}

void Decode(const uint8_t* data, size_t size, qv_words* out, int32_t* header) {
  // `out` is emptied before the other checks, so after a failure the caller holds a null pointer
  // that qv_words_free accepts.
  Require(out != nullptr, "out is NULL");
  *out = qv_words{};
  // Null data with size 0 is let through, since an empty vector may have a null pointer. Whether
  // no bytes make a BMP is then left to ParseBmp16.
  Require(data != nullptr || size == 0, "data is NULL");
  const std::span<const uint8_t> file(data, size);
  std::string why;
  const std::optional<Bmp16Layout> layout = ParseBmp16(file, why);
  if (!layout) Fail(QV_ERROR_BAD_BMP, why);
  const size_t stride = 2 * static_cast<size_t>(layout->width);
  // malloc and not new, because qv_words_free ends in std::free. Rows are packed here, whatever
  // padding the file has.
  auto* words = static_cast<uint16_t*>(std::malloc(stride * static_cast<size_t>(layout->height)));
  if (words == nullptr) throw std::bad_alloc();
  CopyBmp16Words(file, *layout, words, stride);
  *out = qv_words{words, layout->width, layout->height, stride, layout->format};
  // Written last, so a caller's header value stays untouched when decoding fails.
  if (header != nullptr) *header = layout->compatibleHeader ? QV_BMP_COMPATIBLE : QV_BMP_WINDOW;
}

// Rows of RGB pixels swapped at a time for the modes that allow it: small enough to stay in
// the cache between the swap and the conversion, a whole number of ordered-dither periods.
constexpr int32_t kBandRows = 64;

// Converts the checked picture into `out`. Ordered dithering and the error diffusion count rows
// from the bottom of the picture, so they run bottom row first (negative strides); direct
// packing depends on each pixel alone and runs top row first, the order the memory prefetcher
// serves best. RGB pixels go through a BGR copy, a band at a time where the mode's words do not
// depend on rows beyond the band (direct packing, and the ordered dither's eight-row period
// counted from the bottom), else whole.
void ConvertRows(const uint8_t* pixels, size_t stride, int32_t channels, const qv_words& out,
                 const qv_mode& mode) {
  const int32_t width = out.width;
  const int32_t height = out.height;
  const bool topFirst = mode.dither == QV_DITHER_NONE;
  const bool banded = channels == QV_RGB && (mode.dither == QV_DITHER_NONE || mode.dither == QV_DITHER_ORDERED);
  const int32_t band = banded ? std::min(kBandRows, height) : height;
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  const SimdPath path = DefaultSimdPath();
  std::unique_ptr<uint8_t[]> swapped;
  // Left uninitialised, as every row is written before it is read; plain new rather than
  // make_unique_for_overwrite, which not every C++ library has (emscripten's).
  if (channels == QV_RGB) swapped = std::unique_ptr<uint8_t[]>(new uint8_t[rowBytes * band]);
  // y0 counts rows from the bottom, so that every band begins a dither period.
  for (int32_t y0 = 0; y0 < height; y0 += band) {
    const int32_t rows = std::min(band, height - y0);
    const int32_t first = topFirst ? height - y0 - rows : height - 1 - y0;  // a row counted from the top
    const int32_t step = topFirst ? 1 : -1;
    const uint8_t* source = RowOf(pixels, stride, first);
    int32_t sourceStride = step * static_cast<int32_t>(stride);
    if (swapped) {
      for (int32_t i = 0; i < rows; ++i) {
        SwapRedBlue(path, source + static_cast<ptrdiff_t>(i) * sourceStride, swapped.get() + i * rowBytes, width);
      }
      source = swapped.get();
      sourceStride = static_cast<int32_t>(rowBytes);
    }
    if (!ConvertPixels(source, sourceStride, RowOf(out.words, out.stride, first),
                       step * static_cast<int32_t>(out.stride), width, rows, mode.format, mode.dither)) {
      Fail(QV_ERROR_INTERNAL, "the conversion refused its codes");
    }
  }
}

// The checked pixels as the target conversion reads them: blue first, alpha apart, row 0 the
// bottom row, converted into `image` (in the layout's twin) and `alphaBytes` as Emit takes them.
// Opaque layouts show alpha as the picture laid over the background.
void ConvertLayout(const SourcePixels& pixels, const qv_layout_options& options, C16DIB& image,
                   std::vector<uint8_t>& alphaBytes) {
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(options.layout)];
  const int32_t width = pixels.width;
  const int32_t height = pixels.height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> bgr;
  std::vector<uint8_t> alpha;
  ReadPixels(pixels, true, layout.HasAlpha(), options.background_rgb, bgr, &alpha);
  image.InitializeDib(width, height);
  image.Format(layout.twin);
  if (image.Pointer() == nullptr) Fail(QV_ERROR_NO_MEMORY, "out of memory for the image");
  alphaBytes.assign(layout.AlphaByte() ? count : 0, 0);
  const std::optional<uint32_t> key = options.use_key != 0 ? std::optional<uint32_t>(options.key_rgb) : std::nullopt;
  const TargetSource source{bgr.data(), 3 * width, alpha.data(), width, width, height, key};
  const TargetDest dest{reinterpret_cast<uint16_t*>(image.Pointer()), image.stride(), alphaBytes.data(), width};
  if (!ConvertToTarget(source, options.layout, static_cast<DitherMode>(options.dither), dest)) {
    Fail(QV_ERROR_INTERNAL, "the conversion refused its layout");
  }
}

// The checks of a converting call's pixels and layout options, in the order every such call
// makes them; the layout they name.
const TargetLayout& CheckLayoutSource(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                                      int32_t channels, const qv_layout_options* options, SourcePixels& source) {
  source = CheckPixels(pixels, width, height, stride, channels);
  Require(options != nullptr, "options is NULL");
  const TargetLayout* layout = FindTargetLayout(options->layout);
  if (layout == nullptr) Fail(QV_ERROR_ARGUMENT, "layout " + Decimal(options->layout) + " is not a layout");
  CheckDither(options->dither);
  CheckByteOrder(options->byte_order);
  if (options->use_key != 0 && layout->HasAlpha()) {
    Fail(QV_ERROR_ARGUMENT, "a key colour needs an opaque layout; " + std::string(layout->name) + " keeps alpha itself");
  }
  return *layout;
}

// The checks of qv_convert_layout's arguments, in its order; the layout they name.
const TargetLayout& CheckLayoutCall(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                                    int32_t channels, const qv_layout_options* options, uint8_t** data, size_t* size,
                                    SourcePixels& source) {
  Require(data != nullptr && size != nullptr, "data or size is NULL");
  *data = nullptr;
  *size = 0;
  return CheckLayoutSource(pixels, width, height, stride, channels, options, source);
}

// A C header's checked options, for words of the layout code `layout`.
CHeaderOptions CheckCOptions(const qv_c_options* options, int32_t layout) {
  Require(options != nullptr, "options is NULL");
  Require(options->name != nullptr, "options->name is NULL");
  if (const std::string problem = CNameProblem(options->name); !problem.empty()) {
    Fail(QV_ERROR_ARGUMENT, "'" + std::string(options->name) + "' cannot name the array: " + problem);
  }
  CheckDither(options->dither);
  return {options->name, CheckRows(options->rows), CheckByteOrder(options->byte_order), options->bytes != 0,
          layout, options->dither};
}

CArrayTarget CheckCTarget(int32_t target) {
  switch (target) {
    case QV_C_PLAIN: return CArrayTarget::Plain;
    case QV_C_ARDUINO: return CArrayTarget::Arduino;
    case QV_C_GBA: return CArrayTarget::Gba;
    default: Fail(QV_ERROR_ARGUMENT, "target " + Decimal(target) + " is no C array target");
  }
}

// A text from malloc for the caller, its NUL after it, which qv_free releases.
void HandOutText(const std::string& text, char** out, size_t* size) {
  *out = MallocCopy<char>(text.data(), text.size(), 1);
  *size = text.size();
}

// Bytes from malloc for the caller, which qv_free releases.
void HandOut(const std::vector<uint8_t>& bytes, uint8_t** data, size_t* size) {
  *data = MallocCopy<uint8_t>(bytes.data(), bytes.size());
  *size = bytes.size();
}

// The whole of a regular file; a file larger than any 16-bit BMP this library reads is refused
// before it is read.
std::vector<uint8_t> ReadWholeFile(const char* path) {
  Require(path != nullptr, "path is NULL");
  // O_NONBLOCK keeps a FIFO from hanging.
  const FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) ThrowFileError("cannot open", path, errno);
  struct stat st {};
  // The open descriptor is examined, not the path, so the file that is checked is the one that is
  // read, even if the name is replaced meanwhile.
  if (fstat(file.fd, &st) != 0) ThrowFileError("cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) Fail(QV_ERROR_FILE, std::string(path) + ": not a regular file");
  // The sum is 4294967295 + 2147483647 = 6442450942 bytes: the reach of a BMP's 32-bit pixel
  // offset plus the largest block of pixels. The test comes before the vector is sized, so a huge
  // file costs no memory.
  constexpr off_t kLargest = off_t{std::numeric_limits<uint32_t>::max()} + std::numeric_limits<int32_t>::max();
  if (st.st_size > kLargest) Fail(QV_ERROR_TOO_LARGE, std::string(path) + ": larger than any 16-bit BMP file");
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  const int64_t got = ReadAt(file.fd, bytes.data(), bytes.size(), 0);
  if (got < 0) ThrowFileError("cannot read", path, errno);
  // The file may have become shorter since its size was taken. Cutting the vector keeps the unread
  // zero bytes at its end from passing as content.
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

}  // namespace
}  // namespace quelvane

using namespace quelvane;

extern "C" {

// The nothrow form gives null when memory runs out, as no exception may leave a C function and
// there is no context yet to hold a message.
qv_context* qv_context_new(void) { return new (std::nothrow) qv_context; }

void qv_context_free(qv_context* ctx) { delete ctx; }

// A null context gives an empty text, so a caller may print the result without testing it.
const char* qv_context_message(const qv_context* ctx) { return ctx != nullptr ? ctx->message.c_str() : ""; }

int qv_context_errno(const qv_context* ctx) { return ctx != nullptr ? ctx->error : 0; }

const char* qv_strerror(qv_status status) {
  switch (status) {
    case QV_OK: return "success";
    case QV_ERROR_ARGUMENT: return "bad argument";
    case QV_ERROR_TOO_LARGE: return "too large";
    case QV_ERROR_NO_MEMORY: return "out of memory";
    case QV_ERROR_FILE: return "file error";
    case QV_ERROR_BAD_BMP: return "not a 16-bit BMP file this library reads";
    case QV_ERROR_INTERNAL: return "internal error";
  }
  // A C caller can pass a number outside the enum, which matches no case and ends here.
  return "unknown status";
}

const char* qv_version(void) { return QUELVANE_VERSION; }

int32_t qv_version_number(void) {
  // Version 0.1.0 gives 0 * 10000 + 1 * 100 + 0 = 100. Numbers compare in version order as long as
  // minor and patch stay below 100.
  return QUELVANE_VERSION_MAJOR * 10000 + QUELVANE_VERSION_MINOR * 100 + QUELVANE_VERSION_PATCH;
}

int32_t qv_format_count(void) { return kFormatCount; }

const char* qv_format_name(int32_t format) {
  const PixelFormat* layout = FindPixelFormat(format);
  // Returns the table's own text, which callers must not free. It is read as a C string, so names
  // in the table have to end in a NUL.
  return layout != nullptr ? layout->name.data() : nullptr;
}

qv_status qv_format_from_name(qv_context* ctx, const char* name, int32_t* format) {
  return Run(ctx, "qv_format_from_name", [&] {
    Require(format != nullptr, "format is NULL");
    Require(name != nullptr, "name is NULL");
    // The aliases too, from the layouts' table that the command line reads; a layout beyond
    // the five is named with where it is taken.
    if (const std::optional<int32_t> layout = FindTargetLayout(std::string_view(name))) {
      if (*layout >= kFormatCount) {
        Fail(QV_ERROR_ARGUMENT, "'" + std::string(name) + "' is " + std::string(kTargetLayouts[*layout].name) +
                                    ", not one of the five qv_format layouts; qv_convert_layout takes it");
      }
      *format = *layout;
      return;
    }
    *format = CodeOf(name, kFormatCount, [](int32_t f) { return kPixelFormats[f].name; }, "a layout");
  });
}

int32_t qv_layout_count(void) { return kTargetLayoutCount; }

const char* qv_layout_name(int32_t layout) {
  const TargetLayout* target = FindTargetLayout(layout);
  return target != nullptr ? target->name.data() : nullptr;
}

qv_status qv_layout_from_name(qv_context* ctx, const char* name, int32_t* layout) {
  return Run(ctx, "qv_layout_from_name", [&] {
    Require(layout != nullptr, "layout is NULL");
    Require(name != nullptr, "name is NULL");
    const std::optional<int32_t> code = FindTargetLayout(std::string_view(name));
    if (!code) Fail(QV_ERROR_ARGUMENT, "'" + std::string(name) + "' is not a layout");
    *layout = *code;
  });
}

int32_t qv_layout_bytes_per_pixel(int32_t layout) {
  const TargetLayout* target = FindTargetLayout(layout);
  return target != nullptr ? target->BytesPerPixel() : 0;
}

qv_status qv_convert_layout(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                            int32_t channels, const qv_layout_options* options, uint8_t** data, size_t* size) {
  return Run(ctx, "qv_convert_layout", [&] {
    SourcePixels source{};
    const TargetLayout& layout = CheckLayoutCall(pixels, width, height, stride, channels, options, data, size, source);
    C16DIB image;
    std::vector<uint8_t> alpha;
    ConvertLayout(source, *options, image, alpha);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(layout.BytesPerPixel()));
    ForEachTargetPiece(image, options->layout, alpha, RowOrder::TopDown, CheckByteOrder(options->byte_order),
                       [&bytes](std::span<const uint8_t> p) { bytes.insert(bytes.end(), p.begin(), p.end()); });
    HandOut(bytes, data, size);
  });
}

qv_status qv_export_lvgl(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                         int32_t channels, const qv_layout_options* layout, const qv_lvgl_options* lvgl, uint8_t** data,
                         size_t* size) {
  return Run(ctx, "qv_export_lvgl", [&] {
    SourcePixels source{};
    CheckLayoutCall(pixels, width, height, stride, channels, layout, data, size, source);
    Require(lvgl != nullptr, "lvgl is NULL");
    Require(lvgl->version == 8 || lvgl->version == 9, "version is neither 8 nor 9");
    Require(lvgl->form == QV_LVGL_C || lvgl->form == QV_LVGL_BIN, "form is neither C nor bin");
    Require(lvgl->compress >= QV_COMPRESS_NONE && lvgl->compress <= QV_COMPRESS_LZ4, "compress is no method");
    std::string name;
    if (lvgl->form == QV_LVGL_C) {
      Require(lvgl->name != nullptr, "name is NULL");
      if (const std::string problem = CNameProblem(lvgl->name); !problem.empty()) {
        Fail(QV_ERROR_ARGUMENT, "'" + std::string(lvgl->name) + "' cannot name the image: " + problem);
      }
      name = lvgl->name;
    }
    const LvglVersion version = lvgl->version == 9 ? LvglVersion::V9 : LvglVersion::V8;
    const auto compression = static_cast<LvglCompression>(lvgl->compress);
    const ByteOrder order = CheckByteOrder(layout->byte_order);
    if (const std::string problem = LvglProblem(version, layout->layout, order, compression, width, height);
        !problem.empty()) {
      Fail(QV_ERROR_ARGUMENT, problem);
    }
    C16DIB image;
    std::vector<uint8_t> alpha;
    ConvertLayout(source, *layout, image, alpha);
    EmitOptions emit;
    emit.form = lvgl->form == QV_LVGL_BIN ? EmitForm::Bin : EmitForm::C;
    emit.byteOrder = order;
    const FrameworkOptions framework{version == LvglVersion::V9 ? Framework::Lvgl9 : Framework::Lvgl8, compression};
    HandOut(FrameworkBytes(image, layout->layout, layout->dither, emit, framework, alpha, name), data, size);
  });
}

int32_t qv_preset_count(void) { return static_cast<int32_t>(kPresets.size()); }

const qv_preset* qv_preset_at(int32_t index) {
  // The table's texts are literals, each ending in NUL.
  static const std::array<qv_preset, kPresets.size()> presets = [] {
    std::array<qv_preset, kPresets.size()> list{};
    for (size_t i = 0; i < kPresets.size(); ++i) {
      const Preset& p = kPresets[i];
      list[i] = {p.name.data(), *FindTargetLayout(p.layout),
                 p.byteOrder == ByteOrder::Big ? QV_BIG_ENDIAN : QV_LITTLE_ENDIAN, p.emit.data(),
                 p.framework == Framework::Lvgl9 ? 9 : p.framework == Framework::Lvgl8 ? 8 : 0, p.target.data(),
                 p.call.data()};
    }
    return list;
  }();
  return index >= 0 && index < qv_preset_count() ? &presets[static_cast<size_t>(index)] : nullptr;
}

qv_status qv_preset_from_name(qv_context* ctx, const char* name, const qv_preset** preset) {
  return Run(ctx, "qv_preset_from_name", [&] {
    Require(preset != nullptr, "preset is NULL");
    *preset = nullptr;
    Require(name != nullptr, "name is NULL");
    for (int32_t i = 0; i < qv_preset_count(); ++i) {
      if (SameName(name, qv_preset_at(i)->name)) {
        *preset = qv_preset_at(i);
        return;
      }
    }
    Fail(QV_ERROR_ARGUMENT, "'" + std::string(name) + "' is not a preset");
  });
}

int32_t qv_dither_count(void) { return kConversionModeCount; }

const char* qv_dither_name(int32_t dither) {
  // The range is tested before the table is indexed, so a negative code gives null too.
  return dither >= 0 && dither < kConversionModeCount ? kConversionModes[dither].keyword.data() : nullptr;
}

qv_status qv_dither_from_name(qv_context* ctx, const char* name, int32_t* dither) {
  return Run(ctx, "qv_dither_from_name", [&] {
    Require(dither != nullptr, "dither is NULL");
    *dither = CodeOf(name, kConversionModeCount, [](int32_t d) { return kConversionModes[d].keyword; }, "a dither");
  });
}

qv_status qv_convert(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height,
                     size_t stride, int32_t channels, const qv_mode* mode, const qv_words* out) {
  return Run(ctx, "qv_convert", [&] {
    const SourcePixels source = CheckPixels(pixels, width, height, stride, channels);
    Require(mode != nullptr, "mode is NULL");
    CheckFormat(mode->format);
    CheckDither(mode->dither);
    if (mode->flags != 0) Fail(QV_ERROR_ARGUMENT, "mode flags " + std::to_string(mode->flags) + " are not known");
    const qv_words& words = CheckWords(out);
    Require(words.width == width && words.height == height, "out is not the size of the pixels");
    Require(words.format == mode->format, "out->format is not mode->format");

    if (source.PackedTopDown()) {
      ConvertRows(pixels, stride, source.order.red == 0 ? QV_RGB : QV_BGR, words, *mode);
      return;
    }
    // Other pixels are packed into blue-first ones first, alpha laid over black.
    std::vector<uint8_t> bgr;
    ReadPixels(source, false, false, 0, bgr, nullptr);
    ConvertRows(bgr.data(), 3 * static_cast<size_t>(width), QV_BGR, words, *mode);
  });
}

qv_status qv_widen(qv_context* ctx, const qv_words* words, uint8_t* pixels, size_t stride,
                   int32_t channels) {
  return Run(ctx, "qv_widen", [&] {
    const qv_words& w = CheckWords(words);
    Require(pixels != nullptr, "pixels is NULL");
    CheckSize(w.width, w.height, 3);
    CheckStride(stride, w.width, 3);
    CheckWidenChannels(channels);
    const PixelFormat& layout = kPixelFormats[w.format];
    const int32_t red = channels == QV_RGB ? 0 : 2;
    for (int32_t y = 0; y < w.height; ++y) {
      const uint16_t* in = RowOf(static_cast<const uint16_t*>(w.words), w.stride, y);
      uint8_t* out = RowOf(pixels, stride, y);
      for (int32_t x = 0; x < w.width; ++x, out += 3) {
        out[red] = layout.red.Widen(in[x]);
        out[1] = layout.green.Widen(in[x]);
        out[2 - red] = layout.blue.Widen(in[x]);
      }
    }
  });
}

qv_status qv_bmp_encode(qv_context* ctx, const qv_words* words, int32_t header,
                        uint8_t** data, size_t* size) {
  return Run(ctx, "qv_bmp_encode", [&] {
    // Both results are cleared before any other check, so a caller may pass the pointer to qv_free
    // after a later failure.
    Require(data != nullptr && size != nullptr, "data or size is NULL");
    *data = nullptr;
    *size = 0;
    const BmpHeader form = CheckHeader(header);
    C16DIB image;
    ToDib(CheckWords(words), image);
    const std::vector<uint8_t> bytes = BmpFileBytes(image, form);
    *data = MallocCopy<uint8_t>(bytes.data(), bytes.size());
    *size = bytes.size();
  });
}

qv_status qv_bmp_save(qv_context* ctx, const char* path, const qv_words* words, int32_t header) {
  return Run(ctx, "qv_bmp_save", [&] {
    Require(path != nullptr, "path is NULL");
    // The path, header and words are all checked before a writer runs, so a bad argument does not
    // touch an existing file.
    const BmpHeader form = CheckHeader(header);
    C16DIB image;
    ToDib(CheckWords(words), image);
    if (form == BmpHeader::Compatible) {
      SaveCompatibleBmpToFile(image, path);
    } else {
      image.SaveBmpToFile(path);
    }
  });
}

qv_status qv_bmp_decode(qv_context* ctx, const uint8_t* data, size_t size, qv_words* out,
                        int32_t* header) {
  return Run(ctx, "qv_bmp_decode", [&] { Decode(data, size, out, header); });
}

qv_status qv_bmp_load(qv_context* ctx, const char* path, qv_words* out, int32_t* header) {
  return Run(ctx, "qv_bmp_load", [&] {
    Require(out != nullptr, "out is NULL");
    *out = qv_words{};
    // `out` is already empty at this point, so a file that cannot be opened or read leaves no
    // stale pointer in it.
    const std::vector<uint8_t> file = ReadWholeFile(path);
    try {
      Decode(file.data(), file.size(), out, header);
    } catch (Failure& failure) {
      // The failure is caught by reference and rethrown with a bare throw, so the change reaches
      // Run, which yields "qv_bmp_load: path: reason". Running out of memory is not caught here
      // and keeps its plain message.
      failure.reason = std::string(path) + ": " + failure.reason;
      throw;
    }
  });
}

void qv_words_free(qv_words* words) {
  if (words == nullptr) return;
  // Takes words that qv_bmp_decode or qv_bmp_load allocated. The pointer is then cleared, so a
  // second call frees null and does nothing; the size and format fields keep their values.
  std::free(words->words);
  words->words = nullptr;
}

qv_status qv_export_raw(qv_context* ctx, const qv_words* words, int32_t rows,
                        int32_t byte_order, uint8_t** data, size_t* size) {
  return Run(ctx, "qv_export_raw", [&] {
    Require(data != nullptr && size != nullptr, "data or size is NULL");
    *data = nullptr;
    *size = 0;
    const RowOrder order = CheckRows(rows);
    const ByteOrder bytesOrder = CheckByteOrder(byte_order);
    C16DIB image;
    ToDib(CheckWords(words), image);
    // PixelWords settles the order of the rows and WordBytes the order of the two bytes in each
    // word, so the two options act independently.
    const std::vector<uint8_t> bytes = WordBytes(PixelWords(image, order), bytesOrder);
    *data = MallocCopy<uint8_t>(bytes.data(), bytes.size());
    *size = bytes.size();
  });
}

qv_status qv_export_c(qv_context* ctx, const qv_words* words, const qv_c_options* options,
                      char** text, size_t* size) {
  return Run(ctx, "qv_export_c", [&] {
    Require(text != nullptr && size != nullptr, "text or size is NULL");
    *text = nullptr;
    *size = 0;
    const CHeaderOptions c = CheckCOptions(options, words != nullptr ? words->format : 0);
    C16DIB image;
    ToDib(CheckWords(words), image);
    HandOutText(CHeaderText(image, c), text, size);
  });
}

qv_status qv_export_c_layout(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                             int32_t channels, const qv_layout_options* layout, const qv_c_options* c,
                             int32_t target, char** text, size_t* size) {
  return Run(ctx, "qv_export_c_layout", [&] {
    Require(text != nullptr && size != nullptr, "text or size is NULL");
    *text = nullptr;
    *size = 0;
    SourcePixels source{};
    const TargetLayout& chosen = CheckLayoutSource(pixels, width, height, stride, channels, layout, source);
    CHeaderOptions options = CheckCOptions(c, layout->layout);
    options.target = CheckCTarget(target);
    if (chosen.AlphaByte()) {
      Fail(QV_ERROR_ARGUMENT, std::string(chosen.name) + " has 3 bytes a pixel, which a C array of words cannot hold");
    }
    if (options.bytes && options.target != CArrayTarget::Plain) {
      Fail(QV_ERROR_ARGUMENT, "bytes applies to the plain C array; the Arduino and GBA arrays hold words");
    }
    C16DIB image;
    std::vector<uint8_t> alpha;
    ConvertLayout(source, *layout, image, alpha);
    HandOutText(CHeaderText(image, options), text, size);
  });
}

qv_status qv_widen_layout(qv_context* ctx, const uint8_t* data, size_t size, int32_t width, int32_t height,
                          int32_t layout, int32_t byte_order, uint8_t* pixels, size_t stride, int32_t channels) {
  return Run(ctx, "qv_widen_layout", [&] {
    Require(data != nullptr, "data is NULL");
    const TargetLayout* target = FindTargetLayout(layout);
    if (target == nullptr) Fail(QV_ERROR_ARGUMENT, "layout " + Decimal(layout) + " is not a layout");
    const bool big = CheckByteOrder(byte_order) == ByteOrder::Big;
    Require(pixels != nullptr, "pixels is NULL");
    Require(channels == QV_RGB || channels == QV_BGR || channels == QV_RGBA || channels == QV_BGRA,
            "channels is none of RGB, BGR, RGBA and BGRA");
    const PixelOrder out = OrderOf(channels);
    CheckSize(width, height, out.bytes);
    CheckStride(stride, width, out.bytes);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t bytes = static_cast<size_t>(target->BytesPerPixel());
    if (size != count * bytes) {
      Fail(QV_ERROR_ARGUMENT, "size " + std::to_string(size) + " is not the " + std::to_string(count * bytes) +
                                  " bytes of " + Decimal(width) + " x " + Decimal(height) + " " +
                                  std::string(target->name) + " pixels");
    }
    const PixelFormat fields = target->Fields();
    // RGB565A8 lays all its words first and its alpha after them; ARGB8565 each word's alpha after it.
    const size_t step = target->alpha == AlphaField::Packed ? 3 : 2;
    const uint8_t* alphaBytes = target->alpha == AlphaField::Plane ? data + 2 * count
                                : target->alpha == AlphaField::Packed ? data + 2
                                                                      : nullptr;
    const size_t alphaStep = target->alpha == AlphaField::Packed ? 3 : 1;
    // A4R4G4B4's alpha nibble widens as the colour fields do.
    constexpr ChannelField kNibble{12, 4};
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* px = RowOf(pixels, stride, y);
      for (size_t i = static_cast<size_t>(y) * static_cast<size_t>(width), end = i + static_cast<size_t>(width);
           i < end; ++i, px += out.bytes) {
        const uint8_t* at = data + step * i;
        const uint16_t word = big ? static_cast<uint16_t>(at[0] << 8 | at[1]) : static_cast<uint16_t>(at[0] | at[1] << 8);
        px[out.red] = fields.red.Widen(word);
        px[out.green] = fields.green.Widen(word);
        px[out.blue] = fields.blue.Widen(word);
        if (out.alpha < 0) continue;
        switch (target->alpha) {
          case AlphaField::None: px[out.alpha] = 255; break;
          case AlphaField::OneBit: px[out.alpha] = (word >> 15) != 0 ? 255 : 0; break;
          case AlphaField::FourBits: px[out.alpha] = kNibble.Widen(word); break;
          case AlphaField::Plane:
          case AlphaField::Packed: px[out.alpha] = alphaBytes[alphaStep * i]; break;
        }
      }
    }
  });
}

qv_status qv_write_file(qv_context* ctx, const char* path, const void* data, size_t size) {
  return Run(ctx, "qv_write_file", [&] {
    Require(path != nullptr, "path is NULL");
    // Null data is accepted when the size is 0, which asks for an empty file.
    Require(data != nullptr || size == 0, "data is NULL");
    WriteOutputFile(path, {static_cast<const uint8_t*>(data), size});
  });
}

// Pairs with the malloc in MallocCopy. Null is accepted, as std::free ignores it.
void qv_free(void* data) { std::free(data); }

}  // extern "C"
