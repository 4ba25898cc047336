// SPDX-License-Identifier: MIT
// `quelvane-cli info`: what the tool sees in a file and which of its readers takes it.
#pragma once

#include <string>

namespace quelvane {

// Prints the report on stdout; `path` "-" is standard input. 0 when the file could be read, 1 otherwise.
int RunInfo(const std::string& path);

}  // namespace quelvane
