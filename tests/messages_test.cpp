// SPDX-License-Identifier: MIT
// File names as messages print them, and the warnings that -q silences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messages.h"

namespace quelvane {
namespace {

TEST(PrintableName, EscapesWhatCouldFakeALineOrDriveATerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"a b/ü照片.bmp", "a b/ü照片.bmp"},  // printable UTF-8 stays as it is
      {"a\nquelvane-cli: done", "a\\nquelvane-cli: done"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"\x1b[2Jred", "\\x1B[2Jred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},  // so that an escape in a name cannot pass as ours
      {"c1\xc2\x9b" "31m", "c1\\xC2\\x9B31m"},  // U+009B, the one-byte CSI
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},        // U+00A0 is printable
      {"latin1 \xe9t\xe9", "latin1 \\xE9t\\xE9"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xe6\x97", "cut \\xE6\\x97"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(PrintableName(name), shown);
  }
}

TEST(Warn, GoesToTheSinkUnlessQuiet) {
  std::vector<std::string> lines;
  SetWarningSink([&lines](const std::string& line) { lines.push_back(line); });
  Warn("one");
  SetWarningsQuiet(true);
  Warn("two");
  SetWarningsQuiet(false);
  Warn("three");
  SetWarningSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "three"}));
}

}  // namespace
}  // namespace quelvane
