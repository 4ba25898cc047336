// SPDX-License-Identifier: MIT
#include "cli/conversion_road.h"

#include <filesystem>
#include <limits>
#include <stdexcept>

#include "cli/file_checks.h"
#include "cli/standard_input.h"
#include "platform/dib_size.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

bool PassesTwoGiB(int64_t width, int64_t height) {
  constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
  return width > kMost || height > kMost ||
         DibImageSize(static_cast<int32_t>(width), static_cast<int32_t>(height), 3) == 0;
}

// Why the import gave no pixels, without the file's name; a size limit names itself.
std::string Refusal(const DecodeReport& report) {
  using Status = DecodeReport::Status;
  const std::string detail = report.detail.empty() ? "" : " (" + report.detail + ")";
  switch (report.status) {
    case Status::TooLarge: {
      if (report.width <= 0 || report.height <= 0) return "too large" + detail;
      const std::string size = SizeText(report.width, report.height);
      const int64_t limit = PicturePixelLimit();
      if (limit > 0 && report.width * report.height > limit) {
        return size + ", more than --max-pixels " + std::to_string(limit);
      }
      if (PassesTwoGiB(report.width, report.height)) return size + ", more than 2 GiB of 24-bit image";
      return size + ", too large" + detail;
    }
    case Status::Failed:
      return "its pixels cannot be decoded" + detail;
    case Status::Unreadable:
      return "cannot be read" + detail;
    case Status::Whole:
    case Status::Partial:
    case Status::NotAPicture:
      break;
  }
  return "not a picture the import can read" + detail;
}

}  // namespace

MemoryBudget::Share TakeShareFor(MemoryBudget& budget, const std::string& path, int64_t extraPerPixel) {
  constexpr int64_t kBytesPerPixel = 12;
  const std::string file = InputFile(path);
  const DecodeReport header = ReadPictureHeader(file);
  if (header.status != DecodeReport::Status::Whole) return budget.Take(0);
  std::error_code ec;
  const auto fileSize = static_cast<int64_t>(std::filesystem::file_size(file, ec));
  return budget.Take(header.width * header.height * (kBytesPerPixel + extraPerPixel) + (ec ? 0 : fileSize));
}

std::string ImportRefusal(const std::string& file, C24DIB& picture, DecodeReport& report,
                          std::optional<uint32_t> background, std::vector<uint8_t>* alpha, bool straight) {
  const bool decoded = alpha != nullptr ? picture.LoadPictureFormFile(file, report, background, straight, *alpha)
                                        : picture.LoadPictureFormFile(file, report, background);
  // The import says yes to any picture whose header it read, even one it then could not
  // decode, size or hold.
  if (!decoded || report.status == DecodeReport::Status::Failed) return Refusal(report);
  if (picture.Pointer() == nullptr) {
    return "decoded, but " + SizeText(picture.Width(), picture.Height()) + " cannot be held";
  }
  if (alpha != nullptr && alpha->empty()) return "decoded, but its alpha cannot be read";
  return {};
}

std::string LoadSourcePicture(const std::string& path, C24DIB& picture, std::optional<uint32_t> background,
                              std::vector<uint8_t>* alpha, bool straight) {
  const std::string file = InputFile(path);
  if (const std::string reason = ReadProblem(file); !reason.empty()) {
    throw std::runtime_error(reason);
  }
  DecodeReport report;
  if (const std::string refusal = ImportRefusal(file, picture, report, background, alpha, straight);
      !refusal.empty()) {
    throw std::runtime_error(ShownInput(path) + ": " + refusal);
  }
  if (report.status != DecodeReport::Status::Partial) return {};
  return ShownInput(path) + ": warning: damaged or cut short, converted what decodes" +
         (report.detail.empty() ? "" : " (" + report.detail + ")");
}

bool ConvertPicture(const C24DIB& picture, int32_t format, DitherMode mode, C16DIB& image) {
  image.InitializeDib(picture.Width(), picture.Height());
  const int32_t code = static_cast<int32_t>(mode);
  // Modes below kDitherCount are themselves Dither codes, so the cast value is passed on as it is;
  // a further mode has no such code and must go to the overload that takes the mode.
  if (code < kDitherCount) {
    image.Dither(code);
    image.Format(format);
    return image.CreateFrom24DIB(picture);
  }
  image.Format(format);
  return image.CreateFrom24DIB(picture, mode);
}

}  // namespace quelvane
