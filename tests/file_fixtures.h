// Files the file tests make for themselves: a scratch folder, raw bytes, JPEGs from
// TurboJPEG's compressor.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quelvane::fixtures {

using Bytes = std::vector<uint8_t>;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelvane-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, to show that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A w x h picture, top row first, 3 bytes blue-green-red a pixel, that varies in every channel
// so that misplaced rows, columns or channels show.
inline Bytes GradientBgr(int32_t w, int32_t h) {
  Bytes bgr(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(w - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(h - 1, 1));
      p[2] = static_cast<uint8_t>((x + y) * 7);
    }
  }
  return bgr;
}

// Compresses top-down pixels of `pixelFormat` (TJPF_BGR, TJPF_GRAY, TJPF_CMYK, ...).
inline Bytes CompressJpeg(const Bytes& pixels, int32_t w, int32_t h, int pixelFormat,
                          int subsampling, int flags = 0) {
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int ok = tjCompress2(handle, pixels.data(), w, 0, h, pixelFormat, &jpeg, &size,
                             subsampling, 90, flags);
  Bytes out = ok == 0 ? Bytes(jpeg, jpeg + size) : Bytes{};
  tjFree(jpeg);
  tjDestroy(handle);
  if (out.empty()) throw std::runtime_error("tjCompress2 failed");
  return out;
}

inline Bytes GradientJpeg(int32_t w, int32_t h, int subsampling = TJSAMP_444, int flags = 0) {
  return CompressJpeg(GradientBgr(w, h), w, h, TJPF_BGR, subsampling, flags);
}

// What TurboJPEG itself decodes from `jpeg`, bottom row first, rows of `stride` bytes.
inline Bytes DecodeBottomUp(const Bytes& jpeg, int32_t w, int32_t h, int32_t stride) {
  Bytes out(static_cast<size_t>(stride) * h);
  tjhandle handle = tjInitDecompress();
  tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), w, stride, h, TJPF_BGR,
                TJFLAG_BOTTOMUP);
  tjDestroy(handle);
  return out;
}

// The first `keep` bytes of `file`: a file cut short.
inline Bytes Cut(const Bytes& file, size_t keep) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
}

// `jpeg`, a baseline file, with the size in its frame header replaced: a small file that
// declares a huge picture.
inline Bytes DeclaringSize(Bytes jpeg, uint16_t w, uint16_t h) {
  const uint8_t sof[] = {0xFF, 0xC0};
  const auto at = std::search(jpeg.begin(), jpeg.end(), sof, sof + 2);
  if (at == jpeg.end()) throw std::runtime_error("no baseline frame header");
  at[5] = static_cast<uint8_t>(h >> 8);
  at[6] = static_cast<uint8_t>(h);
  at[7] = static_cast<uint8_t>(w >> 8);
  at[8] = static_cast<uint8_t>(w);
  return jpeg;
}

// A progressive file with a second frame header between its scans: its header reads, but
// the decoder meets a fatal error while it takes in the scans, before it draws anything.
inline Bytes UndecodableJpeg() {
  Bytes jpeg = GradientJpeg(24, 8, TJSAMP_444, TJFLAG_PROGRESSIVE);
  const auto marker = [&](uint8_t code, Bytes::iterator from) {
    const uint8_t m[] = {0xFF, code};
    return std::search(from, jpeg.end(), m, m + 2);
  };
  const auto sof = marker(0xC2, jpeg.begin());
  const Bytes frame(sof, sof + 2 + (sof[2] << 8 | sof[3]));
  const auto secondScan = marker(0xDA, marker(0xDA, jpeg.begin()) + 2);
  if (secondScan == jpeg.end()) throw std::runtime_error("no second scan");
  jpeg.insert(secondScan, frame.begin(), frame.end());
  return jpeg;
}

}  // namespace quelvane::fixtures
