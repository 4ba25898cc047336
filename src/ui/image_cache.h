// SPDX-License-Identifier: MIT
// The 16-bit images the compare window holds, one slot a table row: every image it is given
// stays while the caller pins it (a pane or the selection shows it); the others go, the least
// recently needed first, once all held pass the byte budget. Memory so stays bounded however
// many combinations there are, and a row whose image went is fetched again when needed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "images/c16dib.h"

namespace quelvane {

class ImageCache {
 public:
  ImageCache(int rows, int64_t budget) : slots_(static_cast<size_t>(rows)), budget_(budget) {}

  void SetBudget(int64_t bytes) { budget_ = bytes; }
  int Rows() const { return static_cast<int>(slots_.size()); }
  // The row's image while held, else nullptr.
  const C16DIB* Image(int row) const { return slots_[row].image.get(); }
  // How many images are held.
  int Held() const;

  // The row is needed now. True when the caller is to fetch its image: it is neither held nor
  // already being fetched (from now on it is).
  bool Need(int row);
  // Holds `image` for `row`, then lets go of the least recently needed images that `pinned`
  // does not hold on to until the rest fit the budget; the new one always stays.
  void Keep(int row, std::shared_ptr<const C16DIB> image, const std::function<bool(int)>& pinned);
  // Lets go of every image, and forgets the fetches under way.
  void Drop();

 private:
  struct Slot {
    std::shared_ptr<const C16DIB> image;
    uint64_t used = 0;  // when it was last needed
    bool fetching = false;
  };
  std::vector<Slot> slots_;
  int64_t budget_;
  uint64_t clock_ = 0;
};

}  // namespace quelvane
