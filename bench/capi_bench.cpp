// SPDX-License-Identifier: MIT
// The C library's conversion of a photograph beside CreateFrom24DIB on the same pixels, so that
// the cost of the library's own steps shows: none for BGR rows, one channel swap for RGB.

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "photograph.h"
#include "quelvane/quelvane.h"

namespace quelvane::bench {
namespace {

constexpr int32_t kFormat = QV_FORMAT_R5G6B5;

// Memory on huge pages where the kernel gives them, as the images' own pixel memory is, so that
// the figures compare the conversions and not the page tables of two allocators.
template <typename T>
struct HugeBuffer {
  size_t count;
  T* data;
  explicit HugeBuffer(size_t n) : count(n), data(Map(n)) {}
  ~HugeBuffer() { munmap(data, Span(count)); }
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  static size_t Span(size_t n) { return (n * sizeof(T) + (2u << 20) - 1) & ~size_t{(2u << 20) - 1}; }
  static T* Map(size_t n) {
    void* p = mmap(nullptr, Span(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, Span(n), MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
};

// The photograph top row first, tightly packed, as a library user holds it.
struct TopDown {
  int32_t width;
  int32_t height;
  HugeBuffer<uint8_t> bgr;
  HugeBuffer<uint8_t> rgb;

  explicit TopDown(const Picture& picture)
      : width(picture.width), height(picture.height),
        bgr(3 * static_cast<size_t>(width) * height), rgb(bgr.count) {
    const size_t row = 3 * static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(bgr.data + y * row, &picture.bytes[static_cast<size_t>(height - 1 - y) * picture.stride], row);
    }
    for (size_t i = 0; i < rgb.count; i += 3) {
      rgb.data[i] = bgr.data[i + 2];
      rgb.data[i + 1] = bgr.data[i + 1];
      rgb.data[i + 2] = bgr.data[i];
    }
  }
};

void SetBytes(benchmark::State& state, int32_t width, int32_t height) {
  // Three bytes read and two written a pixel, as the kernel benchmarks count.
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 5);
}

void Window(benchmark::State& state, const Picture& picture, int32_t dither) {
  C24DIB source;
  source.InitializeDib(picture.width, picture.height);
  std::memcpy(source.Pointer(), picture.bytes.data(), picture.bytes.size());
  C16DIB image;
  image.InitializeDib(picture.width, picture.height);
  image.Dither(dither);
  image.Format(kFormat);
  for (auto _ : state) benchmark::DoNotOptimize(image.CreateFrom24DIB(source));
  SetBytes(state, picture.width, picture.height);
}

void Library(benchmark::State& state, const TopDown& picture, int32_t dither, int32_t channels) {
  HugeBuffer<uint16_t> words(static_cast<size_t>(picture.width) * picture.height);
  const qv_words out{words.data, picture.width, picture.height, 2 * static_cast<size_t>(picture.width), kFormat};
  const qv_mode mode{kFormat, dither, 0};
  const uint8_t* pixels = channels == QV_RGB ? picture.rgb.data : picture.bgr.data;
  qv_context* ctx = qv_context_new();
  for (auto _ : state) {
    if (qv_convert(ctx, pixels, picture.width, picture.height, 3 * static_cast<size_t>(picture.width),
                   channels, &mode, &out) != QV_OK) {
      state.SkipWithError(qv_context_message(ctx));
      break;
    }
    benchmark::ClobberMemory();
  }
  qv_context_free(ctx);
  SetBytes(state, picture.width, picture.height);
}

}  // namespace
}  // namespace quelvane::bench

int main(int argc, char** argv) {
  using namespace quelvane::bench;
  benchmark::Initialize(&argc, argv);
  const Photograph photo = LoadOrMakePhotograph(3840, 2160);
  static const Picture picture = DecodeJpeg(photo.jpeg);
  static const TopDown topDown(picture);
  for (int32_t dither = 0; dither < qv_dither_count(); ++dither) {
    const std::string name = qv_dither_name(dither);
    benchmark::RegisterBenchmark(("CreateFrom24DIB/R5G6B5/" + name).c_str(),
                                 [dither](benchmark::State& s) { Window(s, picture, dither); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("qv_convert/BGR/R5G6B5/" + name).c_str(),
                                 [dither](benchmark::State& s) { Library(s, topDown, dither, QV_BGR); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("qv_convert/RGB/R5G6B5/" + name).c_str(),
                                 [dither](benchmark::State& s) { Library(s, topDown, dither, QV_RGB); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("picture: %s, %d x %d\n", photo.origin.c_str(), picture.width, picture.height);
  return 0;
}
