// SPDX-License-Identifier: MIT
// The fast conversion kernels (Highway, chosen at run time for this CPU) and the choice between
// them and the scalar reference loops.
#pragma once

// The band kernels keep arrays of vectors in their state, which SVE's sizeless vectors cannot
// form: on arm64 they are built for NEON, and SVE machines dispatch to NEON. Here, so that the
// kernels and the tests that run them on every target see the same targets: this header goes
// before any of Highway's, which read the setting once.
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(HWY_DISABLED_TARGETS)
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif

#include <cstdint>

#include "convert/conversion.h"
#include "images/pixel_formats.h"
#include "platform/simd_path.h"

namespace quelvane {

// Runs the conversion of a valid Format and Dither on the given path. Both paths write the same
// words; only the scalar one uses `job.work`, which the fast one leaves alone (it may be null).
void RunKernel(SimdPath path, int32_t format, DitherMode mode, const ConversionJob& job);

// The Highway target that the fast path runs on this CPU, such as "AVX2".
const char* FastKernelTarget();

// What DefaultSimdPath() runs, for reports: the fast target's name, or "scalar reference".
const char* DefaultKernelName();

}  // namespace quelvane
