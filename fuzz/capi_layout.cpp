// SPDX-License-Identifier: MIT
// qv_convert_layout and qv_export_lvgl on a picture, a layout, a mode, a key colour and an
// LVGL form taken from the input. The source holds exactly the bytes the calls may read. The
// bytes must be as many as the layout holds; a blue-first layout's words must be its twin's with
// red and blue exchanged; a key colour must take exactly the pixels of alpha under half; LVGL's
// .bin file must hold LVGL's header and, decompressed, the same bytes; direct packing's bytes
// widened by qv_widen_layout must convert back to themselves. Any difference ends the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "convert/target_conversion.h"
#include "export/lvgl_image.h"
#include "fuzz_support.h"
#include "images/target_layouts.h"
#include "lvgl_decode.h"
#include "quelvane/quelvane.h"

namespace {

using namespace quelvane;

[[noreturn]] void Finding(const char* what, size_t at) {
  std::fprintf(stderr, "capi_layout: %s at byte %zu\n", what, at);
  std::abort();
}

// The call the input describes: 1 to 64 pixels each way, so that one run stays short.
struct Call {
  int32_t channels;
  qv_layout_options options;
  int32_t compress;
  int32_t width;
  int32_t height;
  size_t stride;
};

Call TakeCall(FuzzInput& in) {
  Call call{};
  call.channels = in.Take<uint8_t>() % 4;
  call.options.layout = in.Take<uint8_t>() % qv_layout_count();
  call.options.dither = in.Take<uint8_t>() % qv_dither_count();
  call.options.byte_order = in.Take<uint8_t>() & 1;
  call.options.use_key = in.Take<uint8_t>() & 1;
  call.options.key_rgb = in.Take<uint32_t>() & 0xFFFFFF;
  call.options.background_rgb = in.Take<uint32_t>() & 0xFFFFFF;
  call.compress = in.Take<uint8_t>() % 3;
  call.width = 1 + in.Take<uint8_t>() % 64;
  call.height = 1 + in.Take<uint8_t>() % 64;
  const size_t step = call.channels >= QV_RGBA ? 4 : 3;
  call.stride = step * static_cast<size_t>(call.width) + in.Take<uint8_t>() % 8;
  return call;
}

std::vector<uint8_t> Bytes(uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  qv_free(data);
  return bytes;
}

// qv_convert_layout's bytes, or nothing when it refuses; its refusal must be the key colour's.
std::optional<std::vector<uint8_t>> Convert(qv_context* ctx, const Call& call, const std::vector<uint8_t>& pixels,
                                            const qv_layout_options& options) {
  uint8_t* data = nullptr;
  size_t size = 0;
  const qv_status status = qv_convert_layout(ctx, pixels.data(), call.width, call.height, call.stride,
                                             call.channels, &options, &data, &size);
  const bool refusable = options.use_key != 0 && kTargetLayouts[static_cast<size_t>(options.layout)].HasAlpha();
  if (status != QV_OK) {
    if (!refusable || status != QV_ERROR_ARGUMENT) {
      std::fprintf(stderr, "capi_layout: %s\n", qv_context_message(ctx));
      std::abort();
    }
    return std::nullopt;
  }
  if (refusable) Finding("a key colour taken by an alpha layout", 0);
  return Bytes(data, size);
}

uint16_t WordAt(std::span<const uint8_t> bytes, size_t i, int32_t order) {
  return order == QV_BIG_ENDIAN ? static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1])
                                : static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

void CheckBlueFirst(qv_context* ctx, const Call& call, const std::vector<uint8_t>& pixels,
                    const std::vector<uint8_t>& bytes) {
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(call.options.layout)];
  if (!layout.blueFirst || call.options.use_key != 0) return;
  qv_layout_options twin = call.options;
  twin.layout = layout.twin;
  const std::vector<uint8_t> red = *Convert(ctx, call, pixels, twin);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    if (WordAt(bytes, i, call.options.byte_order) != MoveFields(layout, WordAt(red, i, call.options.byte_order))) {
      Finding("a blue-first word unlike its twin's", 2 * i);
    }
  }
}

// Every pixel of alpha under half has the key's word, and no other pixel.
void CheckKey(const Call& call, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& bytes) {
  if (call.options.use_key == 0) return;
  const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(call.options.layout)];
  const uint16_t key = KeyWord(layout, call.options.key_rgb);
  const bool alpha = call.channels >= QV_RGBA;
  for (int32_t y = 0; y < call.height; ++y) {
    for (int32_t x = 0; x < call.width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(call.width) + static_cast<size_t>(x);
      const bool clear = alpha && pixels[call.stride * static_cast<size_t>(y) + 4 * static_cast<size_t>(x) + 3] < 128;
      if ((WordAt(bytes, i, call.options.byte_order) == key) != clear) Finding("the key colour's word", 2 * i);
    }
  }
}

// LVGL 9's .bin file of the same call: its header, then the same bytes once decompressed.
void CheckLvgl(qv_context* ctx, const Call& call, const std::vector<uint8_t>& pixels,
               const std::vector<uint8_t>& bytes) {
  const ByteOrder order = call.options.byte_order == QV_BIG_ENDIAN ? ByteOrder::Big : ByteOrder::Little;
  if (LvglColourFormat(LvglVersion::V9, call.options.layout, order).empty()) return;
  const qv_lvgl_options lvgl{9, QV_LVGL_BIN, call.compress, nullptr};
  uint8_t* data = nullptr;
  size_t size = 0;
  if (qv_export_lvgl(ctx, pixels.data(), call.width, call.height, call.stride, call.channels, &call.options, &lvgl,
                     &data, &size) != QV_OK) {
    std::fprintf(stderr, "capi_layout: %s\n", qv_context_message(ctx));
    std::abort();
  }
  const std::vector<uint8_t> file = Bytes(data, size);
  if (file.size() < 12 || file[0] != 0x19 || fixtures::Le32(file, 4) != (static_cast<uint32_t>(call.width) |
                                                                           static_cast<uint32_t>(call.height) << 16)) {
    Finding("LVGL's header", 0);
  }
  const std::span<const uint8_t> payload = std::span<const uint8_t>(file).subspan(12);
  const size_t block = kTargetLayouts[static_cast<size_t>(call.options.layout)].alpha == AlphaField::Packed ? 3 : 2;
  const std::optional<std::vector<uint8_t>> plain =
      call.compress == QV_COMPRESS_NONE ? std::vector<uint8_t>(payload.begin(), payload.end())
                                        : fixtures::DecompressLvgl(payload, block);
  if (plain != bytes) Finding("LVGL's data unlike the layout's bytes", 12);
}

// Direct packing keeps each channel's top bits, so the colours and alpha that qv_widen_layout
// widens the bytes to are exactly their levels and convert back to the same bytes.
void CheckWiden(qv_context* ctx, const Call& call, const std::vector<uint8_t>& bytes) {
  if (call.options.dither != QV_DITHER_NONE || call.options.use_key != 0) return;
  Call widened = call;
  widened.channels = QV_RGBA;
  widened.stride = 4 * static_cast<size_t>(call.width);
  std::vector<uint8_t> rgba(widened.stride * static_cast<size_t>(call.height));
  if (qv_widen_layout(ctx, bytes.data(), bytes.size(), call.width, call.height, call.options.layout,
                      call.options.byte_order, rgba.data(), widened.stride, QV_RGBA) != QV_OK) {
    std::fprintf(stderr, "capi_layout: %s\n", qv_context_message(ctx));
    std::abort();
  }
  if (Convert(ctx, widened, rgba, call.options) != bytes) Finding("widened bytes that convert to others", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const Call call = TakeCall(in);
  const size_t step = call.channels >= QV_RGBA ? 4 : 3;
  const std::vector<uint8_t> pixels =
      in.RestRepeated(call.stride * static_cast<size_t>(call.height - 1) + step * static_cast<size_t>(call.width));
  qv_context* ctx = qv_context_new();
  if (const std::optional<std::vector<uint8_t>> bytes = Convert(ctx, call, pixels, call.options)) {
    const TargetLayout& layout = kTargetLayouts[static_cast<size_t>(call.options.layout)];
    if (bytes->size() != static_cast<size_t>(call.width * call.height * layout.BytesPerPixel())) {
      Finding("a size unlike the layout's", bytes->size());
    }
    CheckBlueFirst(ctx, call, pixels, *bytes);
    CheckKey(call, pixels, *bytes);
    CheckLvgl(ctx, call, pixels, *bytes);
    CheckWiden(ctx, call, *bytes);
  }
  qv_context_free(ctx);
  return 0;
}
