// SPDX-License-Identifier: MIT
// qv_bmp_decode on the input as the bytes of a file: an error with a message is a proper answer;
// the words of a file it takes must come back unchanged through both header forms.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "quelvane/quelvane.h"

namespace {

// The words a header may make the library allocate. Larger ones are legitimate (up to 2 GiB)
// but would make each run take seconds.
constexpr int64_t kMaxWords = 1 << 20;
constexpr size_t kWidthAt = 18;
constexpr size_t kHeightAt = 22;

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kHeightAt + 4) {
    const int64_t width = Le32(data + kWidthAt);
    const int64_t height = Le32(data + kHeightAt);
    if (width * (height < 0 ? -height : height) > kMaxWords) return -1;
  }
  qv_context* ctx = qv_context_new();
  qv_words words{};
  if (qv_bmp_decode(ctx, data, size, &words, nullptr) != QV_OK) {
    if (qv_context_message(ctx)[0] == '\0') std::abort();  // every refusal says why
    qv_context_free(ctx);
    return 0;
  }
  for (const int32_t header : {QV_BMP_WINDOW, QV_BMP_COMPATIBLE}) {
    uint8_t* file = nullptr;
    size_t fileSize = 0;
    qv_words back{};
    if (qv_bmp_encode(ctx, &words, header, &file, &fileSize) != QV_OK ||
        qv_bmp_decode(ctx, file, fileSize, &back, nullptr) != QV_OK || back.width != words.width ||
        back.height != words.height || back.format != words.format ||
        std::memcmp(back.words, words.words, 2 * static_cast<size_t>(words.width) * words.height) != 0) {
      std::abort();
    }
    qv_words_free(&back);
    qv_free(file);
  }
  qv_words_free(&words);
  qv_context_free(ctx);
  return 0;
}
