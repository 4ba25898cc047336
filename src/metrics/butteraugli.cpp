// SPDX-License-Identifier: MIT
#include "metrics/butteraugli.h"

#include <jxl/butteraugli.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace quelvane {
namespace {

struct ApiDeleter {
  void operator()(JxlButteraugliApi* api) const { JxlButteraugliApiDestroy(api); }
};
struct ResultDeleter {
  void operator()(JxlButteraugliResult* result) const { JxlButteraugliResultDestroy(result); }
};

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string NoMemoryText(const PictureRegion& region) {
  return "butteraugli: not enough memory for a " + SizeText(region.width, region.height) +
         " region";
}

// The region of both images as two top-down RGB buffers, 3 bytes a pixel. Both images keep
// the picture's bottom row in memory row 0, and the conversion writes each word in the memory
// row of its source pixel, so one row index serves both.
void CopyRegion(const C24DIB& source, const C16DIB& image, const PixelFormat& layout,
                const PictureRegion& region, std::vector<uint8_t>& original,
                std::vector<uint8_t>& result) {
  // Three bytes a pixel with no row padding; widening to size_t first keeps the product out of
  // 32-bit arithmetic.
  original.resize(static_cast<size_t>(region.width) * region.height * 3);
  result.resize(original.size());
  uint8_t* o = original.data();
  uint8_t* r = result.data();
  for (int32_t row = 0; row < region.height; ++row) {
    // Turns a top-down row into a bottom-up one: in a picture 100 rows high, region.y 10 and row 0
    // give memory row 89.
    const size_t memoryRow = static_cast<size_t>(source.Height() - 1 - (region.y + row));
    const uint8_t* bgr = source.Pointer() + memoryRow * source.stride() + 3 * size_t(region.x);
    const uint8_t* words = image.Pointer() + memoryRow * image.stride() + 2 * size_t(region.x);
    for (int32_t x = 0; x < region.width; ++x, bgr += 3, words += 2, o += 3, r += 3) {
      // Words are stored low byte first, and the 24-bit pixels as B, G, R, hence the swapped
      // indices below.
      const uint16_t word = static_cast<uint16_t>(words[0] | (words[1] << 8));
      o[0] = bgr[2];
      o[1] = bgr[1];
      o[2] = bgr[0];
      r[0] = layout.red.Widen(word);
      r[1] = layout.green.Widen(word);
      r[2] = layout.blue.Widen(word);
    }
  }
}

// libjxl's 3-norm of a distance map: the mean of the 3-, 6- and 12-norms of the distances.
double Norm3(const std::vector<float>& map) {
  double sums[3] = {0, 0, 0};
  for (const float d : map) {
    const double cube = double{d} * d * d;
    const double sixth = cube * cube;
    sums[0] += cube;
    sums[1] += sixth;
    sums[2] += sixth * sixth;
  }
  double norm = 0;
  for (int i = 0; i < 3; ++i) {
    norm += std::pow(sums[i] / static_cast<double>(map.size()), 1.0 / (3 << i));
  }
  return norm / 3;
}

// The distances of `tile` (counted from the region's corner) into its pixels of `map`, from
// libjxl run on the tile with up to kButteraugliContext more pixels on every side. What is
// compared starts an even number of pixels right of and below the region's corner, where
// libjxl's half-resolution pass pairs pixels as it does over the whole region. An error text,
// or the empty one.
std::string MeasureTile(const C24DIB& source, const C16DIB& image, const PixelFormat& layout,
                        const PictureRegion& region, const PictureRegion& tile,
                        double intensityTarget, std::vector<float>& map) {
  const int32_t left = std::max(0, tile.x - kButteraugliContext);
  const int32_t top = std::max(0, tile.y - kButteraugliContext);
  const int32_t right = std::min(region.width, tile.x + tile.width + kButteraugliContext);
  const int32_t bottom = std::min(region.height, tile.y + tile.height + kButteraugliContext);
  const PictureRegion compared{region.x + left, region.y + top, right - left, bottom - top};
  std::vector<uint8_t> original;
  std::vector<uint8_t> result;
  CopyRegion(source, image, layout, compared, original, result);
  const std::unique_ptr<JxlButteraugliApi, ApiDeleter> api(JxlButteraugliApiCreate(nullptr));
  if (!api) return "butteraugli: libjxl could not start";
  JxlButteraugliApiSetIntensityTarget(api.get(), static_cast<float>(intensityTarget));
  const JxlPixelFormat rgb{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::unique_ptr<JxlButteraugliResult, ResultDeleter> distances(JxlButteraugliCompute(
      api.get(), static_cast<uint32_t>(compared.width), static_cast<uint32_t>(compared.height),
      &rgb, original.data(), original.size(), &rgb, result.data(), result.size()));
  if (!distances) return "butteraugli: libjxl could not compare the region";
  const float* distmap = nullptr;
  uint32_t rowStride = 0;
  JxlButteraugliResultGetDistmap(distances.get(), &distmap, &rowStride);
  for (int32_t y = tile.y; y < tile.y + tile.height; ++y) {
    std::copy_n(distmap + static_cast<size_t>(y - top) * rowStride + (tile.x - left), tile.width,
                map.begin() + static_cast<ptrdiff_t>(y) * region.width + tile.x);
  }
  return {};
}

// Every tile of the plan, `atOnce` at a time, each thread taking the next tile left. The
// first error any tile met, or the empty text.
std::string MeasureTiles(const C24DIB& source, const C16DIB& image, const PixelFormat& layout,
                         const PictureRegion& region, const ButteraugliOptions& options,
                         std::vector<float>& map) {
  const int32_t threads = options.threads > 0
                              ? options.threads
                              : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  const ButteraugliTiles plan =
      PlanButteraugliTiles(region.width, region.height, threads, options.memoryBytes);
  const int32_t columns = (region.width + plan.width - 1) / plan.width;
  const int32_t count = columns * ((region.height + plan.height - 1) / plan.height);
  std::atomic<int32_t> next{0};
  std::mutex mutex;
  std::string error;
  auto work = [&] {
    for (int32_t index; (index = next++) < count;) {
      const int32_t x = index % columns * plan.width;
      const int32_t y = index / columns * plan.height;
      const PictureRegion tile{x, y, std::min(plan.width, region.width - x),
                               std::min(plan.height, region.height - y)};
      std::string problem;
      try {
        problem = MeasureTile(source, image, layout, region, tile, options.intensityTarget, map);
      } catch (const std::bad_alloc&) {
        problem = NoMemoryText(region);
      } catch (const std::exception& e) {
        // Nothing may leave a thread of its own.
        problem = std::string("butteraugli: ") + e.what();
      }
      if (!problem.empty()) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (error.empty()) error = std::move(problem);
        next = count;
      }
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (int32_t i = 1; i < std::min(plan.atOnce, count); ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the tiles.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return error;
}

// The even side of the tiles that cut `length` into `parts`, or `length` itself for one part.
int32_t TileSide(int32_t length, int32_t parts) {
  if (parts == 1) return length;
  const int32_t side = (length + parts - 1) / parts;
  return side + side % 2;
}

}  // namespace

ButteraugliTiles PlanButteraugliTiles(int32_t width, int32_t height, int32_t threads,
                                      int64_t memoryBytes) {
  // The time of a plan is taken as its waves of tiles times the pixels each tile compares,
  // context included; the whole region alone is always possible.
  ButteraugliTiles best{width, height, 1};
  int64_t bestCost = int64_t{width} * height;
  constexpr int32_t kMostParts = 64;
  for (int32_t across = 1; across <= std::min(kMostParts, width / 2); ++across) {
    for (int32_t down = 1; down <= std::min(kMostParts, height / 2); ++down) {
      const int32_t tileWidth = TileSide(width, across);
      const int32_t tileHeight = TileSide(height, down);
      const int32_t count = ((width + tileWidth - 1) / tileWidth) * ((height + tileHeight - 1) / tileHeight);
      const int64_t compared =
          std::min<int64_t>(width, tileWidth + 2 * int64_t{kButteraugliContext}) *
          std::min<int64_t>(height, tileHeight + 2 * int64_t{kButteraugliContext});
      const int64_t fit = memoryBytes / (compared * kButteraugliBytesPerPixel);
      const int32_t atOnce = static_cast<int32_t>(std::min<int64_t>({threads, count, fit}));
      if (atOnce < 1) continue;
      const int64_t cost = (count + atOnce - 1) / atOnce * compared;
      if (cost < bestCost) {
        best = {tileWidth, tileHeight, atOnce};
        bestCost = cost;
      }
    }
  }
  return best;
}

PictureRegion DefaultButteraugliRegion(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  const int64_t pixels = int64_t{width} * height;
  if (pixels <= kButteraugliMaxPixels) return {0, 0, width, height};
  // Both sides shrunk by one factor, then trimmed so that the product stays in bounds; neither
  // side below kButteraugliMinSide where the picture has that many, even on a thin strip.
  const double scale = std::sqrt(static_cast<double>(kButteraugliMaxPixels) / pixels);
  // For 4000 x 3000 the scale is about 0.418, so w becomes 1672, h 2097152 / 1672 = 1254, and the
  // region starts at (1164, 873).
  int32_t w = std::clamp(static_cast<int32_t>(width * scale), std::min(width, kButteraugliMinSide),
                         width);
  const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(
      kButteraugliMaxPixels / w, std::min(height, kButteraugliMinSide), height));
  // Raising h to the minimum side can push the product over the limit, so w is worked out again
  // from h. A 1000000 x 10 strip first gets w near 457900 and h 4; h is raised to 8 and w drops to
  // 262144.
  w = static_cast<int32_t>(std::min<int64_t>(width, kButteraugliMaxPixels / h));
  return {(width - w) / 2, (height - h) / 2, w, h};
}

std::string RegionProblem(const PictureRegion& region, int32_t width, int32_t height) {
  const std::string text = "region " + std::to_string(region.x) + "," + std::to_string(region.y) +
                           "," + std::to_string(region.width) + "," +
                           std::to_string(region.height);
  if (region.width <= 0 || region.height <= 0) return text + " is empty";
  // The sums are made in 64 bits, so a large x plus a large width cannot wrap round and pass as
  // inside.
  if (region.x < 0 || region.y < 0 || int64_t{region.x} + region.width > width ||
      int64_t{region.y} + region.height > height) {
    return text + " reaches outside the " + SizeText(width, height) + " picture";
  }
  // libjxl answers 0 for anything smaller, which would read as a perfect result.
  if (region.width < kButteraugliMinSide || region.height < kButteraugliMinSide) {
    return text + " is smaller than the " + SizeText(kButteraugliMinSide, kButteraugliMinSide) +
           " pixels butteraugli needs";
  }
  // The limit itself is allowed: 2048 x 1024 is exactly 2097152 pixels and passes, 2049 x 1024
  // does not.
  if (int64_t{region.width} * region.height > kButteraugliMaxPixels) {
    return text + " has " + std::to_string(int64_t{region.width} * region.height) +
           " pixels; butteraugli takes at most " + std::to_string(kButteraugliMaxPixels);
  }
  return {};
}

std::string IntensityText(double nits) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", nits);
  return text;
}

std::string IntensityProblem(double nits) {
  // libjxl takes any target without a word; outside these bounds its figures mean nothing.
  if (nits >= kButteraugliLeastIntensity && nits <= kButteraugliMostIntensity) return {};
  return "an intensity target of " + IntensityText(nits) + " nits is outside " +
         IntensityText(kButteraugliLeastIntensity) + " to " +
         IntensityText(kButteraugliMostIntensity);
}

ButteraugliFigures MeasureButteraugli(const C24DIB& source, const C16DIB& image,
                                      const PixelFormat& layout, const PictureRegion& region,
                                      const ButteraugliOptions& options) {
  ButteraugliFigures figures;
  figures.region = region;
  figures.error = RegionProblem(region, source.Width(), source.Height());
  if (!figures.error.empty()) return figures;
  if (const std::string problem = IntensityProblem(options.intensityTarget); !problem.empty()) {
    figures.error = "butteraugli: " + problem;
    return figures;
  }
  if (source.Pointer() == nullptr || image.Pointer() == nullptr) {
    figures.error = "butteraugli: an image holds no pixel memory";
    return figures;
  }
  if (image.Width() < source.Width() || image.Height() < source.Height()) {
    figures.error = "butteraugli: the 16-bit image (" + SizeText(image.Width(), image.Height()) +
                    ") is smaller than the picture (" +
                    SizeText(source.Width(), source.Height()) + ")";
    return figures;
  }
  try {
    figures.distanceMap.resize(static_cast<size_t>(region.width) * region.height);
    figures.error = MeasureTiles(source, image, layout, region, options, figures.distanceMap);
    if (!figures.error.empty()) {
      figures.distanceMap.clear();
      return figures;
    }
    figures.max = *std::max_element(figures.distanceMap.begin(), figures.distanceMap.end());
    figures.pnorm3 = Norm3(figures.distanceMap);
    if (!options.distanceMap) figures.distanceMap = {};
  } catch (const std::bad_alloc&) {
    figures.distanceMap = {};
    figures.error = NoMemoryText(region);
  }
  return figures;
}

}  // namespace quelvane
