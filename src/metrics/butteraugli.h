// SPDX-License-Identifier: MIT
// The butteraugli distance (libjxl) between a 24-bit picture and a 16-bit image made from it,
// over a region of at most about two megapixels: over a whole photograph libjxl needs seconds
// and gigabytes, over such a region a second and half a gigabyte on one core. libjxl computes
// one comparison on one thread, so a region is measured as tiles on several threads at once,
// each tile with enough pixels of context around it that its distances are those of the whole
// region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {

// A rectangle of the picture, x and y of its top-left pixel counted from the picture's left
// column and top row (not from the bottom-up memory rows).
struct PictureRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend bool operator==(const PictureRegion&, const PictureRegion&) = default;
};

// The most pixels one computation takes: 2 Mi, so that 1920 x 1080 fits.
inline constexpr int64_t kButteraugliMaxPixels = int64_t{2} << 20;

// The fewest columns and rows a region may have.
inline constexpr int32_t kButteraugliMinSide = 8;

// The whole picture when it has at most kButteraugliMaxPixels, else the centred region of the
// picture's proportions that has at most that many.
PictureRegion DefaultButteraugliRegion(int32_t width, int32_t height);

// Why `region` cannot be measured on a width x height picture (empty, outside it, narrower or
// lower than kButteraugliMinSide, more than kButteraugliMaxPixels), or the empty text when it can.
std::string RegionProblem(const PictureRegion& region, int32_t width, int32_t height);

// The pixels of context on each side of a tile: a pixel's distance depends on the pixels up to
// about 70 away (libjxl's blurs, its frequency bands and its half-resolution pass).
inline constexpr int32_t kButteraugliContext = 80;

// What libjxl's working memory comes to per pixel it compares, measured and rounded up.
inline constexpr int64_t kButteraugliBytesPerPixel = 256;

// The working memory all tiles in progress may take together by default.
inline constexpr int64_t kButteraugliMemory = int64_t{1024} << 20;

// How bright, in nits (cd/m2), the screen shows the pictures' white: butteraugli judges the
// same difference more visible on a brighter screen. 80 by default, as libjxl's own
// butteraugli tool takes it; libjxl's C API alone takes 255, which finds about a quarter more.
inline constexpr double kButteraugliIntensityTarget = 80;
inline constexpr double kButteraugliLeastIntensity = 1;
inline constexpr double kButteraugliMostIntensity = 10000;

// `nits` to six significant digits, without trailing zeros: 80, 203.5.
std::string IntensityText(double nits);

// Why butteraugli cannot take `nits` as its intensity target (outside
// kButteraugliLeastIntensity to kButteraugliMostIntensity, or not a number), or the empty text.
std::string IntensityProblem(double nits);

struct ButteraugliOptions {
  int32_t threads = 0;        // tiles measured at once; 0 or less: one per core
  bool distanceMap = false;   // also hand back the distance of every pixel of the region
  int64_t memoryBytes = kButteraugliMemory;  // the working memory of the tiles at once
  double intensityTarget = kButteraugliIntensityTarget;  // nits of white
};

// How a width x height region is cut: tiles of `width` x `height` pixels (those at the right
// and bottom edges smaller), `atOnce` of them measured at a time, so that the tiles in progress
// with their context stay within `memoryBytes` and the region is done in the least time. A
// region whose tiles would not fit is measured whole, alone.
struct ButteraugliTiles {
  int32_t width = 0;
  int32_t height = 0;
  int32_t atOnce = 1;
};
ButteraugliTiles PlanButteraugliTiles(int32_t width, int32_t height, int32_t threads,
                                      int64_t memoryBytes);

struct ButteraugliFigures {
  PictureRegion region;            // what the figures belong to
  double max = 0;                  // the largest distance of a pixel
  double pnorm3 = 0;               // libjxl's 3-norm of the distances
  std::vector<float> distanceMap;  // region.width x region.height, top row first, when asked
  std::string error;               // empty when the figures hold
};

// Compares `region` of `source` with the same pixels of `image`, its words read in `layout` and
// widened to 8 bits by repeating their top bits, both as 8-bit sRGB, as libjxl's
// JxlButteraugliCompute does on those two buffers at options.intensityTarget: the same distance for every pixel, the same
// max, and its 3-norm from those distances. Only the region is copied. Never throws:
// a region it cannot measure or a failure of libjxl comes back in `error`. Holds no state, so
// several threads may call it at once.
ButteraugliFigures MeasureButteraugli(const C24DIB& source, const C16DIB& image,
                                      const PixelFormat& layout, const PictureRegion& region,
                                      const ButteraugliOptions& options = {});

}  // namespace quelvane
