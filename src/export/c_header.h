// A C header that holds a 16-bit image as an array, for firmware that links pictures in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "export/pixel_words.h"
#include "images/c16dib.h"

namespace quelvane {

struct CHeaderOptions {
  std::string name;  // a valid C identifier, see IsCIdentifier
  RowOrder rows = RowOrder::TopDown;
  ByteOrder byteOrder = ByteOrder::Little;
  bool bytes = false;  // uint8_t bytes instead of uint16_t words
  int32_t format = 0;
  int32_t dither = 0;
};

// True for a name that C accepts as an identifier a header may define: letters, digits and
// underscores, not starting with a digit, not a keyword, not reserved (`__x`, `_X`).
bool IsCIdentifier(std::string_view name);

// An identifier made from a file name's stem, e.g. "out/logo-16.h" gives "logo_16".
std::string CIdentifierFromPath(const std::string& path);

// The header text: NAME_WIDTH and NAME_HEIGHT in capitals, then the array.
std::string CHeaderText(const C16DIB& image, const CHeaderOptions& options);

// The same text handed to `write` in pieces as it is made, so that a large image never has
// its whole text in memory: one row of words and some kilobytes of text at a time.
void WriteCHeader(const C16DIB& image, const CHeaderOptions& options,
                  const std::function<void(std::string_view)>& write);

}  // namespace quelvane
