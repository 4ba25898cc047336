#include "files/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "files/file_error.h"

namespace quelvane {
ReplacingFile::ReplacingFile(const std::string& target) : target_(target), replaced_(target) {
  // Saving through a link updates the file it names rather than replacing the link.
  if (char* resolved = realpath(target.c_str(), nullptr)) {
    replaced_ = resolved;
    std::free(resolved);
  }
  // Renaming needs only the folder's permission: without this check a file that the user
  // may not write would be replaced all the same.
  if (faccessat(AT_FDCWD, replaced_.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    ThrowFileError("cannot write", target_, errno);
  }
  // O_EXCL on a name of our own: the umask applies as to any new file, and a stale temporary
  // file of another save, or of another thread's save, is never reused.
  for (int32_t attempt = 0; fd_ < 0; ++attempt) {
    temp_ = replaced_ + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
      ThrowFileError("cannot create", target_, errno);
    }
  }
  struct stat old {};
  if (stat(replaced_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Best effort: a file we may not re-mode still gets its new content.
    (void)fchmod(fd_, old.st_mode & 07777);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temp_.c_str());
}

void ReplacingFile::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError("cannot write", target_, errno);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
}

void ReplacingFile::Commit(off_t size) {
  if (ftruncate(fd_, size) != 0 || fsync(fd_) != 0) ThrowFileError("cannot write", target_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowFileError("cannot write", target_, errno);
  if (rename(temp_.c_str(), replaced_.c_str()) != 0) {
    ThrowFileError("cannot replace", target_, errno);
  }
  committed_ = true;
}

void WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes) {
  ReplacingFile file(path);
  file.Write(bytes);
  file.Commit(static_cast<off_t>(bytes.size()));
}

}  // namespace quelvane
