// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include <exception>

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QUrl>

#include "images/pixel_formats.h"
#include "platform/screen.h"
#include "platform/ticks.h"
#include "ui/api.h"
#include "ui/compare_window.h"
#include "ui/dither_names.h"
#include "ui/open_report.h"
#include "ui/picture_box.h"
#include "ui/save_command.h"

namespace quelvane {
namespace {

using namespace Qt::StringLiterals;

const QString kCaption = u"Quelvane（24位-16位）"_s;
constexpr QSize kClientSize(1028, 629);
constexpr QSize kPicSize(1024, 768);

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The platform hands file names to the files layer in its own 8-bit encoding.
std::string LocalPath(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

// The position a command hands on: -1 once the text field shows anything but the selected
// entry, as when the user has typed into it.
int32_t ListIndex(const QComboBox& box) {
  const int index = box.currentIndex();
  return index >= 0 && box.currentText() == box.itemText(index) ? index : -1;
}

// Where one axis of a drag puts Pic: snapped to 0 past the near edge, taken as far as the
// point where Pic's far edge meets the frame's inside, refused beyond that. A Pic that stands
// past 0 is left alone. Positions are whole pixels; rounding a target that lies inside the
// range keeps it inside, as both limits are whole.
int PanAxis(int position, float target, int frameInside, int picInside) {
  if (position > 0) return position;
  if (target > 0) return 0;
  if (target >= static_cast<float>(frameInside - picInside)) return qRound(target);
  return position;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1StringView(name));
  button->setGeometry(geometry);
  return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1StringView(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(geometry);
  return label;
}

// A drop-down list with a text field the user may type into; what is typed is never added.
QComboBox* List(QWidget* parent, const char* name, QRect geometry) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1StringView(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  box->setGeometry(geometry);
  // An entry longer than the field shows its beginning, not the end where the cursor lands.
  QObject::connect(box, &QComboBox::currentIndexChanged, box->lineEdit(),
                   [box] { box->lineEdit()->setCursorPosition(0); });
  return box;
}

// The list's field and popup show its longest entry whole. The field's width is fixed by the
// layout, so its letters get smaller until the entry fits rather than being cut.
void FitEntries(QComboBox* box) {
  QLineEdit* field = box->lineEdit();
  field->setTextMargins(0, 0, 0, 0);
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = true;
  option.rect = QRect(QPoint(0, 0), box->size());
  // QLineEdit keeps a margin of 2 pixels on either side of its text.
  const int room =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
          .width() - 4;
  QFont font = field->font();
  auto widest = [box](const QFont& f) {
    const QFontMetrics metrics(f);
    int width = 0;
    for (int i = 0; i < box->count(); ++i) {
      width = std::max(width, metrics.horizontalAdvance(box->itemText(i)));
    }
    return width;
  };
  while (widest(font) > room && font.pointSizeF() > 6) font.setPointSizeF(font.pointSizeF() - 0.25);
  field->setFont(font);
  QAbstractItemView* popup = box->view();
  popup->setTextElideMode(Qt::ElideNone);
  popup->setMinimumWidth(popup->sizeHintForColumn(0) + popup->frameWidth() * 2 +
                         box->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// The wait cursor for the life of the object: decoding a photograph takes a moment. Gone before
// a message box shows, as the box is shown after the work's scope has ended.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The single local file of a drag, or the empty text when it carries anything else.
QString DraggedFile(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

FrmTest::FrmTest(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(kCaption);
  setWindowIcon(QIcon(u":/quelvane/icon.png"_s));
  setAcceptDrops(true);
  PlaceControls();
  FillLists();
  AddShortcuts();
  AddCompareCommand();
  PlaceOnScreen();
}

void FrmTest::PlaceOnScreen() {
  const QRect screenArea = screen()->availableGeometry();
  const QRect centred =
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize, screenArea);
  setGeometry(centred);
  if (centred.left() < screenArea.left() || centred.top() < screenArea.top()) {
    // A top-level's move() places its frame, caption included, at the point.
    move(std::max(centred.left(), screenArea.left()), std::max(centred.top(), screenArea.top()));
  }
}

void FrmTest::AddShortcuts() {
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { CmdSelect->click(); });
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, [this] { CmdSave->click(); });
  // A shortcut is no widget, so the tab order stays as it is.
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] { Command1->click(); });
}

void FrmTest::PlaceControls() {
  CmdSelect = Button(this, "CmdSelect", u"选择图像..."_s, {16, 8, 97, 25});
  Command1 = Button(this, "Command1", u"转换位16位图像"_s, {136, 8, 97, 25});
  CmdSave = Button(this, "CmdSave", u"保存16图像"_s, {256, 8, 105, 25});
  Label1 = Label(this, "Label1", u"抖动方式"_s, {376, 16, 57, 25});
  CmbDither = List(this, "CmbDither", {440, 14, 113, 20});
  Label2 = Label(this, "Label2", u"保存格式"_s, {576, 16, 57, 25});
  CmbFormat = List(this, "CmbFormat", {640, 14, 113, 20});

  Container = new QFrame(this);
  Container->setObjectName(u"Container"_s);
  Container->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Container->setLineWidth(2);
  Container->setGeometry(16, 48, 1007, 569);
  Container->setFocusPolicy(Qt::TabFocus);
  // Pic is placed and clipped by the inside of the border, not by the frame itself.
  auto* inside = new QWidget(Container);
  inside->setGeometry(Container->contentsRect());
  Pic = new PictureBox(kPicSize, inside);
  Pic->setObjectName(u"Pic"_s);
  Pic->move(-8, -40);
  Pic->setFocusPolicy(Qt::TabFocus);

  connect(CmdSelect, &QPushButton::clicked, this, &FrmTest::CmdSelect_Click);
  connect(Command1, &QPushButton::clicked, this, &FrmTest::Command1_Click);
  connect(CmdSave, &QPushButton::clicked, this, &FrmTest::CmdSave_Click);
  connect(Pic, &PictureBox::MouseDown, this, &FrmTest::Pic_MouseDown);
  connect(Pic, &PictureBox::MouseMove, this, &FrmTest::Pic_MouseMove);

  QWidget* const order[] = {CmdSelect, CmdSave,   Label1,   CmbDither, Label2,
                            CmbFormat, Command1, Container, Pic};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void FrmTest::FillLists() {
  for (const DitherInfo& mode : kDitherModes) {
    CmbDither->addItem(FromView(mode.label));
    CmbDither->setItemData(CmbDither->count() - 1, DitherToolTip(mode.mode, false), Qt::ToolTipRole);
  }
  for (const PixelFormat& format : kPixelFormats) CmbFormat->addItem(FromView(format.name));
  CmbDither->setCurrentIndex(0);
  CmbFormat->setCurrentIndex(0);
  FitEntries(CmbDither);
  FitEntries(CmbFormat);
}

void FrmTest::AddCompareCommand() {
  auto* compare = new QAction(CompareWindow::OpenCommandText(), this);
  compare->setShortcut(Qt::CTRL | Qt::Key_K);
  compare->setShortcutContext(Qt::WindowShortcut);
  connect(compare, &QAction::triggered, this, &FrmTest::Compare_Click);
  addAction(compare);
  Pic->addAction(compare);
  Pic->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void FrmTest::Compare_Click() {
  if (!Compare) {
    Compare = new CompareWindow(this);
    Compare->SetPickTarget([this](Combination chosen) {
      CmbDither->setCurrentIndex(static_cast<int32_t>(chosen.mode));
      CmbFormat->setCurrentIndex(chosen.format);
      raise();
      activateWindow();
    });
  }
  Compare->ComparePicture(Dib24);
  Compare->show();
  Compare->raise();
  Compare->activateWindow();
}

void FrmTest::closeEvent(QCloseEvent* event) {
  Dib24.Dispose();
  Dib16.Dispose();
  event->accept();
}

template <typename Body>
void FrmTest::Guarded(const QString& failure, Body body) {
  try {
    body();
  } catch (const std::exception& error) {
    ShowFailure(this, kCaption, failure, error);
  }
}

void FrmTest::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrmTest::dropEvent(QDropEvent* event) {
  const QString FileName = DraggedFile(event->mimeData());
  if (FileName.isEmpty()) return;
  event->acceptProposedAction();
  OpenPicture(FileName);
}

void FrmTest::CmdSelect_Click() {
  const QString FileName = ShowOpenDialog(
      this,
      QStringList{u"All Files"_s, u"*.jpg;*.bmp"_s, u"JPG文件(*.jpg)"_s, u"*.jpg"_s,
                  u"BMP文件(*.bmp)"_s, u"*.bmp"_s}
          .join(QChar(u'\0')),
      u"打开"_s);
  if (FileName.isEmpty()) return;
  OpenPicture(FileName);
}

void FrmTest::OpenPicture(const QString& FileName) {
  SetScreenDpi(screen()->logicalDotsPerInchX(), screen()->logicalDotsPerInchY());
  const std::string path = LocalPath(FileName);
  DecodeReport report;
  bool imported = false;
  {
    const WaitCursor wait;
    imported = Dib24.LoadPictureFormFile(path, report);
  }
  bool failed = false;
  if (!imported) {
    // The rest goes on after a failing read, so that Dib16 keeps Dib24's size; a 16-bit BMP
    // the picture import refuses is the one file that opens here.
    try {
      const WaitCursor wait;
      failed = !Dib16.LoadPictureFormFile(path);
    } catch (const std::exception&) {
      failed = true;
    }
  } else {
    // The import takes any picture whose header it read, even one it then could not decode.
    failed = report.status == DecodeReport::Status::Failed;
  }
  if (Dib24.ImageSize() != 0) {
    Dib16.InitializeDib(Dib24.Width(), Dib24.Height());
    Dib24.OutPut(Pic->hdc());
  } else {
    Dib16.OutPut(Pic->hdc());
  }
  Pic->repaint();
  if (failed) {
    ShowFailure(this, kCaption, u"无法读取文件“%1”。"_s.arg(FileName),
                OpenFailureReason(FileName, report));
  } else if (imported && report.status == DecodeReport::Status::Partial) {
    ShowWarning(this, kCaption, u"图像“%1”只显示了一部分。"_s.arg(FileName),
                PartialPictureReason(report));
  }
}

void FrmTest::Command1_Click() {
  Guarded(u"转换失败。"_s, [&] {
    const uint32_t t0 = GetTickCount();
    Dib16.Dither(ListIndex(*CmbDither));
    Dib16.Format(ListIndex(*CmbFormat));
    Dib16.CreateFrom24DIB(Dib24);
    const uint32_t t1 = GetTickCount();
    // Modulo 2^32 and read signed, so an interval across the counter's wrap comes out right.
    setWindowTitle(u"转换耗时"_s + QString::number(static_cast<int32_t>(t1 - t0)) + u"毫秒"_s);
  });
  Dib16.OutPut(Pic->hdc());
  Pic->repaint();
}

void FrmTest::CmdSave_Click() { SaveSixteenBitImage(this, Dib16, kCaption); }

void FrmTest::Pic_MouseDown(Qt::MouseButton Button, float X, float Y) {
  if (Button != Qt::LeftButton) return;
  DownX = X;
  DownY = Y;
}

void FrmTest::Pic_MouseMove(Qt::MouseButtons Button, float X, float Y) {
  if (Button != Qt::LeftButton) return;
  NewLeft = (static_cast<float>(Pic->x()) + X) - DownX;
  NewTop = (static_cast<float>(Pic->y()) + Y) - DownY;
  const QWidget* inside = Pic->parentWidget();
  Pic->move(PanAxis(Pic->x(), NewLeft, inside->width(), Pic->width()),
            PanAxis(Pic->y(), NewTop, inside->height(), Pic->height()));
}

}  // namespace quelvane
