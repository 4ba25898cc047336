// SPDX-License-Identifier: MIT
#include "cli/file_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <sys/stat.h>

#include "platform/messages.h"

namespace quelvane {

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // An inode number is unique only within its device, so both are compared. stat follows links, so
  // a link and its target give the same id.
  return FileId{st.st_dev, st.st_ino};
}

std::string ReadProblem(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PrintableName(path) + ": " + std::generic_category().message(errno);
  if (S_ISDIR(st.st_mode)) return PrintableName(path) + ": is a directory";
  // Tested before the open, which on a FIFO would wait for a writer.
  if (!S_ISREG(st.st_mode)) return PrintableName(path) + ": not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PrintableName(path) + ": " + std::generic_category().message(errno);
  ::close(fd);
  return {};
}

std::string FolderProblem(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(dir, ec);
  if (!std::filesystem::exists(status)) return PrintableName(dir) + ": no such folder";
  if (!std::filesystem::is_directory(status)) return PrintableName(dir) + ": not a folder";
  // Creating a file in a folder takes search permission as well as write permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return PrintableName(dir) + ": " + std::generic_category().message(errno);
  }
  return {};
}

}  // namespace quelvane
