/*
 * Turns a picture file into a 24-bit image and then into a 16-bit one, with each failure worded as
 * one line about the file. LoadSourcePicture resolves the input, checks that it can be read,
 * imports it and throws unless pixels are held. Only after it has returned can ConvertPicture size
 * the 16-bit image and fill it. A damaged picture still converts, and the caller gets a warning to
 * show.
 */
#include "cli/conversion_road.h"

#include <stdexcept>

#include "cli/file_checks.h"
#include "cli/standard_input.h"
#include "platform/picture.h"

namespace quelvane {
namespace {

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why the import gave no pixels, as one line that names the file.
std::string Refusal(const std::string& path, const DecodeReport& report) {
  using Status = DecodeReport::Status;
  const std::string detail = report.detail.empty() ? "" : " (" + report.detail + ")";
  switch (report.status) {
    case Status::TooLarge: {
      // A report may call the picture too large without giving its size; the line then leaves the
      // size out.
      if (report.width <= 0 || report.height <= 0) return path + ": too large" + detail;
      const int64_t limit = PicturePixelLimit();
      // A limit of 0 or less is no limit, so the refusal then falls to the 2 GiB reason. With a
      // limit of 134217728, a picture of 20000 x 10000 is 200000000 pixels and gets the
      // --max-pixels line.
      if (limit > 0 && report.width * report.height > limit) {
        return path + ": " + SizeText(report.width, report.height) + ", more than --max-pixels " +
               std::to_string(limit);
      }
      return path + ": " + SizeText(report.width, report.height) +
             ", too large: its 24-bit image would pass 2 GiB";
    }
    case Status::Failed:
      return path + ": its pixels cannot be decoded" + detail;
    case Status::Unreadable:
      return path + ": cannot be read" + detail;
    case Status::Whole:
    case Status::Partial:
    case Status::NotAPicture:
      break;
  }
  return path + ": not a picture the import can read" + detail;
}

}  // namespace

std::string LoadSourcePicture(const std::string& path, C24DIB& picture,
                              std::optional<uint32_t> background) {
  const std::string file = InputFile(path);
  if (const std::string reason = ReadProblem(file); !reason.empty()) {
    throw std::runtime_error(reason);
  }
  DecodeReport report;
  const bool decoded = picture.LoadPictureFormFile(file, report, background);
  // The import says yes to any picture whose header it read, even one it then could not
  // decode, size or hold.
  if (!decoded || report.status == DecodeReport::Status::Failed) {
    throw std::runtime_error(Refusal(ShownInput(path), report));
  }
  // The import can succeed and know the size while no pixel memory is there, so the pointer is
  // tested apart from the report.
  if (picture.Pointer() == nullptr) {
    throw std::runtime_error(ShownInput(path) + ": decoded, but " +
                             SizeText(picture.Width(), picture.Height()) + " cannot be held");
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
