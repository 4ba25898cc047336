// The butteraugli distance (libjxl) between a 24-bit picture and a 16-bit image made from it,
// over a region of at most about two megapixels: over a whole photograph libjxl needs seconds
// and gigabytes, over such a region a second and half a gigabyte.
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

struct ButteraugliOptions {
  int32_t threads = 0;        // libjxl's worker threads; 0 or less: one per core
  bool distanceMap = false;   // also hand back the distance of every pixel of the region
};

struct ButteraugliFigures {
  PictureRegion region;            // what the figures belong to
  double max = 0;                  // the largest distance of a pixel
  double pnorm3 = 0;               // libjxl's 3-norm of the distances
  std::vector<float> distanceMap;  // region.width x region.height, top row first, when asked
  std::string error;               // empty when the figures hold
};

// Compares `region` of `source` with the same pixels of `image`, its words read in `layout` and
// widened to 8 bits by repeating their top bits, both as 8-bit sRGB, exactly as libjxl's
// JxlButteraugliCompute does on those two buffers. Only the region is copied. Never throws:
// a region it cannot measure or a failure of libjxl comes back in `error`. Holds no state, so
// several threads may call it at once.
ButteraugliFigures MeasureButteraugli(const C24DIB& source, const C16DIB& image,
                                      const PixelFormat& layout, const PictureRegion& region,
                                      const ButteraugliOptions& options = {});

}  // namespace quelvane
