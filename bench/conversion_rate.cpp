// SPDX-License-Identifier: MIT
// Mpixel/s of the C library's qv_convert on one 3840 x 2160 picture, for direct packing and the
// ordered dithers in every layout: a plain program without Google Benchmark, so that it runs
// wherever the library builds (in node for the WebAssembly build, scripts/wasm bench) and the
// same pixels can be measured natively beside it. The picture is made here from a fixed seed,
// blue first, top row first and tightly packed, as a library user holds it. QUELVANE_SIMD=scalar
// measures the reference loops; `--every-mode` measures every mode the library has, the error
// diffusions beside the others; `--target NAME` (such as avx2) keeps Highway's dispatch to that
// target and the ones below it, so that a figure can be set beside a given kernel rather than
// the best this CPU has.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/kernels.h"
#include "hwy/targets.h"
#include "platform/simd_path.h"
#include "quelvane/quelvane.h"

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;
constexpr int kRepetitions = 21;
constexpr int32_t kDithers[] = {QV_DITHER_NONE, QV_DITHER_NEAREST, QV_DITHER_ORDERED,
                                QV_DITHER_ORDERED_EXACT, QV_DITHER_BLUE_NOISE};

// Shading across the picture with grain on it, so that every channel takes many values.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> bgr(static_cast<size_t>(3) * kWidth * kHeight);
  std::mt19937 grain(7);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &bgr[3 * (static_cast<size_t>(y) * kWidth + x)];
      const uint32_t noise = grain();
      p[0] = static_cast<uint8_t>(x * 255 / kWidth + (noise & 15));
      p[1] = static_cast<uint8_t>(y * 255 / kHeight + (noise >> 4 & 15));
      p[2] = static_cast<uint8_t>((x + y) * 255 / (kWidth + kHeight) + (noise >> 8 & 15));
    }
  }
  return bgr;
}

// The median Mpixel/s of the repetitions after one untimed conversion, or 0 when a conversion fails.
double Rate(qv_context* ctx, const std::vector<uint8_t>& bgr, const qv_mode& mode, qv_words& out) {
  std::vector<double> seconds;
  for (int i = 0; i <= kRepetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (qv_convert(ctx, bgr.data(), kWidth, kHeight, 3 * static_cast<size_t>(kWidth), QV_BGR, &mode, &out) != QV_OK) {
      std::fprintf(stderr, "conversion_rate: %s\n", qv_context_message(ctx));
      return 0;
    }
    if (i > 0) seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
  return static_cast<double>(kWidth) * kHeight / seconds[seconds.size() / 2] / 1e6;
}

// The Highway target called `name` in any case, or 0 when Highway has none of that name.
int64_t TargetNamed(const std::string& name) {
  for (int bit = 0; bit < 63; ++bit) {
    const int64_t target = int64_t{1} << bit;
    const char* known = hwy::TargetName(target);
    // Bits that name no target are all called "Unknown".
    if (std::strcmp(known, "Unknown") != 0 && name.size() == std::strlen(known) &&
        std::equal(name.begin(), name.end(), known, [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; })) {
      return target;
    }
  }
  return 0;
}

// Restricts the dispatch to the target called `name` and those below it. False, after saying
// why, when Highway has no such target, this build holds no kernels for it or this CPU lacks it.
bool RestrictTargets(const std::string& name) {
  const int64_t target = TargetNamed(name);
  const char* why = target == 0                               ? "Highway has no target of that name"
                    : (target & HWY_TARGETS) == 0             ? "this build holds no kernels for it"
                    : (target & hwy::SupportedTargets()) == 0 ? "this CPU lacks it"
                                                              : nullptr;
  if (why != nullptr) {
    std::fprintf(stderr, "conversion_rate: target %s: %s\n", name.c_str(), why);
    return false;
  }
  // Lower bits are the better targets: clearing them leaves the chosen one and those below.
  hwy::SetSupportedTargetsForTest(hwy::SupportedTargets() & ~(target - 1));
  return true;
}

struct Options {
  bool everyMode = false;
  std::optional<std::string> target;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--every-mode") == 0) {
      options.everyMode = true;
    } else if (std::strcmp(argv[i], "--target") == 0 && i + 1 < argc) {
      options.target = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: conversion_rate [--every-mode] [--target NAME]\n");
    return 2;
  }
  if (options->target && !RestrictTargets(*options->target)) return 2;
  const bool everyMode = options->everyMode;
  std::vector<int32_t> dithers(std::begin(kDithers), std::end(kDithers));
  if (everyMode) {
    dithers.clear();
    for (int32_t dither = 0; dither < qv_dither_count(); ++dither) dithers.push_back(dither);
  }
  const std::vector<uint8_t> bgr = MakePicture();
  std::vector<uint16_t> words(static_cast<size_t>(kWidth) * kHeight);
  const std::unique_ptr<qv_context, decltype(&qv_context_free)> ctx(qv_context_new(), qv_context_free);
  const bool scalar = quelvane::DefaultSimdPath() == quelvane::SimdPath::Scalar;
  std::printf("%d x %d, %s, median of %d\n", kWidth, kHeight, scalar ? "reference loops" : quelvane::FastKernelTarget(),
              kRepetitions);
  std::printf("| layout | dither | Mpixel/s |\n|---|---|---:|\n");
  bool failed = false;
  for (const int32_t dither : dithers) {
    for (int32_t format = 0; format < qv_format_count(); ++format) {
      qv_words out{words.data(), kWidth, kHeight, 2 * static_cast<size_t>(kWidth), format};
      const double rate = Rate(ctx.get(), bgr, qv_mode{format, dither, 0}, out);
      failed |= rate == 0;
      std::printf("| %s | %s | %.0f |\n", qv_format_name(format), qv_dither_name(dither), rate);
    }
  }
  return failed ? 1 : 0;
}
