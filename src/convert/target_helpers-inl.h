// SPDX-License-Identifier: MIT
// The vector steps that several kernels share, among them all whose form depends on the
// target: single x86 instructions where the target has them, exact Highway forms elsewhere,
// and one-lane forms for the scalar target. Every target-specific form of the kernels belongs
// here; the other kernel files ask only whether the target is the scalar one.

#include <algorithm>
#include <cstdint>
#include <type_traits>

// Normal include guard for the target-independent part
#ifndef QUELVANE_X86_SSSE3
// The x86 targets from SSSE3 on, whose vectors wrap the intrinsics' own types: there a few
// steps take single instructions that other targets spell in portable operations.
#define QUELVANE_X86_SSSE3 (HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3)
#endif

// Per-target include guard
#if defined(QUELVANE_CONVERT_TARGET_HELPERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_TARGET_HELPERS_INL_H_
#undef QUELVANE_CONVERT_TARGET_HELPERS_INL_H_
#else
#define QUELVANE_CONVERT_TARGET_HELPERS_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// v shifted right by Shift bits, or left by -Shift.
template <int32_t Shift, class V>
HWY_INLINE V ShiftBy(V v) {
  if constexpr (Shift >= 0) {
    return hn::ShiftRight<Shift>(v);
  } else {
    return hn::ShiftLeft<-Shift>(v);
  }
}

#if HWY_TARGET != HWY_SCALAR
// The sums of adjacent products: with kBytes each 16-bit lane of the result takes the lane's
// two bytes (those of `v` unsigned, of `weights` signed, the sum capped at 32767), else each
// 32-bit lane its two 16-bit lanes (signed).
template <bool kBytes, class V>
HWY_INLINE V MulAddPairs(V v, V weights) {
#if QUELVANE_X86_SSSE3
  if constexpr (sizeof(v.raw) == 32) {
    return V{kBytes ? _mm256_maddubs_epi16(v.raw, weights.raw) : _mm256_madd_epi16(v.raw, weights.raw)};
  } else {
    return V{kBytes ? _mm_maddubs_epi16(v.raw, weights.raw) : _mm_madd_epi16(v.raw, weights.raw)};
  }
#else
  // The halves of each lane widened, those of `v`'s bytes unsigned and the others signed.
  const hn::DFromV<V> d;
  using Half = std::conditional_t<kBytes, int8_t, int16_t>;
  using Wide = std::make_signed_t<hwy::MakeWide<Half>>;
  constexpr int kBits = 8 * sizeof(Half);
  const hn::Repartition<Wide, decltype(d)> dw;
  const hn::RebindToUnsigned<decltype(dw)> du;
  const auto x = hn::BitCast(dw, v), w = hn::BitCast(dw, weights);
  const auto low = [](auto lane) HWY_ATTR { return hn::ShiftRight<kBits>(hn::ShiftLeft<kBits>(lane)); };
  const auto high = [](auto lane) HWY_ATTR { return hn::ShiftRight<kBits>(lane); };
  if constexpr (kBytes) {
    const auto xLow = hn::And(x, hn::Set(dw, Wide{0xFF}));
    const auto xHigh = hn::BitCast(dw, high(hn::BitCast(du, x)));
    return hn::BitCast(d, hn::SaturatedAdd(hn::Mul(xLow, low(w)), hn::Mul(xHigh, high(w))));
  } else {
    return hn::BitCast(d, hn::Add(hn::Mul(low(x), low(w)), hn::Mul(high(x), high(w))));
  }
#endif
}
#endif  // HWY_TARGET != HWY_SCALAR

// The vector itself, which the compiler can no longer treat as a known constant (on x86; other
// targets pass it through).
template <class V>
HWY_INLINE V Opaque(V v) {
#if QUELVANE_X86_SSSE3
  asm("" : "+x"(v.raw));
#endif
  return v;
}

// Adds the bytes of two lanes holding packed pixels, each byte capped at 255.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V AddBytesSaturated(D d, V a, V b) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors cannot be viewed as bytes; the fourth byte of a pixel lane is always 0.
  const uint32_t x = hn::GetLane(a);
  const uint32_t y = hn::GetLane(b);
  uint32_t sum = 0;
  for (int32_t i = 0; i < 24; i += 8) sum |= std::min(((x >> i) & 0xFFu) + ((y >> i) & 0xFFu), 255u) << i;
  return hn::Set(d, sum);
#else
  const hn::Repartition<uint8_t, D> d8;
  return hn::BitCast(d, hn::SaturatedAdd(hn::BitCast(d8, a), hn::BitCast(d8, b)));
#endif
}

#if HWY_TARGET != HWY_SCALAR
// TableLookupBytesOr0 for the indices the kernels look up with, below 16 or with the top bit
// set: on WebAssembly a single swizzle, which gives 0 for every index from 16 on, where
// Highway's WASM target emulates the lookup a byte at a time.
template <class V, class VI>
HWY_INLINE VI LookupBytesOr0(V bytes, VI from) {
#if HWY_TARGET == HWY_WASM
  return VI{wasm_i8x16_swizzle(bytes.raw, from.raw)};
#else
  return hn::TableLookupBytesOr0(bytes, from);
#endif
}
#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_TARGET_HELPERS_INL_H_
