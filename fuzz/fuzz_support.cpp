// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quelvane {
namespace {

class InputFile {
 public:
  InputFile()
      : path_((std::filesystem::temp_directory_path() /
               ("quelvane-fuzz-" + std::to_string(getpid())))
                  .string()) {}
  ~InputFile() { unlink(path_.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // A fuzz harness cannot go on without its file, so failures end the run.
  void Write(const uint8_t* data, size_t size) const {
    // Truncating keeps the tail of a longer earlier input out of this one.
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    // write may take only part of the data, so it is repeated from where it stopped.
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& WriteInputFile(const uint8_t* data, size_t size) {
  static const InputFile file;
  file.Write(data, size);
  return file.Path();
}

HDC PictureBoxDc() {
  static const HDC dc = [] {
    BitmapInfo info;
    // The negative height makes the section top-down.
    info.Header = {sizeof(BITMAPINFOHEADER), 1024, -768, 1, 32, BI_RGB};
    const HDC created = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // A failed CreateDIBSection returns null, which SelectObject refuses, so one check covers both
    // calls.
    if (!SelectObject(created, CreateDIBSection(created, &info, DIB_RGB_COLORS, &bits, nullptr, 0))) {
      std::abort();
    }
    return created;
  }();
  return dc;
}

}  // namespace quelvane
