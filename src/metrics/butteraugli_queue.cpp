// SPDX-License-Identifier: MIT
#include "metrics/butteraugli_queue.h"

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace quelvane {
namespace {

// libjxl allocates and frees a few megabytes per plane of every tile. Above glibc's default
// threshold each of them is a fresh mapping, faulted in page by page and unmapped again, which
// on fifteen threads costs more time in the kernel than the comparisons leave to spare; kept in
// the allocator's arenas, the memory of one tile serves the next. Each thread's arena gives
// back what lies free beyond 32 MiB, so that all of them together stay within the memory bound
// (at 64 MiB the compare window peaked above 1.5 GiB).
void KeepTileMemory() {
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    return true;
  }();
  (void)kept;
}

}  // namespace

ButteraugliQueue::ButteraugliQueue(const C24DIB& source, const PictureRegion& region,
                                   const ButteraugliOptions& options)
    : source_(source), region_(region), share_(options) {
  KeepTileMemory();
  const int32_t threads = options.threads > 0
                              ? options.threads
                              : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  share_.threads = std::max(1, threads / kAtOnce);
  // Up to kHeld images wait for their figures beside the one the caller is making.
  const int64_t images = int64_t{kHeld} * 2 * source.Width() * source.Height();
  share_.memoryBytes = (options.memoryBytes - images) / kAtOnce;
}

ButteraugliQueue::~ButteraugliQueue() {
  dropped_ = true;
  // Each future of std::async waits for its thread as it goes.
  pending_.clear();
}

void ButteraugliQueue::Add(std::shared_ptr<const C16DIB> image, const PixelFormat& layout,
                           Done done) {
  while (pending_.size() >= static_cast<size_t>(kHeld)) FinishOldest();
  auto measure = [this, image = std::move(image), &layout] {
    slots_.acquire();
    ButteraugliFigures figures;
    if (!dropped_) figures = MeasureButteraugli(source_, *image, layout, region_, share_);
    slots_.release();
    return figures;
  };
  std::future<ButteraugliFigures> figures;
  try {
    figures = std::async(std::launch::async, measure);
  } catch (const std::system_error&) {
    // No thread to be had: the figures are measured when they are asked for, on this thread.
    figures = std::async(std::launch::deferred, std::move(measure));
  }
  pending_.push_back({std::move(figures), std::move(done)});
}

void ButteraugliQueue::Finish() {
  while (!pending_.empty()) FinishOldest();
}

void ButteraugliQueue::FinishOldest() {
  Pending oldest = std::move(pending_.front());
  pending_.pop_front();
  ButteraugliFigures figures = oldest.figures.get();
  oldest.done(figures);
}

}  // namespace quelvane
