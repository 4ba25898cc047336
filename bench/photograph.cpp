// SPDX-License-Identifier: MIT
#include "photograph.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quelvane::bench {
namespace {

// Rounds the row's 3 bytes a pixel up to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16.
int32_t StrideOf(int32_t width) { return (3 * width + 3) & ~3; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Soft gradients, a few blurred discs and sensor grain: enough structure that every layout
// drops varied low bits, as in a real picture, while the JPEG stays photographic.
Picture SyntheticScene(int32_t width, int32_t height) {
  Picture p{width, height, StrideOf(width), {}};
  p.bytes.assign(static_cast<size_t>(p.stride) * height, 0);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = p.bytes.data() + static_cast<size_t>(y) * p.stride;
    const double v = double(y) / height;
    for (int32_t x = 0; x < width; ++x) {
      const double u = double(x) / width;
      const double disc = std::exp(-40 * ((u - 0.3) * (u - 0.3) + (v - 0.6) * (v - 0.6)));
      const double ring = 0.5 + 0.5 * std::sin(30 * std::hypot(u - 0.7, v - 0.3));
      const double sky[3] = {200 - 90 * v, 150 - 60 * v + 40 * ring * v, 90 + 120 * u * v};
      for (int32_t c = 0; c < 3; ++c) {
        noise = noise * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly; 0 to 255
        // becomes -4 to about +3.97.
        const double grain = double(noise >> 24) / 32.0 - 4.0;
        const double value = sky[c] * (1 - disc) + (c == 2 ? 240 : 60) * disc + grain;
        // These constants keep the value between about 56 and 244; the clamp matters once they
        // change, as converting an out-of-range double is undefined.
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  return p;
}

std::vector<uint8_t> EncodeJpeg(const Picture& p) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A null out with size 0 makes TurboJPEG allocate the buffer, hence tjFree below.
  const int rc = tjCompress2(handle, p.bytes.data(), p.width, p.stride, p.height, TJPF_BGR, &out,
                             &size, TJSAMP_420, 92, TJFLAG_BOTTOMUP);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  return jpeg;
}

}  // namespace

// The size applies to the synthetic scene only; a named photograph keeps its own. An empty
// variable counts as unset.
Photograph LoadOrMakePhotograph(int32_t width, int32_t height) {
  if (const char* path = std::getenv("QUELVANE_BENCH_PHOTO"); path != nullptr && *path != '\0') {
    return {path, ReadFile(path), std::string("photograph ") + std::filesystem::path(path).filename().string()};
  }
  Photograph photo;
  photo.path = (std::filesystem::temp_directory_path() / "quelvane-bench-photo.jpg").string();
  photo.jpeg = EncodeJpeg(SyntheticScene(width, height));
  std::ofstream(photo.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(photo.jpeg.data()), static_cast<std::streamsize>(photo.jpeg.size()));
  photo.origin = "no photograph given (QUELVANE_BENCH_PHOTO): a synthetic scene encoded as JPEG at start";
  return photo;
}

Picture DecodeJpeg(const std::vector<uint8_t>& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  Picture p;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) == 0) {
    p = {width, height, StrideOf(width), std::vector<uint8_t>(static_cast<size_t>(StrideOf(width)) * height)};
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), p.bytes.data(), width, p.stride, height, TJPF_BGR,
                      TJFLAG_BOTTOMUP) != 0) {
      p = {};
    }
  }
  tjDestroy(handle);
  // Either failure above leaves p empty, so the handle is destroyed before this throws.
  if (p.bytes.empty()) throw std::runtime_error("cannot decode the photograph");
  return p;
}

Picture Crop(const Picture& picture, int32_t width, int32_t height) {
  if (width > picture.width || height > picture.height) throw std::runtime_error("photograph too small");
  Picture p{width, height, StrideOf(width), std::vector<uint8_t>(static_cast<size_t>(StrideOf(width)) * height)};
  for (int32_t y = 0; y < height; ++y) {
    // Row 0 is the bottom one, so the first rows give the bottom-left corner. The strides differ:
    // cutting 1000 pixels from 5640 steps 3000 bytes here and 16920 in the source.
    std::memcpy(p.bytes.data() + static_cast<size_t>(y) * p.stride,
                picture.bytes.data() + static_cast<size_t>(y) * picture.stride, static_cast<size_t>(3) * width);
  }
  return p;
}

}  // namespace quelvane::bench
