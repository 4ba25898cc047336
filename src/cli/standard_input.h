// `-` as an input: standard input, kept in an unnamed file so that the readers, which open a
// path and may read it twice, can take it like any other file.
#pragma once

#include <string>

namespace quelvane {

// The name that stands for standard input among the inputs.
inline constexpr const char* kStandardInput = "-";

// The path to read for the input `path`: itself, or for "-" a file that holds all of standard
// input, read once on the first call. Throws std::runtime_error when standard input cannot be
// read or kept.
std::string InputFile(const std::string& path);

// `path` as messages name it: "standard input" for "-", else escaped (PrintableName).
std::string ShownInput(const std::string& path);

}  // namespace quelvane
