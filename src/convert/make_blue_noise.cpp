// SPDX-License-Identifier: MIT
// Writes blue_noise_table.inc, the ranks of the 64 x 64 blue-noise matrix, on stdout:
//   build/src/convert/make_blue_noise > src/convert/blue_noise_table.inc
#include <cstdio>

#include "convert/blue_noise.h"

int main() {
  const std::vector<uint16_t> rank = quelvane::GenerateBlueNoise(quelvane::kBlueNoiseSize);
  std::printf("// Made by make_blue_noise (void and cluster, 64 x 64, sigma 1.5); do not edit.\n");
  for (size_t i = 0; i < rank.size(); ++i) {
    std::printf("%4u,%s", rank[i], (i + 1) % 16 == 0 ? "\n" : "");
  }
  return 0;
}
