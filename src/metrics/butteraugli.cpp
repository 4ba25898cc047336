/*
 * Measures how visibly a 16-bit image differs from its 24-bit source by handing libjxl one region
 * of both. A region is first checked against the picture and the limits, then copied out of the
 * two bottom-up bitmaps into packed top-down RGB buffers, which libjxl compares on its own worker
 * threads. Callers without a region of their own can take the centred default, which is built to
 * pass the same checks on any picture with at least the minimum side both ways. Failures are
 * reported as text in the result, so `error` has to be read before the figures.
 */
#include "metrics/butteraugli.h"

#include <jxl/butteraugli.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace quelvane {
namespace {

// These deleters let unique_ptr own libjxl's C handles, so every early return in
// MeasureButteraugli still releases them.
struct ApiDeleter {
  void operator()(JxlButteraugliApi* api) const { JxlButteraugliApiDestroy(api); }
};
struct ResultDeleter {
  void operator()(JxlButteraugliResult* result) const { JxlButteraugliResultDestroy(result); }
};
struct RunnerDeleter {
  void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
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

}  // namespace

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

ButteraugliFigures MeasureButteraugli(const C24DIB& source, const C16DIB& image,
                                      const PixelFormat& layout, const PictureRegion& region,
                                      const ButteraugliOptions& options) {
  ButteraugliFigures figures;
  figures.region = region;
  figures.error = RegionProblem(region, source.Width(), source.Height());
  if (!figures.error.empty()) return figures;
  if (source.Pointer() == nullptr || image.Pointer() == nullptr) {
    figures.error = "butteraugli: an image holds no pixel memory";
    return figures;
  }
  // The region was checked against the source only, and CopyRegion uses the same row and column
  // for both images, so the 16-bit image must cover the source for its reads to stay inside its
  // memory.
  if (image.Width() < source.Width() || image.Height() < source.Height()) {
    figures.error = "butteraugli: the 16-bit image (" + SizeText(image.Width(), image.Height()) +
                    ") is smaller than the picture (" +
                    SizeText(source.Width(), source.Height()) + ")";
    return figures;
  }
  try {
    std::vector<uint8_t> original;
    std::vector<uint8_t> result;
    CopyRegion(source, image, layout, region, original, result);

    const std::unique_ptr<JxlButteraugliApi, ApiDeleter> api(JxlButteraugliApiCreate(nullptr));
    // Zero and negative counts are caught before the cast, which would turn -1 into an enormous
    // size_t.
    const size_t threads = options.threads > 0
                               ? static_cast<size_t>(options.threads)
                               : JxlThreadParallelRunnerDefaultNumWorkerThreads();
    const std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, threads));
    if (!api || !runner) {
      figures.error = "butteraugli: libjxl could not start";
      return figures;
    }
    JxlButteraugliApiSetParallelRunner(api.get(), JxlThreadParallelRunner, runner.get());
    // Three 8-bit channels with an alignment of 0, meaning tightly packed rows, which is how
    // CopyRegion fills both buffers. Byte order has no effect on single bytes.
    const JxlPixelFormat rgb{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const std::unique_ptr<JxlButteraugliResult, ResultDeleter> distances(JxlButteraugliCompute(
        api.get(), static_cast<uint32_t>(region.width), static_cast<uint32_t>(region.height),
        &rgb, original.data(), original.size(), &rgb, result.data(), result.size()));
    if (!distances) {
      figures.error = "butteraugli: libjxl could not compare the region";
      return figures;
    }
    figures.max = JxlButteraugliResultGetMaxDistance(distances.get());
    figures.pnorm3 = JxlButteraugliResultGetDistance(distances.get(), 3.0f);
    if (options.distanceMap) {
      const float* map = nullptr;
      uint32_t rowStride = 0;
      // The map is read while `distances` is still alive. Its rows lie rowStride floats apart,
      // which need not equal region.width, so they are copied one by one into a packed map.
      JxlButteraugliResultGetDistmap(distances.get(), &map, &rowStride);
      figures.distanceMap.resize(static_cast<size_t>(region.width) * region.height);
      for (int32_t y = 0; y < region.height; ++y) {
        std::copy_n(map + static_cast<size_t>(y) * rowStride, region.width,
                    figures.distanceMap.begin() + static_cast<ptrdiff_t>(y) * region.width);
      }
    }
  } catch (const std::bad_alloc&) {
    // When the distance map is what fails to fit, max and pnorm3 are already filled in, yet the
    // set error marks the whole result as not holding.
    figures.error = "butteraugli: not enough memory for a " +
                    SizeText(region.width, region.height) + " region";
  }
  return figures;
}

}  // namespace quelvane
