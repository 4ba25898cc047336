// SPDX-License-Identifier: MIT
// The compare window's table: one row a combination, with its thumbnail, time, error figures
// and perceptual distances; every column sorts by its value (Qt::UserRole), figures not yet in
// sort last. The best row of each layout by perceptual distance is marked once every figure of
// the layout is in.
#pragma once

#include <cmath>
#include <vector>

#include <QAbstractTableModel>
#include <QImage>

#include "ui/compare_worker.h"

namespace quelvane {

class CompareTable : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kThumbnail,
    kLayout,
    kDither,
    kButteraugliMax,
    kButteraugliNorm,
    kPsnr,
    kTime,
    kMeanRed,
    kMeanGreen,
    kMeanBlue,
    kColumnCount
  };

  explicit CompareTable(QObject* parent = nullptr);

  // Empties every row's figures: a new picture is being converted.
  void Clear();
  void SetResult(int row, const CompareResult& result);
  // Butteraugli max and 3-norm of a row; NaN for none.
  void SetDistance(int row, double max, double norm3);
  // Drops every row's distances, as a new region is being measured.
  void ClearDistances();
  // The cells still waiting for a figure say `text` from now on: the pass was cancelled or its
  // file could not be read. A new pass (Clear, ClearDistances) waits again.
  void SetStopped(const QString& text);
  // How many of the rows that have a result have their butteraugli figures.
  int DistancesIn() const;
  int DistancesExpected() const;
  // The butteraugli max heading while `in` of `of` figures are in.
  static QString CountingHeading(int in, int of);

  const std::vector<Combination>& Combinations() const { return combinations_; }
  const CompareResult& Result(int row) const { return rows_[row].result; }
  // The row's combination was converted (there was memory for its image).
  bool HasResult(int row) const { return rows_[row].converted && rows_[row].result.converted; }
  double DistanceMax(int row) const { return rows_[row].distanceMax; }
  // The row with the smallest butteraugli max of its layout, once every row of the layout that
  // has a result has its figures.
  bool BestOfLayout(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    CompareResult result;
    bool converted = false;
    double distanceMax = NAN;
    double distanceNorm = NAN;
  };
  QVariant Display(const Row& row, int column) const;
  bool LayoutMeasured(int32_t format) const;
  void FiguresChanged();
  QVariant SortValue(int rowIndex, int column) const;
  void RowChanged(int row);

  std::vector<Combination> combinations_;
  std::vector<Row> rows_;
  bool measuring_ = false;     // distances are being measured or have been
  QString resultsStopped_;     // what a cell waiting for a conversion says; empty: "…"
  QString distancesStopped_;   // the same for a cell waiting for a distance
};

}  // namespace quelvane
