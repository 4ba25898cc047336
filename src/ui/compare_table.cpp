// SPDX-License-Identifier: MIT
#include "ui/compare_table.h"

#include <limits>

#include <QCoreApplication>
#include <QFont>

#include "ui/dither_names.h"

namespace quelvane {
namespace {

QString Number(double value, int decimals) {
  if (std::isinf(value)) return QStringLiteral("∞");
  return QString::number(value, 'f', decimals);
}

// What a cell waiting for its figure says: "…" while the pass runs, else why it stopped.
QString Waiting(const QString& stopped) { return stopped.isEmpty() ? QStringLiteral("…") : stopped; }

// The explicit plus shows the direction of an error: 0.5 gives "+0.50".
QString Signed(double value) {
  const QString text = QString::number(value, 'f', 2);
  return value >= 0 ? u'+' + text : text;
}

}  // namespace

CompareTable::CompareTable(QObject* parent)
    : QAbstractTableModel(parent), combinations_(CompareCombinations()) {
  rows_.resize(combinations_.size());
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].result.combination = combinations_[i];
}

void CompareTable::Clear() {
  beginResetModel();
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i] = Row{};
    rows_[i].result.combination = combinations_[i];
  }
  measuring_ = false;
  resultsStopped_.clear();
  distancesStopped_.clear();
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

// The result replaces the row's combination as well, so it must belong to combinations_[row]:
// Display takes names from the result, BestOfLayout compares combinations_. The distances stay as
// they were.
void CompareTable::SetResult(int row, const CompareResult& result) {
  rows_[row].result = result;
  rows_[row].result.image.reset();  // the window decides which images it keeps
  // Says that a result has arrived; result.converted says whether that conversion succeeded.
  rows_[row].converted = true;
  RowChanged(row);
}

void CompareTable::SetDistance(int row, double max, double norm3) {
  rows_[row].distanceMax = max;
  rows_[row].distanceNorm = norm3;
  FiguresChanged();
}

void CompareTable::ClearDistances() {
  for (Row& row : rows_) row.distanceMax = row.distanceNorm = NAN;
  measuring_ = true;
  distancesStopped_.clear();
  FiguresChanged();
}

void CompareTable::SetStopped(const QString& text) {
  resultsStopped_ = distancesStopped_ = text;
  FiguresChanged();
}

void CompareTable::FiguresChanged() {
  // The mark may move to or from any row of the layout, and the header counts the figures.
  emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int CompareTable::DistancesIn() const {
  int in = 0;
  for (int row = 0; row < rowCount(); ++row) in += HasResult(row) && !std::isnan(rows_[row].distanceMax);
  return in;
}

QString CompareTable::CountingHeading(int in, int of) { return tr("BA\n最大 %1/%2").arg(in).arg(of); }

int CompareTable::DistancesExpected() const {
  int expected = 0;
  for (int row = 0; row < rowCount(); ++row) expected += HasResult(row);
  return expected;
}

bool CompareTable::LayoutMeasured(int32_t format) const {
  for (int row = 0; row < rowCount(); ++row) {
    if (combinations_[row].format == format && HasResult(row) && std::isnan(rows_[row].distanceMax)) {
      return false;
    }
  }
  return true;
}

bool CompareTable::BestOfLayout(int row) const {
  const double mine = rows_[row].distanceMax;
  if (std::isnan(mine) || !LayoutMeasured(combinations_[row].format)) return false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (static_cast<int>(i) == row || combinations_[i].format != combinations_[row].format) continue;
    const double other = rows_[i].distanceMax;
    // Ties go to the earlier row, so that exactly one row of a layout is marked.
    if (other < mine || (other == mine && static_cast<int>(i) < row)) return false;
  }
  return true;
}

void CompareTable::RowChanged(int row) {
  emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int CompareTable::rowCount(const QModelIndex& parent) const {
  // A table has no children, so a valid parent gets zero.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CompareTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant CompareTable::Display(const Row& row, int column) const {
  const Combination& c = row.result.combination;
  const bool measured = row.converted && row.result.converted;
  const ErrorStats& e = row.result.error;
  switch (column) {
    case kLayout:
      return QString::fromUtf8(c.Layout().name.data(),
                               static_cast<qsizetype>(c.Layout().name.size()));
    case kDither:
      return DitherName(c.mode);
    case kTime:
      if (row.converted && !row.result.converted) return tr("无内存");
      return measured ? Number(row.result.medianMs, 2) : Waiting(resultsStopped_);
    case kPsnr:
      return measured ? Number(e.psnr, 2) : Waiting(resultsStopped_);
    case kMeanRed:
    case kMeanGreen:
    case kMeanBlue:
      return measured ? Signed(e.meanError[column - kMeanRed]) : Waiting(resultsStopped_);
    case kButteraugliMax: {
      if (std::isnan(row.distanceMax)) return Waiting(distancesStopped_);
      const QString text = Number(row.distanceMax, 3);
      return BestOfLayout(static_cast<int>(&row - rows_.data())) ? QStringLiteral("★ ") + text : text;
    }
    case kButteraugliNorm:
      return std::isnan(row.distanceNorm) ? Waiting(distancesStopped_) : Number(row.distanceNorm, 3);
    default:
      return {};
  }
}

// Missing figures become the largest double, so they come last in ascending order.
QVariant CompareTable::SortValue(int rowIndex, int column) const {
  const Row& row = rows_[rowIndex];
  const bool measured = row.converted && row.result.converted;
  constexpr double kMissing = std::numeric_limits<double>::max();
  const ErrorStats& e = row.result.error;
  switch (column) {
    case kThumbnail:
      return rowIndex;
    case kLayout:
      return row.result.combination.format;
    case kDither:
      return static_cast<int32_t>(row.result.combination.mode);
    case kTime:
      return measured ? row.result.medianMs : kMissing;
    case kPsnr:
      // Higher is better: sorted ascending, the best comes first like the other figures.
      return measured ? -e.psnr : kMissing;
    case kMeanRed:
    case kMeanGreen:
    case kMeanBlue:
      // Sorted by size, not sign: -0.8 comes after +0.3.
      return measured ? std::abs(e.meanError[column - kMeanRed]) : kMissing;
    case kButteraugliMax:
      return std::isnan(row.distanceMax) ? kMissing : row.distanceMax;
    case kButteraugliNorm:
      return std::isnan(row.distanceNorm) ? kMissing : row.distanceNorm;
    default:
      return {};
  }
}

QVariant CompareTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return Display(row, index.column());
    case Qt::DecorationRole:
      if (index.column() == kThumbnail && !row.result.thumbnail.isNull()) return row.result.thumbnail;
      return {};
    case Qt::UserRole:
      return SortValue(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return index.column() > kDither ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::FontRole:
      if (BestOfLayout(index.row())) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::ToolTipRole:
      if (index.column() == kDither) return DitherToolTip(row.result.combination.mode, true);
      if (index.column() == kButteraugliMax && BestOfLayout(index.row())) {
        return tr("此格式中butteraugli距离最小的结果");
      }
      return {};
    default:
      return {};
  }
}

QVariant CompareTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
    if (section == kButteraugliMax) return tr("butteraugli距离：区域中最大的值");
    if (section == kButteraugliNorm) return tr("butteraugli距离：区域的3-范数");
    return {};
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kThumbnail: return tr("缩略图");
    case kLayout: return tr("格式");
    case kDither: return tr("抖动");
    case kTime: return tr("耗时\n(毫秒)");
    case kPsnr: return tr("PSNR\n(dB)");
    case kMeanRed: return tr("平均\n误差R");
    case kMeanGreen: return tr("平均\n误差G");
    case kMeanBlue: return tr("平均\n误差B");
    case kButteraugliMax:
      // Until every figure is in, the heading counts them: no ★ stands yet.
      if (measuring_ && DistancesIn() < DistancesExpected()) {
        return CountingHeading(DistancesIn(), DistancesExpected());
      }
      return tr("BA\n最大");
    case kButteraugliNorm: return tr("BA\n3-范数");
    default: return {};
  }
}

}  // namespace quelvane
