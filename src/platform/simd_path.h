// SPDX-License-Identifier: MIT
// Which code the pixel loops of this process run.
#pragma once

namespace quelvane {

// Fast: the SIMD kernels for this CPU. Scalar: the plain loops that define their results.
enum class SimdPath { Fast, Scalar };

// Scalar when the environment variable QUELVANE_SIMD is "scalar" at the first call, so that a
// wrong pixel, converted or drawn, can be pinned to one path without a rebuild; Fast otherwise.
SimdPath DefaultSimdPath();

}  // namespace quelvane
