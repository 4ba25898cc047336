// SPDX-License-Identifier: MIT
// C16DIB::LoadPictureFormFile on the input as a real file, then the drawing the window does
// next: the image into the picture box. A read error (std::system_error) is a proper answer;
// anything else that goes wrong is a finding.
#include <cstdint>
#include <system_error>

#include "fuzz_support.h"
#include "images/c16dib.h"
#include "platform/dib_size.h"
#include "platform/little_endian.h"

namespace {

// The pixel memory a header may make the image take. Larger ones are legitimate (up to the
// int32_t size limit of every image) but would make each run take seconds.
constexpr int32_t kMaxImageBytes = 1 << 20;
constexpr size_t kWidthAt = 18;
constexpr size_t kHeightAt = 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelvane;
  if (size >= kHeightAt + 4) {
    const int32_t bytes = DibImageSize(static_cast<int32_t>(ReadLe32(data + kWidthAt)),
                                       static_cast<int32_t>(ReadLe32(data + kHeightAt)), 2);
    if (bytes > kMaxImageBytes) return -1;
  }
  const std::string& path = WriteInputFile(data, size);
  C16DIB image;
  try {
    image.LoadPictureFormFile(path);
  } catch (const std::system_error&) {
    return 0;
  }
  image.OutPut(PictureBoxDc());
  return 0;
}
