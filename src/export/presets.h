// SPDX-License-Identifier: MIT
// The presets: one word for the layout, byte order, output form and framework that a target
// takes, with the call on the target that shows the result.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "export/pixel_words.h"

namespace quelvane {

enum class Framework { None, Lvgl8, Lvgl9 };

struct Preset {
  std::string_view name;
  std::string_view layout;  // a name of the target layouts' table
  ByteOrder byteOrder;
  std::string_view emit;    // the command line's --emit word
  Framework framework;
  std::string_view target;  // what takes the output
  std::string_view call;    // how the target shows it; NAME stands for the --name
};

inline constexpr std::array<Preset, 14> kPresets = {{
    {"lvgl9-rgb565", "R5G6B5", ByteOrder::Little, "c", Framework::Lvgl9, "LVGL 9, LV_COLOR_FORMAT_RGB565",
     "lv_image_set_src(img, &NAME);"},
    {"lvgl9-rgb565-swapped", "R5G6B5", ByteOrder::Big, "c", Framework::Lvgl9,
     "LVGL 9, LV_COLOR_FORMAT_RGB565_SWAPPED (SPI panels fed without a swap)", "lv_image_set_src(img, &NAME);"},
    {"lvgl9-rgb565a8", "RGB565A8", ByteOrder::Little, "c", Framework::Lvgl9,
     "LVGL 9, LV_COLOR_FORMAT_RGB565A8: the colours, then an alpha plane", "lv_image_set_src(img, &NAME);"},
    {"lvgl9-argb8565", "ARGB8565", ByteOrder::Little, "c", Framework::Lvgl9,
     "LVGL 9, LV_COLOR_FORMAT_ARGB8565: 3 bytes a pixel", "lv_image_set_src(img, &NAME);"},
    {"lvgl9-argb1555", "A1R5G5B5", ByteOrder::Little, "c", Framework::Lvgl9, "LVGL 9, LV_COLOR_FORMAT_ARGB1555",
     "lv_image_set_src(img, &NAME);"},
    {"lvgl9-argb4444", "A4R4G4B4", ByteOrder::Little, "c", Framework::Lvgl9, "LVGL 9, LV_COLOR_FORMAT_ARGB4444",
     "lv_image_set_src(img, &NAME);"},
    {"lvgl8-16", "R5G6B5", ByteOrder::Little, "c", Framework::Lvgl8,
     "LVGL 8, LV_IMG_CF_TRUE_COLOR, LV_COLOR_DEPTH 16", "lv_img_set_src(img, &NAME);"},
    {"lvgl8-16-swap", "R5G6B5", ByteOrder::Big, "c", Framework::Lvgl8,
     "LVGL 8, LV_IMG_CF_TRUE_COLOR, LV_COLOR_DEPTH 16 with LV_COLOR_16_SWAP 1", "lv_img_set_src(img, &NAME);"},
    {"lvgl8-16-alpha", "ARGB8565", ByteOrder::Little, "c", Framework::Lvgl8,
     "LVGL 8, LV_IMG_CF_TRUE_COLOR_ALPHA, LV_COLOR_DEPTH 16", "lv_img_set_src(img, &NAME);"},
    {"tft-espi", "R5G6B5", ByteOrder::Little, "arduino", Framework::None, "TFT_eSPI (and LovyanGFX)",
     "tft.setSwapBytes(true); tft.pushImage(x, y, NAME_WIDTH, NAME_HEIGHT, NAME);"},
    {"adafruit-gfx", "R5G6B5", ByteOrder::Little, "arduino", Framework::None, "Adafruit GFX",
     "display.drawRGBBitmap(x, y, NAME, NAME_WIDTH, NAME_HEIGHT);"},
    {"gba-bgr555", "X1B5G5R5", ByteOrder::Little, "gba", Framework::None, "Game Boy Advance, mode 3 (BGR555)",
     "memcpy((void *)0x06000000, NAME, sizeof NAME);"},
    {"spi-rgb565-be", "R5G6B5", ByteOrder::Big, "raw", Framework::None,
     "SPI panels (ILI9341, ST7789, ...): the bytes in wire order",
     "send the file's bytes as they stand after the panel's memory write (0x2C)"},
    {"raw-rgb565-le", "R5G6B5", ByteOrder::Little, "raw", Framework::None,
     "frame buffers and parallel panels that take little-endian words", "copy the file's bytes into the frame buffer"},
}};

constexpr std::optional<Preset> FindPreset(std::string_view name) {
  for (const Preset& p : kPresets) {
    if (p.name == name) return p;
  }
  return std::nullopt;
}

}  // namespace quelvane
