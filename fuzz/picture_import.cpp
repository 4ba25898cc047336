// SPDX-License-Identifier: MIT
// C24DIB::LoadPictureFormFile (decoding, sizing and Render) on the input as a real file, then
// what the window does with an imported picture: draw it into the picture box, convert it and
// draw the result.
#include <cstdint>

#include "fuzz_support.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "platform/picture.h"

namespace {

// Larger pictures are legitimate (up to the int32_t size limit of every image) but would make
// each run take seconds.
constexpr int32_t kMaxPictureBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelvane;
  static const bool limited = (SetPictureSizeLimit(kMaxPictureBytes), true);
  (void)limited;
  C24DIB picture;
  if (!picture.LoadPictureFormFile(WriteInputFile(data, size))) return 0;
  picture.OutPut(PictureBoxDc());
  C16DIB image;
  image.InitializeDib(picture.Width(), picture.Height());
  // The layout and dither vary with the input, so that every loop meets odd picture sizes.
  image.Dither(static_cast<int32_t>(size % 3));
  image.Format(static_cast<int32_t>(size / 3 % 5));
  image.CreateFrom24DIB(picture);
  image.OutPut(PictureBoxDc());
  return 0;
}
