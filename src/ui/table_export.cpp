// SPDX-License-Identifier: MIT
#include "ui/table_export.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace quelvane {
namespace {

QString Field(QString text, QChar separator) {
  if (text.startsWith(u"★ ")) text.remove(0, 2);
  if (!text.contains(separator) && !text.contains(u'"') && !text.contains(u'\n')) return text;
  return u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

QString DelimitedText(const QAbstractItemModel& model, QChar separator, int firstColumn) {
  QString text;
  QStringList cells;
  for (int column = firstColumn; column < model.columnCount(); ++column) {
    cells << Field(model.headerData(column, Qt::Horizontal, Qt::DisplayRole)
                       .toString()
                       .replace(u'\n', u' '),
                   separator);
  }
  text += cells.join(separator) + u'\n';
  for (int row = 0; row < model.rowCount(); ++row) {
    cells.clear();
    for (int column = firstColumn; column < model.columnCount(); ++column) {
      cells << Field(model.index(row, column).data(Qt::DisplayRole).toString(), separator);
    }
    text += cells.join(separator) + u'\n';
  }
  return text;
}

}  // namespace quelvane
