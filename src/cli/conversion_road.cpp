#include "cli/conversion_road.h"

#include <stdexcept>

#include "cli/file_checks.h"
#include "platform/messages.h"

namespace quelvane {

void LoadSourcePicture(const std::string& path, C24DIB& picture) {
  if (const std::string reason = ReadProblem(path); !reason.empty()) {
    throw std::runtime_error(reason);
  }
  if (!picture.LoadPictureFormFile(path)) {
    throw std::runtime_error(PrintableName(path) + ": not a picture the import can read, or too large");
  }
  // The import says yes to any decoded picture, even one it then could not size or hold.
  if (picture.Pointer() == nullptr) {
    throw std::runtime_error(PrintableName(path) + ": decoded, but " + std::to_string(picture.Width()) + " x " +
                             std::to_string(picture.Height()) + " pixels cannot be held");
  }
}

bool ConvertPicture(const C24DIB& picture, int32_t format, int32_t dither, C16DIB& image) {
  image.InitializeDib(picture.Width(), picture.Height());
  image.Dither(dither);
  image.Format(format);
  return image.CreateFrom24DIB(picture);
}

}  // namespace quelvane
