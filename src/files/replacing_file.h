// A new file beside the target that takes the target's place only once it is complete, so a
// failed save leaves an existing file as it was and leaves no temporary file behind.
#pragma once

#include <span>
#include <string>
#include <sys/types.h>

namespace quelvane {

class ReplacingFile {
 public:
  // Throws std::system_error naming `target` when the new file cannot be created.
  explicit ReplacingFile(const std::string& target);
  // Drops the new file unless it was committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  // Cuts or extends the file to `size` bytes, makes it durable and puts it in place.
  void Commit(off_t size);

 private:
  std::string target_;    // as the caller named it, for messages
  std::string replaced_;  // the file that is replaced
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The whole of `bytes` as the new content of `path`, through a ReplacingFile.
void WriteFileReplacing(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace quelvane
