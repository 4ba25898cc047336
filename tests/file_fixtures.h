// SPDX-License-Identifier: MIT
// Files the file tests make for themselves: besides scratch_files.h, JPEGs from TurboJPEG's
// compressor, uncompressed BMPs of every header form and bit count.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "scratch_files.h"

namespace quelvane::fixtures {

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

// A w x h GIF of four colours (`palette`, blue-green-red), pixel (x, y) of colour (x + y) % 4.
// Its LZW does not compress: a clear code before every two pixels keeps every code 3 bits wide.
inline Bytes FourColourGif(int32_t w, int32_t h, const uint8_t (&palette)[4][3]) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x91, 0, 0};
  WriteLe16(&file[6], static_cast<uint16_t>(w));
  WriteLe16(&file[8], static_cast<uint16_t>(h));
  for (const auto& c : palette) file.insert(file.end(), {c[2], c[1], c[0]});
  file.insert(file.end(), {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  WriteLe16(&file[file.size() - 6], static_cast<uint16_t>(w));
  WriteLe16(&file[file.size() - 4], static_cast<uint16_t>(h));
  std::vector<uint8_t> codes;
  for (int32_t i = 0; i < w * h; ++i) {
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(static_cast<uint8_t>((i % w + i / w) % 4));
  }
  codes.push_back(5);
  Bytes packed((codes.size() * 3 + 7) / 8);
  for (size_t i = 0; i < codes.size(); ++i) {
    for (int32_t bit = 0; bit < 3; ++bit) {
      const size_t at = i * 3 + bit;
      if (codes[i] >> bit & 1) packed[at / 8] |= static_cast<uint8_t>(1 << at % 8);
    }
  }
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    file.push_back(static_cast<uint8_t>(n));
    file.insert(file.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  file.insert(file.end(), {0, 0x3B});
  return file;
}

// --- Uncompressed BMPs of every header form: 12 (core), 40, 52, 56, 64 (OS/2), 108, 124 bytes. ---

// The colour of entry i of a PatternBmp's palette, blue-green-red: never black, so that an
// index the decoder left at 0 shows as this table's first colour.
inline std::array<uint8_t, 3> PatternPaletteBgr(int32_t i) {
  return {static_cast<uint8_t>(20 + i * 37 % 200), static_cast<uint8_t>(60 + i * 53 % 180),
          static_cast<uint8_t>(100 + i * 11 % 150)};
}

// Bytes a row of a BMP w pixels wide takes, padded to 4.
inline int32_t BmpRowBytes(int32_t w, int32_t bitCount) { return (w * bitCount + 31) / 32 * 4; }

// A w x |h| BMP of `bitCount` bits a pixel (1, 4, 8, 16, 24, 32), its top row first in the file
// when h < 0 (a core header holds h in 16 bits), with a header of `headerSize` bytes. Its pixels
// all differ from their neighbours and none is black. 1, 4 and 8 bits index a full palette;
// 16 and 32 bits go through BI_BITFIELDS masks where the form places them (12 bytes after a
// 40-byte header, inside 108 and 124; 5-6-5 at 16 bits), else they are BI_RGB. The 124-byte
// 32-bit file is BI_RGB with an alpha mask and every pixel opaque.
inline Bytes PatternBmp(uint32_t headerSize, uint16_t bitCount, int32_t w, int32_t h) {
  const bool core = headerSize == 12;
  const int32_t colours = bitCount <= 8 ? 1 << bitCount : 0;
  const int32_t entryBytes = core ? 3 : 4;
  const bool masksInHeader = headerSize >= 108;
  const bool bitfields = (bitCount == 16 || bitCount == 32) &&
                         (headerSize == 40 || masksInHeader) &&
                         !(headerSize == 124 && bitCount == 32);
  const uint32_t masks[4] = {bitCount == 16 ? 0xF800u : 0xFF0000u,
                             bitCount == 16 ? 0x07E0u : 0xFF00u, bitCount == 16 ? 0x001Fu : 0xFFu,
                             headerSize == 124 && bitCount == 32 ? 0xFF000000u : 0u};
  const int32_t maskBytes = bitfields && !masksInHeader ? 12 : 0;
  const int32_t rows = h < 0 ? -h : h;
  const int32_t rowBytes = BmpRowBytes(w, bitCount);
  const uint32_t offset = 14 + headerSize + static_cast<uint32_t>(maskBytes + colours * entryBytes);
  Bytes b(offset + static_cast<size_t>(rowBytes) * rows);
  b[0] = 'B';
  b[1] = 'M';
  WriteLe32(&b[2], static_cast<uint32_t>(b.size()));
  WriteLe32(&b[10], offset);
  uint8_t* info = &b[14];
  WriteLe32(info, headerSize);
  if (core) {
    WriteLe16(info + 4, static_cast<uint16_t>(w));
    WriteLe16(info + 6, static_cast<uint16_t>(h));
    WriteLe16(info + 8, 1);
    WriteLe16(info + 10, bitCount);
  } else {
    WriteLe32(info + 4, static_cast<uint32_t>(w));
    WriteLe32(info + 8, static_cast<uint32_t>(h));
    WriteLe16(info + 12, 1);
    WriteLe16(info + 14, bitCount);
    WriteLe32(info + 16, bitfields ? 3 : 0);
    WriteLe32(info + 20, static_cast<uint32_t>(rowBytes * rows));
    WriteLe32(info + 32, static_cast<uint32_t>(colours));
    uint8_t* at = masksInHeader ? info + 40 : info + headerSize;
    for (int32_t i = 0; i < (masksInHeader ? 4 : maskBytes / 4); ++i)
      WriteLe32(at + 4 * i, masks[i]);
  }
  uint8_t* palette = &b[14 + headerSize + maskBytes];
  for (int32_t i = 0; i < colours; ++i) {
    const std::array<uint8_t, 3> c = PatternPaletteBgr(i);
    std::copy(c.begin(), c.end(), palette + i * entryBytes);
  }
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* row = &b[offset + static_cast<size_t>(h < 0 ? y : rows - 1 - y) * rowBytes];
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t blue = static_cast<uint8_t>(9 + 17 * x),
                    green = static_cast<uint8_t>(200 - 7 * y);
      const uint8_t red = static_cast<uint8_t>(64 + 31 * (x + y) % 191);
      if (colours > 0) {
        const int32_t index = (x + 2 * y + 1) % colours;
        const int32_t bit = x * bitCount;
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - bitCount - bit % 8));
      } else if (bitCount == 16) {
        WriteLe16(row + 2 * x, static_cast<uint16_t>(
                                   bitfields ? (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3
                                             : (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3));
      } else {
        uint8_t* p = row + x * (bitCount / 8);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        if (bitCount == 32) p[3] = 0xFF;
      }
    }
  }
  return b;
}

// `bmp`, an uncompressed BMP, cut short after `rows` whole rows of pixels and half of the next.
inline Bytes CutBmp(const Bytes& bmp, int32_t rows) {
  const bool core = ReadLe32(&bmp[14]) == 12;
  const int32_t w = core ? ReadLe16(&bmp[18]) : static_cast<int32_t>(ReadLe32(&bmp[18]));
  const int32_t rowBytes = BmpRowBytes(w, ReadLe16(&bmp[core ? 24 : 28]));
  return Cut(bmp, ReadLe32(&bmp[10]) + static_cast<size_t>(rowBytes) * rows + rowBytes / 2);
}

}  // namespace quelvane::fixtures
