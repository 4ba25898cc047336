// SPDX-License-Identifier: MIT
#include "ui/compare_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "files/output_file.h"
#include "platform/screen.h"
#include "ui/api.h"
#include "ui/compare_table.h"
#include "ui/dither_names.h"
#include "ui/frozen_columns_table.h"
#include "ui/pane_view.h"
#include "ui/pixel_inspector.h"
#include "ui/save_command.h"
#include "ui/table_export.h"
#include "ui/view_mapping.h"

namespace quelvane {
namespace {

// The views a pane offers, in the order of its list.
constexpr PaneShows kShows[] = {PaneShows::Original, PaneShows::Result, PaneShows::Difference,
                                PaneShows::HeatMap};

// The index found here is also the position in a pane's combo box, because MakePane adds its texts
// in the order of kShows. A value not in the array falls back to 0, the original.
int ShowsIndex(PaneShows shows) {
  for (int i = 0; i < static_cast<int>(std::size(kShows)); ++i) {
    if (kShows[i] == shows) return i;
  }
  return 0;
}

// Gives the worker and the window a picture they can share as read-only, independent of the
// caller's own. An empty picture gives an empty copy.
std::shared_ptr<const C24DIB> CopyOf(const C24DIB& picture) {
  auto copy = std::make_shared<C24DIB>();
  if (picture.ImageSize() == 0) return copy;
  copy->InitializeDib(picture.Width(), picture.Height());
  // The byte counts must agree before the copy, or memcpy would run past one of the two buffers.
  // On a mismatch the pixels are left uncopied.
  if (copy->ImageSize() == picture.ImageSize()) {
    std::memcpy(copy->Pointer(), picture.Pointer(), static_cast<size_t>(picture.ImageSize()));
  }
  return copy;
}

}  // namespace

CompareWindow::CompareWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      images_(static_cast<int>(CompareCombinations().size()), kImageBudget),
      table_(new CompareTable(this)),
      sorted_(new QSortFilterProxyModel(this)),
      mapping_(new ViewMapping(this)) {
  setWindowTitle(tr("比较 — Quelvane"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  BuildControls();
  new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });
  connect(&worker_, &CompareWorker::SourceReady, this,
          [this](quint64 pass, std::shared_ptr<const C24DIB> source) {
            if (pass == pass_) SetSource(std::move(source));
          });
  connect(&worker_, &CompareWorker::OpenFailed, this, [this](quint64 pass, const QString& reason) {
    if (pass != pass_) return;
    failed_ = true;
    status_->setText(tr("无法读取图像文件“%1”：%2").arg(path_, reason));
    table_->SetStopped(QStringLiteral("—"));
    emit FileFailed(status_->text());
  });
  connect(&worker_, &CompareWorker::OpenedInPart, this, [this](quint64 pass, const QString& reason) {
    if (pass == pass_) warning_ = tr("图像“%1”只显示了一部分：%2").arg(path_, reason);
  });
  connect(&worker_, &CompareWorker::ResultReady, this, &CompareWindow::OnResult);
  connect(&worker_, &CompareWorker::Progress, this, &CompareWindow::OnProgress);
  connect(&worker_, &CompareWorker::PassFinished, this, &CompareWindow::OnFinished);
  connect(&worker_, &CompareWorker::MeasureStarted, this, &CompareWindow::OnMeasureStarted);
  connect(&worker_, &CompareWorker::DistanceReady, this, &CompareWindow::OnDistance);
  connect(&worker_, &CompareWorker::ImageReady, this, &CompareWindow::OnImageReady);
  heat_.resize(table_->Combinations().size());
  UpdateCommands();
  resize(kDefaultWidth, 860);
}

CompareWindow::~CompareWindow() = default;

void CompareWindow::BuildControls() {
  QHBoxLayout* top = BuildTopBar();
  QWidget* paneArea = BuildPaneArea();
  BuildTable();
  QWidget* side = BuildSide();

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(paneArea);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  // The side takes what the whole table needs, so that every column shows at the default width.
  const int sideWidth = FitColumns() + tableView_->verticalScrollBar()->sizeHint().width() +
                        2 * tableView_->frameWidth() + 24;
  splitter->setSizes({kDefaultWidth - sideWidth, sideWidth});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);

  SetPaneCount(2);
  progress_->hide();
  cancel_->hide();
  UpdateZoomLabel();
}

QHBoxLayout* CompareWindow::BuildTopBar() {
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(true);
  cancel_ = new QPushButton(tr("取消"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  connect(cancel_, &QPushButton::clicked, this, &CompareWindow::Cancel);
  status_ = new QLabel(this);

  paneChoice_ = new QComboBox(this);
  paneChoice_->addItem(tr("两格"), 2);
  paneChoice_->addItem(tr("四格"), 4);
  connect(paneChoice_, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetPaneCount(paneChoice_->itemData(i).toInt()); });
  auto* fit = new QPushButton(tr("适合"), this);
  connect(fit, &QPushButton::clicked, mapping_, &ViewMapping::Fit);
  auto* one = new QPushButton(QStringLiteral("1:1"), this);
  connect(one, &QPushButton::clicked, mapping_, &ViewMapping::OneToOne);
  zoom_ = new QLabel(this);
  connect(mapping_, &ViewMapping::Changed, this, &CompareWindow::UpdateZoomLabel);

  auto* top = new QHBoxLayout;
  top->addWidget(paneChoice_);
  top->addWidget(fit);
  top->addWidget(one);
  top->addWidget(zoom_);
  top->addStretch(1);
  top->addWidget(status_);
  top->addWidget(progress_, 1);
  top->addWidget(cancel_);
  return top;
}

QWidget* CompareWindow::BuildPaneArea() {
  auto* paneArea = new QWidget(this);
  auto* grid = new QGridLayout(paneArea);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  for (int i = 0; i < kMaxPanes; ++i) {
    panes_[i] = MakePane(i);
    grid->addWidget(panes_[i].frame, i / 2, i % 2);
  }
  connect(panes_[0].view, &PaneView::Resized, this, [this] {
    mapping_->SetDevicePixelRatio(panes_[0].view->devicePixelRatioF());
    mapping_->SetViewport(panes_[0].view->DeviceSize());
  });
  return paneArea;
}

void CompareWindow::BuildTable() {
  sorted_->setSourceModel(table_);
  sorted_->setSortRole(Qt::UserRole);
  // The thumbnail, layout and dither stay in view when the figures scroll sideways.
  tableView_ = new FrozenColumnsTable(CompareTable::kDither + 1, this);
  tableView_->setModel(sorted_);
  tableView_->setSortingEnabled(true);
  tableView_->sortByColumn(-1, Qt::AscendingOrder);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control; the arrow keys walk the rows.
  tableView_->setTabKeyNavigation(false);
  tableView_->setIconSize(CompareWorker::kThumbnailBox);
  tableView_->verticalHeader()->setDefaultSectionSize(CompareWorker::kThumbnailBox.height() + 6);
  tableView_->verticalHeader()->hide();
  AddTableCommands();
  connect(tableView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    const int row = SelectedRow();
    if (row < 0) return;
    for (PaneSlot& pane : panes_) pane.combination->setCurrentIndex(row);
    Need(row);  // for the inspector and the save, also when no pane shows it
    UpdateCommands();
  });
}

QWidget* CompareWindow::BuildSide() {
  inspector_ = new QLabel(this);
  inspector_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  inspector_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inspector_->setMinimumHeight(inspector_->fontMetrics().lineSpacing() * 6 + 8);
  inspector_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pickButton_ = new QPushButton(tr("在主窗口中选用"), this);
  pickButton_->setObjectName(QStringLiteral("Pick"));
  pickButton_->setEnabled(false);
  connect(pickButton_, &QPushButton::clicked, this, &CompareWindow::Pick);
  saveButton_ = new QPushButton(tr("保存结果..."), this);
  saveButton_->setObjectName(QStringLiteral("Save"));
  saveButton_->setEnabled(false);
  connect(saveButton_, &QPushButton::clicked, this, &CompareWindow::SaveSelected);
  measureButton_ = new QPushButton(tr("计算可见区域的butteraugli"), this);
  measureButton_->setObjectName(QStringLiteral("Measure"));
  measureButton_->setEnabled(false);
  connect(measureButton_, &QPushButton::clicked, this, &CompareWindow::MeasureVisible);
  // The brightness butteraugli takes the screen's white to have: the figures of a brighter
  // screen are larger. It applies from the next measurement on.
  intensity_ = new QSpinBox(this);
  intensity_->setObjectName(QStringLiteral("IntensityTarget"));
  intensity_->setRange(static_cast<int>(kButteraugliLeastIntensity),
                       static_cast<int>(kButteraugliMostIntensity));
  intensity_->setValue(static_cast<int>(kButteraugliIntensityTarget));
  intensity_->setSuffix(tr(" 尼特"));
  intensity_->setToolTip(
      tr("butteraugli假定屏幕白色的亮度（尼特），用于下一次计算；80与libjxl的butteraugli工具相同"));
  connect(intensity_, &QSpinBox::valueChanged, this,
          [this](int nits) { worker_.SetIntensityTarget(nits); });
  regionLabel_ = new QLabel(this);
  regionLabel_->setObjectName(QStringLiteral("MeasuredRegion"));
  auto* commands = new QHBoxLayout;
  commands->addWidget(pickButton_);
  commands->addWidget(saveButton_);
  commands->addStretch(1);
  commands->addWidget(intensity_);
  commands->addWidget(measureButton_);

  auto* side = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(regionLabel_);
  sideLayout->addWidget(tableView_, 1);
  sideLayout->addWidget(inspector_);
  sideLayout->addLayout(commands);
  return side;
}

CompareWindow::PaneSlot CompareWindow::MakePane(int index) {
  PaneSlot pane;
  pane.frame = new QWidget(this);
  pane.shows = new QComboBox(pane.frame);
  pane.shows->addItems({tr("原图"), tr("结果"), tr("差异"), tr("热图")});
  pane.combination = new QComboBox(pane.frame);
  // The list may be narrower than its longest entry, so that the panes leave the table room.
  pane.combination->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  pane.combination->setMinimumContentsLength(8);
  for (int row = 0; row < table_->rowCount(); ++row) {
    pane.combination->addItem(CombinationName(row));
    pane.combination->setItemData(row, DitherToolTip(table_->Combinations()[row].mode, true),
                                  Qt::ToolTipRole);
  }
  pane.split = new QToolButton(pane.frame);
  pane.split->setText(tr("分割"));
  pane.split->setObjectName(QStringLiteral("Split%1").arg(index));
  pane.split->setCheckable(true);
  pane.split->setToolTip(tr("左边显示原图、右边显示本格的内容，拖动分割线移动它"));
  // Takes the combination list's place while the pane shows the original, so that the header
  // keeps its width.
  pane.drawn = new QLabel(pane.frame);
  pane.drawn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pane.drawn->hide();
  pane.view = new PaneView(mapping_, pane.frame);
  auto* header = new QHBoxLayout;
  header->addWidget(pane.shows);
  header->addWidget(pane.combination, 1);
  header->addWidget(pane.drawn, 1);
  header->addWidget(pane.split);
  auto* layout = new QVBoxLayout(pane.frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(header);
  layout->addWidget(pane.view, 1);
  // Original and result side by side; with four panes also the difference and the heat map.
  pane.shows->setCurrentIndex(index);
  connect(pane.shows, &QComboBox::currentIndexChanged, this, &CompareWindow::UpdatePanes);
  connect(pane.combination, &QComboBox::currentIndexChanged, this, &CompareWindow::UpdatePanes);
  connect(pane.split, &QToolButton::toggled, pane.view, &PaneView::SetSplit);
  connect(pane.view, &PaneView::DrawnChanged, this, [this, index] { UpdateDrawnLabel(panes_[index]); });
  connect(pane.view, &PaneView::Hovered, this,
          [this, view = pane.view](std::optional<QPoint> pixel) { Inspect(view, pixel); });
  return pane;
}

int CompareWindow::FitColumns() {
  QHeaderView* header = tableView_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  QFont bold = tableView_->font();
  bold.setBold(true);
  const QFontMetrics plain(tableView_->font());
  const QFontMetrics strong(bold);
  // The widest text a column's cells can hold: the best row's figures are bold and starred.
  auto cells = [&](int column) {
    switch (column) {
      case CompareTable::kThumbnail:
        return CompareWorker::kThumbnailBox.width() - 6;  // the icon fills its cell
      case CompareTable::kLayout: {
        int widest = 0;
        for (const PixelFormat& f : kPixelFormats) {
          widest = std::max(widest, strong.horizontalAdvance(QString::fromUtf8(
                                        f.name.data(), static_cast<qsizetype>(f.name.size()))));
        }
        return widest;
      }
      case CompareTable::kDither: {
        // The longest names take two lines.
        int widest = 0;
        for (const Combination& c : table_->Combinations()) {
          widest = std::max(widest, strong.horizontalAdvance(DitherName(c.mode)));
        }
        return widest * 11 / 20;
      }
      case CompareTable::kButteraugliMax: {
        // Also the heading that counts the figures in, with room for its sort mark.
        int heading = 0;
        const int rows = table_->rowCount();
        for (const QString& line : CompareTable::CountingHeading(rows, rows).split(u'\n')) {
          heading = std::max(heading, strong.horizontalAdvance(line) + plain.height());
        }
        return std::max(heading, strong.horizontalAdvance(QStringLiteral("★ 99.999")));
      }
      case CompareTable::kButteraugliNorm:
        return strong.horizontalAdvance(QStringLiteral("★ 99.999"));
      case CompareTable::kTime:
        return strong.horizontalAdvance(QStringLiteral("9999.99"));
      default:
        return strong.horizontalAdvance(QStringLiteral("+99.99"));
    }
  };
  int total = 0;
  for (int column = 0; column < CompareTable::kColumnCount; ++column) {
    const int width = std::max(header->sectionSizeHint(column),
                               cells(column) + 2 * plain.averageCharWidth());
    tableView_->setColumnWidth(column, width);
    total += width;
  }
  return total;
}

void CompareWindow::AddTableCommands() {
  auto* copy = new QAction(tr("复制表格"), tableView_);
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copy, &QAction::triggered, this, &CompareWindow::CopyTable);
  auto* save = new QAction(tr("保存表格为CSV..."), tableView_);
  connect(save, &QAction::triggered, this, &CompareWindow::SaveTable);
  tableView_->addActions({copy, save});
  tableView_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString CompareWindow::TableText(QChar separator) const {
  return DelimitedText(*sorted_, separator, CompareTable::kLayout);
}

void CompareWindow::CopyTable() { QGuiApplication::clipboard()->setText(TableText(u'\t')); }

void CompareWindow::SaveTable() {
  int16_t filterIndex = 0;
  const QString name = ShowSaveDialog(
      this, QStringList{tr("CSV文件(*.csv)"), QStringLiteral("*.csv")}.join(QChar(u'\0')),
      tr("保存表格"), filterIndex);
  if (name.isEmpty()) return;
  try {
    const QByteArray text = TableText(u',').toUtf8();
    OutputFile file(QFile::encodeName(name).toStdString());
    file.Write({reinterpret_cast<const uint8_t*>(text.constData()), static_cast<size_t>(text.size())});
    file.Commit(text.size());
  } catch (const std::exception& error) {
    ShowFailure(this, windowTitle(), tr("无法保存文件“%1”。").arg(name), error);
  }
}

void CompareWindow::UpdateDrawnLabel(const PaneSlot& pane) {
  const bool flipped = pane.view->Flipped();
  pane.drawn->setText(flipped ? tr("A/B：正在显示原图") : QString());
  pane.drawn->setVisible(flipped);
  pane.combination->setVisible(!flipped);
  pane.view->SetSplitCaptions(pane.shows->itemText(ShowsIndex(PaneShows::Original)),
                              pane.shows->currentText());
}

QString CompareWindow::PaneStateText(int index) const {
  return panes_[index].drawn->isVisibleTo(panes_[index].frame) ? panes_[index].drawn->text()
                                                               : QString();
}

void CompareWindow::SetPaneCount(int count) {
  // Any count but 4 becomes 2, so paneCount_ has only these two values.
  paneCount_ = count == 4 ? 4 : 2;
  for (int i = 0; i < kMaxPanes; ++i) panes_[i].frame->setVisible(i < paneCount_);
  // When this changes the list, its signal calls SetPaneCount again with the same count. The index
  // is then already right, no further signal follows, and the recursion ends.
  paneChoice_->setCurrentIndex(paneCount_ == 4 ? 1 : 0);
}

void CompareWindow::ShowInPane(int index, PaneShows shows, int row) {
  panes_[index].shows->setCurrentIndex(ShowsIndex(shows));
  panes_[index].combination->setCurrentIndex(row);
}

QString CompareWindow::CombinationName(int row) const {
  const Combination& c = table_->Combinations()[row];
  // The length is passed along with the pointer, so the name need not end in a null character.
  return QString::fromUtf8(c.Layout().name.data(), static_cast<qsizetype>(c.Layout().name.size())) +
         u' ' + DitherName(c.mode);
}

void CompareWindow::SetStartView(const CompareStartView& view) {
  start_ = view;
  SetPaneCount(view.panes);
}

void CompareWindow::SetPickTarget(std::function<void(Combination)> pick) {
  pick_ = std::move(pick);
  UpdateCommands();
}

void CompareWindow::ComparePicture(const C24DIB& picture) {
  if (picture.ImageSize() == 0) {
    Clear();
    status_->setText(tr("没有图像：请先在主窗口中选择图像。"));
    return;
  }
  std::shared_ptr<const C24DIB> copy = CopyOf(picture);
  // Begin empties the old figures and images before SetSource installs the new picture, so old
  // results are not drawn over it. The worker and the window share the one copy.
  Begin(worker_.Convert(copy), true);
  SetSource(std::move(copy));
}

void CompareWindow::CompareFile(const QString& path) {
  path_ = path;
  setWindowTitle(tr("比较 — %1").arg(path));
  // The import sizes the picture in this screen's pixels, as the main window's does.
  SetScreenDpi(screen()->logicalDotsPerInchX(), screen()->logicalDotsPerInchY());
  // The screen resolution has to be set before this call, since the import depends on it. The
  // previous source_ stays in place until SourceReady delivers the new picture.
  Begin(worker_.Open(QFile::encodeName(path).toStdString()), true);
}

void CompareWindow::Begin(uint64_t pass, bool converts) {
  pass_ = pass;
  busy_ = true;
  failed_ = false;
  converting_ = converts;
  if (converts) warning_.clear();
  if (converts) {
    sourcePass_ = pass;
    images_.Drop();
    table_->Clear();
    region_ = {};
    std::fill(heat_.begin(), heat_.end(), nullptr);
  }
  progress_->setValue(0);
  progress_->show();
  cancel_->show();
  status_->setText(converts ? tr("正在转换…") : tr("正在计算butteraugli…"));
  UpdateRegionLabel();
  UpdateCommands();
  UpdatePanes();
}

void CompareWindow::SetSource(std::shared_ptr<const C24DIB> source) {
  source_ = std::move(source);
  mapping_->Reset(QSize(source_->Width(), source_->Height()), panes_[0].view->devicePixelRatioF(),
                  panes_[0].view->DeviceSize());
  // A start zoom of 0 leaves the mapping as Reset set it.
  if (start_.zoom > 0) mapping_->SetZoom(start_.zoom);
  UpdatePanes();
}

void CompareWindow::Clear() {
  worker_.Release();
  pass_ = 0;
  busy_ = false;
  images_.Drop();
  table_->Clear();
  std::fill(heat_.begin(), heat_.end(), nullptr);
  source_.reset();
  UpdateCommands();
  UpdatePanes();
}

void CompareWindow::closeEvent(QCloseEvent* event) {
  Clear();
  event->accept();
}

void CompareWindow::Cancel() {
  worker_.Cancel();
}

// Returns the row in the table's own order, or -1 when nothing is current. If sorting puts source
// row 7 at the top, selecting the top line gives 7, not 0.
int CompareWindow::SelectedRow() const {
  const QModelIndex current = tableView_->selectionModel()->currentIndex();
  return current.isValid() ? sorted_->mapToSource(current).row() : -1;
}

void CompareWindow::SelectRow(int row) {
  tableView_->selectionModel()->setCurrentIndex(
      sorted_->mapFromSource(table_->index(row, 0)),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CompareWindow::Pick() {
  const int row = SelectedRow();
  // Repeats the conditions that enable the button, because Pick is public and can be called
  // without it.
  if (row < 0 || !pick_ || !table_->Combinations()[row].InMainWindowLists()) return;
  pick_(table_->Combinations()[row]);
}

QString CompareWindow::InspectorText() const { return inspector_->text(); }

QString CompareWindow::StatusText() const { return status_->text(); }

QString CompareWindow::OpenCommandText() { return tr("比较所有组合..."); }

void CompareWindow::UpdatePanes() {
  // One ramp for every heat map, up to the largest distance in, so that panes compare.
  float heatScale = 1;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const double max = table_->DistanceMax(row);
    if (!std::isnan(max)) heatScale = std::max(heatScale, static_cast<float>(max));
  }
  for (PaneSlot& pane : panes_) {
    const PaneShows shows = kShows[std::max(0, pane.shows->currentIndex())];
    const int row = std::max(0, pane.combination->currentIndex());
    pane.combination->setEnabled(shows != PaneShows::Original);
    PaneLayers layers;
    layers.source = source_.get();
    if (pane.frame->isVisibleTo(this) && shows != PaneShows::Original) Need(row);
    layers.result = images_.Image(row);
    layers.layout = &table_->Combinations()[row].Layout();
    layers.heat = heat_[row].get();
    layers.heatScale = heatScale;
    pane.view->SetLayers(shows, layers);
  }
}

void CompareWindow::UpdateZoomLabel() {
  const double zoom = mapping_->Zoom();
  // Zooms below 1 are written as a fraction: 0.25 gives 1/4 and 0.3 gives 1/3.33, while 2 gives 2.
  const QString factor = zoom >= 1 ? QString::number(zoom, 'g', 3)
                                   : QStringLiteral("1/") + QString::number(1 / zoom, 'g', 3);
  zoom_->setText(tr("缩放 %1×").arg(factor));
}

void CompareWindow::Inspect(const PaneView* pane, std::optional<QPoint> pixel) {
  if (!pixel || !source_) {
    inspector_->clear();
    return;
  }
  int row = -1;
  for (int i = 0; i < kMaxPanes; ++i) {
    if (panes_[i].view == pane) row = panes_[i].combination->currentIndex();
  }
  // A pane that shows the original reports the selected result beside it.
  if (pane->Shows() == PaneShows::Original && SelectedRow() >= 0) row = SelectedRow();
  row = std::max(0, row);
  const Combination& c = table_->Combinations()[row];
  const std::optional<PixelReport> report =
      InspectPixel(*source_, images_.Image(row), &c.Layout(), *pixel);
  if (!report) {
    inspector_->clear();
    return;
  }
  QString text = PixelInspector::Text(*report, &c.Layout(), CombinationName(row));
  if (const HeatMap* heat = heat_[row].get(); heat && heat->Region().contains(*pixel)) {
    text += u'\n' + tr("butteraugli：%1").arg(heat->At(pixel->x(), pixel->y()), 0, 'f', 2);
  }
  inspector_->setText(text);
}

PictureRegion CompareWindow::VisibleRegion() const {
  if (!source_) return {};
  const QRect visible = mapping_->VisibleRect();
  // Called with the size of the visible part alone, so the result is relative to that part; its
  // corner is added on the next line to get picture coordinates.
  const PictureRegion inside = DefaultButteraugliRegion(visible.width(), visible.height());
  PictureRegion region{visible.x() + inside.x, visible.y() + inside.y, inside.width, inside.height};
  // Zoomed far in, the view may show fewer pixels than butteraugli needs: widen around the centre.
  auto widen = [](int32_t& start, int32_t& length, int32_t picture) {
    if (length >= kButteraugliMinSide) return;
    const int32_t wanted = std::min(kButteraugliMinSide, picture);
    // Centres the wider span on the old one, then moves it inside the picture. Were the minimum 8,
    // a span of 4 from 100 would become 8 from 98; a span of 2 from 998 in a picture 1000 wide
    // would give 995, clamped to 992. A picture narrower than the minimum is taken whole, from 0.
    start = std::clamp(start + length / 2 - wanted / 2, 0, picture - wanted);
    length = wanted;
  };
  widen(region.x, region.width, source_->Width());
  widen(region.y, region.height, source_->Height());
  return region;
}

void CompareWindow::MeasureVisible() {
  // One pass at a time: measuring during a conversion would change pass_, and the remaining
  // results would be dropped.
  if (!source_ || busy_) return;
  Begin(worker_.Measure(VisibleRegion()), false);
}

void CompareWindow::SaveSelected() {
  const int row = SelectedRow();
  if (row < 0 || !images_.Image(row)) return;
  SaveSixteenBitImage(this, *images_.Image(row), windowTitle());
}

void CompareWindow::UpdateCommands() {
  const int row = SelectedRow();
  pickButton_->setEnabled(row >= 0 && pick_ && table_->Combinations()[row].InMainWindowLists());
  pickButton_->setToolTip(PickToolTip(row));
  saveButton_->setEnabled(row >= 0 && images_.Image(row));
  measureButton_->setEnabled(source_ && !busy_);
}

QString CompareWindow::PickToolTip(int row) const {
  if (!pick_) return tr("没有主窗口可选用：这个比较窗口是单独打开的");
  if (row < 0) return tr("先在表中选择一个结果");
  if (!table_->Combinations()[row].InMainWindowLists()) {
    return tr("主窗口只提供三种抖动方式与五种格式的十五种组合，这种抖动方式不能在主窗口中选用");
  }
  return tr("把主窗口的抖动方式和保存格式设为所选的组合");
}

void CompareWindow::UpdateRegionLabel() {
  if (region_.width == 0) {
    regionLabel_->setText(tr("butteraugli：尚未计算"));
    return;
  }
  const bool whole = source_ && region_.x == 0 && region_.y == 0 &&
                     region_.width == source_->Width() && region_.height == source_->Height();
  regionLabel_->setText(tr("butteraugli区域：%1,%2 %3×%4（%5），%6尼特")
                            .arg(region_.x)
                            .arg(region_.y)
                            .arg(region_.width)
                            .arg(region_.height)
                            .arg(whole ? tr("整幅图像") : tr("图像的一部分"))
                            .arg(QString::fromStdString(IntensityText(measuredNits_))));
}

void CompareWindow::OnMeasureStarted(quint64 pass, const PictureRegion& region,
                                     double intensityTarget) {
  if (pass != pass_) return;
  region_ = region;
  measuredNits_ = intensityTarget;
  table_->ClearDistances();
  std::fill(heat_.begin(), heat_.end(), nullptr);
  UpdateRegionLabel();
  UpdatePanes();
}

void CompareWindow::OnDistance(quint64 pass, int index, const CompareDistance& distance) {
  if (pass != pass_) return;
  // A failed measurement leaves this row without figures and shows the reason; the pass goes on
  // and later rows are still accepted.
  if (!distance.error.isEmpty()) {
    status_->setText(distance.error);
    return;
  }
  table_->SetDistance(index, distance.max, distance.pnorm3);
  heat_[index] = distance.heat;
  UpdatePanes();
}

void CompareWindow::OnImageReady(quint64 pass, int index, std::shared_ptr<const C16DIB> image) {
  if (pass != sourcePass_ || index < 0 || index >= images_.Rows()) return;
  Keep(index, std::move(image));
  UpdatePanes();
  UpdateCommands();
}

// Tells Keep which images must stay. Hidden panes do not count, but a visible pane pins its chosen
// combination even while it shows the original.
bool CompareWindow::Pinned(int row) const {
  if (row == SelectedRow()) return true;
  for (int i = 0; i < paneCount_; ++i) {
    if (panes_[i].combination->currentIndex() == row) return true;
  }
  return false;
}

void CompareWindow::Keep(int row, std::shared_ptr<const C16DIB> image) {
  images_.Keep(row, std::move(image), [this](int i) { return Pinned(i); });
}

void CompareWindow::Need(int row) {
  if (table_->HasResult(row) && images_.Need(row)) worker_.Fetch(row);
}

void CompareWindow::OnResult(quint64 pass, int index, const CompareResult& result) {
  if (pass != pass_) return;
  // Stored before the row is selected below, so that Need finds the image held and does not fetch
  // it again.
  if (result.converted) Keep(index, result.image);
  table_->SetResult(index, result);
  // The first result to arrive is selected when nothing is; the combination asked for at the start
  // takes over the selection when its own result comes.
  if (SelectedRow() < 0 || (start_.select && result.combination == *start_.select)) {
    SelectRow(index);
  }
  UpdatePanes();
  UpdateCommands();
}

void CompareWindow::OnProgress(quint64 pass, int done, int total) {
  if (pass != pass_) return;
  progress_->setMaximum(total);
  progress_->setValue(done);
  const int count = table_->rowCount();
  if (converting_ && done < count) {
    status_->setText(tr("正在转换… %1/%2").arg(done).arg(count));
  } else if (done < total) {
    // Whatever total exceeds the row count is taken as conversion steps. With 20 rows and a total
    // of 40, done 25 means 5 measured; in a pass with a total of 20, done 5 also gives 5.
    const int measured = done - (total - count);
    status_->setText(tr("正在计算butteraugli… %1/%2").arg(measured).arg(count));
  }
}

void CompareWindow::OnFinished(quint64 pass, bool complete) {
  if (pass != pass_) return;
  busy_ = false;
  progress_->hide();
  cancel_->hide();
  if (complete) {
    status_->setText(warning_.isEmpty() ? tr("完成") : tr("完成。%1").arg(warning_));
  } else if (!failed_) {
    status_->setText(tr("已取消"));
    table_->SetStopped(tr("已取消"));
  }
  UpdateCommands();
  emit WorkFinished(complete);
}

}  // namespace quelvane
