// SPDX-License-Identifier: MIT
// The JPEG import of a large photograph beside bare TurboJPEG decodes of it, so that the import's
// own cost shows apart from the decoder's and from the kernel's cost of fresh memory.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <utility>
#include <vector>

#include "images/c24dib.h"
#include "photograph.h"

namespace quelvane::bench {
namespace {

int32_t StrideOf(int32_t width) { return (3 * width + 3) & ~3; }

// Parses the header and decodes the way the import does; every iteration runs on new `pixels`.
class BareDecode {
 public:
  explicit BareDecode(const Photograph& photo) : photo_(photo), handle_(tjInitDecompress()) {
    int sub = 0, space = 0;
    tjDecompressHeader3(handle_, photo.jpeg.data(), photo.jpeg.size(), &width_, &height_, &sub, &space);
  }
  ~BareDecode() { tjDestroy(handle_); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  size_t Bytes() const { return static_cast<size_t>(StrideOf(width_)) * height_; }

  void Into(uint8_t* pixels) {
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle_, photo_.jpeg.data(), photo_.jpeg.size(), &w, &h, &sub, &space);
    tjDecompress2(handle_, photo_.jpeg.data(), photo_.jpeg.size(), pixels, w, StrideOf(w), h, TJPF_BGR,
                  TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(pixels);
    benchmark::ClobberMemory();
  }

 private:
  const Photograph& photo_;
  tjhandle handle_;
  int width_ = 0;
  int height_ = 0;
};

void SetPixels(benchmark::State& state, const BareDecode& bare) {
  state.SetItemsProcessed(state.iterations() * int64_t{bare.Width()} * bare.Height());
}

// As the window imports: into the image it holds, whose previous picture goes.
void Import(benchmark::State& state, const Photograph& photo) {
  const BareDecode bare(photo);
  C24DIB image;
  for (auto _ : state) benchmark::DoNotOptimize(image.LoadPictureFormFile(photo.path));
  SetPixels(state, bare);
}

// Into a new DIB section each time: the same memory the import is given.
void IntoFreshDib(benchmark::State& state, const Photograph& photo) {
  BareDecode bare(photo);
  for (auto _ : state) {
    C24DIB image;
    image.InitializeDib(bare.Width(), bare.Height());
    bare.Into(image.Pointer());
  }
  SetPixels(state, bare);
}

// Into a new heap buffer each time, paged in by the decode itself.
void IntoFreshHeap(benchmark::State& state, const Photograph& photo) {
  BareDecode bare(photo);
  for (auto _ : state) bare.Into(std::make_unique_for_overwrite<uint8_t[]>(bare.Bytes()).get());
  SetPixels(state, bare);
}

// Into one buffer, paged in before the first iteration: the decoder's own speed.
void IntoWarmBuffer(benchmark::State& state, const Photograph& photo) {
  BareDecode bare(photo);
  std::vector<uint8_t> pixels(bare.Bytes());
  for (auto _ : state) bare.Into(pixels.data());
  SetPixels(state, bare);
}

}  // namespace
}  // namespace quelvane::bench

int main(int argc, char** argv) {
  using namespace quelvane::bench;
  const Photograph photo = LoadOrMakePhotograph(5640, 3172);
  const std::pair<const char*, void (*)(benchmark::State&, const Photograph&)> cases[] = {
      {"import/LoadPictureFormFile", Import},
      {"import/tjDecompress2/fresh DIB", IntoFreshDib},
      {"import/tjDecompress2/fresh heap", IntoFreshHeap},
      {"import/tjDecompress2/warm buffer", IntoWarmBuffer},
  };
  for (const auto& [name, run] : cases) {
    benchmark::RegisterBenchmark(name, [&photo, run = run](benchmark::State& state) { run(state, photo); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("photograph", photo.origin);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
