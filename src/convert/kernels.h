// SPDX-License-Identifier: MIT
// The fast conversion kernels (Highway, chosen at run time for this CPU) and the choice between
// them and the scalar reference loops.
#pragma once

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
