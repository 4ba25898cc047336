// SPDX-License-Identifier: MIT
#include "export/c_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "images/pixel_formats.h"
#include "images/target_layouts.h"

namespace quelvane {
namespace {

// The keywords of C (to C23) and C++ (to C++20), alternative tokens included, which a header
// compiled as either must not use as a name; the `_X` keywords of C are reserved names anyway.
constexpr std::string_view kKeywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "co_await",
    "co_return", "co_yield", "compl", "concept", "const", "const_cast", "consteval",
    "constexpr", "constinit", "continue", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept",
    "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "typeof",
    "typeof_unqual", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
    "while", "xor", "xor_eq",
};

// What <stdint.h> names STEM_MIN, STEM_MAX, STEM_WIDTH (and its lower-case stem_t for the
// integer types) after, besides the exact-width, least and fast integers.
constexpr std::string_view kStdintStems[] = {"INTPTR", "UINTPTR", "INTMAX",  "UINTMAX", "PTRDIFF",
                                             "SIG_ATOMIC", "SIZE", "WCHAR", "WINT"};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for a stem that <stdint.h> derives its names from: INTPTR, INT8, UINT_LEAST16, ...
bool IsStdintStem(std::string_view stem) {
  if (std::find(std::begin(kStdintStems), std::end(kStdintStems), stem) != std::end(kStdintStems)) {
    return true;
  }
  if (stem.substr(0, 1) == "U") stem.remove_prefix(1);
  if (stem.substr(0, 3) != "INT") return false;
  stem.remove_prefix(3);
  for (const std::string_view kind : {"_LEAST", "_FAST"}) {
    if (stem.substr(0, kind.size()) == kind) {
      stem.remove_prefix(kind.size());
      break;
    }
  }
  return stem == "8" || stem == "16" || stem == "32" || stem == "64";
}

// Why `name` would clash with <stdint.h>, which the header includes, or "".
std::string StdintClash(std::string_view name) {
  const std::string upper = Upper(name);
  if (CMacroStem(name) != name && IsStdintStem(upper)) {
    return "its macro " + upper + "_WIDTH is one of <stdint.h>";
  }
  if (name.size() > 2 && name.substr(name.size() - 2) == "_t" &&
      IsStdintStem(Upper(name.substr(0, name.size() - 2)))) {
    return "a type of <stdint.h>";
  }
  for (const std::string_view suffix : {"_MIN", "_MAX", "_WIDTH", "_C"}) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
        IsStdintStem(name.substr(0, name.size() - suffix.size()))) {
      return "a macro of <stdint.h>";
    }
  }
  return {};
}


// What the header's comment adds for an Arduino or GBA array: the calls that draw it.
std::string TargetNote(const std::string& name, const std::string& width, const std::string& height,
                       const CHeaderOptions& options) {
  const std::string size = width + ", " + height;
  switch (options.target) {
    case CArrayTarget::Arduino:
      if (options.byteOrder == ByteOrder::Big) {
        return "/* TFT_eSPI: tft.setSwapBytes(false); tft.pushImage(x, y, " + size + ", " + name +
               ");\n   the words hold the panel's byte order already. */\n";
      }
      return "/* TFT_eSPI: tft.setSwapBytes(true); tft.pushImage(x, y, " + size + ", " + name +
             ");\n   Adafruit GFX: display.drawRGBBitmap(x, y, " + name + ", " + size +
             ");\n   LovyanGFX: lcd.pushImage(x, y, " + size + ", (const lgfx::rgb565_t*)" + name + "); */\n";
    case CArrayTarget::Gba:
      return "/* GBA mode 3: copy the " + width + " x " + height +
             " words into VRAM (0x06000000), e.g. with DMA 3 in 32-bit units. */\n";
    case CArrayTarget::Plain:
      break;
  }
  return {};
}

}  // namespace

std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Appends "0x" and `digits` upper-case hex digits of `value`: called once a value, so no
// formatting machinery.
void AppendHex(std::string& text, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += "0x";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[value >> shift & 15];
}

std::string CNameProblem(std::string_view name) {
  if (name.empty() || !IsLetter(name[0]) ||
      !std::all_of(name.begin(), name.end(), [](char c) { return IsLetter(c) || IsDigit(c); })) {
    return "letters, digits and _, not starting with a digit";
  }
  // At file scope every name that begins with _ is the implementation's, and C++ keeps every
  // name with __ anywhere.
  if (name[0] == '_' || name.find("__") != std::string_view::npos) {
    return "reserved for the compiler and its library (a leading _, or __)";
  }
  if (std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords)) {
    return "a C or C++ keyword";
  }
  if (name == "main") return "the name of the program's entry point";
  return StdintClash(name);
}

bool IsCIdentifier(std::string_view name) { return CNameProblem(name).empty(); }

std::string CIdentifierFromPath(const std::string& path) {
  std::string name;
  for (const char c : std::filesystem::path(path).stem().string()) {
    const char kept = IsLetter(c) || IsDigit(c) ? c : '_';
    // Runs of underscores become one, and none leads: both would be reserved.
    if (kept == '_' && (name.empty() || name.back() == '_')) continue;
    name += kept;
  }
  if (name.empty()) return "image";
  // A leading digit is no identifier.
  if (IsDigit(name[0])) name = "image_" + name;
  if (!IsCIdentifier(name)) name += name.back() == '_' ? "image" : "_image";
  return name;
}

std::string CMacroStem(std::string_view name) {
  // Upper case for the common all-lower-case name (logo: LOGO_WIDTH); a name with capitals
  // keeps them and gets lower-case suffixes (Logo: Logo_width), so no two names share a macro
  // or a guard: an all-capitals macro never holds a lower-case letter, the others always do.
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })
             ? std::string(name)
             : Upper(name);
}


void WriteCHeader(const C16DIB& image, const CHeaderOptions& options,
                  const std::function<void(std::string_view)>& write) {
  const std::string& name = options.name;
  const std::string stem = CMacroStem(name);
  const bool capitals = stem == name;
  const std::string widthMacro = stem + (capitals ? "_width" : "_WIDTH");
  const std::string heightMacro = stem + (capitals ? "_height" : "_HEIGHT");
  const std::string guard = "QUELVANE_" + stem + (capitals ? "_h" : "_H");
  const bool bigEndian = options.byteOrder == ByteOrder::Big;
  const char* order = options.rows == RowOrder::TopDown ? "top row first" : "bottom row first";
  std::string storage;
  if (options.bytes) {
    storage = bigEndian ? "2 bytes a pixel, high byte first" : "2 bytes a pixel, low byte first";
  } else {
    storage = bigEndian ? "each word byte-swapped: big-endian in the memory of a little-endian target"
                        : "words as numbers: native byte order";
  }

  std::string text;
  text += "/* " + name + ": " + std::to_string(image.Width()) + " x " +
          std::to_string(image.Height()) + " pixels, layout " +
          std::string(kTargetLayouts[static_cast<size_t>(options.format)].name) + ", dither " +
          std::string(kConversionModes[static_cast<size_t>(options.dither)].keyword) + ", " + order +
          ",\n   " + storage + ". Include it in one source file: it defines the array. */\n";
  text += TargetNote(name, widthMacro, heightMacro, options);
  text += "#ifndef " + guard + "\n#define " + guard + "\n\n";
  text += "#include <stdint.h>\n\n";
  if (options.target == CArrayTarget::Arduino) {
    // Arduino.h defines PROGMEM on every core; elsewhere the array is plain const data.
    text += "#if defined(ARDUINO)\n#include <Arduino.h>\n#endif\n#ifndef PROGMEM\n#define PROGMEM\n#endif\n\n";
  }
  text += "#define " + widthMacro + " " + std::to_string(image.Width()) + "\n";
  text += "#define " + heightMacro + " " + std::to_string(image.Height()) + "\n\n";

  // Text goes out whenever a piece of this size is ready.
  constexpr size_t kPiece = size_t{1} << 16;
  constexpr size_t kPerLine = 12;
  const size_t count = static_cast<size_t>(std::max(image.Width(), 0)) *
                       static_cast<size_t>(std::max(image.Height(), 0)) *
                       (options.bytes ? 2 : 1);
  size_t i = 0;  // values written so far
  auto appendValue = [&](unsigned value, int digits) {
    text += i % kPerLine == 0 ? "  " : " ";
    AppendHex(text, value, digits);
    text += ',';
    if (i % kPerLine == kPerLine - 1 || i + 1 == count) text += "\n";
    ++i;
    if (text.size() >= kPiece) {
      write(text);
      text.clear();
    }
  };
  if (options.bytes) {
    text += "const uint8_t " + name + "[" + widthMacro + " * " + heightMacro + " * 2] = {\n";
    ForEachWordRow(image, options.rows, [&](std::span<const uint16_t> row) {
      for (const uint8_t byte : WordBytes(row, options.byteOrder)) appendValue(byte, 2);
    });
  } else {
    const char* placement = options.target == CArrayTarget::Arduino ? " PROGMEM"
                            : options.target == CArrayTarget::Gba   ? " __attribute__((aligned(4)))"
                                                                     : "";
    text += "const uint16_t " + name + "[" + widthMacro + " * " + heightMacro + "]" + placement + " = {\n";
    ForEachWordRow(image, options.rows, [&](std::span<const uint16_t> row) {
      for (const uint16_t word : row) appendValue(InMemoryOrder(word, options.byteOrder), 4);
    });
  }
  text += "};\n\n#endif\n";
  write(text);
}

std::string CHeaderText(const C16DIB& image, const CHeaderOptions& options) {
  std::string text;
  WriteCHeader(image, options, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace quelvane
