// SPDX-License-Identifier: MIT
#include "platform/gdi.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dib_size.h"
#include "platform/gdi_rows.h"

namespace quelvane {
namespace {

constexpr int32_t kBlackOnWhite = 1;  // the mode a new DC starts in
constexpr int32_t kHalftone = 4;      // the highest stretching mode there is
constexpr uint8_t kCopy = SRCCOPY >> 16;

// Every pixel is a little-endian word of `bytes` bytes; 24-bit pixels too, as B, G, R.
struct PixelLayout {
  int32_t bytes = 0;
  Field red, green, blue;
};

uint32_t DecodeWord(uint32_t word, const PixelLayout& f) {
  return f.red.Decode(word) << 16 | f.green.Decode(word) << 8 | f.blue.Decode(word);
}

// Pixels are read as 0x00RRGGBB.
uint32_t ReadPixel(const uint8_t* p, const PixelLayout& f) {
  uint32_t word = 0;
  for (int32_t i = 0; i < f.bytes; ++i) word |= uint32_t{p[i]} << (8 * i);
  return DecodeWord(word, f);
}

void WritePixel(uint8_t* p, const PixelLayout& f, uint32_t rgb) {
  const uint32_t word = f.red.Encode(rgb >> 16 & 0xFF) | f.green.Encode(rgb >> 8 & 0xFF) |
                        f.blue.Encode(rgb & 0xFF);
  for (int32_t i = 0; i < f.bytes; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
}

struct DibLayout {
  PixelLayout pixel;
  int32_t width = 0;
  int32_t height = 0;  // |biHeight|
  int32_t stride = 0;
  bool bottomUp = false;
};

std::optional<DibLayout> ParseDib(const BitmapInfo& info) {
  const BITMAPINFOHEADER& h = info.Header;
  const int32_t bits = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || (bits != 16 && bits != 24 && bits != 32) ||
      h.biHeight == std::numeric_limits<int32_t>::min()) {
    return std::nullopt;
  }
  DibLayout dib;
  dib.pixel.bytes = bits / 8;
  dib.width = h.biWidth;
  dib.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  dib.bottomUp = h.biHeight > 0;
  dib.stride = DibStride(dib.width, dib.pixel.bytes);
  if (DibImageSize(dib.width, dib.height, dib.pixel.bytes) == 0) return std::nullopt;

  uint32_t masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  if (h.biCompression == BI_BITFIELDS && bits != 24) {
    masks[0] = info.RedMask;
    masks[1] = info.GreenMask;
    masks[2] = info.BlueMask;
    if (bits == 16 && (masks[0] | masks[1] | masks[2]) > 0xFFFF) return std::nullopt;
  } else if (h.biCompression != BI_RGB) {
    return std::nullopt;
  } else if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  const std::optional<Field> red = MakeField(masks[0]);
  const std::optional<Field> green = MakeField(masks[1]);
  const std::optional<Field> blue = MakeField(masks[2]);
  if (!red || !green || !blue) return std::nullopt;
  dib.pixel.red = *red;
  dib.pixel.green = *green;
  dib.pixel.blue = *blue;
  return dib;
}

// The last large pixel memory released, kept to be handed out again for the same size: an
// import remakes its image at once, and memory that is already mapped costs one memset, where
// fresh memory costs a page fault per page. It is given up as soon as another size is asked
// for, so it never holds memory beside a new picture. Batches draw from several threads.
class SpareMapping {
 public:
  // The kept mapping when it spans exactly `span` bytes, else nullptr.
  uint8_t* Take(size_t span) {
    const std::lock_guard<std::mutex> lock(mutex_);
    uint8_t* const kept = std::exchange(memory_, nullptr);
    if (kept != nullptr && span_ == span) return kept;
    if (kept != nullptr) munmap(kept, span_);
    return nullptr;
  }
  void Keep(uint8_t* memory, size_t span) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (memory_ != nullptr) munmap(memory_, span_);
    memory_ = memory;
    span_ = span;
  }

 private:
  std::mutex mutex_;
  uint8_t* memory_ = nullptr;
  size_t span_ = 0;
};

SpareMapping& Spare() {
  static SpareMapping spare;
  return spare;
}

// Pixel memory of `mapped` bytes of its own mapping, or from calloc when `mapped` is 0.
struct PixelDeleter {
  size_t mapped = 0;
  void operator()(uint8_t* p) const {
    if (mapped != 0) {
      Spare().Keep(p, mapped);
    } else {
      std::free(p);
    }
  }
};
using PixelMemory = std::unique_ptr<uint8_t, PixelDeleter>;

constexpr size_t kHugePage = size_t{2} << 20;

// Under AddressSanitizer every picture stays with calloc, so that its bounds are watched
// whatever its size.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBoundsWatched = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kBoundsWatched = true;
#else
constexpr bool kBoundsWatched = false;
#endif
#else
constexpr bool kBoundsWatched = false;
#endif

// Emscripten's mmap takes its memory from the heap, zeroed at once, and cannot give part of a
// mapping back: there every picture takes calloc.
#ifdef __EMSCRIPTEN__
constexpr bool kPagesMapped = false;
#else
constexpr bool kPagesMapped = true;
#endif

// Zero-filled, and a page costs nothing until something is drawn into it. A picture of
// megabytes takes huge pages: the kernel then zeroes it in 2 MB faults rather than 4 KB ones,
// which for a fresh photograph cost about as much as decoding it. Smaller memory stays with
// calloc, where the sanitizers watch its bounds.
PixelMemory AllocatePixels(size_t bytes) {
  if (bytes < kHugePage || kBoundsWatched || !kPagesMapped) {
    return PixelMemory(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  }
  const size_t span = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (uint8_t* const reused = Spare().Take(span)) {
    std::memset(reused, 0, bytes);
    return PixelMemory(reused, PixelDeleter{span});
  }
  void* const mapping = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // Huge pages need 2 MB alignment: the mapping is one page longer, and the ends beyond the
  // aligned span go back.
  uint8_t* const start = static_cast<uint8_t*>(mapping);
  uint8_t* const aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
  const size_t lead = static_cast<size_t>(aligned - start);
  if (lead != 0) munmap(start, lead);
  munmap(aligned + span, kHugePage - lead);
  // Without transparent huge pages the memory still works, in small pages.
  madvise(aligned, span, MADV_HUGEPAGE);
  return PixelMemory(aligned, PixelDeleter{span});
}

}  // namespace

struct GdiObject {
  BitmapInfo info;
  DibLayout layout;
  PixelMemory memory;
  DeviceContext* selectedInto = nullptr;
  bool stock = false;
};

struct DeviceContext {
  GdiObject* bitmap = nullptr;
  int32_t stretchMode = kBlackOnWhite;
};

namespace {

std::unique_ptr<GdiObject> NewBitmap(const BitmapInfo& info) {
  const std::optional<DibLayout> layout = ParseDib(info);
  if (!layout) return nullptr;
  auto object = std::make_unique<GdiObject>();
  object->memory = AllocatePixels(static_cast<size_t>(layout->stride) * layout->height);
  if (!object->memory) return nullptr;
  object->info = info;
  object->layout = *layout;
  return object;
}

// Never freed, so that a DC released during static destruction still has it to select back.
GdiObject* StockBitmap() {
  static GdiObject* const stock = [] {
    BitmapInfo info;
    info.Header = {sizeof(BITMAPINFOHEADER), 1, -1, 1, 32, BI_RGB};
    std::unique_ptr<GdiObject> object = NewBitmap(info);
    object->stock = true;
    return object.release();
  }();
  return stock;
}

// The pixels of a bitmap addressed by device row. `bits` holds the scan lines from `first` on,
// and only device rows [top, bottom) are present. Source surfaces are only read.
struct Surface {
  uint8_t* bits = nullptr;
  const DibLayout* dib = nullptr;
  int64_t first = 0;
  int64_t top = 0;
  int64_t bottom = 0;

  uint8_t* Row(int64_t row) const {
    const int64_t line = dib->bottomUp ? dib->height - 1 - row : row;
    return bits + (line - first) * dib->stride;
  }
  uint8_t* Pixel(int64_t x, int64_t row) const { return Row(row) + x * dib->pixel.bytes; }
};

Surface WholeBitmap(GdiObject& object) {
  return {object.memory.get(), &object.layout, 0, 0, object.layout.height};
}

// The raster operation's truth table over source and destination bits, or nothing for an
// operation that involves a pattern.
std::optional<uint8_t> RopCode(uint32_t rop) {
  switch (rop) {
    case SRCCOPY: case SRCPAINT: case SRCAND: case SRCINVERT: case SRCERASE: case NOTSRCCOPY:
    case NOTSRCERASE: case MERGEPAINT: case DSTINVERT: case BLACKNESS: case WHITENESS:
      return static_cast<uint8_t>(rop >> 16);
    default:
      return std::nullopt;
  }
}

// Bit 2s + d of the code (the same in both pattern halves) is the result for source bit s and
// destination bit d.
uint32_t Combine(uint8_t code, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (code & 0x01) r |= ~s & ~d;
  if (code & 0x02) r |= ~s & d;
  if (code & 0x04) r |= s & ~d;
  if (code & 0x08) r |= s & d;
  return r & 0xFFFFFF;
}

void DecodeRow(const uint8_t* src, const PixelLayout& from, int64_t count, uint32_t* out) {
  for (int64_t i = 0; i < count; ++i) out[i] = ReadPixel(src + i * from.bytes, from);
}

void CombineRow(const uint32_t* in, uint8_t* dst, const PixelLayout& to, int64_t count,
                uint8_t code) {
  for (int64_t i = 0; i < count; ++i, dst += to.bytes) {
    WritePixel(dst, to, Combine(code, in[i], ReadPixel(dst, to)));
  }
}

// The two rows drawn on every repaint, on the path this process takes.
using FastRow = void (*)(const uint8_t* src, uint8_t* dst, int64_t count, const PixelLayout& from);

void Copy24To32(const uint8_t* src, uint8_t* dst, int64_t count, const PixelLayout&) {
  Copy24To32Row(DefaultSimdPath(), src, dst, count);
}

void Decode16To32(const uint8_t* src, uint8_t* dst, int64_t count, const PixelLayout& from) {
  Decode16To32Row(DefaultSimdPath(), src, dst, count, from.red, from.green, from.blue);
}

FastRow PickFastRow(const PixelLayout& from, const PixelLayout& to, uint8_t code) {
  const bool plain32 = to.bytes == 4 && to.red.mask == 0xFF0000 && to.green.mask == 0x00FF00 &&
                       to.blue.mask == 0x0000FF;
  if (code != kCopy || !plain32) return nullptr;
  if (from.bytes == 3) return Copy24To32;
  if (from.bytes == 2) return Decode16To32;
  return nullptr;
}

// Shrinks a span of n cells at d (destination) and s (source) until it lies inside
// [dLo, dHi) and [sLo, sHi); false when nothing is left.
bool ClipSpan(int64_t& d, int64_t& s, int64_t& n, int64_t dLo, int64_t dHi, int64_t sLo,
              int64_t sHi) {
  const int64_t lead = std::max({int64_t{0}, dLo - d, sLo - s});
  d += lead;
  s += lead;
  n = std::min({n - lead, dHi - d, sHi - s});
  return n > 0;
}

// Returns the number of rows drawn.
int64_t BlitRect(const Surface& dst, const Surface& src, int64_t x, int64_t y, int64_t w,
                 int64_t h, int64_t xs, int64_t ys, uint8_t code) {
  if (!ClipSpan(x, xs, w, 0, dst.dib->width, 0, src.dib->width) ||
      !ClipSpan(y, ys, h, dst.top, dst.bottom, src.top, src.bottom)) {
    return 0;
  }
  const PixelLayout& from = src.dib->pixel;
  const PixelLayout& to = dst.dib->pixel;
  const FastRow fast = PickFastRow(from, to, code);
  std::vector<uint32_t> row(fast ? 0 : w);
  // Within one bitmap a rectangle moved down is copied from its bottom row up, so that no row
  // is overwritten before it is read; each row passes whole through `row`.
  const bool bottomFirst = src.bits == dst.bits && y > ys;
  for (int64_t i = 0; i < h; ++i) {
    const int64_t r = bottomFirst ? h - 1 - i : i;
    const uint8_t* s = src.Pixel(xs, ys + r);
    uint8_t* d = dst.Pixel(x, y + r);
    if (fast) {
      fast(s, d, w, from);
    } else {
      DecodeRow(s, from, w, row.data());
      CombineRow(row.data(), d, to, w, code);
    }
  }
  return h;
}

struct Span {
  int64_t start = 0;
  int64_t size = 0;
};

// A negative extent covers the cells between origin + extent and origin.
Span Normalize(int32_t origin, int32_t extent) {
  return extent < 0 ? Span{int64_t{origin} + extent, -int64_t{extent}} : Span{origin, extent};
}

// Along one axis of a stretch: the first destination cell drawn, and for it and each one after
// it the source cell it shows. Cells outside [dLo, dHi) or showing one outside [sLo, sHi) are
// left out; the mapping is monotonic, so those lie only at the ends.
struct Samples {
  int64_t first = 0;
  std::vector<int64_t> source;
};

Samples SampleAxis(Span d, Span s, bool mirror, int64_t dLo, int64_t dHi, int64_t sLo,
                   int64_t sHi) {
  Samples out;
  for (int64_t c = std::max(dLo, d.start); c < std::min(dHi, d.start + d.size); ++c) {
    const int64_t k = (c - d.start) * s.size / d.size;
    const int64_t from = mirror ? s.start + s.size - 1 - k : s.start + k;
    if (from < sLo || from >= sHi) continue;
    if (out.source.empty()) out.first = c;
    out.source.push_back(from);
  }
  return out;
}

}  // namespace

HDC CreateCompatibleDC(HDC) { return new DeviceContext{StockBitmap()}; }

HBITMAP CreateDIBSection(HDC, const BitmapInfo* info, uint32_t, void** bits, void* section,
                         uint32_t) {
  // A file mapping cannot back our memory, so a section is refused rather than ignored.
  std::unique_ptr<GdiObject> object = info && !section ? NewBitmap(*info) : nullptr;
  if (bits) *bits = object ? object->memory.get() : nullptr;
  return object.release();
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  if (!hdc || !object) return nullptr;
  // A DIB section is selected into one DC at a time; the stock bitmap into any number.
  if (!object->stock && object->selectedInto && object->selectedInto != hdc) return nullptr;
  GdiObject* previous = hdc->bitmap;
  if (!previous->stock) previous->selectedInto = nullptr;
  if (!object->stock) object->selectedInto = hdc;
  hdc->bitmap = object;
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object || object->stock || object->selectedInto) return false;
  delete object;
  return true;
}

bool DeleteDC(HDC hdc) {
  if (!hdc) return false;
  SelectObject(hdc, StockBitmap());
  delete hdc;
  return true;
}

bool GetDibView(HGDIOBJ object, DibView* view) {
  if (!object || !view) return false;
  *view = {object->info, object->memory.get(), object->layout.stride};
  return true;
}

HGDIOBJ GetCurrentBitmap(HDC hdc) { return hdc ? hdc->bitmap : nullptr; }

bool BitBlt(HDC hdc, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t xs,
            int32_t ys, uint32_t rop) {
  const std::optional<uint8_t> code = RopCode(rop);
  if (!hdc || !src || !code) return false;
  BlitRect(WholeBitmap(*hdc->bitmap), WholeBitmap(*src->bitmap), x, y, w, h, xs, ys, *code);
  return true;
}

int32_t SetStretchBltMode(HDC hdc, int32_t mode) {
  if (!hdc || mode < kBlackOnWhite || mode > kHalftone) return 0;
  return std::exchange(hdc->stretchMode, mode);
}

bool StretchBlt(HDC hdc, int32_t xd, int32_t yd, int32_t wd, int32_t hd, HDC src, int32_t xs,
                int32_t ys, int32_t ws, int32_t hs, uint32_t rop) {
  const std::optional<uint8_t> code = RopCode(rop);
  if (!hdc || !src || !code) return false;
  const Surface dst = WholeBitmap(*hdc->bitmap);
  const Surface source = WholeBitmap(*src->bitmap);
  const Span dx = Normalize(xd, wd), dy = Normalize(yd, hd);
  const Span sx = Normalize(xs, ws), sy = Normalize(ys, hs);
  const bool mirrorX = (wd < 0) != (ws < 0), mirrorY = (hd < 0) != (hs < 0);
  if (sx.size == 0 || sy.size == 0) return true;
  if (dx.size == sx.size && dy.size == sy.size && !mirrorX && !mirrorY) {
    BlitRect(dst, source, dx.start, dy.start, dx.size, dy.size, sx.start, sy.start, *code);
    return true;
  }
  const Samples cols = SampleAxis(dx, sx, mirrorX, 0, dst.dib->width, 0, source.dib->width);
  const Samples rows = SampleAxis(dy, sy, mirrorY, dst.top, dst.bottom, source.top,
                                  source.bottom);
  const PixelLayout& from = source.dib->pixel;
  std::vector<uint32_t> line(cols.source.size());
  for (size_t r = 0; r < rows.source.size(); ++r) {
    const uint8_t* s = source.Row(rows.source[r]);
    for (size_t c = 0; c < line.size(); ++c) {
      line[c] = ReadPixel(s + cols.source[c] * from.bytes, from);
    }
    CombineRow(line.data(), dst.Pixel(cols.first, rows.first + static_cast<int64_t>(r)),
               dst.dib->pixel, static_cast<int64_t>(line.size()), *code);
  }
  return true;
}

int32_t SetDIBitsToDevice(HDC hdc, int32_t xd, int32_t yd, uint32_t w, uint32_t h, int32_t xs,
                          int32_t ys, uint32_t start, uint32_t lines, const void* bits,
                          const BitmapInfo* info, uint32_t) {
  if (!hdc || !bits || !info) return 0;
  const std::optional<DibLayout> dib = ParseDib(*info);
  if (!dib) return 0;
  // The scan lines present, and the source rectangle, turned into device rows of the picture.
  const int64_t height = dib->height;
  const int64_t lo = std::min<int64_t>(start, height);
  const int64_t hi = std::min<int64_t>(int64_t{start} + lines, height);
  Surface src{const_cast<uint8_t*>(static_cast<const uint8_t*>(bits)), &*dib, start};
  src.top = dib->bottomUp ? height - hi : lo;
  src.bottom = dib->bottomUp ? height - lo : hi;
  const int64_t top = dib->bottomUp ? height - ys - int64_t{h} : ys;
  return static_cast<int32_t>(
      BlitRect(WholeBitmap(*hdc->bitmap), src, xd, yd, w, h, xs, top, kCopy));
}

}  // namespace quelvane
