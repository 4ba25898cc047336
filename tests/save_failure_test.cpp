// SPDX-License-Identifier: MIT
// The ways a save can fail that need more than a plain scratch folder to arrange: a disk that
// is really full or read-only, and permissions that hold even when the tests run as root. Each
// failure must name the file and the reason, keep the old file byte for byte and leave no
// temporary file behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "file_fixtures.h"
#include "images/c16dib.h"

namespace quelvane {
namespace {

using fixtures::Bytes;
using fixtures::ReadBytes;
using fixtures::ScratchDir;
using fixtures::WriteBytes;

// The message of the error the save throws, or "" when it succeeds.
std::string SaveError(const C16DIB& image, const std::string& path) {
  try {
    image.SaveBmpToFile(path);
  } catch (const std::system_error& e) {
    return e.what();
  }
  return "";
}

size_t OpenDescriptors() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// `pattern` with its '%' replaced by `path`.
std::string Message(std::string pattern, const std::string& path) {
  return pattern.replace(pattern.find('%'), 1, path);
}

// The old file alone is in its folder, byte for byte as it was.
void ExpectOnlyTheOldFile(const std::string& path, const Bytes& old) {
  EXPECT_EQ(ReadBytes(path), old);
  const std::filesystem::path file(path);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{file.filename().string()});
}

// A tmpfs mounted over `folder` in a mount namespace of this test process alone, so that
// nothing of it outlives the process or shows outside it. Unavailable (Mount() is false)
// where the machine allows no mount.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& options) : folder_(folder) {
    std::filesystem::create_directory(folder);
    mounted_ = PrivateNamespace() &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool MakeReadOnly() const {
    return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  static bool PrivateNamespace() {
    static const bool ok = unshare(CLONE_NEWNS) == 0 &&
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
  }

  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// An image of 64 x 64 pixels, 8 KiB of pixel data: more than one page of a small disk.
class SaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    image.InitializeDib(64, 64);
    image.Format(1);
    for (int32_t i = 0; i < image.ImageSize(); ++i) image.Pointer()[i] = static_cast<uint8_t>(i);
  }

  ScratchDir dir;
  C16DIB image;
  const Bytes old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
};

TEST_F(SaveFailure, AFullOrReadOnlyDiskKeepsTheOldFile) {
  struct Case {
    const char* name;
    const char* options;
    bool readOnly;
    const char* message;  // after the path
  };
  // Two pages: the old file takes one, the new one needs three. One inode beyond the root
  // folder: the old file takes it, so not even an empty temporary file can be made.
  const Case cases[] = {
      {"no room for the pixels", "size=8k", false, "cannot write %: No space left on device"},
      {"no inode for a new file", "nr_inodes=2", false, "cannot create %: No space left on device"},
      {"read-only disk", "size=64k", true, "cannot create %: Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    const SmallDisk disk(folder, c.options);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small disk: " << disk.Why();
    const std::string path = folder + "/old.bmp";
    WriteBytes(path, old);
    if (c.readOnly) {
      ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    }

    const size_t descriptors = OpenDescriptors();
    EXPECT_EQ(SaveError(image, path), Message(c.message, path));
    EXPECT_EQ(OpenDescriptors(), descriptors);  // a failed save keeps none open
    ExpectOnlyTheOldFile(path, old);
  }
}

// Takes an ordinary user's identity while it lives when the tests run as root, for whom
// permission bits would not hold.
class Unprivileged {
 public:
  Unprivileged() {
    if (geteuid() != 0) return;
    constexpr uid_t kNobody = 65534;
    if (setegid(kNobody) != 0 || seteuid(kNobody) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot become nobody");
    }
    dropped_ = true;
  }
  ~Unprivileged() {
    if (dropped_ && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool dropped_ = false;
};

TEST_F(SaveFailure, WithoutPermissionTheOldFileStays) {
  struct Case {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    const char* message;  // after the path
  };
  // In each case one mode alone stands between the save and the old file; the other lets
  // everyone write.
  const Case cases[] = {
      {"folder not writable", 0555, 0666, "cannot create %: Permission denied"},
      {"file read-only", 0777, 0444, "cannot write %: Permission denied"},
  };
  // The scratch folder itself is private to its owner.
  ASSERT_EQ(chmod((dir / "").c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    const std::string path = folder + "/old.bmp";
    std::filesystem::create_directory(folder);
    WriteBytes(path, old);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);

    {
      const Unprivileged user;
      EXPECT_EQ(SaveError(image, path), Message(c.message, path));
    }
    ExpectOnlyTheOldFile(path, old);
    chmod(folder.c_str(), 0755);
  }
}

}  // namespace
}  // namespace quelvane
