// SPDX-License-Identifier: MIT
// Butteraugli of one result after another in the background, while the caller goes on making
// the next: two results are measured at a time, each on half the cores and half the working
// memory, so that one result's last tiles and the next one's first keep every core busy, and a
// few more wait their turn, so that a slow result to make does not leave the cores idle. The
// figures come back on the caller's thread in the order the results went in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <semaphore>

#include "metrics/butteraugli.h"

namespace quelvane {

class ButteraugliQueue {
 public:
  using Done = std::function<void(ButteraugliFigures&)>;
  static constexpr int32_t kAtOnce = 2;
  // The results added whose figures are not handed back yet, in progress or waiting.
  static constexpr int32_t kHeld = 4;

  // Measures results made from `source`, which must outlive the queue, over `region`.
  // `options` covers the queue as a whole: the 16-bit images it keeps until their figures are
  // in come out of its working memory.
  ButteraugliQueue(const C24DIB& source, const PictureRegion& region,
                   const ButteraugliOptions& options);
  // Waits for the results in progress without handing their figures back; those still waiting
  // their turn are not measured.
  ~ButteraugliQueue();
  ButteraugliQueue(const ButteraugliQueue&) = delete;
  ButteraugliQueue& operator=(const ButteraugliQueue&) = delete;

  // Measures `image`, read in `layout`, once fewer than kAtOnce results are in progress, first
  // handing the oldest one's figures to its `done` while kHeld results are held.
  void Add(std::shared_ptr<const C16DIB> image, const PixelFormat& layout, Done done);
  // Hands back the figures of every result added, oldest first, waiting for each.
  void Finish();
  // Hands back the oldest result's figures, waiting for them; there must be one.
  void FinishOldest();
  // The results added whose figures have not been handed back.
  size_t Waiting() const { return pending_.size(); }

 private:
  struct Pending {
    std::future<ButteraugliFigures> figures;
    Done done;
  };

  const C24DIB& source_;
  std::counting_semaphore<kAtOnce> slots_{kAtOnce};  // one for each result in progress
  std::atomic<bool> dropped_{false};
  PictureRegion region_;
  ButteraugliOptions share_;  // what each result in progress may take
  std::deque<Pending> pending_;
};

}  // namespace quelvane
