// SPDX-License-Identifier: MIT
// The 40-byte-header form of a 16-bit BMP file that every common reader takes, and either form
// of the file as bytes in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "images/c16dib.h"

namespace quelvane {

enum class BmpHeader { Window, Compatible };

// Writes `image` with the same pixel words as SaveBmpToFile, but always with a 40-byte header:
// for BI_BITFIELDS the three colour masks follow it and the pixels begin at byte 66. Readers
// that refuse the 56-byte header take this form. Replaces FileName only once the whole file
// is written; throws std::system_error naming it on failure.
void SaveCompatibleBmpToFile(const C16DIB& image, const std::string& FileName);
// The same bytes into an output already open, committed.
void WriteCompatibleBmp(const C16DIB& image, OutputFile& file);

// The bytes of the file that SaveBmpToFile (Window) or SaveCompatibleBmpToFile writes for an
// image that holds pixel memory and whose Format code is one of the table's.
std::vector<uint8_t> BmpFileBytes(const C16DIB& image, BmpHeader form);

}  // namespace quelvane
