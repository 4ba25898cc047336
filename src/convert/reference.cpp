#include <algorithm>
#include <array>
#include <cmath>

#include "convert/conversion.h"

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

template <int32_t Format>
void PackDirect(const ConversionJob& job) {
  constexpr const PixelFormat& f = kPixelFormats[Format];
  for (int32_t y = 0; y < job.height; ++y) {
    const uint8_t* src = job.source + static_cast<ptrdiff_t>(y) * job.sourceStride;
    uint16_t* dst = job.dest + static_cast<ptrdiff_t>(y) * (job.destStride / 2);
    for (int32_t x = 0; x < job.width; ++x) {
      dst[x] = f.Pack(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    }
  }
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
constexpr std::array<ConvertFn, 3> kModes = {PackDirect<Format>, OrderedDither<Format>,
                                              ErrorDiffusion<Format>};

constexpr std::array<std::array<ConvertFn, 3>, 5> kReference = {kModes<0>, kModes<1>, kModes<2>,
                                                                 kModes<3>, kModes<4>};
static_assert(kReference.size() == kPixelFormats.size());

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
