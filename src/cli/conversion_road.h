// The window's road from a picture file to a 16-bit image, without the window.
#pragma once

#include <cstdint>
#include <string>

#include "images/c16dib.h"
#include "images/c24dib.h"

namespace quelvane {

// Imports `path` into `picture` through the picture import. Throws std::runtime_error naming
// the file and the reason when that leaves no pixels to convert.
void LoadSourcePicture(const std::string& path, C24DIB& picture);

// Remakes `image` at the picture's size, then Dither, Format and CreateFrom24DIB, in the order
// the window's convert command takes. False when the 16-bit image got no pixel memory.
bool ConvertPicture(const C24DIB& picture, int32_t format, int32_t dither, C16DIB& image);

}  // namespace quelvane
