// SPDX-License-Identifier: MIT
#include "convert/blue_noise.h"

#include <cmath>
#include <random>

namespace quelvane {

namespace {

// A binary pattern on the torus and, for every cell, the filtered density of its set cells.
class Pattern {
 public:
  Pattern(int32_t size, double sigma) : size_(size), filter_(Cells()), energy_(Cells(), 0), on_(Cells(), 0) {
    for (int32_t dy = 0; dy < size; ++dy) {
      for (int32_t dx = 0; dx < size; ++dx) {
        const double ry = std::min(dy, size - dy), rx = std::min(dx, size - dx);
        filter_[dy * size + dx] = std::llround(std::exp(-(rx * rx + ry * ry) / (2 * sigma * sigma)) * (1 << 24));
      }
    }
  }

  size_t Cells() const { return static_cast<size_t>(size_) * size_; }
  bool On(size_t cell) const { return on_[cell] != 0; }

  void Set(size_t cell, bool on) {
    if (On(cell) == on) return;
    on_[cell] = on;
    const int64_t sign = on ? 1 : -1;
    const int32_t py = static_cast<int32_t>(cell) / size_, px = static_cast<int32_t>(cell) % size_;
    const int32_t mask = size_ - 1;
    for (int32_t y = 0; y < size_; ++y) {
      const int32_t row = ((y - py) & mask) * size_;
      for (int32_t x = 0; x < size_; ++x) energy_[y * size_ + x] += sign * filter_[row + ((x - px) & mask)];
    }
  }

  // The set cell in the densest spot, or the free cell in the emptiest; the first on ties.
  size_t TightestCluster() const { return Extreme(true); }
  size_t LargestVoid() const { return Extreme(false); }

 private:
  size_t Extreme(bool on) const {
    size_t best = Cells();
    for (size_t i = 0; i < Cells(); ++i) {
      if (On(i) != on) continue;
      if (best == Cells() || (on ? energy_[i] > energy_[best] : energy_[i] < energy_[best])) best = i;
    }
    return best;
  }

  int32_t size_;
  std::vector<int64_t> filter_;
  std::vector<int64_t> energy_;
  std::vector<uint8_t> on_;
};

}  // namespace

std::vector<uint16_t> GenerateBlueNoise(int32_t size, double sigma) {
  Pattern initial(size, sigma);
  const size_t cells = initial.Cells();
  // A tenth of the cells at random, then spread out: the tightest cluster moves to the largest
  // void until it would land where it was.
  std::mt19937 rng(1);
  for (size_t placed = 0; placed < cells / 10;) {
    const size_t cell = rng() % cells;
    if (!initial.On(cell)) {
      initial.Set(cell, true);
      ++placed;
    }
  }
  for (;;) {
    const size_t cluster = initial.TightestCluster();
    initial.Set(cluster, false);
    const size_t gap = initial.LargestVoid();
    initial.Set(gap, true);
    if (gap == cluster) break;
  }

  std::vector<uint16_t> rank(cells);
  size_t ones = 0;
  for (size_t i = 0; i < cells; ++i) ones += initial.On(i);
  // The initial cells ranked by taking the tightest cluster away, one after another; then the
  // rest by filling the largest void. Filling voids past half the cells is the same as taking
  // the tightest clusters of the free cells, as the filter's sum is the same everywhere.
  Pattern shrinking = initial;
  for (size_t r = ones; r-- > 0;) {
    const size_t cell = shrinking.TightestCluster();
    shrinking.Set(cell, false);
    rank[cell] = static_cast<uint16_t>(r);
  }
  for (size_t r = ones; r < cells; ++r) {
    const size_t cell = initial.LargestVoid();
    initial.Set(cell, true);
    rank[cell] = static_cast<uint16_t>(r);
  }
  return rank;
}

}  // namespace quelvane
