// SPDX-License-Identifier: MIT
#include "ui/api.h"

#include <QFileDialog>
#include <QStringList>

namespace quelvane {
namespace {

using namespace Qt::StringLiterals;

// The platform reads the list up to its first empty element, which the double NUL at its end
// makes; a description without a pattern behind it is dropped with it.
std::vector<FilterPair> ParseFilter(const QString& Filter) {
  const QStringList elements = Filter.split(QChar(u'\0'));
  std::vector<FilterPair> pairs;
  for (qsizetype i = 0; i + 1 < elements.size(); i += 2) {
    if (elements[i].isEmpty() || elements[i + 1].isEmpty()) break;
    pairs.push_back({elements[i], elements[i + 1]});
  }
  return pairs;
}

// Qt reads the patterns from the parentheses at the end of a name filter, separated by spaces.
QString QtNameFilter(const FilterPair& pair) {
  return pair.Description + u" ("_s + pair.Pattern.split(u';', Qt::SkipEmptyParts).join(u' ') +
         u')';
}

// The 1-based position of the pair selected when the dialog closed; 0 when none matches.
// Qt 6.4 names the selected filter as its list shows it, which without details is the bare
// description.
int32_t SelectedPair(const QFileDialog& dialog, const std::vector<FilterPair>& pairs) {
  const QString selected = dialog.selectedNameFilter();
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (selected == pairs[i].Description || selected == QtNameFilter(pairs[i])) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

FileDialogAnswer RunQFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(request.Owner, request.Title, request.InitialDir);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The list shows the descriptions alone, as the platform's does; they carry their own
  // patterns in their text.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  QStringList filters;
  for (const FilterPair& pair : request.Filters) filters << QtNameFilter(pair);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return {dialog.selectedFiles().constFirst(), SelectedPair(dialog, request.Filters)};
}

FileDialog& CurrentDialog() {
  static FileDialog dialog = RunQFileDialog;
  return dialog;
}

FileDialogAnswer Ask(QWidget* Owner, const QString& Filter, const QString& Title,
                     const QString& InitialDir, bool Save) {
  return CurrentDialog()({Owner, ParseFilter(Filter), Title, InitialDir, Save});
}

}  // namespace

void SetFileDialog(FileDialog dialog) {
  CurrentDialog() = dialog ? std::move(dialog) : FileDialog(RunQFileDialog);
}

QString ShowOpenDialog(QWidget* Owner, const QString& Filter, const QString& Title,
                       const QString& InitialDir) {
  return Ask(Owner, Filter, Title, InitialDir, false).Path;
}

QString ShowSaveDialog(QWidget* Owner, const QString& Filter, const QString& Title,
                       int16_t& FilterIndex, const QString& InitialDir) {
  const FileDialogAnswer answer = Ask(Owner, Filter, Title, InitialDir, true);
  if (!answer.Path.isEmpty()) FilterIndex = static_cast<int16_t>(answer.FilterIndex);
  return answer.Path;
}

}  // namespace quelvane
