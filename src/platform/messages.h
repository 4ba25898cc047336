// SPDX-License-Identifier: MIT
// What the tools say on stderr: file names made safe to print, and warnings that `-q` silences.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quelvane {

// `name` as a message may show it: control characters (C0, DEL, C1), bytes that are not
// UTF-8 and the backslash itself written as escapes (\n, \t, \r, \\, \xHH), so that a name
// can neither fake a line nor send a terminal an escape sequence. Other text is unchanged.
std::string PrintableName(std::string_view name);

// `text` with each byte that is not part of well-formed UTF-8 replaced by U+FFFD, as JSON and
// other UTF-8-only formats need it.
std::string ValidUtf8(std::string_view text);

// One warning line ("program: line" on stderr, or to the sink), unless warnings are quiet.
// Safe to call from any thread.
void Warn(const std::string& line);

// Silences or restores Warn for the whole process.
void SetWarningsQuiet(bool quiet);

// Where Warn's lines go instead of stderr while a sink is set (a progress line that must be
// cleared around them, a test); an empty function restores stderr.
void SetWarningSink(std::function<void(const std::string&)> sink);

}  // namespace quelvane
