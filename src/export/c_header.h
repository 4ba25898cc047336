// SPDX-License-Identifier: MIT
// A C header that holds a 16-bit image as an array, for firmware that links pictures in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "export/pixel_words.h"
#include "images/c16dib.h"

namespace quelvane {

// Who reads the array: any C compiler, an Arduino sketch (the array in flash through PROGMEM,
// for TFT_eSPI's pushImage, Adafruit GFX's drawRGBBitmap, LovyanGFX), or the GBA's toolchain
// (aligned to 4 bytes, so that DMA and word copies can move it).
enum class CArrayTarget { Plain, Arduino, Gba };

struct CHeaderOptions {
  std::string name;  // a valid C identifier, see IsCIdentifier
  RowOrder rows = RowOrder::TopDown;
  ByteOrder byteOrder = ByteOrder::Little;
  bool bytes = false;  // uint8_t bytes instead of uint16_t words
  int32_t format = 0;  // a target layout's code (images/target_layouts.h), which the comment names
  int32_t dither = 0;  // a DitherMode: the three codes or a further mode
  CArrayTarget target = CArrayTarget::Plain;
};

// Why `name` cannot be the array's name, or "": it must be a C identifier, not reserved (a
// leading _, or __ anywhere), not a keyword of C or C++, not main, and clash with nothing of
// <stdint.h>, which the header includes, its macros NAME_WIDTH and NAME_HEIGHT included.
std::string CNameProblem(std::string_view name);
bool IsCIdentifier(std::string_view name);

// An identifier made from a file name's stem, e.g. "out/logo-16.h" gives "logo_16"; a stem
// that would make a name CNameProblem refuses gets "_image" ("main.h": main_image).
std::string CIdentifierFromPath(const std::string& path);

// What the header's macros are named after: the name in capitals when it has none
// (logo: LOGO_WIDTH, LOGO_HEIGHT, guard QUELVANE_LOGO_H), else the name as it is with
// lower-case suffixes (Logo: Logo_width, Logo_height, QUELVANE_Logo_h), so that every name
// has macros and a guard of its own.
std::string CMacroStem(std::string_view name);

// `name` in capitals, for the macros made from it.
std::string Upper(std::string_view name);

// Appends "0x" and `digits` upper-case hex digits of `value`: called once a value, so no
// formatting machinery.
void AppendHex(std::string& text, unsigned value, int digits);

// The header text: the guard, the two macros, then the array.
std::string CHeaderText(const C16DIB& image, const CHeaderOptions& options);

// The same text handed to `write` in pieces as it is made, so that a large image never has
// its whole text in memory: one row of words and some kilobytes of text at a time.
void WriteCHeader(const C16DIB& image, const CHeaderOptions& options,
                  const std::function<void(std::string_view)>& write);

}  // namespace quelvane
