// SPDX-License-Identifier: MIT
// A picture of Qt's saved as an image file (a PNG screenshot or contact sheet) through the one
// output writer, so that it lands like every other output.
#pragma once

#include <string>

class QImage;

namespace quelvane {

// Encodes `image` as `format` ("PNG", ...; `quality` as QImage::save takes it) and writes it
// through an OutputFile. Throws an error naming `path` and the reason.
void SaveImageFile(const QImage& image, const std::string& path, const char* format,
                   int quality = -1);

}  // namespace quelvane
