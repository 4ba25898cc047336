// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "convert/blue_noise.h"
#include "convert/row_tables.h"

namespace quelvane {
namespace {

TEST(BlueNoise, TheCheckedInTableIsWhatTheGeneratorMakes) {
  const std::vector<uint16_t> made = GenerateBlueNoise(kBlueNoiseSize);
  ASSERT_EQ(made.size(), kBlueNoise.size());
  EXPECT_TRUE(std::equal(made.begin(), made.end(), kBlueNoise.begin()))
      << "remake src/convert/blue_noise_table.inc with make_blue_noise";
  std::vector<uint16_t> sorted(kBlueNoise.begin(), kBlueNoise.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "every rank once";
}

// The ranks each channel (by its byte in a source pixel: blue, green, red) reads over one tile.
std::vector<int32_t> ChannelRanks(int32_t byte) {
  std::vector<int32_t> ranks;
  for (int32_t y = 0; y < kBlueNoiseSize; ++y) {
    for (int32_t x = 0; x < kBlueNoiseSize; ++x) ranks.push_back(kBlueNoiseMatrix.Rank(byte, x, y));
  }
  return ranks;
}

// Power of the pattern of the cells ranked below `count`, averaged over rings of radial
// frequency, relative to the average over all non-zero frequencies.
std::vector<double> RingPower(const std::vector<int32_t>& ranks, int32_t count, int32_t rings) {
  constexpr int32_t n = kBlueNoiseSize;
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> a(n * n), b(n * n);
  for (int32_t i = 0; i < n * n; ++i) a[i] = (ranks[i] < count ? 1.0 : 0.0) - double(count) / (n * n);
  // A two-dimensional DFT as two passes of one-dimensional ones.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t r = 0; r < n; ++r) {
      for (int32_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (int32_t j = 0; j < n; ++j) sum += a[r * n + j] * std::polar(1.0, -2 * pi * j * k / n);
        b[k * n + r] = sum;  // transposed, so the second pass runs over the other axis
      }
    }
    a.swap(b);
  }
  std::vector<double> ring(rings, 0), cells(rings, 0);
  double total = 0;
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t u = 0; u < n; ++u) {
      const double fu = std::min(u, n - u), fv = std::min(v, n - v);
      const double power = std::norm(a[v * n + u]);
      total += power;
      const int32_t at = static_cast<int32_t>(std::hypot(fu, fv) / (n / 2.0) * rings);
      if (at < rings) {
        ring[at] += power;
        cells[at] += 1;
      }
    }
  }
  const double mean = total / (n * n - 1);
  for (int32_t i = 0; i < rings; ++i) ring[i] = ring[i] / cells[i] / mean;
  return ring;
}

// Blue noise: little power at low frequencies, where the eye sees it, at every density, in the
// pattern of every channel.
TEST(BlueNoise, EachChannelsSpectrumIsBlue) {
  for (int32_t byte = 0; byte < 3; ++byte) {
    const std::vector<int32_t> ranks = ChannelRanks(byte);
    for (const int32_t count : {410, 2048, 3686}) {
      const std::vector<double> ring = RingPower(ranks, count, 8);
      EXPECT_LT(ring[0], 0.1) << "channel " << byte << " count " << count;
      EXPECT_LT(ring[1], 0.2) << "channel " << byte << " count " << count;
      EXPECT_GT(ring[6], 0.8) << "channel " << byte << " count " << count;
      EXPECT_GT(ring[7], 0.8) << "channel " << byte << " count " << count;
    }
  }
}

// A grey between two levels goes up in red and blue where green stays down: below halfway no
// pixel takes a step up in green and in red or blue at once, above halfway none stays down in
// both, so the steps never add up in brightness. Red and blue step together.
TEST(BlueNoise, GreenStepsWhereRedAndBlueDoNot) {
  const std::vector<int32_t> blue = ChannelRanks(0), green = ChannelRanks(1), red = ChannelRanks(2);
  EXPECT_EQ(red, blue);
  for (const int32_t bits : {4, 5}) {
    const ChannelField field{0, bits};
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t below = LevelBelow(bits, v), base = WidenedLevel(bits, below);
      if (v == base) continue;
      const int32_t twice = 2 * (v - base), distance = WidenedLevel(bits, below + 1) - base;
      for (size_t i = 0; i < red.size(); ++i) {
        const bool redUp = ThresholdLevel(field, v, red[i], kBlueNoiseRankBits) > below;
        const bool greenUp = ThresholdLevel(field, v, green[i], kBlueNoiseRankBits) > below;
        const bool stepsTogether = twice < distance ? redUp && greenUp : !redUp && !greenUp;
        ASSERT_FALSE(stepsTogether) << bits << " bits, value " << v << ", cell " << i;
      }
    }
  }
}

// The row kernels' offsets (ThresholdOffset) give ThresholdLevel for every rank of both
// matrices, 6-bit and 12-bit.
TEST(BlueNoise, KernelOffsetsGiveTheThresholdLevelOfEveryRank) {
  for (const int32_t rankBits : {kBayerMatrix.rankBits, kBlueNoiseMatrix.rankBits}) {
    for (const int32_t bits : {4, 5, 6}) EXPECT_TRUE(ThresholdOffsetsExact(bits, rankBits)) << bits << " " << rankBits;
  }
}

}  // namespace
}  // namespace quelvane
