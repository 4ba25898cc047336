// SPDX-License-Identifier: MIT
#include "export/c_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixtures.h"

namespace quelvane {
namespace {

// Streamed in pieces, the header holds every word once, in order, whatever the piece sizes:
// parsed back, its values are the image's words.
TEST(WriteCHeader, HandsOutBoundedPiecesThatTogetherHoldEveryWord) {
  C16DIB image;
  image.InitializeDib(301, 200);  // 60200 words, some 420 KB of text
  for (int32_t i = 0; i < image.ImageSize(); ++i) {
    // 37 * i alone repeats every 256 bytes; adding i / 613 makes the pattern drift, so that a
    // lost, doubled or swapped piece shows up in the words.
    image.Pointer()[i] = static_cast<uint8_t>(i * 37 + i / 613);
  }
  const CHeaderOptions options{"big", RowOrder::TopDown, ByteOrder::Little, false, 1, 0};
  std::vector<std::string> pieces;
  // Each view is copied into a string of its own, so the test does not rely on the text staying
  // valid after the callback returns.
  WriteCHeader(image, options, [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GT(pieces.size(), 4u);
  std::string text;
  for (const std::string& piece : pieces) {
    // A piece may pass 64 KiB by 16 bytes at most, 65552 in all. Some 420 KB of text therefore
    // needs at least seven pieces.
    EXPECT_LE(piece.size(), (size_t{1} << 16) + 16);
    text += piece;
  }

  const std::vector<uint16_t> words = PixelWords(image, RowOrder::TopDown);
  std::vector<uint16_t> parsed;
  // The search starts at the array's opening brace, so a 0x in the text before it is not taken for
  // a word. Each word is six characters, such as 0x1A2B, hence the step of 6. Without a brace the
  // loop ends at once and the comparison below fails.
  for (size_t at = text.find("= {\n"); (at = text.find("0x", at)) != std::string::npos; at += 6) {
    parsed.push_back(static_cast<uint16_t>(std::strtoul(text.substr(at, 6).c_str(), nullptr, 16)));
  }
  EXPECT_EQ(parsed, words);
}

TEST(CNameProblem, RefusesWhatWouldNotCompileOrWouldClash) {
  const std::pair<const char*, const char*> cases[] = {
      {"logo", ""},
      {"Logo", ""},
      {"LOGO", ""},
      {"logo_16", ""},
      {"Size", ""},  // its macros are Size_width and Size_height
      {"SIZE", ""},
      {"interface", ""},
      {"int8", "its macro INT8_WIDTH is one of <stdint.h>"},
      {"size", "its macro SIZE_WIDTH is one of <stdint.h>"},
      {"uint_fast32", "its macro UINT_FAST32_WIDTH"},
      {"sig_atomic", "its macro SIG_ATOMIC_WIDTH"},
      {"int8_t", "a type of <stdint.h>"},
      {"uintptr_t", "a type of <stdint.h>"},
      {"INT_LEAST16_MIN", "a macro of <stdint.h>"},
      {"UINT64_C", "a macro of <stdint.h>"},
      {"SIZE_MAX", "a macro of <stdint.h>"},
      {"main", "entry point"},
      {"static", "keyword"},
      {"class", "keyword"},
      {"and", "keyword"},
      {"char8_t", "keyword"},
      {"_Logo", "reserved"},
      {"_logo", "reserved"},
      {"_Bool", "reserved"},
      {"my__logo", "reserved"},
      {"2fast", "letters, digits and _"},
      {"my-logo", "letters, digits and _"},
      {"", "letters, digits and _"},
  };
  for (const auto& [name, problem] : cases) {
    SCOPED_TRACE(name);
    const std::string found = CNameProblem(name);
    // An empty string is found in every string, so the accepted names need an exact comparison;
    // the substring test would pass them whatever the answer.
    if (*problem == '\0') {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_NE(found.find(problem), std::string::npos) << found;
    }
  }
}

TEST(CIdentifierFromPath, RenamesWhatCNameProblemWouldRefuse) {
  // Folder and extension go and other characters become _, a run of them just one, since a double
  // underscore is reserved. A leading underscore is dropped, a leading digit gets image_ in front,
  // a clashing name gets _image behind, and a path that leaves nothing becomes image.
  const std::pair<const char*, const char*> cases[] = {
      {"out/logo-16.h", "logo_16"}, {"main.h", "main_image"},    {"size.h", "size_image"},
      {"class.h", "class_image"},   {"int8_t.h", "int8_t_image"}, {"_Logo.h", "Logo"},
      {"my--logo.h", "my_logo"},    {"9lives.h", "image_9lives"}, {"-", "image"},
      {"logo_.h", "logo_"},         {"__.h", "image"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(CIdentifierFromPath(path), name) << path;
  }
}

// Headers of names that differ only in case, or that would clash with <stdint.h> or the
// language, all go into one program, as C23 and as C++, and each keeps its own array.
TEST(CHeaderText, EveryNameHasItsOwnGuardAndMacrosAndCompiles) {
  C16DIB image;
  image.InitializeDib(3, 2);
  for (int32_t i = 0; i < image.ImageSize(); ++i) image.Pointer()[i] = static_cast<uint8_t>(i + 1);
  fixtures::ScratchDir dir;
  std::string program = "#include <stdio.h>\n";
  std::string sum = "0";
  int32_t count = 0;
  for (const char* from :
       {"logo.h", "Logo.h", "LOGO.h", "main.h", "size.h", "Size.h", "class.h", "int8_t.h"}) {
    const std::string name = CIdentifierFromPath(from);
    // The counter gives logo.h0, Logo.h1 and so on, so that the files stay apart on a file system
    // that ignores case.
    const std::string file = dir / (std::string(from) + std::to_string(count++));
    const std::string text = CHeaderText(image, {name, RowOrder::TopDown, ByteOrder::Little, false, 1, 0});
    fixtures::WriteBytes(file, fixtures::Bytes(text.begin(), text.end()));
    // Included twice: the guard keeps the second inclusion out.
    for (int twice = 0; twice < 2; ++twice) program.append("#include \"").append(file).append("\"\n");
    // Using the array and its width macro proves that both exist under this name. A name that is
    // its own macro stem takes _width and others _WIDTH: Size gives Size_width, logo gives
    // LOGO_WIDTH.
    sum.append(" + sizeof ").append(name).append(" + ").append(CMacroStem(name));
    sum.append(CMacroStem(name) == name ? "_width" : "_WIDTH");
  }
  // The cast is needed because sizeof makes the sum a size_t, and printing that with %d would be a
  // warning, which -Werror turns into a failed build.
  program.append("int main(void) { printf(\"%d\\n\", (int)(").append(sum).append(")); return 0; }\n");
  fixtures::WriteBytes(dir / "all.c", fixtures::Bytes(program.begin(), program.end()));
  for (const std::string compiler : {"cc -x c -std=c2x", "c++ -x c++ -std=c++20"}) {
    SCOPED_TRACE(compiler);
    const std::string build = compiler + " -Wall -Wextra -Werror -o " + (dir / "all") + " " +
                              (dir / "all.c") + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0);
    const std::string run = (dir / "all") + " >" + (dir / "out.txt");
    ASSERT_EQ(std::system(run.c_str()), 0);
    const fixtures::Bytes out = fixtures::ReadBytes(dir / "out.txt");
    // Eight arrays of 6 words, 12 bytes each, and eight widths of 3.
    EXPECT_EQ(std::string(out.begin(), out.end()), std::to_string(8 * 12 + 8 * 3) + "\n");
  }
}

// The comment's row order is the array's.
TEST(CHeaderText, TheCommentSaysWhichRowComesFirst) {
  C16DIB image;
  image.InitializeDib(1, 2);  // memory row 0 is the bottom row
  image.Pointer()[0] = 0x11;
  // A row is one word padded to four bytes, so the top row starts at byte 4. Top row first must
  // therefore list 0x0022 before 0x0011.
  image.Pointer()[4] = 0x22;
  for (const auto& [rows, comment, first] :
       {std::tuple{RowOrder::TopDown, "top row first", "0x0022, 0x0011"},
        std::tuple{RowOrder::BottomUp, "bottom row first", "0x0011, 0x0022"}}) {
    const std::string text = CHeaderText(image, {"p", rows, ByteOrder::Little, false, 0, 0});
    EXPECT_NE(text.find(comment), std::string::npos) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quelvane
