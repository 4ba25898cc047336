// SPDX-License-Identifier: MIT
#include "ui/open_report.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quelvane {
namespace {

QString Say(const char* text, ReportLanguage language) {
  return language == ReportLanguage::Translated
             ? QCoreApplication::translate("quelvane::OpenReport", text)
             : QString::fromUtf8(text);
}

}  // namespace

QString OpenFailureReason(const QString& path, const DecodeReport& report,
                          ReportLanguage language) {
  const QFileInfo file(path);
  if (!file.exists()) return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件不存在。"), language);
  if (file.isDir()) {
    return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "这是一个文件夹，不是文件。"), language);
  }
  if (!file.isReadable()) {
    return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "没有读取该文件的权限。"), language);
  }
  switch (report.status) {
    case DecodeReport::Status::TooLarge:
      return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "图像为%1×%2像素，超出了能处理的大小。"),
                 language)
          .arg(report.width)
          .arg(report.height);
    case DecodeReport::Status::Failed:
      return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件头可以读取，但图像数据无法解码。"),
                 language);
    case DecodeReport::Status::Unreadable:
      return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "读取文件时出错。"), language);
    default:
      break;
  }
  if (file.size() == 0) return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件是空的。"), language);
  if (file.suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) == 0) {
    return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件不是能读取的BMP图像（包括16位BMP）。"),
               language);
  }
  return Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件不是能读取的图像。"), language);
}

QString PartialPictureReason(const DecodeReport& report, ReportLanguage language) {
  const QString reason = Say(
      QT_TRANSLATE_NOOP("quelvane::OpenReport", "文件已损坏或不完整，只显示了能解码的部分。"),
      language);
  if (report.detail.empty()) return reason;
  return reason + Say(QT_TRANSLATE_NOOP("quelvane::OpenReport", "（%1）"), language)
                      .arg(QString::fromStdString(report.detail));
}

}  // namespace quelvane
