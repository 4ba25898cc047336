// SPDX-License-Identifier: MIT
// What a save does to each kind of thing a name can stand for, in a scratch folder: devices,
// FIFOs and pipes keep being what they are and receive the bytes; links are followed as open()
// follows them, but not when another user planted them in a shared sticky folder; hard links,
// mode and owner survive; long names and signals leave no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_fixtures.h"
#include "files/output_file.h"

// The test binary's own fsync and renameat, which the library's calls reach before the C
// library's: each rename records whether its file was made durable, at its final size, first.
namespace {
struct Synced {
  dev_t dev;
  ino_t ino;
  off_t size;
};
std::vector<Synced> synced;
std::vector<bool> renamedDurable;
std::mutex syncLog;
}  // namespace

extern "C" int fsync(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::lock_guard lock(syncLog);
    synced.push_back({st.st_dev, st.st_ino, st.st_size});
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  struct stat st {};
  if (fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const std::lock_guard lock(syncLog);
    renamedDurable.push_back(std::any_of(synced.begin(), synced.end(), [&](const Synced& s) {
      return s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size;
    }));
  }
  return static_cast<int>(syscall(SYS_renameat, fromFolder, from, toFolder, to));
}

// And its own openat, which refuses unnamed files while `refuseUnnamed` is set, as a file
// system without them does, so that the named temporary files they fall back on are tried too.
namespace {
std::atomic<bool> refuseUnnamed{false};
}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list more;
    va_start(more, flags);
    mode = va_arg(more, mode_t);
    va_end(more);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && refuseUnnamed.load()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// Serves as both user and group id for things that belong to someone else. Giving files away takes
// root, so the cases that do it set needsRoot.
constexpr uid_t kNobody = 65534;

const Bytes kNew = {'n', 'e', 'w', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
const Bytes kOld = {'o', 'l', 'd'};

// The error a save throws, or "" when it succeeds.
std::string WriteError(const std::string& path, const Bytes& bytes) {
  // Success and failure both become a string, so one table can hold both kinds of case.
  try {
    WriteOutputFile(path, bytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Uses lstat, so a link is described itself and not what it points to; the S_ISLNK checks depend
// on that. If the call fails, the test is marked failed and the zeroed struct is returned.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Everything in a folder tree, with the temporary files any save would have left.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Cuts off exactly the prefix it was given, so root must include its trailing slash for an
    // entry to read "sub/made", the form Case::creates uses.
    names.push_back(e.path().string().substr(root.size()));
  }
  // Directory order is unspecified, and the before and after lists are compared element by
  // element.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads what arrives on `fd` until the writer closes it.
Bytes Drain(int fd) {
  Bytes got;
  uint8_t buffer[4096];
  // For a pipe or FIFO, read returns 0 only once every write end is closed, so a caller that still
  // holds one open would wait here for ever. An error also ends the loop.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
  return got;
}

TEST(OutputFile, EachKindOfTargetGetsTheBytesAndStaysWhatItWas) {
  ScratchDir dir;
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;
    std::string target;
    std::function<void()> make;
    std::string error;  // part of the message, or "" for success
    std::function<void()> check;
    std::string creates = "";  // a file the save makes besides the target
  };
  std::string accented;  // 250 bytes: a cut in the wrong place would split a letter
  for (int i = 0; i < 125; ++i) accented += "\xc3\xa9";
  std::thread reader;
  Bytes fifoGot;
  int pipeEnds[2] = {-1, -1};
  const Case cases[] = {
      {"a character device is written, not replaced", true, dir / "nulldev",
       [&] { ASSERT_EQ(mknod((dir / "nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, "",
       [&] {
         const struct stat st = StatOf(dir / "nulldev");
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
       }},
      {"a FIFO's reader receives the bytes", false, dir / "fifo",
       [&] {
         ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
         reader = std::thread([&] {
           const int fd = open((dir / "fifo").c_str(), O_RDONLY);
           fifoGot = Drain(fd);
           close(fd);
         });
       },
       "",
       [&] {
         reader.join();
         EXPECT_EQ(fifoGot, kNew);
         EXPECT_TRUE(S_ISFIFO(StatOf(dir / "fifo").st_mode));
       }},
      {"a link to a pipe behind /proc/self/fd", false, dir / "to-pipe",
       [&] {
         ASSERT_EQ(pipe(pipeEnds), 0);
         const std::string fd = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
         ASSERT_EQ(symlink(fd.c_str(), (dir / "to-pipe").c_str()), 0);
       },
       "",
       [&] {
         close(pipeEnds[1]);
         EXPECT_EQ(Drain(pipeEnds[0]), kNew);
         close(pipeEnds[0]);
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "to-pipe").st_mode));
       }},
      {"a socket is refused and kept", false, dir / "socket",
       [&] {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = dir / "socket";
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::copy(path.begin(), path.end(), address.sun_path);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(s);
       },
       "cannot write " + (dir / "socket") + ": a socket cannot be written as a file",
       [&] { EXPECT_TRUE(S_ISSOCK(StatOf(dir / "socket").st_mode)); }},
      {"a link to a file: the file gets the content, the link stays", false, dir / "link",
       [&] {
         WriteBytes(dir / "file", kOld);
         std::filesystem::create_symlink("file", dir / "link");
       },
       "",
       [&] {
         EXPECT_EQ(ReadBytes(dir / "file"), kNew);
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "link").st_mode));
       }},
      {"a dangling link creates the file it names", false, dir / "dangling",
       [&] {
         std::filesystem::create_directory(dir / "sub");
         std::filesystem::create_symlink("sub/made", dir / "dangling");
       },
       "",
       [&] {
         EXPECT_EQ(ReadBytes(dir / "sub/made"), kNew);
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "dangling").st_mode));
       },
       "sub/made"},
      {"a link another user planted in a sticky shared folder", true, dir / "tmp/planted",
       [&] {
         WriteBytes(dir / "secret", kOld);
         ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
         std::filesystem::create_directory(dir / "tmp");
         ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
         std::filesystem::create_symlink(dir / "secret", dir / "tmp/planted");
         ASSERT_EQ(lchown((dir / "tmp/planted").c_str(), kNobody, kNobody), 0);
       },
       "the link " + (dir / "tmp/planted") + " belongs to another user in a shared sticky folder",
       [&] {
         EXPECT_EQ(ReadBytes(dir / "secret"), kOld);
         EXPECT_TRUE(S_ISLNK(StatOf(dir / "tmp/planted").st_mode));
       }},
      {"a folder link another user planted in a sticky shared folder", true,
       dir / "tmp3/planted/secret.bmp",
       [&] {
         std::filesystem::create_directory(dir / "private");
         WriteBytes(dir / "private/secret.bmp", kOld);
         std::filesystem::create_directory(dir / "tmp3");
         ASSERT_EQ(chmod((dir / "tmp3").c_str(), 01777), 0);
         std::filesystem::create_directory_symlink(dir / "private", dir / "tmp3/planted");
         ASSERT_EQ(lchown((dir / "tmp3/planted").c_str(), kNobody, kNobody), 0);
       },
       "the link " + (dir / "tmp3/planted") + " belongs to another user in a shared sticky folder",
       [&] { EXPECT_EQ(ReadBytes(dir / "private/secret.bmp"), kOld); }},
      {"a link of the sticky folder's owner is followed", true, dir / "tmp2/owners",
       [&] {
         std::filesystem::create_directory(dir / "tmp2");
         ASSERT_EQ(chmod((dir / "tmp2").c_str(), 01777), 0);
         ASSERT_EQ(chown((dir / "tmp2").c_str(), kNobody, kNobody), 0);
         std::filesystem::create_symlink(dir / "theirs", dir / "tmp2/owners");
         ASSERT_EQ(lchown((dir / "tmp2/owners").c_str(), kNobody, kNobody), 0);
       },
       "", [&] { EXPECT_EQ(ReadBytes(dir / "theirs"), kNew); }, "theirs"},
      {"hard links all see the new content", false, dir / "linked",
       [&] {
         WriteBytes(dir / "linked", kOld);
         std::filesystem::create_hard_link(dir / "linked", dir / "other-name");
       },
       "",
       [&] {
         EXPECT_EQ(ReadBytes(dir / "other-name"), kNew);
         EXPECT_EQ(StatOf(dir / "linked").st_ino, StatOf(dir / "other-name").st_ino);
         EXPECT_EQ(StatOf(dir / "linked").st_nlink, 2u);
       }},
      {"a 0600 file of another user keeps mode, owner and group", true, dir / "theirs.bmp",
       [&] {
         WriteBytes(dir / "theirs.bmp", kOld);
         ASSERT_EQ(chmod((dir / "theirs.bmp").c_str(), 0600), 0);
         ASSERT_EQ(chown((dir / "theirs.bmp").c_str(), kNobody, kNobody), 0);
       },
       "",
       [&] {
         const struct stat st = StatOf(dir / "theirs.bmp");
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         EXPECT_EQ(st.st_uid, kNobody);
         EXPECT_EQ(st.st_gid, kNobody);
       }},
      {"a 0600 file keeps its mode under umask 022", false, dir / "mine.bmp",
       [&] {
         WriteBytes(dir / "mine.bmp", kOld);
         ASSERT_EQ(chmod((dir / "mine.bmp").c_str(), 0600), 0);
       },
       "", [&] { EXPECT_EQ(StatOf(dir / "mine.bmp").st_mode & 07777, 0600u); }},
      {"a 255-byte name", false, dir / std::string(251, 'n') + ".bmp",
       [&] { WriteBytes(dir / std::string(251, 'n') + ".bmp", kOld); }, "", [] {}},
      {"a new 250-byte name of two-byte letters", false, dir / accented, [] {}, "", [] {},
       accented},
      {"a folder", false, dir / "folder",
       [&] { std::filesystem::create_directory(dir / "folder"); }, "Is a directory", [] {}},
      {"a new name that ends in a slash", false, dir / "new-folder/", [] {}, "Is a directory", [] {}},
      {"no name at all", false, "", [] {}, "No such file or directory", [] {}},
  };
  const mode_t umaskWas = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    c.make();
    const std::vector<std::string> before = Tree(dir / "");
    const std::string error = WriteError(c.target, kNew);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      struct stat st {};
      if (stat(c.target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(ReadBytes(c.target), kNew);
      }
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    c.check();
    // Nothing appeared but what the case itself asked to be made.
    std::vector<std::string> after = Tree(dir / "");
    std::erase(after, c.creates);
    EXPECT_EQ(after, before);
  }
  umask(umaskWas);
}

// An access ACL (here: nobody may read) stays on the file that replaces the old one.
// A crash right after the rename must find the new content, not an empty file: the file is
// made durable before it takes the name, whether the name is new or replaced.
TEST(OutputFile, TheContentIsDurableBeforeItTakesTheName) {
  ScratchDir dir;
  WriteBytes(dir / "old.bmp", kOld);
  for (const std::string name : {"new.bmp", "old.bmp"}) {
    SCOPED_TRACE(name);
    {
      const std::lock_guard lock(syncLog);
      renamedDurable.clear();
    }
    WriteOutputFile(dir / name, kNew);
    EXPECT_EQ(ReadBytes(dir / name), kNew);
    const std::lock_guard lock(syncLog);
    EXPECT_EQ(renamedDurable, std::vector<bool>{true});
  }
}

// An access ACL (here: nobody may read) stays on the file that replaces the old one.
TEST(OutputFile, AReplacedFileKeepsItsAccessAcl) {
  ScratchDir dir;
  const std::string path = dir / "shared.bmp";
  WriteBytes(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The kernel's form: version 2, then tag, permissions, id for user, nobody, group, mask,
  // other.
  const auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
    // Eight bytes, low byte first: id 65534 is 0xFFFE and becomes FE FF 00 00. Entries without an
    // id carry ~0u.
    return std::vector<uint8_t>{uint8_t(tag), uint8_t(tag >> 8), uint8_t(perm), uint8_t(perm >> 8),
                                uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
  };
  std::vector<uint8_t> acl = {2, 0, 0, 0};
  // Five entries and the header make 4 + 5 * 8 = 44 bytes. Owner 6, mask 4 and other 0 agree with
  // mode 0640, as the mask takes the place of the group bits.
  for (const auto& e : {entry(0x01, 6, ~0u), entry(0x02, 4, kNobody), entry(0x04, 4, ~0u),
                        entry(0x10, 4, ~0u), entry(0x20, 0, ~0u)}) {
    acl.insert(acl.end(), e.begin(), e.end());
  }
  if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access ACLs here: " << std::strerror(errno);
  }
  EXPECT_EQ(WriteError(path, kNew), "");
  // The spare room lets a longer list come back whole and fail the comparison, instead of getxattr
  // failing with ERANGE.
  std::vector<uint8_t> kept(acl.size() + 64);
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", kept.data(), kept.size());
  // Must stop here on failure: -1 cast to size_t would ask resize for a huge size.
  ASSERT_GT(n, 0) << std::strerror(errno);
  kept.resize(static_cast<size_t>(n));
  EXPECT_EQ(kept, acl);
  EXPECT_EQ(ReadBytes(path), kNew);
}

// Unnamed temporary files, then named ones as where the file system makes none.
class OutputFileWays : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { refuseUnnamed = GetParam(); }
  void TearDown() override { refuseUnnamed = false; }
};
INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileWays, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Unnamed"; });

// Both ways replace a file and make a new one, and leave nothing else in the folder.
TEST_P(OutputFileWays, ASaveReplacesAndCreates) {
  ScratchDir dir;
  WriteBytes(dir / "kept.bmp", kOld);
  ASSERT_EQ(chmod((dir / "kept.bmp").c_str(), 0640), 0);
  WriteOutputFile(dir / "kept.bmp", kNew);
  WriteOutputFile(dir / "new.bmp", kNew);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.bmp", "new.bmp"}));
  EXPECT_EQ(ReadBytes(dir / "kept.bmp"), kNew);
  EXPECT_EQ(StatOf(dir / "kept.bmp").st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(dir / "new.bmp"), kNew);
}

// Two saves under way in a child process, one over dir/kept.bmp and one making dir/new.bmp,
// each halfway through its content when `signal` comes from outside; the child's status.
int SavesEndedBy(const ScratchDir& dir, int signal) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    RemoveTemporariesOnSignals();
    OutputFile first(dir / "kept.bmp");
    OutputFile second(dir / "new.bmp");
    first.Write(kNew);
    second.Write(kNew);
    if (write(ready[1], "w", 1) != 1) _exit(1);
    pause();
    _exit(0);  // not reached
  }
  close(ready[1]);
  char byte = 0;
  const bool saving = child > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  int status = -1;
  if (child > 0 && (kill(child, saving ? signal : SIGKILL) != 0 || waitpid(child, &status, 0) != child)) status = -1;
  return saving ? status : -1;
}

// A process ended by one of the signals that end a batch leaves no temporary file.
TEST_P(OutputFileWays, ASignalRemovesTheTemporaryFiles) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    WriteBytes(dir / "kept.bmp", kOld);
    const int status = SavesEndedBy(dir, signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.bmp"});
    EXPECT_EQ(ReadBytes(dir / "kept.bmp"), kOld);
  }
}

// A process killed outright (a worker a scheduler gave up on) runs no handler: with unnamed
// temporary files it still leaves nothing, whether it was replacing a file or making one.
TEST(OutputFile, AKilledSaveLeavesNoTemporaryFile) {
  ScratchDir dir;
  const int probe = open((dir / "").c_str(), O_TMPFILE | O_RDWR, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files in the scratch folder: " << std::strerror(errno);
  close(probe);
  WriteBytes(dir / "kept.bmp", kOld);
  const int status = SavesEndedBy(dir, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.bmp"});
  EXPECT_EQ(ReadBytes(dir / "kept.bmp"), kOld);
}

}  // namespace
}  // namespace quelvane
