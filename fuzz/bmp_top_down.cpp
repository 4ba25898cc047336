// SPDX-License-Identifier: MIT
// C24DIB::LoadPictureFormFile on a top-down BMP file made from the input: any header form
// (12, 40, 56, 108 or 124 bytes), bit count, compression, palette and masks, with a negative
// height always and the pixels cut short or not. The file is decoded twice, the heap filled
// with a different pattern before each decode: a decoder that lets memory it never wrote reach
// the picture makes the two differ, and the run ends.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "images/c24dib.h"
#include "platform/decode_report.h"
#include "platform/little_endian.h"

// Under AddressSanitizer the heap must hand a freed block to the next allocation of its size,
// as the system's allocator does, and leave new blocks as they were: otherwise its quarantine
// and its fill pattern would give both decodes the same bytes and hide the difference.
#if defined(__SANITIZE_ADDRESS__)
#define QUELVANE_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELVANE_FUZZ_ASAN 1
#endif
#endif
#ifdef QUELVANE_FUZZ_ASAN
// Visible, so that a sanitizer runtime in a shared library finds it despite -fvisibility=hidden.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "max_malloc_fill_size=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}
#endif

namespace {

using namespace quelvane;

constexpr uint32_t kHeaderSizes[] = {12, 40, 56, 108, 124};
constexpr uint16_t kBitCounts[] = {1, 4, 8, 16, 24, 32};
// BI_RGB, BI_BITFIELDS, BI_RLE8, BI_RLE4: the run-length forms, which a top-down file may not
// use, must be refused or read alike every time.
constexpr uint32_t kCompressions[] = {0, 3, 1, 2};
constexpr uint32_t kColourSpaceSrgb = 0x73524742;
// At most 128 x 128 pixels: the decoder's largest image, 64 KiB at 4 bytes a pixel, stays below
// the size from which the system's allocator maps fresh zeroed memory for every block.
constexpr int32_t kMaxSide = 128;
constexpr size_t kLargestDirtyBlock = size_t{80} << 10;

// The little-endian fields of a file, appended in order.
class FileBytes {
 public:
  void U16(uint16_t v) {
    uint8_t field[2];
    WriteLe16(field, v);
    Append(field, sizeof field);
  }
  void U32(uint32_t v) {
    uint8_t field[4];
    WriteLe32(field, v);
    Append(field, sizeof field);
  }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void Append(const uint8_t* data, size_t count) { bytes_.insert(bytes_.end(), data, data + count); }
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The file the input describes.
struct TopDownBmp {
  uint32_t headerSize;
  uint16_t bitCount;
  uint32_t compression;
  int32_t width;
  int32_t height;  // rows; the file says -height
  uint32_t coloursUsed;
  uint32_t masks[4];
  size_t pixelBytes;  // what the file holds of the pixels, the whole or less
};

TopDownBmp TakeBmp(FuzzInput& in) {
  TopDownBmp bmp{};
  bmp.headerSize = kHeaderSizes[in.Take<uint8_t>() % std::size(kHeaderSizes)];
  bmp.bitCount = kBitCounts[in.Take<uint8_t>() % std::size(kBitCounts)];
  bmp.compression = kCompressions[in.Take<uint8_t>() % std::size(kCompressions)];
  bmp.width = 1 + in.Take<uint8_t>() % kMaxSide;
  bmp.height = 1 + in.Take<uint8_t>() % kMaxSide;
  bmp.coloursUsed = bmp.bitCount <= 8 ? in.Take<uint8_t>() : 0;
  const uint8_t choice = in.Take<uint8_t>();
  const bool ownMasks = choice & 1;
  const bool wide = bmp.bitCount == 32;
  const uint32_t standard[4] = {wide ? 0x00FF0000u : 0xF800u, wide ? 0x0000FF00u : 0x07E0u,
                                wide ? 0x000000FFu : 0x001Fu, wide ? 0xFF000000u : 0};
  for (int32_t i = 0; i < 4; ++i) bmp.masks[i] = ownMasks ? in.Take<uint32_t>() : standard[i];
  // A choice of 128 or more keeps (choice - 128) / 128 of the rows' bytes.
  const size_t row = (static_cast<size_t>(bmp.width) * bmp.bitCount + 31) / 32 * 4;
  const size_t whole = row * static_cast<size_t>(bmp.height);
  bmp.pixelBytes = choice < 128 ? whole : whole * (choice - 128u) / 128u;
  return bmp;
}

// The colours the header claims, 3 bytes each after the 12-byte header and 4 after the others.
size_t PaletteBytes(const TopDownBmp& bmp) {
  if (bmp.bitCount > 8) return 0;
  const size_t entries = bmp.coloursUsed != 0 && bmp.headerSize != 12 ? bmp.coloursUsed : size_t{1} << bmp.bitCount;
  return entries * (bmp.headerSize == 12 ? 3 : 4);
}

void PutInfoHeader(FileBytes& file, const TopDownBmp& bmp) {
  file.U32(bmp.headerSize);
  if (bmp.headerSize == 12) {
    file.U16(static_cast<uint16_t>(bmp.width));
    file.U16(static_cast<uint16_t>(-bmp.height));
    file.U16(1);
    file.U16(bmp.bitCount);
    return;
  }
  file.U32(static_cast<uint32_t>(bmp.width));
  file.U32(static_cast<uint32_t>(-bmp.height));
  file.U16(1);
  file.U16(bmp.bitCount);
  file.U32(bmp.compression);
  file.U32(static_cast<uint32_t>(bmp.pixelBytes));
  file.U32(3780);  // 96 dots per inch
  file.U32(3780);
  file.U32(bmp.coloursUsed);
  file.U32(0);
  // The masks: inside the longer headers, after the 40-byte one when the compression asks.
  const int32_t masks = bmp.headerSize > 40 ? 4 : bmp.compression == 3 ? 3 : 0;
  for (int32_t i = 0; i < masks; ++i) file.U32(bmp.masks[i]);
  if (bmp.headerSize < 108) return;
  file.U32(kColourSpaceSrgb);
  file.Zeros(36 + 12);  // end points and gamma, unused for sRGB
  if (bmp.headerSize == 124) file.Zeros(16);  // intent, profile and reserved
}

std::vector<uint8_t> MakeFile(const TopDownBmp& bmp, const std::vector<uint8_t>& content) {
  constexpr size_t kFileHeader = 14;
  FileBytes info;
  PutInfoHeader(info, bmp);
  const size_t paletteBytes = PaletteBytes(bmp);
  const size_t offBits = kFileHeader + info.Size() + paletteBytes;
  FileBytes file;
  file.U16(0x4D42);  // "BM"
  file.U32(static_cast<uint32_t>(offBits + bmp.pixelBytes));
  file.U32(0);
  file.U32(static_cast<uint32_t>(offBits));
  file.Append(info.Bytes().data(), info.Size());
  file.Append(content.data(), paletteBytes + bmp.pixelBytes);
  return std::move(file.Bytes());
}

// Allocates, fills with `pattern` and frees blocks of every size class up to the decoder's
// largest image, so that what the next allocations get holds that pattern.
void DirtyHeap(uint8_t pattern) {
  std::array<void*, 256> blocks;  // on the stack, so that the heap holds the blocks alone
  size_t count = 0;
  for (size_t size = 16; size <= kLargestDirtyBlock; size += std::max<size_t>(16, size / 8)) {
    for (int32_t i = 0; i < 2; ++i) {
      void* block = std::malloc(size);
      if (block == nullptr || count == blocks.size()) std::abort();
      std::memset(block, pattern, size);
      // The compiler may not drop the fill as a store to memory that is only freed.
      asm volatile("" : : "r"(block) : "memory");
      blocks[count++] = block;
    }
  }
  for (size_t i = 0; i < count; ++i) std::free(blocks[i]);
}

// What one decode gives: whether it took the file, how, and the rows of the picture.
struct Decoded {
  bool loaded = false;
  DecodeReport::Status status{};
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;  // 3 * width bytes a row, in memory order

  bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::string& path, uint8_t pattern) {
  DirtyHeap(pattern);
  C24DIB picture;
  DecodeReport report;
  Decoded out;
  out.loaded = picture.LoadPictureFormFile(path, report);
  out.status = report.status;
  out.width = picture.Width();
  out.height = picture.Height();
  if (!out.loaded || picture.Pointer() == nullptr) return out;
  const size_t row = 3 * static_cast<size_t>(out.width);
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* p = picture.Pointer() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride());
    out.rows.insert(out.rows.end(), p, p + row);
  }
  return out;
}

// The first row where the two decodes differ, or a line on what else does.
void ReportDifference(const Decoded& a, const Decoded& b) {
  const size_t row = 3 * static_cast<size_t>(a.width);
  if (a.loaded != b.loaded || a.status != b.status || a.width != b.width || a.height != b.height ||
      a.rows.size() != b.rows.size() || row == 0) {
    std::fprintf(stderr, "bmp_top_down: the two decodes differ in their outcome or size\n");
    return;
  }
  for (size_t at = 0; at < a.rows.size(); at += row) {
    if (std::memcmp(a.rows.data() + at, b.rows.data() + at, row) != 0) {
      std::fprintf(stderr, "bmp_top_down: the two decodes differ in memory row %zu of %d\n", at / row, a.height);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const TopDownBmp bmp = TakeBmp(in);
  const std::vector<uint8_t> file = MakeFile(bmp, in.RestRepeated(PaletteBytes(bmp) + bmp.pixelBytes));
  const std::string& path = WriteInputFile(file.data(), file.size());
  const Decoded first = Decode(path, 0x55);
  const Decoded second = Decode(path, 0xAA);
  if (!(first == second)) {
    ReportDifference(first, second);
    std::abort();
  }
  return 0;
}
