// SPDX-License-Identifier: MIT
// The save of 保存16图像, shared by every window that saves a 16-bit image: the save dialog, the
// ".bmp" rule, the question before a file under the appended name is replaced, the save, and a
// message box when something fails.
#pragma once

#include <exception>

#include <QString>

class QWidget;

namespace quelvane {

class C16DIB;

// A message box over `owner` titled `caption`: `failure`, with the error's reason beneath.
void ShowFailure(QWidget* owner, const QString& caption, const QString& failure,
                 const std::exception& error);
// The same with the reason given as text.
void ShowFailure(QWidget* owner, const QString& caption, const QString& failure,
                 const QString& reason);
// A warning box over `owner` titled `caption`: `warning`, with its reason beneath.
void ShowWarning(QWidget* owner, const QString& caption, const QString& warning,
                 const QString& reason);

// Asks for a name and saves `image` under it as a 16-bit BMP file. ".bmp" is appended unless the
// name's last three characters read "bmp" in any case; the dialog asked only about the name it
// returned, so a file under the appended name is replaced only when the user says so. The
// message boxes are titled `caption`.
void SaveSixteenBitImage(QWidget* owner, const C16DIB& image, const QString& caption);

}  // namespace quelvane
