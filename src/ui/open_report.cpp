#include "ui/open_report.h"

#include <QFileInfo>

namespace quelvane {

using namespace Qt::StringLiterals;

QString OpenFailureReason(const QString& path, const DecodeReport& report) {
  const QFileInfo file(path);
  if (!file.exists()) return u"文件不存在。"_s;
  if (file.isDir()) return u"这是一个文件夹，不是文件。"_s;
  if (!file.isReadable()) return u"没有读取该文件的权限。"_s;
  switch (report.status) {
    case DecodeReport::Status::TooLarge:
      return u"图像为%1×%2像素，超出了能处理的大小。"_s.arg(report.width).arg(report.height);
    case DecodeReport::Status::Failed:
      return u"文件头可以读取，但图像数据无法解码。"_s;
    case DecodeReport::Status::Unreadable:
      return u"读取文件时出错。"_s;
    default:
      break;
  }
  if (file.size() == 0) return u"文件是空的。"_s;
  if (file.suffix().compare(u"bmp"_s, Qt::CaseInsensitive) == 0) {
    return u"文件不是能读取的BMP图像（包括16位BMP）。"_s;
  }
  return u"文件不是能读取的图像。"_s;
}

QString PartialPictureReason(const DecodeReport& report) {
  const QString reason = u"文件已损坏或不完整，只显示了能解码的部分。"_s;
  if (report.detail.empty()) return reason;
  return reason + u"（"_s + QString::fromStdString(report.detail) + u"）"_s;
}

}  // namespace quelvane
