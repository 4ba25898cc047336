// The fifteen conversions as Highway kernels, compiled once per SIMD target and chosen at run
// time. Each equals its scalar reference loop in reference.cpp bit for bit.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/kernels.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "convert/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <int32_t Shift, class V>
HWY_INLINE V ShiftBy(V v) {
  if constexpr (Shift >= 0) {
    return hn::ShiftRight<Shift>(v);
  } else {
    return hn::ShiftLeft<-Shift>(v);
  }
}

// The field of a channel whose 8-bit value sits at byte `Byte` of each lane: one shift and one
// mask, since (c >> (8 - bits)) << shift keeps exactly the field's bits of the shifted lane.
template <ChannelField F, int32_t Byte, class V>
HWY_INLINE V Field(V v) {
  return hn::And(ShiftBy<8 * Byte + 8 - F.bits - F.shift>(v),
                 hn::Set(hn::DFromV<V>(), static_cast<hn::TFromV<V>>(F.Mask())));
}

// Words from three channel vectors of 8-bit values, widened to the 16-bit lanes of d16.
template <int32_t Format, class D16, class V8>
HWY_INLINE hn::Vec<D16> PackPlanar(D16 d16, V8 r, V8 g, V8 b) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  return hn::Or(hn::Or(Field<f.red, 0>(hn::PromoteTo(d16, r)), Field<f.green, 0>(hn::PromoteTo(d16, g))),
                Field<f.blue, 0>(hn::PromoteTo(d16, b)));
}

// Words from lanes that hold a whole pixel as blue | green << 8 | red << 16.
template <int32_t Format, class V>
HWY_INLINE V PackPacked(V v) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  return hn::Or(hn::Or(Field<f.red, 2>(v), Field<f.green, 1>(v)), Field<f.blue, 0>(v));
}

// Calls group(d, x) for groups of pixels covering [0, width) of one row. A row that is not a
// whole number of vectors ends in a vector overlapping its predecessor: it rewrites the same
// words and touches nothing past the row. Rows narrower than a vector go one pixel at a time.
template <class Group>
HWY_INLINE void ForEachGroup(int32_t width, const Group& group) {
  const hn::ScalableTag<uint16_t> d;
  const int32_t n = static_cast<int32_t>(hn::Lanes(d));
  if (width < n) {
    const hn::CappedTag<uint16_t, 1> d1;
    for (int32_t x = 0; x < width; ++x) group(d1, x);
    return;
  }
  int32_t x = 0;
  for (; x + n <= width; x += n) group(d, x);
  if (x < width) group(d, width - n);
}

template <int32_t Format>
void PackDirect(const ConversionJob& job) {
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    ForEachGroup(job.width, [&](auto d16, int32_t x) {
      const hn::Rebind<uint8_t, decltype(d16)> d8;
      hn::Vec<decltype(d8)> b, g, r;
      hn::LoadInterleaved3(d8, src + 3 * x, b, g, r);
      hn::StoreU(PackPlanar<Format>(d16, r, g, b), d16, dst + x);
    });
  }
}

// The offsets of one row phase split into what they add and what they take away, repeated
// across a vector and 7 lanes beyond, so the lanes from any column start at `x & 7`. Adding
// the one and subtracting the other with saturation is the clamp to 0..255.
struct OrderedRowPattern {
  static constexpr size_t kLength = HWY_MAX_BYTES + 8;
  HWY_ALIGN uint8_t add[kLength];
  HWY_ALIGN uint8_t sub[kLength];
};

std::array<OrderedRowPattern, 8> MakeOrderedPatterns(const DitherOffsets& offsets) {
  std::array<OrderedRowPattern, 8> patterns;
  for (size_t r = 0; r < 8; ++r) {
    for (size_t i = 0; i < OrderedRowPattern::kLength; ++i) {
      const int32_t o = offsets.cell[r][i & 7];
      patterns[r].add[i] = static_cast<uint8_t>(std::max(o, 0));
      patterns[r].sub[i] = static_cast<uint8_t>(std::max(-o, 0));
    }
  }
  return patterns;
}

template <int32_t Format>
void OrderedDither(const ConversionJob& job) {
  const std::array<OrderedRowPattern, 8> patterns = MakeOrderedPatterns(*job.offsets);
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    const OrderedRowPattern& p = patterns[y & 7];
    ForEachGroup(job.width, [&](auto d16, int32_t x) {
      const hn::Rebind<uint8_t, decltype(d16)> d8;
      const auto add = hn::LoadU(d8, p.add + (x & 7));
      const auto sub = hn::LoadU(d8, p.sub + (x & 7));
      hn::Vec<decltype(d8)> b, g, r;
      hn::LoadInterleaved3(d8, src + 3 * x, b, g, r);
      b = hn::SaturatedSub(hn::SaturatedAdd(b, add), sub);
      g = hn::SaturatedSub(hn::SaturatedAdd(g, add), sub);
      r = hn::SaturatedSub(hn::SaturatedAdd(r, add), sub);
      hn::StoreU(PackPlanar<Format>(d16, r, g, b), d16, dst + x);
    });
  }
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

// The low bits of each channel that the layout drops, for lanes holding a packed pixel.
constexpr uint32_t DroppedBits(const PixelFormat& f) {
  return (0xFFu ^ f.blue.QuantMask()) | (0xFFu ^ f.green.QuantMask()) << 8 |
         (0xFFu ^ f.red.QuantMask()) << 16;
}

// Error diffusion as a wavefront. A pixel needs only its left neighbour and the two pixels
// below-left and below, so row k of a band of rows can run k pixels behind row 0: at step t,
// row k converts column t - k, and every row of the band advances at once, one lane each.
// Lanes hold whole pixels (blue | green << 8 | red << 16): the receiving byte saturates at 255,
// which equals capping each addition since every amount is non-negative, so one saturating
// byte add per neighbour does all three channels.
//
// Two vectors run interleaved, lane i of vector m holding band row i * 2 + m. A row's lower
// neighbour is then the same lane of the other vector, except for vector 0, whose lanes move
// up by one; the band's bottom row receives from the top row of the band before, kept in a
// row of quarter errors. The steps of one vector depend only on the previous step, so the two
// vectors overlap their latencies.
template <int32_t Format>
void ErrorDiffusion(const ConversionJob& job) {
  using D = hn::ScalableTag<uint32_t>;
  using V = hn::Vec<D>;
  const D d;
  const hn::RebindToSigned<D> di;
  constexpr int32_t kVectors = 2;
  constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(uint32_t);
  const int32_t n = static_cast<int32_t>(hn::Lanes(d));
  const int32_t band = n * kVectors;
  const int32_t w = job.width;
  const int32_t h = job.height;
  const int32_t s = job.sourceStride;
  const int32_t dw = job.destStride / 2;

  const V dropped = hn::Set(d, DroppedBits(kPixelFormats[Format]));
  const V halfMask = hn::Set(d, 0x7F7F7Fu);     // e >> 1 per byte
  const V quarterMask = hn::Set(d, 0x3F3F3Fu);  // e >> 2 per byte
  const auto first = hn::FirstN(d, 1);
  HWY_ALIGN int32_t upIndex[kMaxLanes];
  for (int32_t i = 0; i < n; ++i) upIndex[i] = std::max(i - 1, 0);
  const auto up = hn::SetTableIndices(d, upIndex);

  // Quarter errors of the top row of a band at column x, stored at x + 1 so column -1 reads 0.
  std::vector<uint32_t> below(static_cast<size_t>(w) + 1, 0);
  std::vector<uint32_t> top(static_cast<size_t>(w) + 1, 0);

  HWY_ALIGN uint32_t laneIn[kVectors * kMaxLanes];
  HWY_ALIGN uint32_t laneWord[kVectors * kMaxLanes];
  HWY_ALIGN uint32_t laneQuarter[kMaxLanes];
  HWY_ALIGN int32_t laneRel[kVectors * kMaxLanes];
  HWY_ALIGN int32_t laneRow[kVectors * kMaxLanes];  // band row of lane j = m * n + i
  ptrdiff_t laneDest[kVectors * kMaxLanes];  // destination index of step 0 from destBase
  int32_t validLane[kVectors * kMaxLanes];  // the lanes whose rows lie in the image

  for (int32_t y0 = 0; y0 < h; y0 += band) {
    const int32_t rows = std::min(band, h - y0);
    const uint8_t* base = job.work + static_cast<ptrdiff_t>(y0) * s;
    uint16_t* destBase = job.dest + static_cast<ptrdiff_t>(y0) * dw;
    for (int32_t m = 0; m < kVectors; ++m) {
      for (int32_t i = 0; i < n; ++i) {
        const int32_t k = i * kVectors + m;
        laneRow[m * n + i] = k;
        // Byte offset of pixel (t - k) of the row, less one so that a 4-byte load ends at the
        // pixel's red byte and never past the buffer. Rows past the image read row 0 instead,
        // and their lanes are then cleared.
        laneRel[m * n + i] = (k < rows ? k * s : 0) - 3 * k - 1;
        laneDest[m * n + i] = static_cast<ptrdiff_t>(k) * dw - k;
      }
    }
    int32_t validLanes = 0;
    for (int32_t j = 0; j < band; ++j) {
      if (laneRow[j] < rows) validLane[validLanes++] = j;
    }
    hn::Mask<D> rowValid[kVectors];
    V rel[kVectors];
    for (int32_t m = 0; m < kVectors; ++m) {
      rel[m] = hn::BitCast(d, hn::Load(di, laneRel + m * n));
      rowValid[m] = hn::RebindMask(d, hn::Lt(hn::Load(di, laneRow + m * n), hn::Set(di, rows)));
    }

    V left[kVectors], q1[kVectors], q2[kVectors];
    for (int32_t m = 0; m < kVectors; ++m) left[m] = q1[m] = q2[m] = hn::Zero(d);

    // One step for all lanes from their input pixels; returns the words in `words`.
    const auto step = [&](int32_t t, const V* in, V* words) HWY_ATTR {
      const uint32_t inject = t < w ? below[t + 1] + below[t] : 0u;
      V receive[kVectors];
      receive[0] = hn::IfThenElse(first, hn::Set(d, inject),
                                  hn::TableLookupLanes(hn::Add(q1[kVectors - 1], q2[kVectors - 1]), up));
      for (int32_t m = 1; m < kVectors; ++m) receive[m] = hn::Add(q1[m - 1], q2[m - 1]);
      for (int32_t m = 0; m < kVectors; ++m) {
        const V v = AddBytesSaturated(d, AddBytesSaturated(d, in[m], left[m]), receive[m]);
        const V e = hn::And(v, dropped);
        // Byte 2 of e * 0x10101 is the sum of the three errors (at most 45, no carry out).
        const auto passes = hn::RebindMask(
            d, hn::Gt(hn::BitCast(di, hn::And(hn::Mul(e, hn::Set(d, 0x10101u)), hn::Set(d, 0xFF0000u))),
                      hn::Set(di, 0x30000)));
        left[m] = hn::IfThenElseZero(passes, hn::And(hn::ShiftRight<1>(e), halfMask));
        q2[m] = q1[m];
        q1[m] = hn::IfThenElseZero(passes, hn::And(hn::ShiftRight<2>(e), quarterMask));
        words[m] = PackPacked<Format>(v);
      }
      hn::Store(q1[kVectors - 1], d, laneQuarter);
      const int32_t xTop = t - (band - 1);
      if (xTop >= 0 && xTop < w) top[xTop + 1] = laneQuarter[n - 1];
    };

    // Steps where some lane is left of its row or past its end: lanes loaded and stored one by
    // one, with every bound checked.
    const auto edgeStep = [&](int32_t t) HWY_ATTR {
      for (int32_t j = 0; j < band; ++j) {
        const int32_t k = laneRow[j];
        const int32_t x = t - k;
        uint32_t pixel = 0;
        if (k < rows && x >= 0 && x < w) {
          const uint8_t* p = base + static_cast<ptrdiff_t>(k) * s + 3 * x;
          pixel = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        }
        laneIn[j] = pixel;
      }
      V in[kVectors], words[kVectors];
      for (int32_t m = 0; m < kVectors; ++m) in[m] = hn::Load(d, laneIn + m * n);
      step(t, in, words);
      for (int32_t m = 0; m < kVectors; ++m) hn::Store(words[m], d, laneWord + m * n);
      for (int32_t j = 0; j < band; ++j) {
        const int32_t k = laneRow[j];
        const int32_t x = t - k;
        if (k < rows && x >= 0 && x < w) destBase[static_cast<ptrdiff_t>(k) * dw + x] = static_cast<uint16_t>(laneWord[j]);
      }
    };

    const int32_t lastStep = w + band - 2;
    const int32_t innerBegin = std::min(band, lastStep + 1);
    const int32_t innerEnd = std::max(innerBegin, w);  // steps [band, w) have 1 <= x < w in all lanes
    int32_t t = 0;
    for (; t < innerBegin; ++t) edgeStep(t);
    for (; t < innerEnd; ++t) {
      V in[kVectors], words[kVectors];
      const V at = hn::Set(d, static_cast<uint32_t>(3 * t));
      for (int32_t m = 0; m < kVectors; ++m) {
        const V raw = hn::GatherOffset(d, reinterpret_cast<const uint32_t*>(base), hn::BitCast(di, hn::Add(rel[m], at)));
        in[m] = hn::IfThenElseZero(rowValid[m], hn::ShiftRight<8>(raw));
      }
      step(t, in, words);
      for (int32_t m = 0; m < kVectors; ++m) hn::Store(words[m], d, laneWord + m * n);
      for (int32_t v = 0; v < validLanes; ++v) {
        const int32_t j = validLane[v];
        destBase[laneDest[j] + t] = static_cast<uint16_t>(laneWord[j]);
      }
    }
    for (; t <= lastStep; ++t) edgeStep(t);
    below.swap(top);
  }
}

template <int32_t Format>
constexpr std::array<ConvertFn, 3> kModes = {PackDirect<Format>, OrderedDither<Format>,
                                              ErrorDiffusion<Format>};

constexpr std::array<std::array<ConvertFn, 3>, 5> kKernels = {kModes<0>, kModes<1>, kModes<2>,
                                                               kModes<3>, kModes<4>};
static_assert(kKernels.size() == kPixelFormats.size());

void Convert(int32_t format, int32_t mode, const ConversionJob& job) { kKernels[format][mode](job); }

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quelvane {

HWY_EXPORT(Convert);
HWY_EXPORT(TargetName);

void RunKernel(KernelPath path, int32_t format, DitherMode mode, const ConversionJob& job) {
  if (path == KernelPath::Scalar) {
    ReferenceKernel(format, mode)(job);
  } else {
    HWY_DYNAMIC_DISPATCH(Convert)(format, static_cast<int32_t>(mode), job);
  }
}

KernelPath DefaultKernelPath() {
  static const KernelPath path = [] {
    const char* v = std::getenv("QUELVANE_SIMD");
    return v != nullptr && std::string_view(v) == "scalar" ? KernelPath::Scalar : KernelPath::Fast;
  }();
  return path;
}

const char* FastKernelTarget() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

const char* DefaultKernelName() {
  return DefaultKernelPath() == KernelPath::Scalar ? "scalar reference" : FastKernelTarget();
}

}  // namespace quelvane
#endif  // HWY_ONCE
