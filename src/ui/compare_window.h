// SPDX-License-Identifier: MIT
// The compare window: converts one picture in every combination of layout and dithering mode
// on a worker thread, lists the results with their figures in a sortable table, and shows them
// in two or four panes that zoom and pan together, with a pixel inspector under the cursor.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "images/c24dib.h"
#include "ui/compare_combinations.h"
#include "ui/compare_worker.h"
#include "ui/image_cache.h"
#include "ui/pane_image.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;

namespace quelvane {

class CompareTable;
class PaneView;
class ViewMapping;

// How the window opens: panes, the combination selected once it is converted, and a zoom
// factor around the picture's centre (0: fit).
struct CompareStartView {
  int panes = 2;
  std::optional<Combination> select;
  int zoom = 0;
};

class CompareWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxPanes = 4;
  static constexpr int kDefaultWidth = 1440;

  explicit CompareWindow(QWidget* parent = nullptr);
  ~CompareWindow() override;

  // Converts a copy of `picture`.
  void ComparePicture(const C24DIB& picture);
  // Imports the picture file `path` on the worker, then converts it.
  void CompareFile(const QString& path);
  // Applies to the next picture compared.
  void SetStartView(const CompareStartView& view);
  // Where the pick command sends the chosen combination: the main window's two lists.
  void SetPickTarget(std::function<void(Combination)> pick);

  // The parts the tests drive.
  CompareTable& Table() const { return *table_; }
  ViewMapping& Mapping() const { return *mapping_; }
  PaneView& Pane(int index) const { return *panes_[index].view; }
  int PaneCount() const { return paneCount_; }
  void SetPaneCount(int count);
  // Shows `shows` of the table's row `row` in pane `index`.
  void ShowInPane(int index, PaneShows shows, int row);
  // The 16-bit image of a row while the window holds it, else nullptr (asked of the worker
  // once a pane or the selection needs it).
  const C16DIB* ResultImage(int row) const { return images_.Image(row); }
  // How many bytes of 16-bit images the window holds beyond those it shows (kImageBudget).
  void SetImageBudget(int64_t bytes) { images_.SetBudget(bytes); }
  // The table row the pick and save commands act on.
  int SelectedRow() const;
  void SelectRow(int row);
  QString InspectorText() const;
  // What the window says about its work: converting, done, cancelled, or why a file failed.
  QString StatusText() const;
  // Why the picture of CompareFile is compared only in part, or the empty text.
  QString Warning() const { return warning_; }
  // The main window's command that opens this window.
  static QString OpenCommandText();
  bool Busy() const { return busy_; }
  // What pane `index`'s header says beside its lists: empty unless flipped or split.
  QString PaneStateText(int index) const;
  // The region the butteraugli figures belong to.
  PictureRegion MeasuredRegion() const { return region_; }
  // The region a new measurement takes: the visible part of the picture, at most
  // kButteraugliMaxPixels of it around its centre, at least kButteraugliMinSide on a side.
  PictureRegion VisibleRegion() const;
  // Measures the results over VisibleRegion() in the background.
  void MeasureVisible();
  // Saves the selected result as 保存16图像 saves.
  void SaveSelected();
  // The table as text in its present order, from the layout column on, cells separated by
  // `separator`: what 复制表格 puts on the clipboard (tabs) and 保存表格为CSV... writes (commas).
  QString TableText(QChar separator) const;
  void CopyTable();
  void SaveTable();
  // Stops the work in progress; the results so far stay.
  void Cancel();
  void Pick();

 signals:
  // The pass in progress has ended: every figure is in (complete), or it was cancelled.
  void WorkFinished(bool complete);
  // The file of CompareFile could not be read: `message` names it and says why.
  void FileFailed(const QString& message);

 protected:
  // Drops the picture and the results, which hold hundreds of megabytes for a photograph.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PaneSlot {
    QWidget* frame = nullptr;
    QComboBox* shows = nullptr;
    QComboBox* combination = nullptr;
    QToolButton* split = nullptr;  // checked: original left of the divider, the view right
    QLabel* drawn = nullptr;       // what the pane draws when that is not what `shows` says
    PaneView* view = nullptr;
  };

  // The top bar, the panes, the table and the side around it, put together by BuildControls.
  void BuildControls();
  QHBoxLayout* BuildTopBar();
  QWidget* BuildPaneArea();
  void BuildTable();
  QWidget* BuildSide();
  // Sets every column to the width its widest text needs; the table's whole width.
  int FitColumns();
  // Copy (Ctrl+C) and save as CSV, in the table's context menu.
  void AddTableCommands();
  PaneSlot MakePane(int index);
  // The pane's header says what it draws while flipped or split.
  void UpdateDrawnLabel(const PaneSlot& pane);
  void Begin(uint64_t pass, bool converts);
  // Stops the worker's work and lets go of the picture, its results and its figures.
  void Clear();
  void SetSource(std::shared_ptr<const C24DIB> source);
  void UpdatePanes();
  void UpdateZoomLabel();
  void Inspect(const PaneView* pane, std::optional<QPoint> pixel);
  QString CombinationName(int row) const;

  void OnResult(quint64 pass, int index, const CompareResult& result);
  void OnProgress(quint64 pass, int done, int total);
  void OnFinished(quint64 pass, bool complete);
  void OnMeasureStarted(quint64 pass, const PictureRegion& region, double intensityTarget);
  void OnDistance(quint64 pass, int index, const CompareDistance& distance);
  void UpdateRegionLabel();
  void OnImageReady(quint64 pass, int index, std::shared_ptr<const C16DIB> image);
  // Keeps `image` for `row`, then drops the least recently needed images beyond the budget.
  void Keep(int row, std::shared_ptr<const C16DIB> image);
  // A pane or the selection shows `row`: asks the worker for its image when it is not held.
  void Need(int row);
  bool Pinned(int row) const;
  void UpdateCommands();
  // Why the pick button is greyed for the selected `row`, or what it does.
  QString PickToolTip(int row) const;

  CompareWorker worker_;
  uint64_t pass_ = 0;
  bool busy_ = false;
  bool converting_ = false;  // the pass converts before it measures
  QString warning_;  // why the picture of the pass is shown only in part, or empty
  bool failed_ = false;  // the pass ended on a file it could not import
  PictureRegion region_;
  double measuredNits_ = 0;  // the intensity target region_'s figures are at
  std::vector<std::shared_ptr<const HeatMap>> heat_;
  // The 16-bit images held: those the panes and the selection show, and the latest others as
  // far as kImageBudget goes.
  static constexpr int64_t kImageBudget = int64_t{384} << 20;
  ImageCache images_;
  uint64_t sourcePass_ = 0;  // the pass whose conversions images_ holds
  std::shared_ptr<const C24DIB> source_;
  QString path_;  // the file of CompareFile, for messages
  CompareStartView start_;
  std::function<void(Combination)> pick_;

  CompareTable* table_;
  QSortFilterProxyModel* sorted_;
  ViewMapping* mapping_;
  std::array<PaneSlot, kMaxPanes> panes_{};
  int paneCount_ = 2;

  QProgressBar* progress_;
  QPushButton* cancel_;
  QLabel* status_;
  QComboBox* paneChoice_;
  QLabel* zoom_;
  QTableView* tableView_;
  QLabel* inspector_;
  QPushButton* pickButton_;
  QPushButton* saveButton_;
  QPushButton* measureButton_;
  QSpinBox* intensity_;  // butteraugli's intensity target for the next measurement
  QLabel* regionLabel_;
};

}  // namespace quelvane
