/*
 * Swaps the outer bytes of 3-byte pixels with a plain loop or a Highway kernel, which
 * foreach_target.h compiles once per enabled target by including this source again. The public
 * function sits under HWY_ONCE so that it is defined once, and reaches the kernel through the
 * dispatch table.
 */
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

void SwapRedBlueVector(const uint8_t* src, uint8_t* dst, int64_t count) {
  const hn::ScalableTag<uint8_t> d;
  const int64_t n = static_cast<int64_t>(hn::Lanes(d));
  int64_t i = 0;
  for (; i + n <= count; i += n) {
    hn::Vec<decltype(d)> a, b, c;
    hn::LoadInterleaved3(d, src + 3 * i, a, b, c);
    hn::StoreInterleaved3(c, b, a, d, dst + 3 * i);
  }
  // Fewer than n pixels are left, done singly so nothing past 3 * count is touched.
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
