// SPDX-License-Identifier: MIT
// The open and save dialogs of the window, called with the platform's filter text: elements
// joined by single NUL characters, description then pattern, pair after pair.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

class QWidget;

namespace quelvane {

struct FilterPair {
  QString Description;
  QString Pattern;  // patterns separated by ';', as "*.jpg;*.bmp"

  bool operator==(const FilterPair&) const = default;
};

// What a call asks of the dialog that stands behind it.
struct FileDialogRequest {
  QWidget* Owner = nullptr;
  std::vector<FilterPair> Filters;
  QString Title;
  QString InitialDir;  // empty: the dialog picks the folder
  bool Save = false;   // a save dialog asks before it names an existing file
};

// The dialog's answer: an empty Path when nothing was chosen; otherwise the 1-based position
// of the filter pair that was selected when it closed.
struct FileDialogAnswer {
  QString Path;
  int32_t FilterIndex = 0;
};

using FileDialog = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// Puts `dialog` in the place of the modal QFileDialog, for scripted answers; an empty function
// puts QFileDialog back.
void SetFileDialog(FileDialog dialog);

// The full path chosen, or the empty text. No existence test: a typed name comes back as is.
QString ShowOpenDialog(QWidget* Owner, const QString& Filter, const QString& Title,
                       const QString& InitialDir = {});

// The full path typed or chosen, or the empty text. FilterIndex receives the selected pair's
// 1-based position only when a path comes back.
QString ShowSaveDialog(QWidget* Owner, const QString& Filter, const QString& Title,
                       int16_t& FilterIndex, const QString& InitialDir = {});

}  // namespace quelvane
