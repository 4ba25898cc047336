// SPDX-License-Identifier: MIT
#include "platform/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/dib_size.h"
#include "platform/file_descriptor.h"
#include "platform/little_endian.h"
#include "platform/screen.h"

namespace quelvane {
namespace {

using Status = DecodeReport::Status;

constexpr double kHimetricPerInch = 2540.0;
constexpr double kTwipsPerInch = 1440.0;

// A header is looked for in the first bytes of a file only: 64 KiB at first, doubled while
// the decoder asks for more, up to 16 MiB for files that carry a lot of metadata.
constexpr int64_t kFirstHeaderRead = int64_t{1} << 16;
constexpr int64_t kHeaderLimit = int64_t{1} << 24;
// Beyond its header, no picture file needs more than 9 bytes a pixel: a 16-bit-a-channel PNG
// with its filter bytes and deflate framing, a JPEG at its worst. Reads stop there.
constexpr int64_t kMostBytesPerPixel = 9;

// The most 24-bit pixel memory a picture may take: the size limit of every image unless
// SetPictureSizeLimit lowered it.
std::atomic<int32_t> sizeLimit{std::numeric_limits<int32_t>::max()};
std::atomic<int64_t> pixelLimit{0};

// Qt decodes into up to 4 bytes a pixel where our DIB takes 3: its ceiling, in megabytes, lets
// through every picture whose 24-bit pixel memory fits the size limit. The header check below
// refuses larger ones before Qt allocates anything.
int QtAllocationLimitMb() { return static_cast<int>((int64_t{sizeLimit} / 3 * 4 >> 20) + 1); }

// Where a declared size breaks a limit: a refusal that says so, or Whole.
DecodeReport CheckSize(int64_t width, int64_t height) {
  DecodeReport report{Status::Whole, width, height, {}};
  if (width <= 0 || height <= 0) {
    report.status = Status::NotAPicture;
    return report;
  }
  const int64_t pixels = pixelLimit;
  const bool fitsInt32 = width <= std::numeric_limits<int32_t>::max() &&
                         height <= std::numeric_limits<int32_t>::max();
  const int32_t size = fitsInt32 ? DibImageSize(static_cast<int32_t>(width),
                                                static_cast<int32_t>(height), 3)
                                 : 0;
  if (size == 0 || size > sizeLimit || (pixels > 0 && width * height > pixels)) {
    report.status = Status::TooLarge;
  }
  return report;
}

// The most of a file that a picture of width x height can need after `headerBytes`.
int64_t ReadBound(int64_t headerBytes, int64_t width, int64_t height) {
  return headerBytes + kMostBytesPerPixel * width * height;
}

std::optional<int32_t> ToHimetric(int32_t pixels, float twipsPerPixel) {
  const double himetric = std::round(pixels * kHimetricPerInch * twipsPerPixel / kTwipsPerInch);
  if (himetric > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(himetric);
}

// v * pixels / himetric, rounded; nothing when it leaves int32_t.
std::optional<int32_t> HimetricToPicturePixels(int64_t v, int32_t pixels, int32_t himetric) {
  const double scaled = std::round(static_cast<double>(v) * pixels / himetric);
  if (!(std::fabs(scaled) <= std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<int32_t>(scaled);
}

// Qt's image readers speak through its message log, on the thread that reads. While a file
// is read, its messages are kept for that file's report instead of reaching stderr unnamed.
thread_local std::string* caughtQtMessages = nullptr;
QtMessageHandler otherQtHandler = nullptr;

void CatchQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (caughtQtMessages == nullptr) {
    if (otherQtHandler != nullptr) otherQtHandler(type, context, text);
    return;
  }
  if (!caughtQtMessages->empty()) *caughtQtMessages += "; ";
  *caughtQtMessages += text.trimmed().toStdString();
}

class QtMessageCatcher {
 public:
  explicit QtMessageCatcher(std::string& into) : outer_(caughtQtMessages) {
    static std::once_flag installed;
    std::call_once(installed, [] { otherQtHandler = qInstallMessageHandler(CatchQtMessage); });
    caughtQtMessages = &into;
  }
  ~QtMessageCatcher() { caughtQtMessages = outer_; }
  QtMessageCatcher(const QtMessageCatcher&) = delete;
  QtMessageCatcher& operator=(const QtMessageCatcher&) = delete;

 private:
  std::string* outer_;
};

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroyer>;

// Holds the compressed file, as the platform's picture holds its stream, and decodes on every
// Render: straight into the target's memory when that is a whole 24-bit DIB of its size.
class JpegPicture final : public Picture {
 public:
  JpegPicture(int32_t w, int32_t h, int32_t hw, int32_t hh, std::vector<uint8_t> data,
              TjHandle handle, DecodeReport report)
      : Picture(w, h, hw, hh), width_(w), height_(h), data_(std::move(data)),
        handle_(std::move(handle)) {
    report_ = std::move(report);
  }

 private:
  bool Fill(uint8_t* bits, int32_t stride) const override {
    const bool clean = tjDecompress2(handle_.get(), data_.data(), data_.size(), bits, width_,
                                     stride, height_, TJPF_BGR, TJFLAG_BOTTOMUP) == 0;
    if (clean) {
      report_.status = Status::Whole;
      report_.detail.clear();
      return true;
    }
    // A truncated or slightly damaged file still draws what it holds: only fatal errors fail.
    const bool drawn = tjGetErrorCode(handle_.get()) == TJERR_WARNING;
    report_.status = drawn ? Status::Partial : Status::Failed;
    report_.detail = tjGetErrorStr2(handle_.get());
    return drawn;
  }

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> data_;
  TjHandle handle_;
};

// Decoded by QImageReader at load; drawn as stored, transparent pixels over the target.
class QtPicture final : public Picture {
 public:
  QtPicture(int32_t w, int32_t h, int32_t hw, int32_t hh, QImage image, QImage straight, DecodeReport report)
      : Picture(w, h, hw, hh), image_(std::move(image)), straight_(std::move(straight)) {
    report_ = std::move(report);
  }

  bool HasAlpha() const override { return image_.format() != QImage::Format_BGR888; }

 private:
  bool Fill(uint8_t* bits, int32_t stride) const override {
    const int32_t w = image_.width(), h = image_.height();
    const bool opaque = !HasAlpha();
    for (int32_t row = 0; row < h; ++row) {
      uint8_t* dst = bits + static_cast<int64_t>(h - 1 - row) * stride;
      if (opaque) {
        std::memcpy(dst, image_.constScanLine(row), static_cast<size_t>(w) * 3);
        continue;
      }
      const QRgb* src = reinterpret_cast<const QRgb*>(image_.constScanLine(row));
      for (int32_t x = 0; x < w; ++x, dst += 3) {
        // Premultiplied "over": d = s + d * (1 - alpha).
        const uint32_t keep = 255 - static_cast<uint32_t>(qAlpha(src[x]));
        dst[0] = static_cast<uint8_t>(qBlue(src[x]) + (dst[0] * keep + 127) / 255);
        dst[1] = static_cast<uint8_t>(qGreen(src[x]) + (dst[1] * keep + 127) / 255);
        dst[2] = static_cast<uint8_t>(qRed(src[x]) + (dst[2] * keep + 127) / 255);
      }
    }
    return true;
  }

  bool FillStraightAlpha(uint8_t* bits, int32_t stride, uint8_t* alpha, int32_t alphaStride) const override {
    if (straight_.isNull()) return false;
    const int32_t w = straight_.width(), h = straight_.height();
    for (int32_t row = 0; row < h; ++row) {
      const QRgb* src = reinterpret_cast<const QRgb*>(straight_.constScanLine(row));
      uint8_t* a = alpha + static_cast<int64_t>(h - 1 - row) * alphaStride;
      uint8_t* dst = bits != nullptr ? bits + static_cast<int64_t>(h - 1 - row) * stride : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        a[x] = static_cast<uint8_t>(qAlpha(src[x]));
        if (dst == nullptr) continue;
        dst[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
        dst[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
        dst[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
      }
    }
    return true;
  }

  QImage image_;
  QImage straight_;  // unpremultiplied ARGB32, when asked for and the picture has alpha
};

// The picture at its size in screen HIMETRIC, or nothing when that leaves int32_t; the size
// was checked against the limits before.
template <typename Kind, typename... Args>
std::unique_ptr<Picture> MakePicture(int64_t width, int64_t height, Args&&... args) {
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const std::optional<int32_t> hw = ToHimetric(w, TwipsPerPixelX());
  const std::optional<int32_t> hh = ToHimetric(h, TwipsPerPixelY());
  if (!hw || !hh) return nullptr;
  return std::make_unique<Kind>(w, h, *hw, *hh, std::forward<Args>(args)...);
}

// The file being loaded, and what is known of it so far.
struct Source {
  int fd;
  int64_t size;
  DecodeReport& report;
  bool headerOnly;  // stop once the declared size is checked, reporting it
  bool keepStraight;  // keep the unpremultiplied colours of a picture with alpha

  // Reads bytes [from, to) of the file into the end of `data`, which holds [0, from).
  bool ReadMore(std::vector<uint8_t>& data, int64_t to) const {
    const size_t from = data.size();
    data.resize(static_cast<size_t>(to));
    const int64_t got = ReadAt(fd, data.data() + from, data.size() - from, static_cast<off_t>(from));
    if (got == static_cast<int64_t>(data.size() - from)) return true;
    report = {Status::Unreadable, 0, 0, std::generic_category().message(got < 0 ? errno : EIO)};
    return false;
  }
};

bool LooksLikeJpeg(const Source& source) {
  uint8_t soi[3] = {};
  return ReadAt(source.fd, soi, sizeof soi, 0) == sizeof soi && soi[0] == 0xFF &&
         soi[1] == 0xD8 && soi[2] == 0xFF;
}

// Nothing when TurboJPEG refuses the header or cannot give BGR (CMYK and YCCK files). The
// header is read from a growing prefix of the file; then the file up to what the picture can
// need, so that a small picture at the head of a huge file costs what the picture costs.
std::unique_ptr<Picture> LoadJpeg(const Source& source) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return nullptr;
  std::vector<uint8_t> data;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  for (int64_t prefix = std::min(source.size, kFirstHeaderRead);;
       prefix = std::min({prefix * 2, source.size, kHeaderLimit})) {
    if (!source.ReadMore(data, prefix)) return nullptr;
    if (tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height,
                            &subsampling, &colorspace) == 0) {
      break;
    }
    if (prefix == std::min(source.size, kHeaderLimit)) return nullptr;
  }
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return nullptr;
  DecodeReport checked = CheckSize(width, height);
  if (checked.status != Status::Whole || source.headerOnly) {
    source.report = checked;
    return nullptr;
  }
  const int64_t needed =
      std::min(source.size, ReadBound(static_cast<int64_t>(data.size()), width, height));
  if (needed > static_cast<int64_t>(data.size()) && !source.ReadMore(data, needed)) {
    return nullptr;
  }
  return MakePicture<JpegPicture>(width, height, std::move(data), std::move(handle), checked);
}

// The file as Qt's readers see it: reads past `limit` find the end of the file, so a reader
// takes no more of a huge file than the picture it declared can need.
class BoundedFile final : public QIODevice {
 public:
  BoundedFile(int fd, int64_t fileSize) : fd_(fd), fileSize_(fileSize) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  void SetLimit(int64_t limit) { limit_ = limit; }
  bool isSequential() const override { return false; }
  qint64 size() const override { return std::min(fileSize_, limit_); }
  bool seek(qint64 pos) override {
    if (!QIODevice::seek(pos)) return false;
    offset_ = pos;
    return true;
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const int64_t count = std::clamp<int64_t>(size() - offset_, 0, maxSize);
    const int64_t got = ReadAt(fd_, data, static_cast<size_t>(count), static_cast<off_t>(offset_));
    if (got > 0) offset_ += got;
    return got;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int fd_;
  int64_t fileSize_;
  int64_t limit_ = kHeaderLimit;
  int64_t offset_ = 0;
};

// What a BMP's headers declare, read from the file itself: Qt's reader keeps it to itself.
struct BmpHeader {
  int64_t offBits = 0;
  int64_t width = 0;
  int64_t height = 0;  // the picture's, positive whatever the order of the rows
  int64_t bitCount = 0;
  bool uncompressed = false;
};

// Nothing when the file does not start as a BMP with a core (12-byte) or larger header.
std::optional<BmpHeader> ReadBmpHeader(const Source& source) {
  uint8_t h[34] = {};
  if (ReadAt(source.fd, h, sizeof h, 0) != sizeof h || h[0] != 'B' || h[1] != 'M') return {};
  BmpHeader bmp;
  bmp.offBits = ReadLe32(h + 10);
  const uint32_t headerSize = ReadLe32(h + 14);
  if (headerSize == 12) {
    bmp.width = ReadLe16(h + 18);
    bmp.height = std::abs(int64_t{static_cast<int16_t>(ReadLe16(h + 20))});
    bmp.bitCount = ReadLe16(h + 24);
    bmp.uncompressed = true;
  } else if (headerSize >= 40) {
    bmp.width = static_cast<int32_t>(ReadLe32(h + 18));
    bmp.height = std::abs(int64_t{static_cast<int32_t>(ReadLe32(h + 22))});
    bmp.bitCount = ReadLe16(h + 28);
    const uint32_t compression = ReadLe32(h + 30);
    bmp.uncompressed = compression == 0 || compression == 3 || compression == 6;
  } else {
    return {};
  }
  return bmp;
}

// Qt's BMP reader refuses, as if they were no pictures, files of more pixels than this.
constexpr int64_t kQtBmpPixels = int64_t{16384} * 16384;

// A BMP that breaks a limit of ours, or the one of Qt's BMP reader: refused, naming it, with
// the size it declares. Whole when it breaks none; NotAPicture when it is no BMP.
DecodeReport CheckBmpSize(const Source& source) {
  const std::optional<BmpHeader> bmp = ReadBmpHeader(source);
  if (!bmp) return {Status::NotAPicture, 0, 0, {}};
  DecodeReport report = CheckSize(bmp->width, bmp->height);
  if (report.status == Status::Whole && bmp->width * bmp->height > kQtBmpPixels) {
    report.status = Status::TooLarge;
    report.detail = "the BMP reader takes at most 16384 x 16384 pixels";
  }
  return report;
}

// Qt's BMP and GIF readers stop quietly at the end of a short file: this tells when a file
// holds fewer rows than its BMP header declares, or ends before its GIF trailer.
std::string CutShort(const Source& source) {
  uint8_t gif[4] = {};
  if (ReadAt(source.fd, gif, sizeof gif, 0) == sizeof gif && std::memcmp(gif, "GIF8", 4) == 0) {
    uint8_t last = 0;
    const bool ended = ReadAt(source.fd, &last, 1, static_cast<off_t>(source.size - 1)) == 1 &&
                       last == 0x3B;
    return ended ? std::string() : "the file is cut short: it ends before the GIF trailer";
  }
  const std::optional<BmpHeader> bmp = ReadBmpHeader(source);
  if (!bmp || !bmp->uncompressed || bmp->width <= 0 || bmp->bitCount == 0) return {};
  const int64_t stride = (bmp->width * bmp->bitCount + 31) / 32 * 4;
  const int64_t rows = std::clamp<int64_t>((source.size - bmp->offBits) / stride, 0, bmp->height);
  if (rows == bmp->height) return {};
  return "the file is cut short: " + std::to_string(rows) + " of " + std::to_string(bmp->height) +
         " rows";
}

// A reader of the file through Qt, its device beside it.
struct QtReader {
  BoundedFile file;
  QImageReader reader;

  // The reader's format name, asked before anything else is read: some handlers tell it only
  // from the start of the file.
  QByteArray format;

  explicit QtReader(const Source& source) : file(source.fd, source.size), reader(&file) {
    reader.setAutoTransform(false);
    format = reader.format();
  }
  // The size the header declares. Qt's BMP reader gives a top-down file's height negative,
  // as the header holds it; the picture is as tall either way.
  QSize Declared() {
    const QSize size = reader.size();
    return {size.width(), std::abs(size.height())};
  }
};

struct FreeDeleter {
  void operator()(uchar* p) const { std::free(p); }
};

// An image whose pixel memory was zeroed before any reader wrote to it, and is owned here,
// so that no other image can take its address while the reader runs.
struct ZeroedImage {
  std::unique_ptr<uchar, FreeDeleter> memory;
  QImage image;

  // False when Qt's allocation limit or the memory refuses it.
  bool Make(QSize size, QImage::Format format) {
    image = QImage();
    memory.reset();
    const int64_t rowBytes = (int64_t{size.width()} * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    const int64_t bytes = rowBytes * size.height();
    if (bytes <= 0 || bytes > int64_t{QtAllocationLimitMb()} << 20) return false;
    memory.reset(static_cast<uchar*>(std::calloc(static_cast<size_t>(bytes), 1)));
    if (!memory) return false;
    image = QImage(memory.get(), size.width(), size.height(), rowBytes, format);
    return !image.isNull();
  }
  // Whether `image` still lives in the zeroed memory: a reader that makes an image of its own
  // (its header told one format and it decodes into another) leaves in it, wherever it does not
  // reach, what the heap held.
  bool Kept() const { return memory && image.constBits() == memory.get(); }
  // `image`, its own memory no longer this.
  QImage Release() {
    if (Kept()) image = image.copy();
    memory.reset();
    return std::move(image);
  }
};

// Decodes with `qt` into `zeroed`, made for the size and format the header declares, so that
// what the reader does not reach (the rows missing from a short file, the pixels a run-length
// file jumps over) stays zeros. A reader that made an image of its own is run once more from
// the start, into a zeroed image of the size and format it used; one that does so again gives
// no picture. Qt's GIF and ICO readers are the exceptions: they always decode into an image of
// their own, the GIF reader zeroing it first and the ICO reader refusing a file that ends
// before its pixels do.
bool ReadZeroed(const Source& source, QtReader& qt, ZeroedImage& zeroed, std::string& messages) {
  const bool ownImageIsClean = qt.format == "gif" || qt.format == "ico";
  if (!qt.reader.read(&zeroed.image) || zeroed.image.isNull()) return false;
  if (zeroed.Kept() || ownImageIsClean) return true;
  const QSize used = zeroed.image.size();
  if (!zeroed.Make(used, zeroed.image.format())) return false;
  QtReader again(source);
  again.file.SetLimit(ReadBound(kHeaderLimit, used.width(), used.height()));
  messages.clear();
  if (again.reader.read(&zeroed.image) && zeroed.Kept()) return true;
  messages = "the decoder would not decode into memory cleared for it";
  return false;
}

std::unique_ptr<Picture> LoadWithQt(const Source& source) {
  std::string messages;
  const QtMessageCatcher catcher(messages);
  QImageReader::setAllocationLimit(QtAllocationLimitMb());
  QtReader qt(source);
  const QSize declared = qt.Declared();
  DecodeReport checked{Status::NotAPicture, 0, 0, {}};
  ZeroedImage zeroed;
  if (!declared.isValid()) {
    // Qt's BMP reader says nothing of a file beyond its own size limit.
    if (DecodeReport bmp = CheckBmpSize(source); bmp.status == Status::TooLarge) {
      source.report = std::move(bmp);
      return nullptr;
    }
    if (source.headerOnly) return nullptr;
  } else {
    checked = CheckSize(declared.width(), declared.height());
    if (checked.status != Status::Whole || source.headerOnly) {
      source.report = checked;
      return nullptr;
    }
    qt.file.SetLimit(ReadBound(kHeaderLimit, declared.width(), declared.height()));
    const QImage::Format format = qt.reader.imageFormat();
    if (format != QImage::Format_Invalid && !zeroed.Make(declared, format)) {
      source.report = {Status::TooLarge, checked.width, checked.height, {}};
      return nullptr;
    }
  }
  if (!ReadZeroed(source, qt, zeroed, messages)) {
    // Qt's error text says little more than "no" when no reader took the file.
    const std::string why = declared.isValid() ? qt.reader.errorString().toStdString() : "";
    source.report = {declared.isValid() ? Status::Failed : Status::NotAPicture, checked.width,
                     checked.height, messages.empty() ? why : messages};
    return nullptr;
  }
  QImage& image = zeroed.image;
  if (const DecodeReport got = CheckSize(image.width(), image.height());
      got.status != Status::Whole) {
    source.report = got;
    return nullptr;
  }
  QImage straight;
  if (source.keepStraight && image.hasAlphaChannel()) {
    straight = image.convertedTo(QImage::Format_ARGB32);
    // A picture already in that format comes back sharing the zeroed memory, which is freed
    // once the picture is made.
    if (straight.constBits() == image.constBits()) straight = straight.copy();
    if (straight.isNull()) return nullptr;
  }
  image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_BGR888);
  if (image.isNull()) return nullptr;
  const int64_t w = image.width(), h = image.height();
  DecodeReport report{Status::Whole, w, h, {}};
  if (const std::string missing = CutShort(source); !missing.empty()) {
    messages = messages.empty() ? missing : missing + "; " + messages;
  }
  if (!messages.empty()) report = {Status::Partial, w, h, messages};
  return MakePicture<QtPicture>(w, h, zeroed.Release(), std::move(straight), std::move(report));
}

// LoadPicture, or with `headerOnly` the header check alone, reported and giving no picture.
std::unique_ptr<Picture> Load(const std::string& path, DecodeReport& out, bool headerOnly,
                              bool keepStraight = false) {
  out = {Status::NotAPicture, 0, 0, {}};
  try {
    // O_NONBLOCK keeps a FIFO from hanging the open; such files are refused right after.
    const FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0) {
      out = {Status::Unreadable, 0, 0, std::generic_category().message(errno)};
      return nullptr;
    }
    if (!S_ISREG(info.st_mode)) return nullptr;
    const Source source{file.fd, static_cast<int64_t>(info.st_size), out, headerOnly, keepStraight};
    std::unique_ptr<Picture> picture;
    if (LooksLikeJpeg(source)) picture = LoadJpeg(source);
    // A JPEG header that breaks a limit, or a file that fails to read, is no business of Qt's.
    if (!picture && out.status == Status::NotAPicture) picture = LoadWithQt(source);
    if (picture) out = picture->Report();
    return picture;
  } catch (const std::bad_alloc&) {
    out = {Status::TooLarge, out.width, out.height, "out of memory"};
    return nullptr;
  } catch (...) {
    // A decoder that throws: the file gives no picture.
    out.status = Status::NotAPicture;
    return nullptr;
  }
}

bool IsWholeBottomUp24(const DibView& view, int32_t width, int32_t height) {
  const BITMAPINFOHEADER& h = view.info.Header;
  return view.bits != nullptr && h.biBitCount == 24 && h.biCompression == BI_RGB &&
         h.biWidth == width && h.biHeight == height;
}

// A 24-bit DIB at the picture's size in a DC of its own, for drawing it scaled.
struct StagingDib {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;

  StagingDib(int32_t width, int32_t height) {
    BitmapInfo info;
    info.Header = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
    dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib) old = SelectObject(dc, dib);
  }
  ~StagingDib() {
    if (old) SelectObject(dc, old);
    if (dib) DeleteObject(dib);
    DeleteDC(dc);
  }
};

}  // namespace

Picture::Picture(int32_t pixelWidth, int32_t pixelHeight, int32_t himetricWidth,
                 int32_t himetricHeight)
    : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), himetricWidth_(himetricWidth),
      himetricHeight_(himetricHeight) {}

bool Picture::Render(HDC hdc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc,
                     int32_t ySrc, int32_t cxSrc, int32_t cySrc) const {
  if (!hdc || himetricWidth_ <= 0 || himetricHeight_ <= 0) return false;
  // The source rectangle in the picture's pixels, y growing down from its top edge.
  const auto sx = HimetricToPicturePixels(xSrc, pixelWidth_, himetricWidth_);
  const auto sw = HimetricToPicturePixels(cxSrc, pixelWidth_, himetricWidth_);
  const auto sy = HimetricToPicturePixels(int64_t{himetricHeight_} - ySrc, pixelHeight_,
                                          himetricHeight_);
  const auto sh = HimetricToPicturePixels(-int64_t{cySrc}, pixelHeight_, himetricHeight_);
  if (!sx || !sw || !sy || !sh) return false;

  const bool whole = *sx == 0 && *sy == 0 && *sw == pixelWidth_ && *sh == pixelHeight_ &&
                     x == 0 && y == 0 && cx == pixelWidth_ && cy == pixelHeight_;
  DibView target;
  if (whole && GetDibView(GetCurrentBitmap(hdc), &target) &&
      IsWholeBottomUp24(target, pixelWidth_, pixelHeight_)) {
    return Fill(target.bits, target.stride);
  }
  // Scaled, mirrored or partial drawing goes through a copy; transparent pixels of the
  // picture then land over black instead of the target.
  StagingDib staging(pixelWidth_, pixelHeight_);
  return staging.bits && Fill(static_cast<uint8_t*>(staging.bits), DibStride(pixelWidth_, 3)) &&
         StretchBlt(hdc, x, y, cx, cy, staging.dc, *sx, *sy, *sw, *sh, SRCCOPY);
}

bool Picture::FillStraight(uint8_t* bits, int32_t stride, uint8_t* alpha, int32_t alphaStride, int32_t width,
                           int32_t height) const {
  if (width != pixelWidth_ || height != pixelHeight_) return false;
  if (HasAlpha()) return FillStraightAlpha(bits, stride, alpha, alphaStride);
  for (int32_t row = 0; row < pixelHeight_; ++row) {
    std::memset(alpha + static_cast<int64_t>(row) * alphaStride, 255, static_cast<size_t>(pixelWidth_));
  }
  return bits == nullptr || Fill(bits, stride);
}

void SetPictureSizeLimit(int32_t bytes) { sizeLimit = bytes; }

void SetPicturePixelLimit(int64_t pixels) { pixelLimit = pixels; }

int64_t PicturePixelLimit() { return pixelLimit; }

std::unique_ptr<Picture> LoadPicture(const std::string& path, DecodeReport* report, bool keepStraight) {
  DecodeReport ignored;
  return Load(path, report != nullptr ? *report : ignored, false, keepStraight);
}

DecodeReport ReadPictureHeader(const std::string& path) {
  DecodeReport report;
  Load(path, report, true);
  return report;
}

int64_t PictureReadBound(int64_t width, int64_t height) {
  return ReadBound(kHeaderLimit, width, height);
}

}  // namespace quelvane
