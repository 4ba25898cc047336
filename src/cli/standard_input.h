// SPDX-License-Identifier: MIT
// `-` as an input: standard input, kept in an unnamed file so that the readers, which open a
// path and may read it twice, can take it like any other file. Only as much is kept as the
// picture on it needs, never a whole stream that goes on past it.
#pragma once

#include <string>

namespace quelvane {

// The name that stands for standard input among the inputs.
inline constexpr const char* kStandardInput = "-";

// The path to read for the input `path`: itself, or for "-" a file that holds standard input,
// read once on the first call up to the picture's end (a BMP's rows, a PNG's IEND, a JPEG's
// EOI, a GIF's trailer), or up to where its header shows a size beyond the limits. Throws
// std::runtime_error naming standard input when it cannot be read or kept, when it shows no
// picture header in the part of a file the import looks in, or when it passes the most its
// picture can need (PictureReadBound) without ending.
std::string InputFile(const std::string& path);

// `path` as messages name it: "standard input" for "-", else escaped (PrintableName).
std::string ShownInput(const std::string& path);

}  // namespace quelvane
