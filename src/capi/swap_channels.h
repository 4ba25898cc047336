// SPDX-License-Identifier: MIT
// The first and third byte of 3-byte pixels exchanged, RGB into BGR: the one step the C library
// adds before the conversion kernels, which read blue first. The plain loop and a vector version
// (Highway, chosen at run time for this CPU) write the same bytes.
#pragma once

#include <cstdint>

#include "platform/simd_path.h"

namespace quelvane {

void SwapRedBlue(SimdPath path, const uint8_t* src, uint8_t* dst, int64_t count);

}  // namespace quelvane
