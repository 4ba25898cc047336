// SPDX-License-Identifier: MIT
// Conversions whose pixels and words fill buffers of exactly their size, each flush against an
// inaccessible page: a kernel that reads or writes one byte outside the rows it was given
// faults. Every layout, mode and channel order on every compiled SIMD target, through the C
// library (the caller's own buffer) and through ConvertPixels with strides of either sign.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert_pixels.h"
#include "convert/kernels.h"
#include "hwy/tests/hwy_gtest.h"
#include "images/pixel_formats.h"
#include "quelvane/quelvane.h"

namespace quelvane {
namespace {

// Widths around the lane counts and past a wavefront run, heights of no band, a partial band
// and more than one.
constexpr int32_t kWidths[] = {1, 7, 25, 33, 67};
constexpr int32_t kHeights[] = {1, 3, 11, 19};
constexpr uint16_t kSentinel = 0xBEEF;

enum class Flush { kEnd, kStart };

// `bytes` of memory between two inaccessible pages, touching the one after it or the one before.
class GuardedMemory {
 public:
  GuardedMemory(size_t bytes, Flush flush) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t inside = (bytes + page - 1) / page * page;
    length_ = inside + 2 * page;
    void* mapping = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap of a guarded buffer failed");
    mapping_ = static_cast<uint8_t*>(mapping);
    if (mprotect(mapping_, page, PROT_NONE) != 0 || mprotect(mapping_ + page + inside, page, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect of a guard page failed");
    }
    data_ = flush == Flush::kStart ? mapping_ + page : mapping_ + page + inside - bytes;
  }
  ~GuardedMemory() { munmap(mapping_, length_); }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  uint8_t* data() const { return data_; }

 private:
  uint8_t* mapping_;
  size_t length_;
  uint8_t* data_;
};

// Rows of `height` laid out `stride` bytes apart (either sign) from the row at `first`, in a
// guarded buffer exactly as large as its rows: `rowBytes` of each, the padding between them.
class GuardedRows {
 public:
  GuardedRows(int32_t rowBytes, int32_t height, ptrdiff_t stride, Flush flush)
      : stride_(stride),
        memory_(static_cast<size_t>(std::abs(stride)) * (height - 1) + static_cast<size_t>(rowBytes), flush),
        first_(memory_.data() + (stride < 0 ? -stride * (height - 1) : 0)) {}

  uint8_t* Row(int32_t y) const { return first_ + y * stride_; }
  uint8_t* first() const { return first_; }
  ptrdiff_t stride() const { return stride_; }

 private:
  ptrdiff_t stride_;
  GuardedMemory memory_;
  uint8_t* first_;
};

// The scalar reference's words, row 0 first, for the rows of `source` from row `first` on, BGR
// or (with `rgb`) RGB pixels.
std::vector<uint16_t> ReferenceWords(const GuardedRows& source, int32_t first, int32_t step, bool rgb,
                                     int32_t width, int32_t height, int32_t format, DitherMode mode) {
  const int32_t rowBytes = 3 * width;
  std::vector<uint8_t> bgr(static_cast<size_t>(rowBytes) * height);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = source.Row(first + step * y);
    uint8_t* out = bgr.data() + static_cast<size_t>(y) * rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = in[3 * x + (rgb ? 2 : 0)];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x + (rgb ? 0 : 2)];
    }
  }
  std::vector<uint8_t> work = bgr;
  const int32_t destStride = (2 * width + 3) & ~3;
  std::vector<uint16_t> padded(static_cast<size_t>(destStride / 2) * height);
  const DitherOffsets offsets = MakeDitherOffsets();
  const ConversionJob job{bgr.data(), rowBytes, work.data(), padded.data(), destStride, width, height, &offsets};
  RunKernel(SimdPath::Scalar, format, mode, job);
  std::vector<uint16_t> words;
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* row = padded.data() + static_cast<size_t>(y) * (destStride / 2);
    words.insert(words.end(), row, row + width);
  }
  return words;
}

void FillRandom(const GuardedRows& rows, int32_t rowBytes, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < rowBytes; ++x) rows.Row(y)[x] = static_cast<uint8_t>(rng());
  }
}

// The words of a row and, unless it is the last in memory, the padding after it.
int32_t WordsAt(const GuardedRows& rows, int32_t y, int32_t width, int32_t height) {
  const bool lastInMemory = rows.stride() > 0 ? y == height - 1 : y == 0;
  return lastInMemory ? width : static_cast<int32_t>(std::abs(rows.stride()) / 2);
}

uint16_t* WordRow(const GuardedRows& rows, int32_t y) { return reinterpret_cast<uint16_t*>(rows.Row(y)); }

void FillSentinel(const GuardedRows& dest, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) std::fill_n(WordRow(dest, y), WordsAt(dest, y, width, height), kSentinel);
}

// What is wrong with the words of rows `first`, `first + step`, ... against `want`, or with the
// padding, which must keep FillSentinel's words; empty when nothing is.
std::string WrongWords(const GuardedRows& dest, int32_t first, int32_t step, const std::vector<uint16_t>& want,
                       int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* row = WordRow(dest, first + step * y);
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] != want[static_cast<size_t>(y) * width + x]) {
        return "word " + std::to_string(x) + " of row " + std::to_string(y) + " differs from the reference";
      }
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* row = WordRow(dest, y);
    for (int32_t x = width; x < WordsAt(dest, y, width, height); ++x) {
      if (row[x] != kSentinel) return "padding word " + std::to_string(x) + " after row " + std::to_string(y) + " written";
    }
  }
  return "";
}

std::string Describe(int32_t format, int32_t mode, int32_t width, int32_t height) {
  return std::string(kPixelFormats[format].name) + " " + std::string(kConversionModes[mode].keyword) + " " +
         std::to_string(width) + "x" + std::to_string(height);
}

class GuardedConversionTest : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(GuardedConversionTest);

// The caller's rows go top row first with a positive stride, tight or padded; the words of the
// bottom row come first in the reference, which counts rows from the bottom.
TEST_P(GuardedConversionTest, CApiConvertStaysInsideTheCallersRows) {
  const std::unique_ptr<qv_context, void (*)(qv_context*)> context(qv_context_new(), qv_context_free);
  qv_context* ctx = context.get();
  ASSERT_NE(ctx, nullptr);
  for (const int32_t width : kWidths) {
    for (const int32_t height : kHeights) {
      for (const int32_t channels : {QV_RGB, QV_BGR}) {
        for (const int32_t padding : {0, 5}) {
          for (const Flush flush : {Flush::kEnd, Flush::kStart}) {
            const GuardedRows source(3 * width, height, 3 * width + padding, flush);
            FillRandom(source, 3 * width, height, static_cast<uint32_t>(width * 100 + height));
            const GuardedRows dest(2 * width, height, 2 * width + 2 * padding, flush);
            for (int32_t format = 0; format < kFormatCount; ++format) {
              for (int32_t mode = 0; mode < kConversionModeCount; ++mode) {
                const std::string what = Describe(format, mode, width, height) +
                                         (channels == QV_RGB ? " RGB" : " BGR") + " padding " +
                                         std::to_string(padding) + (flush == Flush::kEnd ? " at the end" : " at the start");
                FillSentinel(dest, width, height);
                const qv_mode m{format, mode, 0};
                const qv_words out{WordRow(dest, 0), width, height, static_cast<size_t>(dest.stride()), format};
                ASSERT_EQ(qv_convert(ctx, source.first(), width, height, static_cast<size_t>(source.stride()),
                                     channels, &m, &out),
                          QV_OK)
                    << what << ": " << qv_context_message(ctx);
                const std::vector<uint16_t> want = ReferenceWords(
                    source, height - 1, -1, channels == QV_RGB, width, height, format, static_cast<DitherMode>(mode));
                ASSERT_EQ(WrongWords(dest, height - 1, -1, want, width, height), "") << what;
              }
            }
          }
        }
      }
    }
  }
}

// Rows in memory order or against it on either side, tight or padded.
TEST_P(GuardedConversionTest, ConvertPixelsStaysInsideTheRowsForEitherStrideSign) {
  for (const int32_t width : kWidths) {
    for (const int32_t height : kHeights) {
      for (const int32_t sourceSign : {1, -1}) {
        for (const int32_t destSign : {1, -1}) {
          for (const int32_t padding : {0, 6}) {
            for (const Flush flush : {Flush::kEnd, Flush::kStart}) {
              const GuardedRows source(3 * width, height, sourceSign * (3 * width + padding), flush);
              FillRandom(source, 3 * width, height, static_cast<uint32_t>(width * 100 + height));
              const GuardedRows dest(2 * width, height, destSign * (2 * width + padding), flush);
              for (int32_t format = 0; format < kFormatCount; ++format) {
                for (int32_t mode = 0; mode < kConversionModeCount; ++mode) {
                  const std::string what = Describe(format, mode, width, height) + " strides " +
                                           std::to_string(source.stride()) + " and " + std::to_string(dest.stride()) +
                                           (flush == Flush::kEnd ? " at the end" : " at the start");
                  FillSentinel(dest, width, height);
                  ASSERT_TRUE(ConvertPixels(source.first(), static_cast<int32_t>(source.stride()),
                                            reinterpret_cast<uint16_t*>(dest.first()),
                                            static_cast<int32_t>(dest.stride()), width, height, format, mode))
                      << what;
                  const std::vector<uint16_t> want =
                      ReferenceWords(source, 0, 1, false, width, height, format, static_cast<DitherMode>(mode));
                  ASSERT_EQ(WrongWords(dest, 0, 1, want, width, height), "") << what;
                }
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quelvane
