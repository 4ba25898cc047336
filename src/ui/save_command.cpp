// SPDX-License-Identifier: MIT
#include "ui/save_command.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "images/c16dib.h"
#include "ui/api.h"

namespace quelvane {
namespace {

using namespace Qt::StringLiterals;

bool ConfirmReplace(QWidget* owner, const QString& caption, const QString& FileName) {
  QMessageBox box(QMessageBox::Warning, caption, u"“%1”已存在。\n要替换它吗？"_s.arg(FileName),
                  QMessageBox::NoButton, owner);
  QPushButton* yes = box.addButton(u"是"_s, QMessageBox::YesRole);
  // 否 is the default, so pressing Enter does not replace the file. Closing the box without
  // choosing 是 also counts as a refusal.
  box.setDefaultButton(box.addButton(u"否"_s, QMessageBox::NoRole));
  box.exec();
  return box.clickedButton() == yes;
}

void ShowBox(QMessageBox::Icon icon, QWidget* owner, const QString& caption, const QString& text,
             const QString& reason) {
  QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
  box.setInformativeText(reason);
  box.addButton(u"确定"_s, QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void ShowFailure(QWidget* owner, const QString& caption, const QString& failure,
                 const std::exception& error) {
  ShowFailure(owner, caption, failure, QString::fromLocal8Bit(error.what()));
}

void ShowFailure(QWidget* owner, const QString& caption, const QString& failure,
                 const QString& reason) {
  ShowBox(QMessageBox::Critical, owner, caption, failure, reason);
}

void ShowWarning(QWidget* owner, const QString& caption, const QString& warning,
                 const QString& reason) {
  ShowBox(QMessageBox::Warning, owner, caption, warning, reason);
}

void SaveSixteenBitImage(QWidget* owner, const C16DIB& image, const QString& caption) {
  int16_t FilterIndex = 0;
  // The filter is a description and a pattern separated by a null character.
  QString FileName = ShowSaveDialog(
      owner, QStringList{u"BMP文件(*.bmp)"_s, u"*.bmp"_s}.join(QChar(u'\0')), u"保存"_s,
      FilterIndex);
  if (FileName.isEmpty()) return;
  if (FileName.right(3).toLower() != u"bmp"_s) {
    FileName += u".bmp"_s;
    // "photo.png" becomes "photo.png.bmp", a name the dialog never saw. A refusal ends the command
    // without asking for another name.
    if (QFileInfo::exists(FileName) && !ConfirmReplace(owner, caption, FileName)) return;
  }
  try {
    // The platform hands file names to the files layer in its own 8-bit encoding.
    image.SaveBmpToFile(QFile::encodeName(FileName).toStdString());
  } catch (const std::exception& error) {
    ShowFailure(owner, caption, u"无法保存文件“%1”。"_s.arg(FileName), error);
  }
}

}  // namespace quelvane
