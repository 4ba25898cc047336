// SPDX-License-Identifier: MIT
// The fifteen conversions as Highway kernels, compiled once per SIMD target and chosen at run
// time. Each equals its scalar reference loop in reference.cpp bit for bit. The kernels live
// one topic a file in the -inl.h files beside this one; here they are gathered into one table
// per target and dispatched.

// First, for the Highway targets it sets.
#include "convert/kernels.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "convert/blue_noise.h"
#include "convert/conversion.h"
#include "images/pixel_formats.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "convert/kernels.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "convert/diffusion-inl.h"
#include "convert/floyd_steinberg-inl.h"
#include "convert/row_kernels-inl.h"
#include "convert/stucki_luma-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quelvane {
namespace HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR
// The tables are sized by their entries, so that a missing mode or layout fails the assertion
// rather than standing as a null entry.
template <int32_t Format>
constexpr auto kModes = std::to_array<ConvertFn>({
    PackDirect<Format>,
    OrderedDither<Format>,
    ErrorDiffusion<Format>,
    RoundNearest<Format>,
    ThresholdDither<Format, kBayerMatrix>,
    ThresholdDither<Format, kBlueNoiseMatrix>,
    FloydSteinberg<Format>,
    FloydSteinbergSerpentine<Format>,
    StuckiLuma<Format>,
});

constexpr auto kKernels = std::to_array({kModes<0>, kModes<1>, kModes<2>, kModes<3>, kModes<4>});
static_assert(kKernels.size() == kPixelFormats.size() && kKernels[0].size() == kConversionModeCount);

void Convert(int32_t format, int32_t mode, const ConversionJob& job) { kKernels[format][mode](job); }
#else
// One-lane vectors hold no step of the row kernels nor of Floyd-Steinberg's lanes: the scalar
// target runs their reference loops, and only the diffusion's wavefront of its own.
void Convert(int32_t format, int32_t mode, const ConversionJob& job) {
  constexpr ConvertFn kDiffusion[] = {ErrorDiffusion<0>, ErrorDiffusion<1>, ErrorDiffusion<2>, ErrorDiffusion<3>,
                                      ErrorDiffusion<4>};
  static_assert(std::size(kDiffusion) == kPixelFormats.size());
  const auto known = static_cast<DitherMode>(mode);
  if (known == DitherMode::Diffusion) {
    kDiffusion[format](job);
  } else {
    ReferenceKernel(format, known)(job);
  }
}
#endif

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quelvane
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quelvane {

HWY_EXPORT(Convert);
HWY_EXPORT(TargetName);

void RunKernel(SimdPath path, int32_t format, DitherMode mode, const ConversionJob& job) {
  if (path == SimdPath::Scalar) {
    ReferenceKernel(format, mode)(job);
  } else {
    HWY_DYNAMIC_DISPATCH(Convert)(format, static_cast<int32_t>(mode), job);
  }
}

const char* FastKernelTarget() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

const char* DefaultKernelName() {
  return DefaultSimdPath() == SimdPath::Scalar ? "scalar reference" : FastKernelTarget();
}

}  // namespace quelvane
#endif  // HWY_ONCE
