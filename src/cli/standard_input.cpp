#include "cli/standard_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/messages.h"

namespace quelvane {
namespace {

// A file without a name, in the temporary folder so that a big picture costs disk rather
// than memory; in memory where that folder takes no such file.
int UnnamedFile() {
  const char* folder = std::getenv("TMPDIR");
  const int fd = open(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                      O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd >= 0 ? fd : memfd_create("standard input", MFD_CLOEXEC);
}

std::string KeepStandardInput() {
  const int fd = UnnamedFile();
  if (fd < 0) throw std::runtime_error(std::string("standard input: cannot keep it: ") + std::strerror(errno));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw std::runtime_error(std::string("standard input: cannot keep it: ") + std::strerror(errno));
      done += w;
    }
  }
  // The descriptor stays open for the life of the process: the path lives through it.
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

std::string InputFile(const std::string& path) {
  if (path != kStandardInput) return path;
  static std::once_flag once;
  static std::string kept;
  static std::string failure;
  std::call_once(once, [] {
    try {
      kept = KeepStandardInput();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return kept;
}

std::string ShownInput(const std::string& path) {
  return path == kStandardInput ? "standard input" : PrintableName(path);
}

}  // namespace quelvane
