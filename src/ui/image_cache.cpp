// SPDX-License-Identifier: MIT
#include "ui/image_cache.h"

namespace quelvane {

int ImageCache::Held() const {
  int held = 0;
  for (const Slot& slot : slots_) held += slot.image != nullptr;
  return held;
}

bool ImageCache::Need(int row) {
  Slot& slot = slots_[row];
  slot.used = ++clock_;
  if (slot.image || slot.fetching) return false;
  slot.fetching = true;
  return true;
}

void ImageCache::Keep(int row, std::shared_ptr<const C16DIB> image,
                      const std::function<bool(int)>& pinned) {
  slots_[row].image = std::move(image);
  slots_[row].fetching = false;
  slots_[row].used = ++clock_;
  for (;;) {
    int64_t bytes = 0;
    int oldest = -1;
    for (int i = 0; i < Rows(); ++i) {
      const Slot& slot = slots_[i];
      if (!slot.image) continue;
      bytes += slot.image->ImageSize();
      if (i != row && !pinned(i) && (oldest < 0 || slot.used < slots_[oldest].used)) oldest = i;
    }
    if (oldest < 0 || bytes <= budget_) return;
    slots_[oldest].image.reset();
  }
}

void ImageCache::Drop() {
  for (Slot& slot : slots_) {
    slot.image.reset();
    slot.fetching = false;
  }
}

}  // namespace quelvane
