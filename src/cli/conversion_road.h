// SPDX-License-Identifier: MIT
// The window's road from a picture file to a 16-bit image, without the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/memory_budget.h"
#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "platform/decode_report.h"

namespace quelvane {

// Holds of `budget` the most memory converting `path` ("-": standard input) may hold at once,
// from its header: the decoder's picture and its conversion (up to 7 bytes a pixel), the
// 24-bit and 16-bit images (5), the file itself, and `extraPerPixel` bytes a pixel that the
// caller's road holds besides. Nothing when the header is refused: the import then stops
// before it allocates.
[[nodiscard]] MemoryBudget::Share TakeShareFor(MemoryBudget& budget, const std::string& path,
                                               int64_t extraPerPixel = 0);

// Imports the file `file` into `picture` as the commands do, under the pixel limit, `report`
// saying what decoding met. Why it gave no pixels to convert, without the file's name, or "".
// With `alpha` the picture's alpha comes too (see C24DIB::LoadPictureFormFile), and with
// `straight` its colours laid over nothing.
std::string ImportRefusal(const std::string& file, C24DIB& picture, DecodeReport& report,
                          std::optional<uint32_t> background = std::nullopt,
                          std::vector<uint8_t>* alpha = nullptr, bool straight = false);

// Imports `path` ("-": standard input) into `picture` through the picture import, transparent parts laid over
// `background` (0xRRGGBB) when given, else over black as in the window. Throws
// std::runtime_error naming the file and the reason when that leaves no pixels to convert;
// returns a warning naming the file when only part of the picture could be decoded, else "".
std::string LoadSourcePicture(const std::string& path, C24DIB& picture,
                              std::optional<uint32_t> background = std::nullopt,
                              std::vector<uint8_t>* alpha = nullptr, bool straight = false);

// Remakes `image` at the picture's size and converts the picture into it: for the three
// `Dither` codes Dither, Format and CreateFrom24DIB, in the order the window's convert command
// takes; for a further mode Format and CreateFrom24DIB in that mode. False when the 16-bit
// image got no pixel memory.
bool ConvertPicture(const C24DIB& picture, int32_t format, DitherMode mode, C16DIB& image);

}  // namespace quelvane
