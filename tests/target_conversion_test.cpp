// SPDX-License-Identifier: MIT
#include "convert/target_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "images/target_layouts.h"

namespace quelvane {
namespace {

// A picture of random colours and alphas, rows tight, in memory order.
struct Picture {
  int32_t width, height;
  std::vector<uint8_t> bgr, alpha;
};

Picture RandomPicture(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p{width, height, std::vector<uint8_t>(3 * static_cast<size_t>(width * height)),
            std::vector<uint8_t>(static_cast<size_t>(width * height))};
  for (uint8_t& v : p.bgr) v = static_cast<uint8_t>(rng());
  // Alpha of every kind: clear, opaque and all between.
  for (size_t i = 0; i < p.alpha.size(); ++i) p.alpha[i] = i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : static_cast<uint8_t>(rng());
  return p;
}

// The reference loop's words of a Format code.
std::vector<uint16_t> ReferenceWords(const std::vector<uint8_t>& bgr, int32_t width, int32_t height, int32_t format,
                                     DitherMode mode) {
  std::vector<uint16_t> words(static_cast<size_t>(width * height));
  std::vector<uint8_t> work = bgr;
  const DitherOffsets offsets = MakeDitherOffsets();
  const ConversionJob job{bgr.data(), 3 * width, work.data(), words.data(), 2 * width, width, height, &offsets};
  ReferenceKernel(format, mode)(job);
  return words;
}

struct Result {
  std::vector<uint16_t> words;
  std::vector<uint8_t> alpha;
};

Result Target(const Picture& p, int32_t code, DitherMode mode, bool withAlpha,
              std::optional<uint32_t> key = std::nullopt) {
  Result r{std::vector<uint16_t>(static_cast<size_t>(p.width * p.height)),
           std::vector<uint8_t>(static_cast<size_t>(p.width * p.height))};
  const TargetSource source{p.bgr.data(), 3 * p.width, withAlpha ? p.alpha.data() : nullptr, p.width,
                            p.width,      p.height,    key};
  EXPECT_TRUE(ConvertToTarget(source, code, mode, {r.words.data(), 2 * p.width, r.alpha.data(), p.width}));
  return r;
}

// Exchanges the 5-, 5- or 4-bit red and blue fields by hand, apart from the table.
uint16_t SwapRedBlue(std::string_view name, uint16_t w) {
  if (name == "B5G6R5") return static_cast<uint16_t>((w >> 11) | (w & 0x07E0) | (w << 11));
  if (name == "X1B5G5R5") return static_cast<uint16_t>(((w >> 10) & 0x1F) | (w & 0x03E0) | ((w & 0x1F) << 10));
  return static_cast<uint16_t>(((w >> 8) & 0xF) | (w & 0x00F0) | ((w & 0xF) << 8));
}

int32_t Code(std::string_view name) { return *FindTargetLayout(name); }

TEST(TargetLayouts, NamesAndAliasesFindTheirLayoutInAnyCase) {
  EXPECT_EQ(FindTargetLayout("bgr565"), Code("B5G6R5"));
  EXPECT_EQ(FindTargetLayout("XBGR1555"), Code("X1B5G5R5"));
  EXPECT_EQ(FindTargetLayout("BGR555"), Code("X1B5G5R5"));
  EXPECT_EQ(FindTargetLayout("argb4444"), Code("A4R4G4B4"));
  EXPECT_EQ(FindTargetLayout("RGB565"), 1);
  EXPECT_EQ(FindTargetLayout(""), std::nullopt);
  EXPECT_EQ(FindTargetLayout("BGR666"), std::nullopt);
  for (int32_t f = 0; f < kFormatCount; ++f) EXPECT_EQ(kTargetLayouts[f].name, kPixelFormats[f].name);
}

TEST(TargetConversion, BlueFirstWordsAreTheirTwinsWithRedAndBlueExchangedInEveryMode) {
  for (const auto& [w, h] : {std::pair{37, 19}, std::pair{1, 1}, std::pair{70, 9}}) {
    const Picture p = RandomPicture(w, h, 7);
    for (const char* name : {"B5G6R5", "X1B5G5R5", "X4B4G4R4"}) {
      const TargetLayout& layout = kTargetLayouts[Code(name)];
      for (const ConversionModeInfo& m : kConversionModes) {
        SCOPED_TRACE(std::string(name) + " " + std::string(m.keyword) + " " + std::to_string(w));
        std::vector<uint16_t> expected = ReferenceWords(p.bgr, w, h, layout.twin, m.mode);
        for (uint16_t& word : expected) word = SwapRedBlue(name, word);
        // Alpha, given or not, changes nothing in an opaque layout.
        EXPECT_EQ(Target(p, Code(name), m.mode, true).words, expected);
        EXPECT_EQ(Target(p, Code(name), m.mode, false).words, expected);
      }
    }
  }
}

TEST(TargetConversion, AlphaLayoutsKeepTheirTwinsColourAndReduceAlphaWithTheMode) {
  const int32_t w = 45, h = 11;
  const Picture p = RandomPicture(w, h, 3);
  // Alpha as a grey picture, reduced to 4 bits as the red field of X4R4G4B4 is.
  std::vector<uint8_t> grey;
  for (const uint8_t a : p.alpha) grey.insert(grey.end(), 3, a);
  for (const ConversionModeInfo& m : kConversionModes) {
    SCOPED_TRACE(m.keyword);
    const std::vector<uint16_t> nibbles = ReferenceWords(grey, w, h, 4, m.mode);
    for (const char* name : {"A1R5G5B5", "A4R4G4B4", "RGB565A8", "ARGB8565"}) {
      SCOPED_TRACE(name);
      const TargetLayout& layout = kTargetLayouts[Code(name)];
      const std::vector<uint16_t> colour = ReferenceWords(p.bgr, w, h, layout.twin, m.mode);
      const Result r = Target(p, Code(name), m.mode, true);
      const Result opaque = Target(p, Code(name), m.mode, false);
      for (size_t i = 0; i < colour.size(); ++i) {
        const uint8_t a = p.alpha[i];
        if (layout.alpha == AlphaField::OneBit) {
          ASSERT_EQ(r.words[i] & 0x7FFF, colour[i]) << i;
          // Clear and opaque stay so under every dither; plain modes cut at the middle.
          const bool plain = m.mode == DitherMode::None || m.mode == DitherMode::Nearest;
          if (a == 0 || a == 255 || plain) {
            ASSERT_EQ(r.words[i] >> 15, a >> 7) << i;
          }
          ASSERT_EQ(opaque.words[i], colour[i] | 0x8000) << i;
        } else if (layout.alpha == AlphaField::FourBits) {
          ASSERT_EQ(r.words[i], colour[i] | (nibbles[i] >> 8) << 12) << i;
          ASSERT_EQ(opaque.words[i], colour[i] | 0xF000) << i;
        } else {
          ASSERT_EQ(r.words[i], colour[i]) << i;
          ASSERT_EQ(r.alpha[i], a) << i;
          ASSERT_EQ(opaque.alpha[i], 255) << i;
        }
      }
    }
  }
}

TEST(TargetConversion, OneBitAlphaDithersFollowTheAlphaOnAverage) {
  // A flat alpha of a quarter: the threshold dithers set about a quarter of the bits.
  Picture p = RandomPicture(64, 64, 5);
  std::fill(p.alpha.begin(), p.alpha.end(), uint8_t{64});
  for (const DitherMode mode : {DitherMode::Ordered, DitherMode::OrderedExact, DitherMode::BlueNoise}) {
    const Result r = Target(p, Code("A1R5G5B5"), mode, true);
    size_t set = 0;
    for (const uint16_t word : r.words) set += word >> 15;
    if (mode == DitherMode::Ordered) {
      EXPECT_EQ(set, 0u) << "the window's offsets reach no further than a tenth of the range";
    } else {
      EXPECT_NEAR(static_cast<double>(set) / r.words.size(), 0.25, 0.02) << static_cast<int>(mode);
    }
  }
}

// The exact-keeping dithers on a flat alpha of each value over one tile of their matrix, as
// they treat a colour channel: 0, 255 and the 4-bit levels stay, any other alpha takes one of
// the two levels around it, and the mean stays within a tenth of the value, as near as the
// thresholds allow: 64 thresholds between the 1-bit levels 255 apart leave up to 255 / 128.
TEST(TargetConversion, ThresholdDithersKeepFlatAlphasTrue) {
  const struct {
    DitherMode mode;
    int32_t size;
    double bound1, bound4;  // for a 1-bit and a 4-bit alpha
  } modes[] = {{DitherMode::OrderedExact, 8, 255.0 / 128, 0.14}, {DitherMode::BlueNoise, 64, 0.1, 0.1}};
  for (const auto& [mode, size, bound1, bound4] : modes) {
    for (const auto& [name, bits] : {std::pair{"A1R5G5B5", 1}, {"A4R4G4B4", 4}}) {
      Picture p = RandomPicture(size, size, 3);
      const int32_t step = 255 / ((1 << bits) - 1);
      for (int32_t a = 0; a < 256; ++a) {
        SCOPED_TRACE(std::string(name) + " " + std::string(ModeInfo(mode).keyword) + " alpha " + std::to_string(a));
        std::fill(p.alpha.begin(), p.alpha.end(), static_cast<uint8_t>(a));
        const int32_t below = a / step * step, above = (a + step - 1) / step * step;
        double sum = 0;
        for (const uint16_t word : Target(p, Code(name), mode, true).words) {
          const int32_t got = (word >> (16 - bits)) * step;
          ASSERT_TRUE(got == below || got == above) << got;
          sum += got;
        }
        EXPECT_LE(std::abs(sum / (size * size) - a), bits == 1 ? bound1 : bound4);
      }
    }
  }
}

TEST(TargetConversion, KeyColourTakesTransparentPixelsAndNoOther) {
  const int32_t w = 33, h = 9;
  Picture p = RandomPicture(w, h, 9);
  // Opaque pixels of the key's colour exactly and beside it.
  for (int32_t i = 0; i < w * h; i += 3) {
    p.bgr[3 * i] = 0xFF, p.bgr[3 * i + 1] = static_cast<uint8_t>(i % 2), p.bgr[3 * i + 2] = 0xFF;
    p.alpha[i] = 255;
  }
  for (const char* name : {"R5G6B5", "B5G6R5", "X1R5G5B5", "X4R4G4B4"}) {
    const TargetLayout& layout = kTargetLayouts[Code(name)];
    const uint16_t key = KeyWord(layout, 0xFF00FF);
    for (const ConversionModeInfo& m : kConversionModes) {
      SCOPED_TRACE(std::string(name) + " " + std::string(m.keyword));
      const Result r = Target(p, Code(name), m.mode, true, 0xFF00FF);
      const Result plain = Target(p, Code(name), m.mode, true);
      const PixelFormat f = layout.Fields();
      for (size_t i = 0; i < r.words.size(); ++i) {
        if (p.alpha[i] < 128) {
          ASSERT_EQ(r.words[i], key) << i;
        } else if (plain.words[i] != key) {
          ASSERT_EQ(r.words[i], plain.words[i]) << i;
        } else {
          // One level away in one channel.
          ASSERT_NE(r.words[i], key) << i;
          const uint16_t diff = r.words[i] ^ key;
          const int32_t changed = ((diff & f.red.Mask()) != 0) + ((diff & f.green.Mask()) != 0) +
                                  ((diff & f.blue.Mask()) != 0);
          ASSERT_EQ(changed, 1) << i;
        }
      }
    }
  }
}

TEST(TargetConversion, RefusesWhatALayoutCannotHold) {
  const Picture p = RandomPicture(4, 2, 1);
  std::vector<uint16_t> words(8, 0xABCD);
  const TargetSource keyed{p.bgr.data(), 12, p.alpha.data(), 4, 4, 2, 0xFF00FF};
  EXPECT_FALSE(ConvertToTarget(keyed, Code("A1R5G5B5"), DitherMode::None, {words.data(), 8, nullptr, 0}));
  const TargetSource plain{p.bgr.data(), 12, nullptr, 0, 4, 2, std::nullopt};
  EXPECT_FALSE(ConvertToTarget(plain, Code("RGB565A8"), DitherMode::None, {words.data(), 8, nullptr, 0}));
  EXPECT_FALSE(ConvertToTarget(plain, kTargetLayoutCount, DitherMode::None, {words.data(), 8, nullptr, 0}));
  EXPECT_EQ(words, std::vector<uint16_t>(8, 0xABCD));
}

}  // namespace
}  // namespace quelvane
