// SPDX-License-Identifier: MIT
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "capi/swap_channels.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "capi/swap_channels.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_WASM
// Sixteen pixels, 48 bytes, as four two-vector shuffles: byte p of the result is byte
// p + 2 - 2 (p % 3) of the source. Highway's WASM target builds LoadInterleaved3 and
// StoreInterleaved3 on byte lookups that it emulates one byte at a time, which made every
// RGB conversion run at a twentieth of the speed of a BGR one.
HWY_INLINE void SwapRedBlue16(const uint8_t* src, uint8_t* dst) {
  const v128_t v0 = wasm_v128_load(src);
  const v128_t v1 = wasm_v128_load(src + 16);
  const v128_t v2 = wasm_v128_load(src + 32);
  const v128_t out0 = wasm_i8x16_shuffle(v0, v1, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17);
  // Byte 30 of the result comes from byte 32 of the source, in the third vector: a second
  // shuffle puts it in.
  const v128_t most1 = wasm_i8x16_shuffle(v0, v1, 16, 15, 20, 19, 18, 23, 22, 21, 26, 25, 24, 29, 28, 27, 0, 31);
  const v128_t out1 = wasm_i8x16_shuffle(most1, v2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 15);
  const v128_t out2 = wasm_i8x16_shuffle(v1, v2, 14, 19, 18, 17, 22, 21, 20, 25, 24, 23, 28, 27, 26, 31, 30, 29);
  wasm_v128_store(dst, out0);
  wasm_v128_store(dst + 16, out1);
  wasm_v128_store(dst + 32, out2);
}
#endif

void SwapRedBlueVector(const uint8_t* src, uint8_t* dst, int64_t count) {
  int64_t i = 0;
#if HWY_TARGET == HWY_WASM
  for (; i + 16 <= count; i += 16) SwapRedBlue16(src + 3 * i, dst + 3 * i);
#else
  const hn::ScalableTag<uint8_t> d;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  for (; i + n <= count; i += n) {
    hn::Vec<decltype(d)> a, b, c;
    hn::LoadInterleaved3(d, src + 3 * i, a, b, c);
    hn::StoreInterleaved3(c, b, a, d, dst + 3 * i);
  }
#endif
  const hn::CappedTag<uint8_t, 1> one;
  for (; i < count; ++i) {
    hn::Vec<decltype(one)> a, b, c;
    hn::LoadInterleaved3(one, src + 3 * i, a, b, c);
    hn::StoreInterleaved3(c, b, a, one, dst + 3 * i);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quelvane {

HWY_EXPORT(SwapRedBlueVector);

void SwapRedBlue(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count) {
  if (path == SimdPath::Fast) {
    HWY_DYNAMIC_DISPATCH(SwapRedBlueVector)(src, dst, count);
    return;
  }
  // Needs separate buffers: in place, the first store would overwrite src[i] before the third
  // reads it.
  for (int64_t i = 0; i < 3 * count; i += 3) {
    dst[i] = src[i + 2];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i];
  }
}

}  // namespace quelvane
#endif  // HWY_ONCE
