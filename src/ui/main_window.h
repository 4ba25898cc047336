// SPDX-License-Identifier: MIT
// The tool's window: pick a picture, convert it to a 16-bit layout with a dithering mode while
// the caption times it, save the result, and drag the picture about inside its frame.
#pragma once

#include <QWidget>

#include "images/c16dib.h"
#include "images/c24dib.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace quelvane {

class CompareWindow;
class PictureBox;

class FrmTest : public QWidget {
  Q_OBJECT

 public:
  explicit FrmTest(QWidget* parent = nullptr);

  // Opens FileName as 选择图像... does once its dialog has answered; for a file dropped on the
  // window or named on the command line.
  void OpenPicture(const QString& FileName);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void CmdSelect_Click();
  void Command1_Click();
  void CmdSave_Click();
  void Pic_MouseDown(Qt::MouseButton Button, float X, float Y);
  void Pic_MouseMove(Qt::MouseButtons Button, float X, float Y);
  // Opens the compare window on the picture held (context menu of Pic, Ctrl+K).
  void Compare_Click();

 private:
  void PlaceControls();
  void FillLists();
  void AddShortcuts();
  // Centred on the screen's available area, but never with its top-left corner off it.
  void PlaceOnScreen();
  void AddCompareCommand();
  // Runs a command's body; whatever it throws goes to a message box headed by `failure`.
  template <typename Body>
  void Guarded(const QString& failure, Body body);

  C24DIB Dib24;
  C16DIB Dib16;
  float DownX = 0;
  float DownY = 0;
  float NewLeft = 0;
  float NewTop = 0;

  QPushButton* CmdSelect;
  QPushButton* Command1;
  QPushButton* CmdSave;
  QLabel* Label1;
  QComboBox* CmbDither;
  QLabel* Label2;
  QComboBox* CmbFormat;
  QFrame* Container;
  PictureBox* Pic;
  CompareWindow* Compare = nullptr;  // made on first use
};

}  // namespace quelvane
