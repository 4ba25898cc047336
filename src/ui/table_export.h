// SPDX-License-Identifier: MIT
// A table's cells as text, row by row in the order a view shows them: tab-separated for the
// clipboard, CSV (RFC 4180 quoting) for a file.
#pragma once

#include <QString>

class QAbstractItemModel;

namespace quelvane {

// The heading row, then every row of `model` from `firstColumn` on, cells separated by
// `separator`. A heading's line breaks become spaces, a leading mark ("★ ") is dropped; a cell
// holding the separator, a quote or a line break is quoted, its quotes doubled.
QString DelimitedText(const QAbstractItemModel& model, QChar separator, int firstColumn = 0);

}  // namespace quelvane
