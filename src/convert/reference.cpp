// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "convert/blue_noise.h"
#include "convert/conversion.h"
#include "convert/stucki_luma.h"

namespace quelvane {

namespace {

// The ordered-dither pattern: 64 values from 0 to 50 around a centre of 25, used as listed.
constexpr std::array<int32_t, 64> kDitherTable = {
    0,  38, 9,  47, 2,  40, 11, 50,  //
    25, 12, 35, 22, 27, 15, 37, 24,  //
    6,  44, 3,  41, 8,  47, 5,  43,  //
    31, 19, 28, 15, 34, 21, 31, 18,  //
    1,  39, 11, 49, 0,  39, 10, 48,  //
    27, 14, 36, 23, 26, 13, 35, 23,  //
    7,  46, 4,  43, 7,  45, 3,  42,  //
    33, 20, 30, 17, 32, 19, 29, 16,
};
constexpr int32_t kDitherCentre = 25;

uint8_t ClampChannel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Stores word(r, g, b, x, y) for every pixel, in the traversal order.
template <class Word>
void EachPixel(const ConversionJob& job, Word word) {
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < job.width; ++x) dst[x] = word(src[3 * x + 2], src[3 * x + 1], src[3 * x], x, y);
  }
}

template <int32_t Format>
void PackDirect(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  EachPixel(job, [](uint8_t r, uint8_t g, uint8_t b, int32_t, int32_t) { return f.Pack(r, g, b); });
}

template <int32_t Format>
void OrderedDither(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  int32_t r = 0;
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    int32_t c = 0;
    for (int32_t x = 0; x < job.width; ++x) {
      const int32_t o = job.offsets->cell[r][c];
      dst[x] = f.Pack(ClampChannel(src[3 * x + 2] + o), ClampChannel(src[3 * x + 1] + o),
                      ClampChannel(src[3 * x] + o));
      c = (c + 1) & 7;
    }
    r = (r + 1) & 7;
  }
}

// Adds an amount to a working byte, capped at 255.
void Receive(uint8_t& byte, int32_t amount) { byte = static_cast<uint8_t>(std::min(byte + amount, 255)); }

template <int32_t Format>
void ErrorDiffusion(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  const int32_t s = job.sourceStride;
  for (int32_t y = 0; y < job.height; ++y) {
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < job.width; ++x) {
      uint8_t* p = job.work + static_cast<ptrdiff_t>(y) * s + 3 * x;
      const int32_t b = p[0], g = p[1], r = p[2];
      dst[x] = f.Pack(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
      const int32_t eb = b - (b & f.blue.QuantMask());
      const int32_t eg = g - (g & f.green.QuantMask());
      const int32_t er = r - (r & f.red.QuantMask());
      if (eb + eg + er <= 3) continue;
      const bool right = x < job.width - 1;
      const bool up = y < job.height - 1;
      if (right) {
        Receive(p[3], eb / 2);
        Receive(p[4], eg / 2);
        Receive(p[5], er / 2);
      }
      if (up) {
        Receive(p[s], eb / 4);
        Receive(p[s + 1], eg / 4);
        Receive(p[s + 2], er / 4);
      }
      if (up && right) {
        Receive(p[s + 3], eb / 4);
        Receive(p[s + 4], eg / 4);
        Receive(p[s + 5], er / 4);
      }
    }
  }
}

template <int32_t Format>
void RoundNearest(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  EachPixel(job, [](uint8_t r, uint8_t g, uint8_t b, int32_t, int32_t) {
    return PackLevels(f, NearestLevel(f.red, r), NearestLevel(f.green, g), NearestLevel(f.blue, b));
  });
}

// Each channel of pixel (x, y) takes the rank of the matrix cell where that channel reads it.
template <int32_t Format, const ThresholdMatrix& kMatrix>
void ThresholdDither(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  EachPixel(job, [](uint8_t r, uint8_t g, uint8_t b, int32_t x, int32_t y) {
    const auto level = [x, y](const ChannelField& c, int32_t byte, int32_t v) {
      return ThresholdLevel(c, v, kMatrix.Rank(byte, x, y), kMatrix.rankBits);
    };
    return PackLevels(f, level(f.red, 2, r), level(f.green, 1, g), level(f.blue, 0, b));
  });
}

// Floyd-Steinberg: each channel goes to the level nearest its value plus the errors it
// received, and the error against that level, in sixteenths, goes 7 to the next pixel of the
// row, 3, 5 and 1 to the pixels behind, below and ahead in the next memory row. The value is
// held to 0..255 first, so that a saturated area does not pile up error. The amounts are the
// error times the weight divided by 16, rounded down, except the 1, which takes the rest: the
// four add up to the error exactly. What would leave the picture is dropped. With
// kSerpentine, odd memory rows run from right to left, mirroring the four neighbours.
template <int32_t Format, bool kSerpentine>
void FloydSteinberg(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr ChannelField fields[3] = {f.blue, f.green, f.red};
  const int32_t w = job.width;
  // Errors in sixteenths received by the row being converted and by the next one, at column
  // x + 1, so that what goes to columns -1 and w lands in a cell that nothing reads.
  std::vector<std::array<int32_t, 3>> row(static_cast<size_t>(w) + 2), next(static_cast<size_t>(w) + 2);
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    const bool backwards = kSerpentine && (y & 1) == 1;
    const int32_t dir = backwards ? -1 : 1;
    std::fill(next.begin(), next.end(), std::array<int32_t, 3>{});
    std::array<int32_t, 3> ahead{};  // the 7 sixteenths for the next pixel of the row
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = backwards ? w - 1 - i : i;
      int32_t level[3];
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t total = std::clamp(16 * src[3 * x + c] + ahead[c] + row[x + 1][c], 0, 16 * 255);
        level[c] = NearestLevel(fields[c], (total + 8) >> 4);
        const int32_t e = total - 16 * fields[c].Widen(static_cast<uint16_t>(level[c] << fields[c].shift));
        const int32_t e7 = (7 * e) >> 4, e3 = (3 * e) >> 4, e5 = (5 * e) >> 4;
        ahead[c] = e7;
        next[x + 1 - dir][c] += e3;
        next[x + 1][c] += e5;
        next[x + 1 + dir][c] += e - e7 - e3 - e5;
      }
      dst[x] = PackLevels(f, level[2], level[1], level[0]);
    }
    row.swap(next);
  }
}

// The luminance-first diffusion (stucki_luma.h): every other memory row runs from right to
// left, mirroring the kernel. Each channel's value in sixteenths plus what it received is held
// to a step beyond 0 .. 4080; ChooseLevels gives the levels, and each channel's signed error against its
// widened level goes on through Stucki's weights. What would leave the picture is dropped.
template <int32_t Format>
void StuckiLuma(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  constexpr std::array<ChannelField, 3> fields = {f.blue, f.green, f.red};
  const int32_t w = job.width;
  // Errors received by the row being converted and the two after it, at column x + 2, so that
  // what goes up to two columns past either end lands in a cell nothing reads.
  using Cells = std::vector<std::array<int32_t, 3>>;
  Cells row(static_cast<size_t>(w) + 4), below(row.size()), twoBelow(row.size());
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    const bool backwards = (y & 1) == 1;
    const int32_t dir = backwards ? -1 : 1;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = backwards ? w - 1 - i : i;
      std::array<int32_t, 3> total{};
      for (int32_t c = 0; c < 3; ++c) total[c] = std::clamp(16 * src[3 * x + c] + row[x + 2][c], -kTotalMargin, kTotalTop + kTotalMargin);
      const StuckiChoice choice = ChooseLevels(fields, total);
      for (int32_t c = 0; c < 3; ++c) {
        const StuckiAmounts a = StuckiSplit(choice.error[c]);
        const int32_t byWeight[9] = {0, a.a1, a.a2, 0, a.a4, 0, 0, 0, a.a8};
        row[x + 2 + dir][c] += a.next;
        row[x + 2 + 2 * dir][c] += byWeight[kStuckiSecondAhead];
        for (int32_t k = 0; k < 5; ++k) {
          below[x + 2 + (k - 2) * dir][c] += byWeight[kStuckiBelow[k]];
          twoBelow[x + 2 + (k - 2) * dir][c] += byWeight[kStuckiTwoBelow[k]];
        }
      }
      dst[x] = PackLevels(f, choice.level[2], choice.level[1], choice.level[0]);
    }
    std::fill(row.begin(), row.end(), std::array<int32_t, 3>{});
    row.swap(below);
    below.swap(twoBelow);
  }
}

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
    FloydSteinberg<Format, false>,
    FloydSteinberg<Format, true>,
    StuckiLuma<Format>,
});

constexpr auto kReference = std::to_array({kModes<0>, kModes<1>, kModes<2>, kModes<3>, kModes<4>});
static_assert(kReference.size() == kPixelFormats.size() && kReference[0].size() == kConversionModeCount);

}  // namespace

DitherOffsets MakeDitherOffsets() {
  // 17 / 51 is the double nearest to 1/3; no product lands on a tie.
  const double f = 17.0 / 51.0;
  DitherOffsets offsets{};
  int32_t k = 0;
  for (int32_t c = 0; c < 8; ++c) {
    for (int32_t r = 0; r < 8; ++r) {
      offsets.cell[r][c] = static_cast<int32_t>(std::nearbyint((kDitherTable[k] - kDitherCentre) * f));
      ++k;
    }
  }
  return offsets;
}

ConvertFn ReferenceKernel(int32_t format, DitherMode mode) {
  return kReference[format][static_cast<int32_t>(mode)];
}

}  // namespace quelvane
