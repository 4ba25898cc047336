// SPDX-License-Identifier: MIT
// The import of a picture file into the 24-bit image, through the platform's decoder.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "images/c24dib.h"
#include "platform/picture.h"
#include "platform/screen.h"

namespace quelvane {
namespace {

constexpr int64_t kTwipsPerInch = 1440;
constexpr double kHimetricPerInch = 2540.0;

// Only a path that is known not to name a regular file ends the import here; when the file
// system cannot say, the decoder is asked anyway.
bool MayNameRegularFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  return error || status.type() == std::filesystem::file_type::regular;
}

// Lays `rgb` (0xRRGGBB) over every pixel, under what the picture will draw.
void FillWithColour(C24DIB& image, uint32_t rgb) {
  const uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                          static_cast<uint8_t>(rgb >> 16)};
  for (int32_t row = 0; row < image.Height(); ++row) {
    uint8_t* p = image.Pointer() + static_cast<int64_t>(row) * image.stride();
    for (int32_t x = 0; x < image.Width(); ++x, p += 3) std::memcpy(p, bgr, 3);
  }
}

// Runs one step of the import; a step that fails is abandoned and the import goes on.
template <typename Step>
void Try(Step step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

int32_t C24DIB::HimetricToPixels(int32_t Himetric, bool Horizontal) {
  const double twips = Horizontal ? TwipsPerPixelX() : TwipsPerPixelY();
  // The product is exact in 64 bits; the divisions run in this order, in double precision,
  // and the result is rounded half to even, so sizes match the platform's to the pixel.
  const double pixels =
      static_cast<double>(Himetric * kTwipsPerInch) / kHimetricPerInch / twips;
  const double rounded = std::nearbyint(pixels);
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max())) {
    throw std::range_error("picture extent out of range");
  }
  return static_cast<int32_t>(rounded);
}

bool C24DIB::LoadPictureFormFile(const std::string& FileName) {
  DecodeReport ignored;
  return LoadPictureFormFile(FileName, ignored);
}

bool C24DIB::LoadPictureFormFile(const std::string& FileName, DecodeReport& Report,
                                 std::optional<uint32_t> Background) {
  return Import(FileName, Report, Background, nullptr, false);
}

bool C24DIB::LoadPictureFormFile(const std::string& FileName, DecodeReport& Report,
                                 std::optional<uint32_t> Background, bool Straight,
                                 std::vector<uint8_t>& Alpha) {
  Alpha.clear();
  return Import(FileName, Report, Background, &Alpha, Straight);
}

bool C24DIB::Import(const std::string& FileName, DecodeReport& Report, std::optional<uint32_t> Background,
                    std::vector<uint8_t>* Alpha, bool Straight) {
  Report = {DecodeReport::Status::Unreadable, 0, 0, "no such regular file"};
  bool found = true;
  Try([&] { found = MayNameRegularFile(FileName); });
  if (!found) return false;
  std::unique_ptr<Picture> picture;
  Try([&] { picture = LoadPicture(FileName, &Report, Alpha != nullptr); });
  if (!picture) return false;

  int32_t W = 0, H = 0;
  Try([&] { W = HimetricToPixels(picture->Width(), true); });
  Try([&] { H = HimetricToPixels(picture->Height(), false); });
  InitializeDib(W, H);
  if (Background && picture->HasAlpha() && Pointer() != nullptr) FillWithColour(*this, *Background);
  bool drawn = false;
  Try([&] {
    drawn = picture->Render(hdc(), 0, 0, W, H, 0, picture->Height(), picture->Width(),
                            -picture->Height());
  });
  Report = picture->Report();
  if (drawn && Alpha != nullptr && Pointer() != nullptr) {
    Try([&] {
      Alpha->assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
      drawn = picture->FillStraight(Straight ? Pointer() : nullptr, stride(), Alpha->data(), W, W, H);
    });
    if (!drawn) Alpha->clear();
  }
  if (!drawn && Report.status != DecodeReport::Status::Failed) {
    Report = {DecodeReport::Status::Failed, W, H, "the picture could not be drawn"};
  }
  return true;
}

}  // namespace quelvane
