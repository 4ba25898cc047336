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
#include "ui/pane_image.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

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
  // The table row the pick and save commands act on.
  int SelectedRow() const;
  void SelectRow(int row);
  QString InspectorText() const;
  // What the window says about its work: converting, done, cancelled, or why a file failed.
  QString StatusText() const;
  // The main window's command that opens this window.
  static QString OpenCommandText();
  bool Busy() const { return busy_; }
  // The region the butteraugli figures belong to.
  PictureRegion MeasuredRegion() const { return region_; }
  // The region a new measurement takes: the visible part of the picture, at most
  // kButteraugliMaxPixels of it around its centre, at least kButteraugliMinSide on a side.
  PictureRegion VisibleRegion() const;
  // Measures the results over VisibleRegion() in the background.
  void MeasureVisible();
  // Saves the selected result as 保存16图像 saves.
  void SaveSelected();
  // Stops the work in progress; the results so far stay.
  void Cancel();
  void Pick();

 signals:
  // The pass in progress has ended: every figure is in (complete), or it was cancelled.
  void WorkFinished(bool complete);

 protected:
  // Drops the picture and the results, which hold hundreds of megabytes for a photograph.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PaneSlot {
    QWidget* frame = nullptr;
    QComboBox* shows = nullptr;
    QComboBox* combination = nullptr;
    PaneView* view = nullptr;
  };

  void BuildControls();
  PaneSlot MakePane(int index);
  void Begin(uint64_t pass, bool converts);
  void SetSource(std::shared_ptr<const C24DIB> source);
  void UpdatePanes();
  void UpdateZoomLabel();
  void Inspect(const PaneView* pane, std::optional<QPoint> pixel);
  QString CombinationName(int row) const;

  void OnResult(quint64 pass, int index, const CompareResult& result);
  void OnProgress(quint64 pass, int done, int total);
  void OnFinished(quint64 pass, bool complete);
  void OnMeasureStarted(quint64 pass, const PictureRegion& region);
  void OnDistance(quint64 pass, int index, const CompareDistance& distance);
  void UpdateRegionLabel();
  void UpdateCommands();

  CompareWorker worker_;
  uint64_t pass_ = 0;
  bool busy_ = false;
  bool converting_ = false;
  bool failed_ = false;  // the pass ended on a file it could not import  // the pass converts before it measures
  PictureRegion region_;
  std::vector<std::shared_ptr<const HeatMap>> heat_;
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
  QLabel* regionLabel_;
};

}  // namespace quelvane
