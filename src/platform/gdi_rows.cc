// SPDX-License-Identifier: MIT
#include <bit>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path once per target, so it must follow the file when it is
// renamed or moved.
#define HWY_TARGET_INCLUDE "platform/gdi_rows.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "platform/gdi_rows.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Runs `step(d, i)` on whole vectors of T from pixel i, then on the pixels left one at a time.
template <typename T, class Step>
HWY_INLINE void ForEachVector(int64_t count, const Step& step) {
  const hn::ScalableTag<T> d;
  const int64_t lanes = static_cast<int64_t>(hn::Lanes(d));
  int64_t i = 0;
  for (; i + lanes <= count; i += lanes) step(d, i);
  // One-lane vectors keep the tail from touching memory past the row: with 8 lanes and 19 pixels,
  // vectors start at 0 and 8, then pixels 16, 17 and 18 go singly.
  const hn::CappedTag<T, 1> one;
  for (; i < count; ++i) step(one, i);
}

void Copy24To32(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int64_t count) {
  ForEachVector<uint8_t>(count, [&](auto d, int64_t i) HWY_ATTR {
    hn::Vec<decltype(d)> b, g, r;
    hn::LoadInterleaved3(d, src + 3 * i, b, g, r);
    hn::StoreInterleaved4(b, g, r, hn::Zero(d), d, dst + 4 * i);
  });
}

// The field's value stands `shift` bits up in `word & mask`, so one shift after the
// multiplication does both of Field::Decode's; v * mul < 2^16 keeps the product exact.
template <class D>
HWY_INLINE hn::Vec<D> Channel(D d, hn::Vec<D> word, const Field& f) {
  return hn::ShiftRightSame(hn::Mul(hn::And(word, hn::Set(d, f.mask)), hn::Set(d, f.mul)),
                            f.shift + f.post);
}

void Decode16To32(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int64_t count,
                  const Field& red, const Field& green, const Field& blue) {
  // The lanes are counted in 32-bit output pixels; Rebind loads equally many 16-bit words.
  ForEachVector<uint32_t>(count, [&](auto d, int64_t i) HWY_ATTR {
    const hn::Rebind<uint16_t, decltype(d)> d16;
    const auto word = hn::PromoteTo(d, hn::LoadU(d16, reinterpret_cast<const uint16_t*>(src) + i));
    const auto pixel = hn::Or(hn::Or(hn::ShiftLeft<16>(Channel(d, word, red)),
                                     hn::ShiftLeft<8>(Channel(d, word, green))),
                              Channel(d, word, blue));
    hn::StoreU(pixel, d, reinterpret_cast<uint32_t*>(dst) + i);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quelvane {
namespace {

void ScalarCopy24To32(const uint8_t* src, uint8_t* dst, int64_t count) {
  for (int64_t i = 0; i < count; ++i, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 0;
  }
}

void ScalarDecode16To32(const uint8_t* src, uint8_t* dst, int64_t count, const Field& red,
                        const Field& green, const Field& blue) {
  for (int64_t i = 0; i < count; ++i, src += 2, dst += 4) {
    const uint32_t word = uint32_t{src[0]} | uint32_t{src[1]} << 8;
    dst[0] = static_cast<uint8_t>(blue.Decode(word));
    dst[1] = static_cast<uint8_t>(green.Decode(word));
    dst[2] = static_cast<uint8_t>(red.Decode(word));
    dst[3] = 0;
  }
}

}  // namespace

HWY_EXPORT(Copy24To32);
HWY_EXPORT(Decode16To32);

std::optional<Field> MakeField(uint32_t mask) {
  Field f;
  // Leaves mul at 0, so Decode yields 0. Going on with a width of 0 would keep the loop below from
  // ever reaching 8 bits.
  if (mask == 0) return f;
  f.mask = mask;
  f.shift = std::countr_zero(mask);
  f.width = std::popcount(mask);
  // Mask 0b101 has width 2, and 5 differs from 3, so it is refused. 64 bits keep the shift defined
  // for a width of 32.
  if ((uint64_t{mask} >> f.shift) != (uint64_t{1} << f.width) - 1) return std::nullopt;
  f.mul = 1;
  int32_t bits = f.width;
  // Width 3 takes mul through 1, 9, 73 and bits to 9, so post is 1: the value 101 becomes
  // 101101101, then 10110110.
  for (; bits < 8; bits += f.width) f.mul = (f.mul << f.width) | 1;
  f.post = bits - 8;
  return f;
}

void Copy24To32Row(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count) {
  if (path == SimdPath::Scalar) {
    ScalarCopy24To32(src, dst, count);
  } else {
    HWY_DYNAMIC_DISPATCH(Copy24To32)(src, dst, count);
  }
}

void Decode16To32Row(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count,
                     const Field& red, const Field& green, const Field& blue) {
  if (path == SimdPath::Scalar) {
    ScalarDecode16To32(src, dst, count, red, green, blue);
  } else {
    HWY_DYNAMIC_DISPATCH(Decode16To32)(src, dst, count, red, green, blue);
  }
}

}  // namespace quelvane
#endif  // HWY_ONCE
