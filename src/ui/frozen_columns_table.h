// SPDX-License-Identifier: MIT
// A table view whose first columns stay in place when it scrolls sideways: a second view over
// its left edge shows them, sharing its model, its selection, its sorting and its vertical
// scrolling, so that the row a figure belongs to stays named beside it.
#pragma once

#include <QTableView>

namespace quelvane {

class FrozenColumnsTable : public QTableView {
  Q_OBJECT

 public:
  FrozenColumnsTable(int frozenColumns, QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  // The view that shows the frozen columns.
  QTableView& Frozen() const { return *frozen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Puts the frozen view over the frozen columns and hides its other columns.
  void Place();

  const int count_;
  QTableView* frozen_;
};

}  // namespace quelvane
