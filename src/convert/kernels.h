// The fast conversion kernels (Highway, chosen at run time for this CPU) and the choice between
// them and the scalar reference loops.
#pragma once

#include <cstdint>

#include "convert/conversion.h"
#include "images/pixel_formats.h"

namespace quelvane {

enum class KernelPath { Fast, Scalar };

// Runs the conversion of a valid Format and Dither on the given path. Both paths write the same
// words; only the scalar one uses `job.work`, which the fast one leaves alone (it may be null).
void RunKernel(KernelPath path, int32_t format, DitherMode mode, const ConversionJob& job);

// The path that conversions take in this process: Scalar when the environment variable
// QUELVANE_SIMD is "scalar" at the first call, so a wrong pixel can be pinned to one path
// without a rebuild; Fast otherwise.
KernelPath DefaultKernelPath();

// The Highway target that the fast path runs on this CPU, such as "AVX2".
const char* FastKernelTarget();

// What DefaultKernelPath() runs, for reports: the fast target's name, or "scalar reference".
const char* DefaultKernelName();

}  // namespace quelvane
