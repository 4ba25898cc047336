#include "export/c_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "images/pixel_formats.h"

namespace quelvane {
namespace {

// C11 and C23 keywords.
constexpr std::array<std::string_view, 54> kKeywords = {
    "auto",          "break",         "case",          "char",         "const",
    "continue",      "default",       "do",            "double",       "else",
    "enum",          "extern",        "float",         "for",          "goto",
    "if",            "inline",        "int",           "long",         "register",
    "restrict",      "return",        "short",         "signed",       "sizeof",
    "static",        "struct",        "switch",        "typedef",      "union",
    "unsigned",      "void",          "volatile",      "while",        "_Bool",
    "_Complex",      "_Imaginary",    "_Alignas",      "_Alignof",     "_Atomic",
    "_Generic",      "_Noreturn",     "_Static_assert", "_Thread_local", "bool",
    "true",          "false",         "nullptr",       "alignas",      "alignof",
    "constexpr",     "static_assert", "thread_local",  "typeof",
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

}  // namespace

bool IsCIdentifier(std::string_view name) {
  if (name.empty() || !IsLetter(name[0])) return false;
  if (!std::all_of(name.begin(), name.end(), [](char c) { return IsLetter(c) || IsDigit(c); })) {
    return false;
  }
  if (name.size() > 1 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) {
    return false;
  }
  return std::find(kKeywords.begin(), kKeywords.end(), name) == kKeywords.end();
}

std::string CIdentifierFromPath(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  for (char& c : name) {
    if (!IsLetter(c) && !IsDigit(c)) c = '_';
  }
  // A leading underscore is reserved at file scope, a leading digit is no identifier.
  if (name.empty()) return "image";
  if (!IsLetter(name[0]) || name[0] == '_') name = "image_" + name;
  if (!IsCIdentifier(name)) name += "_image";
  return name;
}

void WriteCHeader(const C16DIB& image, const CHeaderOptions& options,
                  const std::function<void(std::string_view)>& write) {
  const std::string& name = options.name;
  const std::string upper = Upper(name);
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
          std::string(kPixelFormats[static_cast<size_t>(options.format)].name) + ", dither " +
          std::string(kDitherModes[static_cast<size_t>(options.dither)].keyword) + ", " + order +
          ",\n   " + storage + ". Include it in one source file: it defines the array. */\n";
  text += "#ifndef QUELVANE_" + upper + "_H\n#define QUELVANE_" + upper + "_H\n\n";
  text += "#include <stdint.h>\n\n";
  text += "#define " + upper + "_WIDTH " + std::to_string(image.Width()) + "\n";
  text += "#define " + upper + "_HEIGHT " + std::to_string(image.Height()) + "\n\n";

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
    text += "const uint8_t " + name + "[" + upper + "_WIDTH * " + upper + "_HEIGHT * 2] = {\n";
    ForEachWordRow(image, options.rows, [&](std::span<const uint16_t> row) {
      for (const uint8_t byte : WordBytes(row, options.byteOrder)) appendValue(byte, 2);
    });
  } else {
    text += "const uint16_t " + name + "[" + upper + "_WIDTH * " + upper + "_HEIGHT] = {\n";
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
