// SPDX-License-Identifier: MIT
// The simplified error diffusion as a rule of the wavefront, and the words of lanes that hold
// whole pixels.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "convert/conversion.h"
#include "convert/debug_assert.h"
#include "images/pixel_formats.h"

// Per-target include guard
#if defined(QUELVANE_CONVERT_DIFFUSION_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUELVANE_CONVERT_DIFFUSION_INL_H_
#undef QUELVANE_CONVERT_DIFFUSION_INL_H_
#else
#define QUELVANE_CONVERT_DIFFUSION_INL_H_
#endif

#include "hwy/highway.h"
#include "convert/target_helpers-inl.h"
#include "convert/wavefront-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The field of a channel whose 8-bit value sits at byte `Byte` of each lane: one shift and one
// mask, since (c >> (8 - bits)) << shift keeps exactly the field's bits of the shifted lane.
template <ChannelField F, int32_t Byte, class V>
HWY_INLINE V Field(V v) {
  return hn::And(ShiftBy<8 * Byte + 8 - F.bits - F.shift>(v),
                 hn::Set(hn::DFromV<V>(), static_cast<hn::TFromV<V>>(F.Mask())));
}

// Words from lanes that hold a whole pixel as blue | green << 8 | red << 16.
template <int32_t Format, class V>
HWY_INLINE V PackPacked(V v) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  return hn::Or(hn::Or(Field<f.red, 2>(v), Field<f.green, 1>(v)), Field<f.blue, 0>(v));
}

// The low bits of each channel that the layout drops, for lanes holding a packed pixel.
constexpr uint32_t DroppedBits(const PixelFormat& f) {
  return (0xFFu ^ f.blue.QuantMask()) | (0xFFu ^ f.green.QuantMask()) << 8 |
         (0xFFu ^ f.red.QuantMask()) << 16;
}

#if HWY_TARGET != HWY_SCALAR
// The words of lanes that hold packed pixels, as PackPacked makes them, each shifted left by
// the bits that blue drops (at most 4), by two multiply-adds: the kept bits of blue and green
// meet in one 16-bit half, red's stay in the other, and the halves sum to the shifted word.
template <int32_t Format, class V>
HWY_INLINE V PackByMultiply(V v) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr uint32_t kGreen = 1u << (f.green.shift + f.green.bits - f.blue.bits);
  constexpr uint32_t kRed = 1u << (f.red.shift + f.red.bits - f.blue.bits);
  static_assert(kGreen < 128 && kRed < 32768, "the weights fit the multiply-adds' signed operands");
  const hn::DFromV<V> d;
  const V kept = hn::AndNot(hn::Set(d, DroppedBits(f)), v);
  const V halves = MulAddPairs<true>(kept, hn::Set(d, 1u | kGreen << 8 | 1u << 16));
  return MulAddPairs<false>(halves, hn::Set(d, 1u | kRed << 16));
}
#endif

// The simplified diffusion: errors go right and to the two pixels below, so kLag is 1. The
// receiving byte saturates at 255, which equals capping each addition since every amount is
// non-negative: one saturating byte add per amount does all three channels, in any order. A
// pixel's amount from the row before at the step before last goes in first and the left
// neighbour's last, so that one add lies on each path from one step to the next.
template <int32_t Format>
class DiffusionRule {
 public:
  using V = wavefront::V;
  static constexpr int32_t kTrailingSteps = 0;
#if HWY_TARGET != HWY_SCALAR
  static constexpr int32_t kWordShift = 8 - kPixelFormats[Format].blue.bits;  // as PackByMultiply leaves it
#endif

  explicit DiffusionRule(int32_t width)
      : w_(width), below_(static_cast<size_t>(width) + wavefront::kBand + kFront, 0), top_(below_.size(), 0) {}

  // Per vector: the halves for the next pixel of the row, the quarters for the next row, and
  // what the rows received from the row before at the last step. `below` is where the first
  // row reads the last row of the band before, `top` where the last row's vector goes: both
  // move down one column a step, so that a run addresses them from one register.
  struct State {
    // Written out so that it is compiled with the target's attributes: GCC makes an implicit
    // one without them and then cannot inline the NEON vectors' constructors into it.
    State() {}
    V left[wavefront::kVectors], quarter[wavefront::kVectors], received[wavefront::kVectors];
    const uint32_t* below;
    uint32_t* top;
  };

  State StartBand() {
    below_.swap(top_);
    State s;
    for (int32_t m = 0; m < wavefront::kVectors; ++m) s.left[m] = s.quarter[m] = s.received[m] = hn::Zero(d_);
    s.below = below_.data() + kFront + LastRowIndex(0);
    s.top = top_.data() + kFront + LastRowIndex(1 - wavefront::kBand) - (wavefront::kLanes - 1);
    return s;
  }

  template <class Inside>
  HWY_INLINE void Step(State& s, int32_t t, const V* in, V* words, Inside) {
    // In runs every lane's column lies in the picture.
    constexpr bool kAllInside = std::is_same_v<Inside, std::nullptr_t>;
    const hn::RebindToSigned<wavefront::D> di;
    const V dropped = hn::Set(d_, DroppedBits(kPixelFormats[Format]));
    V fresh[wavefront::kVectors];
    QUELVANE_DEBUG_ASSERT(Within(s.below, 1, below_.data(), below_.size()));
    QUELVANE_DEBUG_ASSERT(Within<uint32_t>(s.top, 1, top_.data(), top_.size()));
    previous_.Receive(s.quarter, *s.below--, fresh);
    for (int32_t m = 0; m < wavefront::kVectors; ++m) {
      const V v = AddBytesSaturated(
          d_, AddBytesSaturated(d_, AddBytesSaturated(d_, in[m], s.received[m]), fresh[m]), s.left[m]);
      s.received[m] = fresh[m];
      const V e = hn::And(v, dropped);
      // Byte 3 of e * 0x1010100 is the sum of the three errors (at most 45, no carry out): the
      // errors pass on when it is above 3. The multiplier is hidden from the compiler, which
      // would make the multiply five dependent shifts and adds.
      const V sum = hn::Mul(e, Opaque(hn::Set(d_, 0x1010100u)));
      const auto stays = hn::Gt(Opaque(hn::Set(di, 0x4000000)), hn::BitCast(di, sum));
#if HWY_TARGET != HWY_SCALAR
      // A byte lookup halves or quarters each error (at most 15); the bytes of lanes that keep
      // their errors have the top bit set, which looks up 0.
      const hn::Repartition<uint8_t, wavefront::D> d8;
      HWY_ALIGN static constexpr uint8_t kHalves[32] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
                                                        0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
      HWY_ALIGN static constexpr uint8_t kQuarters[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                          0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
      const auto index = hn::BitCast(d8, hn::Or(e, hn::BitCast(d_, hn::VecFromMask(di, stays))));
      s.left[m] = hn::BitCast(d_, LookupBytesOr0(hn::Load(d8, kHalves), index));
      // Errors whose sum is at most 3 are each at most 3, so their quarters are 0 anyway: the
      // quarters need not wait for the multiply, which keeps it off the path to the next row.
      s.quarter[m] = hn::BitCast(d_, LookupBytesOr0(hn::Load(d8, kQuarters), hn::BitCast(d8, e)));
      words[m] = PackByMultiply<Format>(v);
#else
      const auto keep = hn::RebindMask(d_, stays);
      s.left[m] = hn::IfThenZeroElse(keep, hn::And(hn::ShiftRight<1>(e), hn::Set(d_, 0x7F7F7Fu)));
      s.quarter[m] = hn::IfThenZeroElse(keep, hn::And(hn::ShiftRight<2>(e), hn::Set(d_, 0x3F3F3Fu)));
      words[m] = PackPacked<Format>(v);
#endif
    }
    // The quarters of the band's last row at column x: the whole vector is stored so that its
    // last lane lands at LastRowIndex(x). The indices fall as x grows, so the lanes before it
    // only cover columns still to come.
    const int32_t x = t - (wavefront::kBand - 1);
    if (kAllInside || (x >= 0 && x < w_)) {
      QUELVANE_DEBUG_ASSERT(Within<uint32_t>(s.top, wavefront::kLanes, top_.data(), top_.size()));
      hn::StoreU(s.quarter[wavefront::kVectors - 1], d_, s.top);
    }
    --s.top;
  }

 private:
  // Past the end of its row the first row reads on to the band's last step, kBand - 1 columns
  // further, and `below` moves one more: the rows keep that many cells in front of column w - 1.
  // What those cells hold reaches only lanes past the ends of their rows, whose words are
  // never stored. `top` starts kBand - 1 columns before column 0 and stores nothing until the
  // last row reaches it, so the rows run kBand cells past column 0, room too for the vector
  // stored there, and the pointer never leaves them.
  static constexpr int32_t kFront = wavefront::kBand + 1;
  int32_t LastRowIndex(int32_t x) const { return w_ - 1 - x + wavefront::kLanes - 1; }

  wavefront::D d_;
  int32_t w_;
  std::vector<uint32_t> below_, top_;
  wavefront::Previous previous_;
};

template <int32_t Format>
void ErrorDiffusion(const ConversionJob& job) {
  DiffusionRule<Format> rule(job.width);
  wavefront::Run<1>(job, rule);
}

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#endif  // QUELVANE_CONVERT_DIFFUSION_INL_H_
