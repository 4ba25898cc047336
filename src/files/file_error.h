// SPDX-License-Identifier: MIT
// The one form of a file error: the operation, the path, and the system's reason.
#pragma once

#include <string>
#include <system_error>

#include "platform/messages.h"

namespace quelvane {

// what() reads e.g. "cannot open photo.bmp: No such file or directory", the path printable.
[[noreturn]] inline void ThrowFileError(const char* operation, const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), std::string(operation) + " " + PrintableName(path));
}

}  // namespace quelvane
