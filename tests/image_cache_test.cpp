// SPDX-License-Identifier: MIT
// The compare window's image cache: what it keeps within its budget, what it lets go first,
// and when it asks for a fetch.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "images/c16dib.h"
#include "ui/image_cache.h"

namespace quelvane {
namespace {

// A 10 x 10 16-bit image: 200 bytes of pixels.
std::shared_ptr<const C16DIB> Image() {
  auto image = std::make_shared<C16DIB>();
  image->InitializeDib(10, 10);
  return image;
}

const auto kNothingPinned = [](int) { return false; };

TEST(ImageCache, LetsTheLeastRecentlyNeededGoBeyondTheBudget) {
  ImageCache cache(5, 3 * 200);
  for (int row = 0; row < 3; ++row) cache.Keep(row, Image(), kNothingPinned);
  EXPECT_EQ(cache.Held(), 3);
  // Row 0 is needed again, so row 1 is now the one needed longest ago.
  EXPECT_FALSE(cache.Need(0));
  cache.Keep(3, Image(), kNothingPinned);
  EXPECT_EQ(cache.Held(), 3);
  EXPECT_NE(cache.Image(0), nullptr);
  EXPECT_EQ(cache.Image(1), nullptr);
  EXPECT_NE(cache.Image(2), nullptr);
  EXPECT_NE(cache.Image(3), nullptr);
}

TEST(ImageCache, KeepsPinnedImagesAndTheNewOneWhateverTheBudget) {
  ImageCache cache(4, 0);
  const std::set<int> pinned{0, 2};
  const auto isPinned = [&](int row) { return pinned.count(row) > 0; };
  cache.Keep(0, Image(), isPinned);
  cache.Keep(1, Image(), isPinned);
  cache.Keep(2, Image(), isPinned);
  // Row 1 went when row 2 came: the pinned ones and the newest stay.
  EXPECT_NE(cache.Image(0), nullptr);
  EXPECT_EQ(cache.Image(1), nullptr);
  EXPECT_NE(cache.Image(2), nullptr);
  cache.Keep(3, Image(), isPinned);
  EXPECT_EQ(cache.Held(), 3);
}

TEST(ImageCache, AsksForAFetchOnceUntilTheImageComesOrAllIsDropped) {
  ImageCache cache(2, 1000);
  EXPECT_TRUE(cache.Need(1));
  EXPECT_FALSE(cache.Need(1));  // already being fetched
  cache.Keep(1, Image(), kNothingPinned);
  EXPECT_FALSE(cache.Need(1));  // held
  cache.Drop();
  EXPECT_EQ(cache.Held(), 0);
  EXPECT_TRUE(cache.Need(1));
  EXPECT_TRUE(cache.Need(0));
  cache.Drop();  // the fetches under way are forgotten with the images
  EXPECT_TRUE(cache.Need(0));
}

}  // namespace
}  // namespace quelvane
