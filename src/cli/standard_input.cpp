// SPDX-License-Identifier: MIT
#include "cli/standard_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

// Where a picture on a stream ends, from its own structure, as its bytes go by: a BMP where its
// rows end, a PNG after IEND, a JPEG at EOI, a GIF at its trailer. Other streams never end here.
class PictureEnd {
 public:
  // How many of the `size` bytes belong to the picture: all of them until its end is reached.
  size_t Feed(const uint8_t* bytes, size_t size);
  bool Ended() const { return ended_; }

 private:
  enum class Step {
    Signature, Unknown, EndAfterSkip, BmpHeader, PngChunk, JpegSearch, JpegMarker, JpegLength,
    GifScreen, GifBlock, GifImage, GifSubBlock
  };
  // The next field is `bytes` long and read by `step`.
  void Expect(Step step, size_t bytes);
  // Reads the field just gathered and says what comes after it.
  void Next();

  Step step_ = Step::Signature;
  size_t want_ = 8;
  std::vector<uint8_t> field_;
  uint64_t skip_ = 0;  // bytes to pass over before the next field
  bool ended_ = false;
};

size_t PictureEnd::Feed(const uint8_t* bytes, size_t size) {
  size_t at = 0;
  while (at < size && !ended_) {
    if (step_ == Step::Unknown) return size;
    if (skip_ > 0) {
      const size_t passed = static_cast<size_t>(std::min<uint64_t>(skip_, size - at));
      at += passed;
      skip_ -= passed;
      continue;
    }
    if (step_ == Step::EndAfterSkip) {
      ended_ = true;
      break;
    }
    if (step_ == Step::JpegSearch) {
      // Entropy-coded data and stray bytes, up to the next marker.
      const void* mark = std::memchr(bytes + at, 0xFF, size - at);
      if (mark == nullptr) return size;
      at = static_cast<size_t>(static_cast<const uint8_t*>(mark) - bytes) + 1;
      Expect(Step::JpegMarker, 1);
      continue;
    }
    field_.push_back(bytes[at++]);
    if (field_.size() == want_) Next();
  }
  // A structure that ends exactly at a skip's end ends there.
  if (!ended_ && skip_ == 0 && step_ == Step::EndAfterSkip) ended_ = true;
  return at;
}

void PictureEnd::Expect(Step step, size_t bytes) {
  step_ = step;
  want_ = bytes;
  field_.clear();
}

void PictureEnd::Next() {
  const uint8_t* f = field_.data();
  switch (step_) {
    case Step::Signature:
      if (std::memcmp(f, "\x89PNG\r\n\x1a\n", 8) == 0) {
        Expect(Step::PngChunk, 8);
      } else if (f[0] == 0xFF && f[1] == 0xD8) {
        // The six bytes after SOI go through the marker steps as the rest of the stream will.
        const std::vector<uint8_t> rest(field_.begin() + 2, field_.end());
        Expect(Step::JpegSearch, 0);
        Feed(rest.data(), rest.size());
      } else if (std::memcmp(f, "GIF8", 4) == 0) {
        // The signature and the width are read: the height, flags, background and aspect follow.
        Expect(Step::GifScreen, 5);
      } else if (f[0] == 'B' && f[1] == 'M') {
        Expect(Step::BmpHeader, 34 - 8);
      } else {
        Expect(Step::Unknown, 0);
      }
      return;
    case Step::PngChunk: {
      // Length, type; then the data and its CRC. IEND is the last chunk.
      const uint64_t length = uint64_t{f[0]} << 24 | uint64_t{f[1]} << 16 | uint64_t{f[2]} << 8 | f[3];
      skip_ = length + 4;
      Expect(std::memcmp(f + 4, "IEND", 4) == 0 ? Step::EndAfterSkip : Step::PngChunk, 8);
      return;
    }
    case Step::JpegMarker:
      if (f[0] == 0xD9) {
        ended_ = true;  // EOI
      } else if (f[0] == 0xFF) {
        Expect(Step::JpegMarker, 1);  // fill bytes
      } else if (f[0] == 0x00 || f[0] == 0x01 || f[0] == 0xD8 || (f[0] >= 0xD0 && f[0] <= 0xD7)) {
        Expect(Step::JpegSearch, 0);  // a stuffed byte, or a marker without a length
      } else {
        Expect(Step::JpegLength, 2);
      }
      return;
    case Step::JpegLength: {
      const uint32_t length = uint32_t{f[0]} << 8 | f[1];
      skip_ = length >= 2 ? length - 2 : 0;
      Expect(Step::JpegSearch, 0);
      return;
    }
    case Step::GifScreen:
      // Height (2), flags, background, aspect: a global colour table when flags say so.
      if ((f[2] & 0x80) != 0) skip_ = uint64_t{3} << ((f[2] & 7) + 1);
      Expect(Step::GifBlock, 1);
      return;
    case Step::GifBlock:
      if (f[0] == 0x21) {
        skip_ = 1;  // the extension's label
        Expect(Step::GifSubBlock, 1);
      } else if (f[0] == 0x2C) {
        Expect(Step::GifImage, 9);
      } else {
        ended_ = true;  // the trailer 0x3B, or a byte the reader stops at
      }
      return;
    case Step::GifImage:
      // Position, size, flags: a local colour table, then the LZW code size and the data.
      skip_ = ((f[8] & 0x80) != 0 ? uint64_t{3} << ((f[8] & 7) + 1) : 0) + 1;
      Expect(Step::GifSubBlock, 1);
      return;
    case Step::GifSubBlock:
      skip_ = f[0];
      Expect(f[0] == 0 ? Step::GifBlock : Step::GifSubBlock, 1);
      return;
    case Step::BmpHeader: {
      // The headers from byte 8 on: the rows of an uncompressed BMP end where its pixel offset
      // and rows say; a 16-bit one is read from byte 70 at the latest, whatever its offset.
      const auto at = [&](size_t offset) { return f + offset - 8; };
      const int64_t offBits = ReadLe32(at(10));
      const int64_t width = static_cast<int32_t>(ReadLe32(at(18)));
      const int64_t height = std::abs(int64_t{static_cast<int32_t>(ReadLe32(at(22)))});
      const int64_t bitCount = ReadLe16(at(28));
      const uint32_t compression = ReadLe32(at(30));
      if (compression != 0 && compression != 3 && compression != 6) {
        Expect(Step::Unknown, 0);  // the file's size is all it says of its end
        return;
      }
      const int64_t stride = (std::max<int64_t>(width, 0) * bitCount + 31) / 32 * 4;
      const int64_t start = std::max<int64_t>(offBits, bitCount == 16 ? 70 : 0);
      skip_ = static_cast<uint64_t>(std::max<int64_t>(start + stride * height - 34, 0));
      Expect(Step::EndAfterSkip, 0);
      return;
    }
    case Step::JpegSearch:
    case Step::EndAfterSkip:
    case Step::Unknown:
      return;
  }
}

// A file without a name, in the temporary folder so that a big picture costs disk rather
// than memory; in memory where that folder takes no such file.
int UnnamedFile() {
  const char* folder = std::getenv("TMPDIR");
  const int fd = open(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                      O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd >= 0 ? fd : memfd_create("standard input", MFD_CLOEXEC);
}

void Keep(int fd, const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = write(fd, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) throw std::runtime_error(std::string("standard input: cannot keep it: ") + std::strerror(errno));
    done += static_cast<size_t>(w);
  }
}

std::string Mebibytes(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Keeps standard input as far as the picture on it reaches: to its structural end, or until
// its header breaks a limit, which the import then reports. A stream that passes what its
// picture can need, or that shows no picture header where the import looks for one, is refused.
std::string KeepStandardInput() {
  const int fd = UnnamedFile();
  if (fd < 0) throw std::runtime_error(std::string("standard input: cannot keep it: ") + std::strerror(errno));
  // The descriptor stays open for the life of the process: the path lives through it.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  PictureEnd end;
  int64_t kept = 0;
  int64_t bound = PictureReadBound(0, 0);
  int64_t nextCheck = int64_t{1} << 16;
  DecodeReport header{DecodeReport::Status::NotAPicture, 0, 0, {}};
  uint8_t buffer[1 << 16];
  while (!end.Ended()) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) break;
    const size_t taken = end.Feed(buffer, static_cast<size_t>(n));
    Keep(fd, buffer, taken);
    kept += static_cast<int64_t>(taken);
    if (header.status != DecodeReport::Status::Whole && kept >= std::min(nextCheck, bound)) {
      nextCheck *= 2;
      header = ReadPictureHeader(path);
      // The import refuses it by its header, as it would the same file.
      if (header.status == DecodeReport::Status::TooLarge) break;
      if (header.status == DecodeReport::Status::Whole) {
        bound = PictureReadBound(header.width, header.height);
      } else if (kept >= bound) {
        throw std::runtime_error("standard input: no picture header in its first " + Mebibytes(bound));
      }
    }
    if (kept > bound) {
      throw std::runtime_error("standard input: more than " + std::to_string(bound) +
                               " bytes, the most a " + std::to_string(header.width) + " x " +
                               std::to_string(header.height) +
                               " picture can need, and its end not reached");
    }
  }
  return path;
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
