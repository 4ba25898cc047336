// SPDX-License-Identifier: MIT
// The 64 x 64 threshold matrix of the blue-noise dither, where each channel reads it, and the
// void-and-cluster generator that made it (make_blue_noise writes blue_noise_table.inc; a test
// checks that they agree).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/conversion.h"

namespace quelvane {

inline constexpr int32_t kBlueNoiseSize = 64;
inline constexpr int32_t kBlueNoiseRankBits = 12;  // ranks 0 .. 4095

// Rank of cell (x, y) at index y * 64 + x: every rank once. The pixels whose rank is below any
// k form an evenly spread pattern without clumps or the lattice of a recursive matrix.
inline constexpr std::array<uint16_t, kBlueNoiseSize * kBlueNoiseSize> kBlueNoise = {
#include "convert/blue_noise_table.inc"
};

// Green reads every rank turned over, red and blue read them as they are: where a grey goes
// up in red and blue, green stays down, and the other way round, so the steps of the three
// channels cancel in brightness instead of adding up into light and dark grain, and what is
// left is chroma noise, which the eye resolves less. Each channel's pattern is still the
// matrix's blue noise (the pixels above a rank are as evenly spread as those below it). A 1-
// or 4-bit alpha reads the matrix as red does.
inline constexpr ThresholdMatrix kBlueNoiseMatrix{kBlueNoise.data(), kBlueNoiseSize, kBlueNoiseRankBits,
                                                  {false, true, false}};

// Ranks of a size x size matrix (a power of two) by void and cluster, on the torus so that
// the matrix tiles without seams, with a Gaussian filter of the given deviation in pixels.
// Integer energies and a fixed seed make it the same on every machine.
std::vector<uint16_t> GenerateBlueNoise(int32_t size, double sigma = 1.5);

}  // namespace quelvane
