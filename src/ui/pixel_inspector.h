// SPDX-License-Identifier: MIT
// What the compare window's inspector says about one picture pixel: where it lies on screen
// and in memory, the original's channels, and for a result its word, the word's fields, the
// channels widened as shown, and the error of each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QCoreApplication>
#include <QPoint>
#include <QString>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"

namespace quelvane {

struct PixelReport {
  int32_t x = 0;
  int32_t y = 0;          // rows counted from the top, as on screen
  int32_t memoryRow = 0;  // rows counted from the bottom, as the pixel memory holds them
  std::array<int32_t, 3> original{};  // red, green, blue
  struct Word {
    uint16_t word = 0;
    std::array<int32_t, 3> fields{};   // red, green, blue as the word holds them
    std::array<int32_t, 3> widened{};  // the fields widened to 8 bits by repeating top bits
    std::array<int32_t, 3> error{};    // widened minus original
  };
  std::optional<Word> result;
};

// The report for pixel `at` (top-down) of `source`, with `result` read in `layout` when both are
// given and the result has the source's size. Nothing when `at` lies outside the picture.
std::optional<PixelReport> InspectPixel(const C24DIB& source, const C16DIB* result,
                                        const PixelFormat* layout, QPoint at);

class PixelInspector {
  Q_DECLARE_TR_FUNCTIONS(quelvane::PixelInspector)

 public:
  // The report as the inspector shows it; `resultName` names the result's combination.
  static QString Text(const PixelReport& report, const PixelFormat* layout,
                      const QString& resultName);
};

}  // namespace quelvane
