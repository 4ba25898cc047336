// SPDX-License-Identifier: MIT
#include "ui/pixel_inspector.h"

namespace quelvane {

std::optional<PixelReport> InspectPixel(const C24DIB& source, const C16DIB* result,
                                        const PixelFormat* layout, QPoint at) {
  if (source.ImageSize() == 0 || at.x() < 0 || at.y() < 0 || at.x() >= source.Width() ||
      at.y() >= source.Height()) {
    return std::nullopt;
  }
  PixelReport report;
  report.x = at.x();
  report.y = at.y();
  // Both memories are read at this row: in a picture 100 rows high, the top row on screen is
  // memory row 99.
  report.memoryRow = source.Height() - 1 - at.y();
  const uint8_t* bgr = source.Pointer() + static_cast<size_t>(report.memoryRow) * source.stride() +
                       3 * static_cast<size_t>(at.x());
  report.original = {bgr[2], bgr[1], bgr[0]};
  // A result of another size is left out rather than read, because the row and column would not
  // point at the same pixel in it.
  if (result && layout && result->ImageSize() != 0 && result->Width() == source.Width() &&
      result->Height() == source.Height()) {
    const uint8_t* bytes = result->Pointer() +
                           static_cast<size_t>(report.memoryRow) * result->stride() +
                           2 * static_cast<size_t>(at.x());
    PixelReport::Word word;
    word.word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const ChannelField* fields[] = {&layout->red, &layout->green, &layout->blue};
    for (int c = 0; c < 3; ++c) {
      // The shift brings the field down and the mask keeps its bits: with shift 11 and 5 bits,
      // 0xC81F gives 25.
      word.fields[c] = static_cast<int32_t>((word.word >> fields[c]->shift) &
                                            ((1u << fields[c]->bits) - 1u));
      word.widened[c] = fields[c]->Widen(word.word);
      // Positive when the result is brighter: a 5-bit field of 25 widens to 206, so against an
      // original of 200 the error is +6.
      word.error[c] = word.widened[c] - report.original[c];
    }
    report.result = word;
  }
  return report;
}

QString PixelInspector::Text(const PixelReport& report, const PixelFormat* layout,
                            const QString& resultName) {
  auto triple = [](const std::array<int32_t, 3>& v, bool sign) {
    // Zero also gets a plus sign when signs are asked for; negative numbers bring their own.
    auto one = [sign](int32_t x) { return sign && x >= 0 ? u'+' + QString::number(x) : QString::number(x); };
    return one(v[0]) + QStringLiteral(", ") + one(v[1]) + QStringLiteral(", ") + one(v[2]);
  };
  QString text = tr("x %1, y %2（内存第%3行）").arg(report.x).arg(report.y).arg(report.memoryRow);
  text += u'\n' + tr("原图 R, G, B：%1").arg(triple(report.original, false));
  if (report.result && layout) {
    const PixelReport::Word& w = *report.result;
    // Padded to four digits, so 0xA3F reads 0x0A3F. Only the digits are put in upper case, not the
    // "0x".
    text += u'\n' + resultName + QStringLiteral("：0x") +
            QStringLiteral("%1").arg(w.word, 4, 16, QChar(u'0')).toUpper();
    text += u'\n' + tr("字段 R%1 G%2 B%3：%4, %5, %6")
                        .arg(layout->red.bits)
                        .arg(layout->green.bits)
                        .arg(layout->blue.bits)
                        .arg(w.fields[0])
                        .arg(w.fields[1])
                        .arg(w.fields[2]);
    text += u'\n' + tr("显示 R, G, B：%1").arg(triple(w.widened, false));
    text += u'\n' + tr("误差 R, G, B：%1").arg(triple(w.error, true));
  }
  return text;
}

}  // namespace quelvane
