// SPDX-License-Identifier: MIT
#include "files/output_file.h"

#include <fcntl.h>
#if __has_include(<linux/magic.h>)
#include <linux/magic.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "files/file_error.h"
#include "platform/messages.h"

namespace quelvane {
namespace {

// The temporary files that exist right now, where the signal handler can reach them with
// async-signal-safe calls only: a folder descriptor and a name in it.
struct Slot {
  std::atomic<int> state{0};
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
enum SlotState : int { kFree, kFilling, kLive };
constexpr int kSlots = 4096;  // more than the jobs a batch may run at once
Slot slots[kSlots];
// Copies into hard-linked files under way: a signal waits for them, as a half-copied file
// would be lost.
std::atomic<int> copiesIn{0};
std::atomic<int> pendingSignal{0};
// Once a signal has come no new temporary file is made; one being made is waited for, so that
// the handler's sweep cannot miss it. Making one runs with the signals blocked in its thread,
// so the handler never waits on its own thread.
std::atomic<bool> ending{false};
std::atomic<int> creating{0};
std::atomic<uint64_t> temporaryCount{0};
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaries() {
  for (Slot& slot : slots) {
    if (slot.state.load() == kLive) unlinkat(slot.folder, slot.name, 0);
  }
}

// The default action, which SA_RESETHAND restored, taken at once: the process ends with the
// signal's status before another thread can make a file.
void EndWith(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void OnSignal(int signal) {
  const int saved = errno;
  ending.store(true);
  while (creating.load() > 0) {
  }
  RemoveTemporaries();
  if (copiesIn.load() > 0) {
    pendingSignal.store(signal);
  } else {
    EndWith(signal);
  }
  errno = saved;
}

// Blocks the signals that end a save in this thread while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kCleanSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void InstallSignalHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kCleanSignals) {
      struct sigaction old {};
      // An ignored signal stays ignored, and a handler of the program's own is left alone.
      if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
          old.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      for (const int other : kCleanSignals) sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESETHAND;
      sigaction(signal, &action, nullptr);
    }
  });
}

int TakeSlot(int folder, const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      slots[i].folder = folder;
      std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
      slots[i].state.store(kLive);
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) slots[slot].state.store(kFree);
}

void EndCopyIn() {
  if (--copiesIn == 0) {
    if (const int signal = pendingSignal.exchange(0); signal != 0) {
      RemoveTemporaries();
      EndWith(signal);
    }
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OnProc([[maybe_unused]] const std::string& folder) {
#ifdef PROC_SUPER_MAGIC
  struct statfs fs {};
  return statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  // A C library without Linux's file-system numbers (WebAssembly's) has no /proc to be on.
  return false;
#endif
}

// Follows every link on the way to `path`, in its folders as at its end, as open() does, and
// refuses what the kernel's protected_symlinks rule refuses, whether or not this machine
// enforces it. Returns the absolute path the links lead to, which may not exist yet, or ""
// when they lead into /proc's descriptors, whose ends only open() itself can reach.
std::string FollowLinks(const std::string& path, const std::string& shown) {
  constexpr int kMaxLinks = 40;  // as the kernel
  std::string done;  // resolved so far: absolute, without links
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) ThrowFileError("cannot write", shown, errno);
    done = cwd.data();
  }
  std::deque<std::string> rest;  // names still to walk, in order
  const auto push = [&rest](const std::string& text) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= text.size();) {
      const size_t slash = std::min(text.find('/', at), text.size());
      if (slash > at) names.push_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    rest.insert(rest.begin(), names.begin(), names.end());
  };
  push(path);
  for (int hops = 0; !rest.empty();) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      done = FolderOf(done.empty() ? "/" : done);
      if (done == "/") done.clear();
      continue;
    }
    const std::string next = done + "/" + name;
    struct stat link {};
    if (lstat(next.c_str(), &link) != 0) {
      // Nothing past a name that does not exist can be a link; open() tells what is wrong.
      done = next;
      for (const std::string& more : rest) done += "/" + more;
      return done;
    }
    if (!S_ISLNK(link.st_mode)) {
      done = next;
      continue;
    }
    if (++hops > kMaxLinks) ThrowFileError("cannot write", shown, ELOOP);
    const std::string folder = done.empty() ? "/" : done;
    struct stat dir {};
    if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
        (dir.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() && link.st_uid != dir.st_uid) {
      throw std::runtime_error("cannot write " + PrintableName(shown) + ": the link " +
                               PrintableName(next) +
                               " belongs to another user in a shared sticky folder; not followed");
    }
    if (OnProc(folder)) return {};
    std::vector<char> text(static_cast<size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(next.c_str(), text.data(), text.size());
    if (n < 0) ThrowFileError("cannot write", shown, errno);
    const std::string to(text.data(), static_cast<size_t>(n));
    if (!to.empty() && to[0] == '/') done.clear();
    push(to);
  }
  return done.empty() ? "/" : done;
}

// A temporary name beside `name` that fits the folder's limit: `name` cut short if need be.
std::string TemporaryName(int folder, const std::string& name) {
  long max = fpathconf(folder, _PC_NAME_MAX);
  if (max <= 0 || max > NAME_MAX) max = NAME_MAX;
  const std::string suffix =
      ".tmp" + std::to_string(getpid()) + "-" + std::to_string(temporaryCount++);
  size_t keep = std::min(name.size(), static_cast<size_t>(max) - suffix.size());
  // Never in the middle of a UTF-8 sequence, so that the name stays readable.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return name.substr(0, keep) + suffix;
}

// A file without a name in `folder`, which a process killed by any signal leaves nothing of,
// where the file system makes them (O_TMPFILE) and /proc/self/fd can give it a name later
// without privilege; else -1 with errno EOPNOTSUPP, EISDIR or EINVAL for a named file instead.
int OpenUnnamed([[maybe_unused]] int folder) {
#ifdef O_TMPFILE
  if (access("/proc/self/fd", X_OK) == 0) return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
  errno = EOPNOTSUPP;
  return -1;
}

// Best effort: what the process may not set, it leaves as a new file gets it.
// Emscripten's C library has no extended attributes, so there the access list stays behind.
void KeepOwnerAndMode(int fd, [[maybe_unused]] const std::string& old, const struct stat& st) {
  // The group alone where the owner may not be given away.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the file keeps the owner and group it was created with.
  }
  (void)fchmod(fd, st.st_mode & 07777);
#ifndef __EMSCRIPTEN__
  const char* acl = "system.posix_acl_access";
  const ssize_t size = getxattr(old.c_str(), acl, nullptr, 0);
  if (size > 0) {
    std::vector<char> value(static_cast<size_t>(size));
    const ssize_t n = getxattr(old.c_str(), acl, value.data(), value.size());
    if (n > 0) (void)fsetxattr(fd, acl, value.data(), static_cast<size_t>(n), 0);
  }
#endif
}

void WriteAll(int fd, const uint8_t* bytes, size_t size, off_t* at, const std::string& shown) {
  while (size > 0) {
    const ssize_t n = at != nullptr ? pwrite(fd, bytes, size, *at) : write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowFileError("cannot write", shown, n < 0 ? errno : EIO);
    bytes += n;
    size -= static_cast<size_t>(n);
    if (at != nullptr) *at += n;
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : shown_(target) {
  struct stat st {};
  struct stat old {};
  bool replacing = false;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) ThrowFileError("cannot write", target, EISDIR);
    // open() says only "No such device or address" for one.
    if (S_ISSOCK(st.st_mode)) {
      throw std::runtime_error("cannot write " + PrintableName(target) +
                               ": a socket cannot be written as a file");
    }
    written_ = FollowLinks(target, target);
    const bool sameFile = !written_.empty() && lstat(written_.c_str(), &old) == 0 &&
                          old.st_dev == st.st_dev && old.st_ino == st.st_ino;
    if (!S_ISREG(st.st_mode) || !sameFile) {
      // A device, FIFO, socket or descriptor: the thing itself receives the bytes.
      way_ = Way::InPlace;
      fd_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) ThrowFileError("cannot open", target, errno);
      return;
    }
    // Renaming needs only the folder's permission: without this check a file that the user
    // may not write would be replaced all the same.
    if (faccessat(AT_FDCWD, written_.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
      ThrowFileError("cannot write", target, errno);
    }
    way_ = st.st_nlink > 1 ? Way::CopyIn : Way::Replace;
    replacing = way_ == Way::Replace;
  } else if (errno == ENOENT) {
    // Only a folder's name ends in a slash, and an empty name names nothing.
    if (target.empty() || target.back() == '/') {
      ThrowFileError("cannot write", target, target.empty() ? ENOENT : EISDIR);
    }
    // A new file, or the file that a dangling link names.
    written_ = FollowLinks(target, target);
    if (written_.empty()) ThrowFileError("cannot write", target, ENOENT);
  } else {
    ThrowFileError("cannot write", target, errno);
  }
  folder_ = open(FolderOf(written_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) ThrowFileError("cannot create", target, errno);
  base_ = NameOf(written_);
  try {
    OpenTemporary();
  } catch (...) {
    Discard();  // no destructor runs for an object whose constructor throws
    throw;
  }
  if (replacing) KeepOwnerAndMode(fd_, written_, old);
}

OutputFile::OutputFile(int fd, std::string name) : way_(Way::Borrowed), shown_(std::move(name)), fd_(fd) {}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::OpenTemporary() {
  // Read and write: a copy into hard links reads it back. The umask applies as to any new file.
  fd_ = OpenUnnamed(folder_);
  if (fd_ >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowFileError("cannot create", shown_, errno);
  // The file system makes no unnamed files: a named one, which only a signal's handler (or the
  // next save's user) can remove when the process dies.
  NameTemporary([this](const std::string& name) {
    // O_EXCL on a name of our own: a stale temporary file of another save, or of another
    // thread's save, is never reused.
    fd_ = openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
}

// Gives the unnamed file a name beside the target, which renaming then moves over the target
// (linkat cannot replace a name): a name exists only between those two calls.
void OutputFile::LinkUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  NameTemporary([this, &self](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
}

// Makes a temporary name beside the target with `make`, which returns false with errno set
// where it fails; an existing name is passed over for the next. The slot is taken first, so
// that no moment exists where the name is there and a signal would miss it.
void OutputFile::NameTemporary(const std::function<bool(const std::string&)>& make) {
  const SignalsHeld held;
  ++creating;
  int error = 0;
  for (int32_t attempt = 0;; ++attempt) {
    if (ending.load()) {
      error = EINTR;
      break;
    }
    temp_ = TemporaryName(folder_, base_);
    slot_ = TakeSlot(folder_, temp_);
    if (slot_ < 0) {
      error = EMFILE;
      break;
    }
    if (make(temp_)) break;
    error = errno;
    FreeSlot(slot_);
    slot_ = -1;
    if (error != EEXIST || attempt == 100) break;
    error = 0;
  }
  --creating;
  if (error != 0) {
    temp_.clear();
    ThrowFileError("cannot create", shown_, error);
  }
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  WriteAll(fd_, bytes.data(), bytes.size(), nullptr, shown_);
  size_ += static_cast<off_t>(bytes.size());
}

void OutputFile::Commit(off_t size) {
  if (way_ == Way::InPlace || way_ == Way::Borrowed) {
    // A stream cannot be cut or extended: zeros make up what was not written.
    static constexpr uint8_t kZeros[4096] = {};
    while (size_ < size) {
      Write(std::span(kZeros).first(static_cast<size_t>(std::min<off_t>(size - size_, sizeof kZeros))));
    }
    struct stat st {};
    if (way_ == Way::InPlace && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        (ftruncate(fd_, size) != 0 || fsync(fd_) != 0)) {
      ThrowFileError("cannot write", shown_, errno);
    }
    if (way_ == Way::InPlace) {
      const int fd = fd_;
      fd_ = -1;
      if (close(fd) != 0) ThrowFileError("cannot write", shown_, errno);
    }
    committed_ = true;
    return;
  }
  if (ftruncate(fd_, size) != 0) ThrowFileError("cannot write", shown_, errno);
  if (way_ == Way::CopyIn) {
    CommitCopyIn(size);
    return;
  }
  if (fsync(fd_) != 0) ThrowFileError("cannot write", shown_, errno);
  if (temp_.empty()) LinkUnnamed();
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowFileError("cannot write", shown_, errno);
  if (renameat(folder_, temp_.c_str(), folder_, base_.c_str()) != 0) {
    ThrowFileError("cannot replace", shown_, errno);
  }
  committed_ = true;
  FreeSlot(slot_);
  slot_ = -1;
  (void)fsync(folder_);  // the rename itself made durable, where the folder allows
}

void OutputFile::CommitCopyIn(off_t size) {
  const int target = open(written_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0) ThrowFileError("cannot open", shown_, errno);
  int error = 0;
  // The space first, so that a full disk shows before the old content is touched (where the C
  // library has fallocate(): emscripten's has not).
#ifndef __EMSCRIPTEN__
  if (fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP) error = errno;
#endif
  ++copiesIn;
  if (error == 0) {
    try {
      std::vector<uint8_t> buffer(1 << 20);
      for (off_t at = 0; at < size;) {
        const ssize_t n = pread(fd_, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowFileError("cannot read back", shown_, n < 0 ? errno : EIO);
        off_t to = at;
        WriteAll(target, buffer.data(), static_cast<size_t>(n), &to, shown_);
        at = to;
      }
      if (ftruncate(target, size) != 0 || fsync(target) != 0) error = errno;
    } catch (...) {
      EndCopyIn();
      close(target);
      throw;
    }
  }
  EndCopyIn();
  if (close(target) != 0 && error == 0) error = errno;
  if (error != 0) ThrowFileError("cannot write", shown_, error);
  committed_ = true;
}

void OutputFile::Discard() {
  if (fd_ >= 0 && way_ != Way::Borrowed) close(fd_);
  fd_ = -1;
  // A replacing file is gone once renamed; the copy's source is not needed after the copy.
  if (!temp_.empty() && (!committed_ || way_ == Way::CopyIn)) unlinkat(folder_, temp_.c_str(), 0);
  FreeSlot(slot_);
  slot_ = -1;
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

void RemoveTemporariesOnSignals() { InstallSignalHandlersOnce(); }

bool EndingOnSignal() { return ending.load(); }

std::string OutputTarget(const std::string& path) { return FollowLinks(path, path); }

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  OutputFile file(path);
  file.Write(bytes);
  file.Commit(static_cast<off_t>(bytes.size()));
}

}  // namespace quelvane
