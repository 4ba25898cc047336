// SPDX-License-Identifier: MIT
// The one way every save writes a file. What the target name is decides how:
//
// - a regular file with one link, or a name that does not exist yet: the new content goes to a
//   temporary file beside it that takes its place only once it is complete, so a failed save
//   leaves the old file as it was; the new file keeps the old one's mode, owner, group and
//   access ACL wherever the process may set them. The temporary file has no name (O_TMPFILE)
//   until it is complete, so a process killed even by SIGKILL leaves nothing behind; where the
//   file system makes no such files it is a named one from the start;
// - a regular file with more than one hard link: the whole new content is made ready in a
//   temporary file first, then copied into the file itself, so that every link sees it;
// - a device or FIFO, or a descriptor behind /proc/self/fd: opened and written in place,
//   never renamed over or unlinked; a socket, which open() cannot write, is refused;
// - a symbolic link: followed as open() follows it, except a link in a sticky world-writable
//   folder that neither this process's user nor the folder's owner owns, which is refused (a
//   link another user planted in /tmp); a dangling link creates the file it names.
//
// In a program that called RemoveTemporariesOnSignals, SIGINT, SIGTERM and SIGHUP remove every
// live temporary file before the process ends with the signal; a copy into a hard-linked file
// is finished first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quelvane {

class OutputFile {
 public:
  // Throws std::system_error naming `target` when it cannot be written.
  explicit OutputFile(const std::string& target);
  // Writes in place to a descriptor the caller keeps open, e.g. standard output; `name`
  // stands for it in messages.
  OutputFile(int fd, std::string name);
  // Drops the new content unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  // Ends the content at `size` bytes (zeros fill what was not written), makes it durable and
  // puts it in place.
  void Commit(off_t size);

 private:
  enum class Way { Replace, CopyIn, InPlace, Borrowed };

  void OpenTemporary();
  void LinkUnnamed();
  void NameTemporary(const std::function<bool(const std::string&)>& make);
  void CommitCopyIn(off_t size);
  void Discard();

  Way way_ = Way::Replace;
  std::string shown_;    // the target as the caller named it, for messages
  std::string written_;  // the file that receives the content (a link's end)
  int folder_ = -1;      // the folder of written_, for the temporary file
  std::string base_;     // written_'s name in that folder
  std::string temp_;     // the temporary file's name in that folder, once it has one
  int slot_ = -1;        // where the signal handler finds the temporary file
  int fd_ = -1;          // what Write writes to
  off_t size_ = 0;       // bytes written so far
  bool committed_ = false;
};

// For programs, once at start: SIGINT, SIGTERM and SIGHUP, where they still have their default
// action, remove the live temporary files and then end the process with the signal. The library
// never calls it, as signal handlers belong to the program that hosts it.
void RemoveTemporariesOnSignals();

// The absolute path of the file a save to `path` writes, links followed as a save follows them,
// dangling ones included; "" where they lead into /proc's descriptors. Throws as a save would
// for a link it refuses.
std::string OutputTarget(const std::string& path);

// True once one of those signals came: the temporary files are being removed and the process
// is about to end, so what fails from now on is the signal's doing, not worth a message.
bool EndingOnSignal();

// The whole of `bytes` as the new content of `path`, through an OutputFile.
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace quelvane
