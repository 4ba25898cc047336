// SPDX-License-Identifier: MIT
// Questions about paths asked before any work starts, so that a batch fails early and once.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace quelvane {

// What the system knows a file by, whatever path names it; nothing when it does not exist.
using FileId = std::pair<dev_t, ino_t>;
std::optional<FileId> IdOf(const std::string& path);

// Why `path` cannot be read as a file ("PATH: is a directory", ...), or empty. The picture
// import answers only yes or no; this says why when the file itself is the problem.
std::string ReadProblem(const std::string& path);

// Why files cannot be written into `dir` ("DIR: no such folder", ...), or empty.
std::string FolderProblem(const std::string& dir);

}  // namespace quelvane
