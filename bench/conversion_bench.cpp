// SPDX-License-Identifier: MIT
// Our fifteen conversions, fast and scalar, beside the peers doing the nearest job and memcpy
// as the memory roofline, on one photograph at three sizes; and the JPEG import beside a bare
// decode. `--markdown=PATH` also writes the tables (scripts/bench makes docs/bench.md).

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <sched.h>
#include <turbojpeg.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/kernels.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "photograph.h"
#include "report.h"

namespace quelvane::bench {
namespace {

// One way of converting a picture, set up once and run per iteration.
class Conversion {
 public:
  // Conversions are owned through pointers to this base, so the derived destructors that free
  // library handles depend on this being virtual.
  virtual ~Conversion() = default;
  virtual void Run() = 0;
  // The view points into the object's own memory. Take it again after each Run, since an
  // implementation may replace its buffer, as QtConversion does.
  virtual std::span<const uint8_t> Output() const = 0;
};

// Two bytes a pixel, rounded up to a multiple of 4: width 3 gives 6 + 3 = 9, cut to 8, while width
// 1000 stays at 2000.
int32_t DestStride(int32_t width) { return (2 * width + 3) & ~3; }

// The kind of peer a mode is measured against: 0 no dither, 1 ordered, 2 error diffusion.
int KindOf(DitherMode mode) {
  switch (mode) {
    case DitherMode::None:
    case DitherMode::Nearest: return 0;
    case DitherMode::Ordered:
    case DitherMode::OrderedExact:
    case DitherMode::BlueNoise: return 1;
    case DitherMode::Diffusion:
    case DitherMode::FloydSteinberg:
    case DitherMode::FloydSteinbergSerpentine:
    case DitherMode::StuckiLuma: break;
  }
  return 2;
}

// Keeps a reference to the picture, which must outlive it. The destination holds whole strides, so
// row padding is part of the buffer and of Output.
class Ours : public Conversion {
 public:
  Ours(const Picture& p, int32_t format, DitherMode mode, SimdPath path)
      : p_(p), format_(format), mode_(mode), path_(path),
        dest_(static_cast<size_t>(DestStride(p.width)) / 2 * p.height) {}
  void Run() override {
    // The steps of CreateFrom24DIB, with the path chosen here rather than by the environment.
    const DitherOffsets offsets = MakeDitherOffsets();
    // Only scalar Diffusion is given a writable copy of the source; the other cases pass null. It
    // is made inside Run, so its allocation and copying count in the time. The buffer is left
    // unzeroed because memcpy fills all of it.
    std::unique_ptr<uint8_t[]> work;
    if (mode_ == DitherMode::Diffusion && path_ == SimdPath::Scalar) {
      work = std::make_unique_for_overwrite<uint8_t[]>(p_.bytes.size());
      std::memcpy(work.get(), p_.bytes.data(), p_.bytes.size());
    }
    // The job only borrows its pointers, including those to the local offsets and work copy, so it
    // must not be kept beyond this call.
    const ConversionJob job{p_.bytes.data(), p_.stride, work.get(), dest_.data(), DestStride(p_.width),
                            p_.width, p_.height, &offsets};
    RunKernel(path_, format_, mode_, job);
  }
  std::span<const uint8_t> Output() const override {
    return {reinterpret_cast<const uint8_t*>(dest_.data()), dest_.size() * sizeof(uint16_t)};
  }

 private:
  const Picture& p_;
  int32_t format_;
  DitherMode mode_;
  SimdPath path_;
  std::vector<uint16_t> dest_;
};

class QtConversion : public Conversion {
 public:
  // QImage wraps the given bytes without copying them, so the picture must outlive this object.
  // BGR888 names the order in which the bytes lie in memory.
  QtConversion(const Picture& p, QImage::Format format, Qt::ImageConversionFlags flags)
      : src_(p.bytes.data(), p.width, p.height, p.stride, QImage::Format_BGR888), format_(format), flags_(flags) {}
  // convertToFormat returns a new image each time, so its allocation is part of what is measured,
  // and the previous result is released by the assignment.
  void Run() override { out_ = src_.convertToFormat(format_, flags_); }
  std::span<const uint8_t> Output() const override { return {out_.constBits(), static_cast<size_t>(out_.sizeInBytes())}; }

 private:
  QImage src_;
  QImage::Format format_;
  Qt::ImageConversionFlags flags_;
  QImage out_;
};

class SwscaleConversion : public Conversion {
 public:
  SwscaleConversion(const Picture& p, AVPixelFormat format, const char* dither)
      : p_(p), dest_(static_cast<size_t>(DestStride(p.width)) * p.height) {
    // The options have to be set before sws_init_context, which builds the conversion from them.
    // Source and destination have the same size, so nothing is scaled, and one thread keeps
    // libswscale from spreading the work.
    ctx_ = sws_alloc_context();
    av_opt_set_int(ctx_, "srcw", p.width, 0);
    av_opt_set_int(ctx_, "srch", p.height, 0);
    av_opt_set_int(ctx_, "src_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(ctx_, "dstw", p.width, 0);
    av_opt_set_int(ctx_, "dsth", p.height, 0);
    av_opt_set_int(ctx_, "dst_format", format, 0);
    av_opt_set_int(ctx_, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(ctx_, "threads", 1, 0);
    av_opt_set(ctx_, "sws_dither", dither, 0);
    if (sws_init_context(ctx_, nullptr, nullptr) < 0) throw std::runtime_error("sws_init_context failed");
  }
  ~SwscaleConversion() override { sws_freeContext(ctx_); }
  void Run() override {
    // The call takes arrays of up to four planes; packed pixels use the first, and the others stay
    // null with stride 0.
    const uint8_t* src[4] = {p_.bytes.data()};
    const int srcStride[4] = {p_.stride};
    uint8_t* dst[4] = {dest_.data()};
    const int dstStride[4] = {DestStride(p_.width)};
    // The slice starts at row 0 and has the full height, so one call converts the whole picture.
    sws_scale(ctx_, src, srcStride, 0, p_.height, dst, dstStride);
  }
  std::span<const uint8_t> Output() const override { return dest_; }

 private:
  const Picture& p_;
  SwsContext* ctx_;
  std::vector<uint8_t> dest_;
};

class PixmanConversion : public Conversion {
 public:
  // pixman does not take ownership of the pixels. The source must outlive this object, and dest_
  // is filled in before its address is handed over.
  PixmanConversion(const Picture& p, pixman_format_code_t format, pixman_dither_t dither)
      : dest_(static_cast<size_t>(DestStride(p.width)) * p.height) {
    // On a little-endian machine r8g8b8 lies in memory as blue, green, red, which matches the
    // picture's bytes. The cast drops const only because the API has a single pointer type; this
    // image is only read from.
    src_ = pixman_image_create_bits(PIXMAN_r8g8b8, p.width, p.height,
                                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(p.bytes.data())), p.stride);
    // pixman wants strides in bytes that are multiples of 4, which DestStride provides.
    dst_ = pixman_image_create_bits(format, p.width, p.height, reinterpret_cast<uint32_t*>(dest_.data()),
                                    DestStride(p.width));
    // Dithering belongs to the destination image, since it happens when the words are stored.
    pixman_image_set_dither(dst_, dither);
    width_ = p.width;
    height_ = p.height;
  }
  ~PixmanConversion() override {
    // Runs before the members are destroyed, so the images are gone before the buffer they point
    // to.
    pixman_image_unref(src_);
    pixman_image_unref(dst_);
  }
  void Run() override {
    // SRC replaces the destination without blending; there is no mask, and all offsets are 0.
    pixman_image_composite32(PIXMAN_OP_SRC, src_, nullptr, dst_, 0, 0, 0, 0, 0, 0, width_, height_);
  }
  std::span<const uint8_t> Output() const override { return dest_; }

 private:
  std::vector<uint8_t> dest_;
  pixman_image_t* src_;
  pixman_image_t* dst_;
  int32_t width_, height_;
};

using Factory = std::function<std::unique_ptr<Conversion>(const Picture&)>;

// `kind` uses the numbers of KindOf, so that a peer's option can be set beside our modes of the
// same kind. `make` delays the set-up until a benchmark or ChangesWords needs it.
struct PeerOption {
  const char* name;
  int kind;
  Factory make;
};

struct PeerLayout {
  const char* group;
  const char* layout;
  std::vector<PeerOption> options;  // the first one does not dither
};

// Lists three layouts for each library. The option without dithering must come first, because
// ChangesWords takes it as the reference.
std::vector<PeerLayout> Peers() {
  std::vector<PeerLayout> peers;
  const std::pair<const char*, QImage::Format> qt[] = {
      {"RGB16", QImage::Format_RGB16}, {"RGB555", QImage::Format_RGB555}, {"RGB444", QImage::Format_RGB444}};
  for (const auto& [name, format] : qt) {
    // The format is copied under its own name in the capture because structured bindings could not
    // be captured directly before C++20.
    const auto option = [format = format](const char* label, int kind, Qt::ImageConversionFlags dither) {
      return PeerOption{label, kind, [=](const Picture& p) {
                          // PreferDither goes with all three options, so they differ only in the
                          // dither mode flag.
                          return std::make_unique<QtConversion>(p, format, dither | Qt::PreferDither);
                        }};
    };
    peers.push_back({"Qt", name,
                     {option("ThresholdDither", 0, Qt::ThresholdDither), option("OrderedDither", 1, Qt::OrderedDither),
                      option("DiffuseDither", 2, Qt::DiffuseDither)}});
  }
  const std::pair<const char*, AVPixelFormat> sws[] = {
      {"RGB565LE", AV_PIX_FMT_RGB565LE}, {"RGB555LE", AV_PIX_FMT_RGB555LE}, {"RGB444LE", AV_PIX_FMT_RGB444LE}};
  for (const auto& [name, format] : sws) {
    // The label is also the value handed to libswscale's `sws_dither` option, so it cannot be
    // reworded for the table alone.
    const auto option = [format = format](const char* dither, int kind) {
      return PeerOption{dither, kind,
                        [=](const Picture& p) { return std::make_unique<SwscaleConversion>(p, format, dither); }};
    };
    peers.push_back({"libswscale", name, {option("none", 0), option("bayer", 1), option("ed", 2)}});
  }
  const std::pair<const char*, pixman_format_code_t> pix[] = {
      {"r5g6b5", PIXMAN_r5g6b5}, {"x1r5g5b5", PIXMAN_x1r5g5b5}, {"x4r4g4b4", PIXMAN_x4r4g4b4}};
  for (const auto& [name, format] : pix) {
    const auto option = [format = format](const char* label, int kind, pixman_dither_t dither) {
      return PeerOption{label, kind,
                        [=](const Picture& p) { return std::make_unique<PixmanConversion>(p, format, dither); }};
    };
    // pixman gets no option of kind 2, so error diffusion has only Qt and libswscale as peers.
    peers.push_back({"pixman", name,
                     {option("none", 0, PIXMAN_DITHER_NONE), option("ORDERED_BAYER_8", 1, PIXMAN_DITHER_ORDERED_BAYER_8)}});
  }
  return peers;
}

// Whether a dither option changes any word against the same peer's no-dither option.
bool ChangesWords(const PeerLayout& peer, const PeerOption& option, const Picture& sample) {
  const auto plain = peer.options.front().make(sample);
  const auto dithered = option.make(sample);
  plain->Run();
  dithered->Run();
  const auto a = plain->Output(), b = dithered->Output();
  // The sizes are compared first, which keeps memcmp within both buffers.
  return a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size()) != 0;
}

void RunConversion(benchmark::State& state, const Factory& make, const Picture& p) {
  // Set-up happens once outside the loop, so contexts and images created by the constructor are
  // not timed.
  const std::unique_ptr<Conversion> conversion = make(p);
  for (auto _ : state) {
    conversion->Run();
    benchmark::DoNotOptimize(conversion->Output().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
}

// The last-level cache's size, from sysfs (32 MiB where it cannot be read).
size_t LastLevelCache() {
  size_t size = 0;
  for (int index = 0; index < 8; ++index) {
    // Takes the largest size among the first eight entries. A file reads like "32768K": the
    // extraction stops at the K, and 32768 * 1024 gives 32 MiB. An entry that does not exist fails
    // to read and is skipped.
    std::ifstream in("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
    size_t kib = 0;
    if (in >> kib) size = std::max(size, kib * 1024);
  }
  return size > 0 ? size : size_t{32} << 20;
}

// How many distinct copies of a picture a pass runs over: one where its source and words fit
// the last-level cache, else enough to fill four of it. A picture that does not fit is then
// met in memory on every pass, and each pass pays for its own write-backs: what the previous
// pass left dirty in the cache is at most a quarter of what it moves.
size_t RingLength(const Picture& p) {
  const size_t frame = p.bytes.size() + static_cast<size_t>(DestStride(p.width)) * p.height;
  const size_t cache = LastLevelCache();
  // Rounds up. With a 32 MiB cache, 3840x2160 has 24883200 source bytes and 16588800 bytes of
  // words, 41472000 together; 134217728 over that is 3.2, so 4 copies. At 1000x750 the sum is
  // 3750000, which fits, so 1.
  return frame <= cache ? 1 : (4 * cache + frame - 1) / frame;
}

// Distinct copies of a picture (RingLength of them), and memcpy of each one's source.
class CopyRing {
 public:
  explicit CopyRing(const Picture& p) : frames_(RingLength(p), p) {
    // The buffers are zero-filled here, so their pages have been touched before the first timed
    // copy.
    for (const Picture& frame : frames_) copies_.emplace_back(frame.bytes.size());
  }
  // Conversions keep references to these pictures, so the ring must outlive them and its vector
  // must not change.
  const std::vector<Picture>& Frames() const { return frames_; }
  void Copy() {
    for (size_t i = 0; i < frames_.size(); ++i) {
      std::memcpy(copies_[i].data(), frames_[i].bytes.data(), frames_[i].bytes.size());
      // Without this the compiler could drop a copy that nothing reads.
      benchmark::DoNotOptimize(copies_[i].data());
    }
    benchmark::ClobberMemory();
  }

 private:
  std::vector<Picture> frames_;
  std::vector<std::vector<uint8_t>> copies_;
};

// The conversion with memcpy of its source before it in every iteration, each timed on its
// own, both over the same ring of copies: the counter `roofline` is the conversion's rate over
// the roofline that memcpy gives in the same iterations, so that a drift of the shared
// machine's memory bandwidth falls on both.
void RunBesideMemcpy(benchmark::State& state, const Factory& make, const Picture& p) {
  using Clock = std::chrono::steady_clock;
  // Declared before the conversions, so it is destroyed after them and their references stay
  // valid.
  CopyRing ring(p);
  std::vector<std::unique_ptr<Conversion>> conversions;
  // One conversion for each copy, so each also writes to its own destination and a pass covers the
  // full ring.
  for (const Picture& frame : ring.Frames()) conversions.push_back(make(frame));
  std::chrono::duration<double> copying{}, converting{};
  for (auto _ : state) {
    const auto start = Clock::now();
    ring.Copy();
    const auto copied = Clock::now();
    for (const auto& conversion : conversions) {
      conversion->Run();
      benchmark::DoNotOptimize(conversion->Output().data());
    }
    // Stands before the clock is read, so the conversion's stores cannot be moved past the end of
    // its interval.
    benchmark::ClobberMemory();
    const auto converted = Clock::now();
    copying += copied - start;
    converting += converted - copied;
    // Reports the conversion alone, divided by the number of copies: 4 copies in 40 ms count as 10
    // ms. That is why the item count below is one picture an iteration.
    state.SetIterationTime(std::chrono::duration<double>(converted - copied).count() / conversions.size());
  }
  const double frames = static_cast<double>(state.iterations()) * conversions.size();
  // memcpy reads and writes each source byte, hence the factor 2. Bytes per second divided by the
  // bytes a conversion moves for a pixel give the pixel rate this bandwidth would allow.
  const double roofline = 2.0 * static_cast<double>(p.bytes.size()) * frames / copying.count() / kBytesPerPixel;
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
  // Pixels per second over that limit: 0.5 means the conversion reached half the rate that
  // memcpy's bandwidth allows.
  state.counters["roofline"] = frames * p.width * p.height / converting.count() / roofline;
}

// memcpy on its own over the ring, as the size's roofline.
void Memcpy(benchmark::State& state, const Picture& p) {
  CopyRing ring(p);
  const auto frames = static_cast<int64_t>(ring.Frames().size());
  for (auto _ : state) ring.Copy();
  // An iteration here is a pass over the entire ring, so the frames are multiplied in, unlike in
  // RunBesideMemcpy, where the time is already per picture.
  state.SetItemsProcessed(state.iterations() * frames * p.width * p.height);
  state.SetBytesProcessed(state.iterations() * frames * 2 * static_cast<int64_t>(p.bytes.size()));
}

void Import(benchmark::State& state, const Photograph& photo, const Picture& decoded) {
  C24DIB image;
  // Starts from the path, so reading the file is included; `decoded` only supplies the pixel
  // count.
  for (auto _ : state) benchmark::DoNotOptimize(image.LoadPictureFormFile(photo.path));
  state.SetItemsProcessed(state.iterations() * int64_t{decoded.width} * decoded.height);
}

void BareDecode(benchmark::State& state, const Photograph& photo, const Picture& decoded) {
  // The handle and the output buffer are made once, and the JPEG is already in memory, so the loop
  // times header parsing and decoding only.
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> pixels(decoded.bytes.size());
  for (auto _ : state) {
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle, photo.jpeg.data(), photo.jpeg.size(), &w, &h, &sub, &space);
    // Writes into a buffer sized from `decoded`, with its stride, so `decoded` must come from this
    // same JPEG.
    tjDecompress2(handle, photo.jpeg.data(), photo.jpeg.size(), pixels.data(), w, decoded.stride, h, TJPF_BGR,
                  TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(pixels.data());
  }
  tjDestroy(handle);
  state.SetItemsProcessed(state.iterations() * int64_t{decoded.width} * decoded.height);
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests only for a prefix. The +2 skips the colon and the space after
    // it, and the first processor's line stands for the machine.
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

std::string Core() {
  cpu_set_t set;
  // Only an affinity mask with exactly one CPU counts as pinned; a failed query is reported as not
  // pinned.
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return "not pinned to one core";
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) return "pinned to core " + std::to_string(i);
  }
  return "pinned";
}

}  // namespace
}  // namespace quelvane::bench

int main(int argc, char** argv) {
  using namespace quelvane;
  using namespace quelvane::bench;
  const std::string markdown = InitializeTakingMarkdown(argc, argv);

  const Photograph photo = LoadOrMakePhotograph(5640, 3172);
  const Picture decoded = DecodeJpeg(photo.jpeg);
  const std::pair<int32_t, int32_t> sizes[] = {{1000, 750}, {1920, 1080}, {3840, 2160}};
  std::vector<Picture> pictures;
  std::vector<std::string> sizeNames;
  // The vector is filled completely before the benchmarks take references to its elements, because
  // growing it would move them.
  for (const auto& [w, h] : sizes) {
    pictures.push_back(Crop(decoded, w, h));
    sizeNames.push_back(std::to_string(w) + "x" + std::to_string(h));
  }

  Entries entries;
  // Records the entry and registers the benchmark under the same name, which is how the report can
  // match results to descriptions.
  const auto add = [&](const std::string& name, Entry e, auto&& fn) {
    entries.emplace_back(name, e);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond);
    // Ours fast are timed by hand, beside their memcpy.
    if (e.group == "ours" && e.variant == "fast") {
      // Manual time works only if the benchmark calls SetIterationTime, and RunBesideMemcpy is the
      // one that does. The variant "fast" must therefore go with SimdPath::Fast, as in the loop
      // below.
      b->UseManualTime();
    } else {
      b->UseRealTime();
    }
  };
  const std::vector<PeerLayout> peers = Peers();
  for (size_t s = 0; s < pictures.size(); ++s) {
    const Picture& p = pictures[s];
    const std::string& size = sizeNames[s];
    add("memcpy/" + size, {"memcpy", size, "", -1, "", true, ""}, [&p](benchmark::State& st) { Memcpy(st, p); });
    for (const ConversionModeInfo& m : kConversionModes) {
      for (int32_t f = 0; f < kFormatCount; ++f) {
        for (const SimdPath path : {SimdPath::Fast, SimdPath::Scalar}) {
          const char* variant = path == SimdPath::Fast ? "fast" : "scalar";
          const std::string layout(kPixelFormats[f].name);
          const DitherMode mode = m.mode;
          // The factory takes its picture as an argument, so RunBesideMemcpy can build one
          // conversion for each copy in its ring.
          const Factory make = [=](const Picture& pic) { return std::make_unique<Ours>(pic, f, mode, path); };
          add("ours/" + size + "/" + layout + "/" + std::string(m.keyword) + "/" + variant,
              {"ours", size, layout, KindOf(mode), variant, true, std::string(m.keyword)},
              [make, &p, path](benchmark::State& st) {
                if (path == SimdPath::Fast) {
                  RunBesideMemcpy(st, make, p);
                } else {
                  RunConversion(st, make, p);
                }
              });
        }
      }
    }
    for (const PeerLayout& peer : peers) {
      for (const PeerOption& option : peer.options) {
        // Tested while registering, and on the smallest picture for every size. An option of kind
        // 0 is the reference itself and needs no test.
        const bool changes = option.kind == 0 || ChangesWords(peer, option, pictures.front());
        add(std::string(peer.group) + "/" + size + "/" + peer.layout + "/" + option.name,
            {peer.group, size, peer.layout, option.kind, option.name, changes, ""},
            [make = option.make, &p](benchmark::State& st) { RunConversion(st, make, p); });
      }
    }
  }
  // Captures main's locals by reference, which holds because the benchmarks run before main
  // returns.
  add("import/LoadPictureFormFile", {"import", "", "", -1, "", true, ""},
      [&](benchmark::State& st) { Import(st, photo, decoded); });
  add("import/tjDecompress2", {"import", "", "", -1, "", true, ""},
      [&](benchmark::State& st) { BareDecode(st, photo, decoded); });

  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!markdown.empty()) {
    const Machine machine{CpuModel(), Core(), FastKernelTarget(),
                          photo.origin + ", " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height)};
    // Opening the stream empties PATH first, so the report replaces whatever the file held.
    std::ofstream(markdown) << Markdown(machine, entries, collector, sizeNames);
  }
  return 0;
}
