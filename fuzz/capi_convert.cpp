// SPDX-License-Identifier: MIT
// qv_convert on a picture (opaque pixels of 3 or 4 bytes, rows top down or bottom up), a mode
// and a layout taken from the input. The source holds exactly the bytes the call may read and
// the words exactly the bytes it may write, so a step outside either is a sanitizer report; the
// padding between rows must keep what the caller left there, and the words must equal the
// scalar reference loop's on the same picture, which the window stores bottom row first. Any
// difference ends the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "convert/conversion.h"
#include "convert/kernels.h"
#include "fuzz_support.h"
#include "quelvane/quelvane.h"

namespace {

using namespace quelvane;

constexpr uint16_t kSentinel = 0xA55A;

[[noreturn]] void Finding(const char* what, int32_t x, int32_t y, uint16_t got, uint16_t want) {
  std::fprintf(stderr, "capi_convert: %s at (%d, %d) is 0x%04x, want 0x%04x\n", what, x, y, got, want);
  std::abort();
}

// The call the input describes: 1 to 256 pixels each way, so that one run stays short.
struct Call {
  int32_t channels;
  qv_mode mode;
  int32_t width;
  int32_t height;
  size_t stride;       // source bytes a row: a row of pixels and up to 15 more
  size_t wordsStride;  // destination bytes a row: 2 * width and up to 7 more words
};

size_t PixelBytes(const Call& call) { return (call.channels & ~QV_PIXELS_BOTTOM_UP) <= QV_BGR ? 3 : 4; }

Call TakeCall(FuzzInput& in) {
  Call call{};
  // The opaque orders of 3 and 4 bytes, either row order.
  const uint8_t order = in.Take<uint8_t>();
  constexpr int32_t kOpaque[] = {QV_RGB, QV_BGR, QV_RGBX, QV_BGRX};
  call.channels = kOpaque[order % 4] | (order & 4 ? QV_PIXELS_BOTTOM_UP : 0);
  call.mode.dither = in.Take<uint8_t>() % qv_dither_count();
  call.mode.format = in.Take<uint8_t>() % qv_format_count();
  call.width = 1 + in.Take<uint8_t>();
  call.height = 1 + in.Take<uint8_t>();
  call.stride = PixelBytes(call) * static_cast<size_t>(call.width) + in.Take<uint8_t>() % 16;
  call.wordsStride = 2 * (static_cast<size_t>(call.width) + in.Take<uint8_t>() % 8);
  return call;
}

// The whole last row, and every row before it with its padding.
size_t SpanBytes(size_t stride, int32_t height, size_t rowBytes) {
  return stride * static_cast<size_t>(height - 1) + rowBytes;
}

// What the scalar reference makes of the picture: its rows blue first, bottom row first, and
// the words in the same order, 2 * width bytes a row.
std::vector<uint16_t> ReferenceWords(const Call& call, const std::vector<uint8_t>& pixels) {
  const size_t row = 3 * static_cast<size_t>(call.width);
  const int32_t order = call.channels & ~QV_PIXELS_BOTTOM_UP;
  const int32_t red = order == QV_BGR || order == QV_BGRX ? 2 : 0;
  const size_t step = PixelBytes(call);
  const bool bottomUp = (call.channels & QV_PIXELS_BOTTOM_UP) != 0;
  std::vector<uint8_t> bgr(row * static_cast<size_t>(call.height));
  for (int32_t y = 0; y < call.height; ++y) {
    // Row y from the bottom of the picture.
    const uint8_t* in = pixels.data() + call.stride * static_cast<size_t>(bottomUp ? y : call.height - 1 - y);
    uint8_t* out = bgr.data() + row * static_cast<size_t>(y);
    for (size_t x = 0; x < static_cast<size_t>(call.width); ++x, in += step) {
      out[3 * x] = in[2 - red];
      out[3 * x + 1] = in[1];
      out[3 * x + 2] = in[red];
    }
  }
  std::vector<uint8_t> work = bgr;
  std::vector<uint16_t> words(static_cast<size_t>(call.width) * static_cast<size_t>(call.height));
  const DitherOffsets offsets = MakeDitherOffsets();
  const ConversionJob job{bgr.data(), static_cast<int32_t>(row), work.data(), words.data(),
                          2 * call.width, call.width, call.height, &offsets};
  RunKernel(SimdPath::Scalar, call.mode.format, static_cast<DitherMode>(call.mode.dither), job);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const Call call = TakeCall(in);
  const std::vector<uint8_t> pixels =
      in.RestRepeated(SpanBytes(call.stride, call.height, PixelBytes(call) * static_cast<size_t>(call.width)));
  const size_t wordRow = call.wordsStride / 2;
  std::vector<uint16_t> words(SpanBytes(wordRow, call.height, static_cast<size_t>(call.width)), kSentinel);

  const qv_words out{words.data(), call.width, call.height, call.wordsStride, call.mode.format};
  qv_context* ctx = qv_context_new();
  if (qv_convert(ctx, pixels.data(), call.width, call.height, call.stride, call.channels, &call.mode, &out) !=
      QV_OK) {
    std::fprintf(stderr, "capi_convert: %s\n", qv_context_message(ctx));
    std::abort();
  }
  qv_context_free(ctx);
  const std::vector<uint16_t> want = ReferenceWords(call, pixels);
  for (int32_t y = 0; y < call.height; ++y) {
    const uint16_t* got = words.data() + wordRow * static_cast<size_t>(y);
    const uint16_t* expected = want.data() + static_cast<size_t>(call.width) * static_cast<size_t>(call.height - 1 - y);
    for (int32_t x = 0; x < call.width; ++x) {
      if (got[x] != expected[x]) Finding("the word", x, y, got[x], expected[x]);
    }
    for (size_t x = static_cast<size_t>(call.width); y + 1 < call.height && x < wordRow; ++x) {
      if (got[x] != kSentinel) Finding("the padding word", static_cast<int32_t>(x), y, got[x], kSentinel);
    }
  }
  return 0;
}
