// SPDX-License-Identifier: MIT
#include "ui/frozen_columns_table.h"

#include <QHeaderView>
#include <QScrollBar>

namespace quelvane {

FrozenColumnsTable::FrozenColumnsTable(int frozenColumns, QWidget* parent)
    : QTableView(parent), count_(frozenColumns), frozen_(new QTableView(this)) {
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->verticalHeader()->hide();
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setFrameShape(QFrame::NoFrame);
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->horizontalHeader()->setSortIndicatorShown(true);
  viewport()->stackUnder(frozen_);

  // Both views scroll as one, and the frozen columns and every row keep the table's sizes.
  connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
          &QScrollBar::setValue);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(),
          &QScrollBar::setValue);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int size) {
            if (column < count_) frozen_->setColumnWidth(column, size);
            Place();
          });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
  connect(horizontalHeader(), &QHeaderView::geometriesChanged, this, &FrozenColumnsTable::Place);
  // A click on a frozen heading sorts the table as a click on its own heading does.
  connect(frozen_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    const bool again = horizontalHeader()->sortIndicatorSection() == column &&
                       horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
    sortByColumn(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, frozen_->horizontalHeader(),
          &QHeaderView::setSortIndicator);
}

void FrozenColumnsTable::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  frozen_->setModel(model);
  frozen_->setSelectionModel(selectionModel());
  // A reset or a new order gives the frozen view fresh sections: hide and size them again.
  connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnsTable::Place);
  connect(model, &QAbstractItemModel::layoutChanged, this, &FrozenColumnsTable::Place);
  Place();
}

void FrozenColumnsTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  Place();
}

void FrozenColumnsTable::Place() {
  if (!model()) return;
  frozen_->setSelectionBehavior(selectionBehavior());
  frozen_->setSelectionMode(selectionMode());
  frozen_->setEditTriggers(editTriggers());
  frozen_->setIconSize(iconSize());
  frozen_->setWordWrap(wordWrap());
  frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
  int width = 0;
  for (int column = 0; column < model()->columnCount(); ++column) {
    frozen_->setColumnHidden(column, column >= count_);
    if (column < count_) {
      frozen_->setColumnWidth(column, columnWidth(column));
      width += columnWidth(column);
    }
  }
  for (int row = 0; row < model()->rowCount(); ++row) frozen_->setRowHeight(row, rowHeight(row));
  frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                       viewport()->height() + horizontalHeader()->height());
  frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

}  // namespace quelvane
