// SPDX-License-Identifier: MIT
#include "ui/dither_names.h"

#include <QCoreApplication>

namespace quelvane {
namespace {

constexpr const char* kContext = "quelvane::DitherNames";

// In the order of kConversionModes: the further modes' names, then every mode's tooltip.
const char* const kFurtherNames[] = {
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·就近取级"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·保真顺序"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·蓝噪声"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·经典Floyd-Steinberg"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·经典Floyd-Steinberg蛇形"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "扩展·Stucki亮度优先"),
};

const char* const kToolTips[] = {
    QT_TRANSLATE_NOOP("quelvane::DitherNames", "每个通道只保留高位，低位直接舍去，不加抖动。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "按8×8顺序矩阵给每个像素加上偏移再截去低位，色阶过渡变成规则的网纹。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "简化的误差扩散：截去的误差传给相邻的像素，色阶变成细密的噪点，整体略微偏亮。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "每个通道取最接近的色阶，不加抖动；主窗口不提供这种方式。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "8×8顺序阈值按各通道的级差缩放，色阶本身的颜色保持不变；主窗口不提供这种方式。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "与保真顺序抖动同一规则，用64×64蓝噪声阈值，不显出网纹；主窗口不提供这种方式。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "取最近的色阶，误差按7/16、3/16、5/16、1/16传给右方和下一行，亮度不漂移；主窗口不提供这种方式。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "与经典Floyd-Steinberg相同，但隔行从右向左扫描；主窗口不提供这种方式。"),
    QT_TRANSLATE_NOOP("quelvane::DitherNames",
                      "Stucki的十二邻域误差扩散，蛇形扫描，每个像素取亮度误差最小的颜色，噪点更细；主窗口不提供这种方式。"),
};

static_assert(std::size(kFurtherNames) + kDitherCount == kConversionModeCount,
              "a name for every further mode");
static_assert(std::size(kToolTips) == kConversionModeCount, "a tooltip for every mode");

}  // namespace

QString DitherName(DitherMode mode) {
  const auto code = static_cast<size_t>(mode);
  if (code < kDitherModes.size()) {
    const std::string_view label = kDitherModes[code].label;
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
  }
  return QCoreApplication::translate(kContext, kFurtherNames[code - kDitherModes.size()]);
}

QString DitherToolTip(DitherMode mode, bool translated) {
  const char* text = kToolTips[static_cast<size_t>(mode)];
  return translated ? QCoreApplication::translate(kContext, text) : QString::fromUtf8(text);
}

}  // namespace quelvane
