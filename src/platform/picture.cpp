#include "platform/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/dib_size.h"
#include "platform/file_descriptor.h"
#include "platform/screen.h"

namespace quelvane {
namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr double kTwipsPerInch = 1440.0;

// The most 24-bit pixel memory a picture may take: the size limit of every image unless
// SetPictureSizeLimit lowered it.
std::atomic<int32_t> sizeLimit{std::numeric_limits<int32_t>::max()};

// Qt decodes into up to 4 bytes a pixel where our DIB takes 3: its ceiling, in megabytes, lets
// through every picture whose 24-bit pixel memory fits the size limit. The header check below
// refuses larger ones before Qt allocates anything.
int QtAllocationLimitMb() { return static_cast<int>((int64_t{sizeLimit} / 3 * 4 >> 20) + 1); }

bool FitsSizeLimit(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  const int32_t size = DibImageSize(static_cast<int32_t>(width), static_cast<int32_t>(height), 3);
  return size != 0 && size <= sizeLimit;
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

struct TjDestroyer {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroyer>;

// Holds the compressed file, as the platform's picture holds its stream, and decodes on every
// Render: straight into the target's memory when that is a whole 24-bit DIB of its size.
class JpegPicture final : public Picture {
 public:
  JpegPicture(int32_t w, int32_t h, int32_t hw, int32_t hh, std::vector<uint8_t> data,
              TjHandle handle)
      : Picture(w, h, hw, hh), width_(w), height_(h), data_(std::move(data)),
        handle_(std::move(handle)) {}

 private:
  bool Fill(uint8_t* bits, int32_t stride) const override {
    if (tjDecompress2(handle_.get(), data_.data(), data_.size(), bits, width_, stride, height_,
                      TJPF_BGR, TJFLAG_BOTTOMUP) == 0) {
      return true;
    }
    // A truncated or slightly damaged file still draws what it holds: only fatal errors fail.
    return tjGetErrorCode(handle_.get()) == TJERR_WARNING;
  }

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> data_;
  TjHandle handle_;
};

// Decoded by QImageReader at load; drawn as stored, transparent pixels over the target.
class QtPicture final : public Picture {
 public:
  QtPicture(int32_t w, int32_t h, int32_t hw, int32_t hh, QImage image)
      : Picture(w, h, hw, hh), image_(std::move(image)) {}

 private:
  bool Fill(uint8_t* bits, int32_t stride) const override {
    const int32_t w = image_.width(), h = image_.height();
    const bool opaque = image_.format() == QImage::Format_BGR888;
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

  QImage image_;
};

template <typename Kind, typename... Args>
std::unique_ptr<Picture> MakePicture(int64_t width, int64_t height, Args&&... args) {
  if (!FitsSizeLimit(width, height)) return nullptr;
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const std::optional<int32_t> hw = ToHimetric(w, TwipsPerPixelX());
  const std::optional<int32_t> hh = ToHimetric(h, TwipsPerPixelY());
  if (!hw || !hh) return nullptr;
  return std::make_unique<Kind>(w, h, *hw, *hh, std::forward<Args>(args)...);
}

bool LooksLikeJpeg(int fd) {
  uint8_t soi[3] = {};
  return ReadAt(fd, soi, sizeof soi, 0) == sizeof soi && soi[0] == 0xFF && soi[1] == 0xD8 &&
         soi[2] == 0xFF;
}

// Nothing when TurboJPEG refuses the header or cannot give BGR (CMYK and YCCK files).
std::unique_ptr<Picture> LoadJpeg(int fd, off_t fileSize) {
  std::vector<uint8_t> data(static_cast<size_t>(fileSize));
  if (ReadAt(fd, data.data(), data.size(), 0) != static_cast<int64_t>(data.size())) {
    return nullptr;
  }
  TjHandle handle(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!handle || tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height,
                                     &subsampling, &colorspace) != 0) {
    return nullptr;
  }
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return nullptr;
  return MakePicture<JpegPicture>(width, height, std::move(data), std::move(handle));
}

std::unique_ptr<Picture> LoadWithQt(int fd) {
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return nullptr;
  QImageReader::setAllocationLimit(QtAllocationLimitMb());
  QImageReader reader(&file);
  reader.setAutoTransform(false);
  const QSize declared = reader.size();
  if (declared.isValid() && !FitsSizeLimit(declared.width(), declared.height())) return nullptr;
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                          : QImage::Format_BGR888);
  if (image.isNull()) return nullptr;
  const int64_t w = image.width(), h = image.height();
  return MakePicture<QtPicture>(w, h, std::move(image));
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

void SetPictureSizeLimit(int32_t bytes) { sizeLimit = bytes; }

std::unique_ptr<Picture> LoadPicture(const std::string& path) {
  try {
    // O_NONBLOCK keeps a FIFO from hanging the open; such files are refused right after.
    const FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (LooksLikeJpeg(file.fd)) {
      if (std::unique_ptr<Picture> jpeg = LoadJpeg(file.fd, info.st_size)) return jpeg;
    }
    return LoadWithQt(file.fd);
  } catch (...) {
    // Out of memory for a huge file, or a decoder that throws: the file gives no picture.
    return nullptr;
  }
}

}  // namespace quelvane
