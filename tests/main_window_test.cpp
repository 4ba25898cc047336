// SPDX-License-Identifier: MIT
// The window driven through its controls, with scripted answers in place of the file dialogs
// and the message boxes answered as a user would.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "ui/api.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"
#include "ui/translations.h"

using namespace Qt::StringLiterals;
using namespace quelvane;

namespace {

// One mouse event on Pic; `at` is where the pointer stands inside Container's border, so that
// a move of Pic changes the coordinates the next event reports, as with a real pointer.
struct MouseStep {
  QEvent::Type type;
  // The button that caused the event; NoButton for a move.
  Qt::MouseButton button;
  // The buttons held down during the event, which is what a move has to go by.
  Qt::MouseButtons buttons;
  QPoint at;
};

}  // namespace

// The macro specialises a Qt template and so has to stand at global scope, between the two halves
// of the unnamed namespace. drag_data stores step lists in a table column and drag fetches them.
Q_DECLARE_METATYPE(std::vector<MouseStep>)

namespace {

// Pixels that differ in every channel along both axes, so that dithering shows everywhere.
QImage TestPicture(int width, int height, int seed) {
  // Red runs from 0 to 255 across the width and green down the height, shifted by the seed and
  // wrapped to a byte. At width 41 and seed 5, column 20 gets 20 * 255 / 40 + 5 = 132. The max()
  // keeps a picture one pixel wide or high from dividing by zero.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb((x * 255 / std::max(width - 1, 1) + seed) & 0xFF,
                                (y * 255 / std::max(height - 1, 1) + 3 * seed) & 0xFF,
                                (x * 7 + y * 13 + seed) & 0xFF));
    }
  }
  return image;
}

// The image classes take paths as std::string, so the name is turned into the bytes the file
// system uses.
std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Reads the words through the layout the caller names, not through the image's own header block.
// sixteenBitFile uses this to read words of one layout as another. The format must be a valid
// index into kPixelFormats.
QImage Decoded(const C16DIB& dib, int32_t format) {
  const PixelFormat& layout = kPixelFormats[format];
  QImage image(dib.Width(), dib.Height(), QImage::Format_RGB32);
  for (int y = 0; y < dib.Height(); ++y) {
    // The rows are stored bottom-up, so the top row is the last one in memory.
    const auto* row = reinterpret_cast<const uint16_t*>(
        dib.Pointer() + static_cast<ptrdiff_t>(dib.Height() - 1 - y) * dib.stride());
    for (int x = 0; x < dib.Width(); ++x) {
      image.setPixel(x, y, qRgb(layout.red.Widen(row[x]), layout.green.Widen(row[x]),
                                layout.blue.Widen(row[x])));
    }
  }
  return image;
}

// Our own conversion of a picture file, the way the window is meant to run it.
void ConvertFile(const QString& file, int32_t dither, int32_t format, C16DIB& out) {
  // The result goes out through a parameter because QVERIFY leaves a function with a plain return,
  // which needs a void one. It ends only this helper: the calling test runs on with whatever is in
  // out. Format follows InitializeDib, which resets the layout in the header block.
  C24DIB picture;
  QVERIFY(picture.LoadPictureFormFile(Local(file)));
  out.InitializeDib(picture.Width(), picture.Height());
  out.Dither(dither);
  out.Format(format);
  QVERIFY(out.CreateFrom24DIB(picture));
}

QImage Converted(const QString& file, int32_t dither, int32_t format) {
  C16DIB dib;
  ConvertFile(file, dither, format, dib);
  return Decoded(dib, format);
}

QImage Filled(QSize size, QRgb colour) {
  // A new QImage holds undefined pixels until it is filled.
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Single black and white pixels by turns: a column or row drawn twice shows as a run of two.
QImage Checkerboard(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
  return image;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a test
// comparing two files must check that one of them has contents.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs init before and cleanup after every test function, and for each row of a data
  // table. A slot ending in _data fills the table for the test of that name.
  void init();
  void cleanup();

  void startState();
  void controlsStayWhenResized();
  void tabOrder();
  void selectShowsThePicture();
  void convertShowsTheLayoutsWords_data();
  void convertShowsTheLayoutsWords();
  void convertWithoutPicture();
  void typedListTextWritesNothing_data();
  void typedListTextWritesNothing();
  void saveWritesTheImage();
  void saveExtensionRule_data();
  void saveExtensionRule();
  void appendedNameAsksBeforeReplacing();
  void sixteenBitFile();
  void persistentImageIsCutAndNeverCleared();
  void drag_data();
  void drag();
  void failingSaveIsReported();
  void failingReadIsReported_data();
  void failingReadIsReported();
  void partPictureIsShownWithAWarning();
  void saveDialogFilterIndex();
  void qFileDialogGetsTheRequest();
  void dropOpensLikeSelect();
  void shortcutsRunTheCommands();
  void waitCursorEndsBeforeAMessage();
  void topLeftCornerOnScreen();
  void wholeDevicePixels_data();
  void wholeDevicePixels();
  void shownAtWholeDevicePixels();
  void listsShowTheirEntriesWhole();
  void qtTextsInChinese();

 private:
  template <typename T>
  T* Control(const char* name) {
    // Looks the control up by object name. qFatal ends the whole run, so callers may use the
    // result without a null check.
    T* control = window_->findChild<T*>(QLatin1StringView(name));
    if (!control) qFatal("no control %s", name);
    return control;
  }
  PictureBox* Pic() { return Control<PictureBox>("Pic"); }
  // Reads the image Pic keeps, not the screen, so what Container hides is seen too.
  QImage Shown(QRect area) const { return window_->findChild<PictureBox*>(u"Pic"_s)->Image().copy(area); }
  void Click(const char* name) { QTest::mouseClick(Control<QPushButton>(name), Qt::LeftButton); }
  QString Picture(const QString& name, const QImage& image);
  void Select(const QString& path);
  // Hands the next modal dialog of type T, once it is up, to `act`.
  template <typename T>
  void OnNextModal(std::function<void(T*)> act);
  // Clicks the button labelled `button` in the next message box; its texts go to *text.
  void AnswerMessageBox(const QString& button, QString* text = nullptr);

  // One folder for the whole run: files of earlier tests are still there, and Picture overwrites
  // one of the same name.
  QTemporaryDir dir_;
  // Replies still to be given, oldest first.
  std::deque<FileDialogAnswer> answers_;
  // Every request made in the current test, the cancelled ones included.
  std::vector<FileDialogRequest> requests_;
  std::unique_ptr<FrmTest> window_;
};

void MainWindowTest::init() {
  answers_.clear();
  requests_.clear();
  // In place before the window exists, so no file dialog can open for real.
  SetFileDialog([this](const FileDialogRequest& request) {
    requests_.push_back(request);
    // With nothing queued the dialog counts as cancelled.
    if (answers_.empty()) return FileDialogAnswer{};
    FileDialogAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  window_ = std::make_unique<FrmTest>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::cleanup() {
  // The window goes first, while the function it may call is still installed. The empty function
  // set next brings back the real QFileDialog.
  window_.reset();
  SetFileDialog({});
}

QString MainWindowTest::Picture(const QString& name, const QImage& image) {
  const QString path = dir_.filePath(name);
  // The contents are BMP whatever the extension in the name.
  if (!image.save(path, "BMP")) qFatal("cannot write %s", qPrintable(path));
  return path;
}

void MainWindowTest::Select(const QString& path) {
  // Queued before the click, because the window asks for the file while the click is being
  // handled.
  answers_.push_back({path, 1});
  Click("CmdSelect");
}

// The answer is given again on every tick for as long as that same dialog stays up: a busy
// machine can have a dialog take an answer before it is ready for it (a file dialog whose
// model is still loading ignores its accept), and a dialog left open would hang the test.
template <typename T>
void MainWindowTest::OnNextModal(std::function<void(T*)> act) {
  auto* timer = new QTimer(this);
  // Three states: empty while no dialog has been seen, then a pointer to the one being answered,
  // which QPointer turns to null when that dialog is deleted. It is shared because the lambda's
  // own captures are const.
  auto target = std::make_shared<std::optional<QPointer<T>>>();
  connect(timer, &QTimer::timeout, this, [timer, act, target] {
    // A modal widget of another type gives null here, so the timer goes on waiting for a T.
    T* up = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!target->has_value()) {
      if (up == nullptr) return;
      *target = up;
    }
    // The answered dialog is gone, hidden or replaced by another. Stopping here keeps a second
    // dialog from getting an answer meant for the first.
    if (up == nullptr || up != target->value().data() || !up->isVisible()) {
      timer->stop();
      // Not a plain delete, since this runs inside the timer's own signal.
      timer->deleteLater();
      return;
    }
    // May run several times for one dialog, so act has to bear repetition.
    act(up);
  });
  // Ticks arrive while the dialog runs its own event loop, which is why this is started before the
  // step that opens it.
  timer->start(10);
}

void MainWindowTest::AnswerMessageBox(const QString& button, QString* text) {
  OnNextModal<QMessageBox>([button, text](QMessageBox* box) {
    if (text) *text = box->text() + u'\n' + box->informativeText();
    // Read before the click, compared after it: a failing QCOMPARE returns at once, and before the
    // click that would leave the box open with the test stuck behind it.
    const QString title = box->windowTitle();
    for (QAbstractButton* candidate : box->buttons()) {
      // The label must match exactly. If no button does, the box stays up and the next tick tries
      // again.
      if (candidate->text() == button) candidate->click();
    }
    // Every box the window shows carries the window's own caption.
    QCOMPARE(title, u"Quelvane（24位-16位）"_s);
  });
}

void MainWindowTest::startState() {
  QCOMPARE(window_->windowTitle(), u"Quelvane（24位-16位）"_s);
  QCOMPARE(window_->size(), QSize(1028, 629));
  QVERIFY(!window_->windowIcon().isNull());
  QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
  // The place is checked by centres, as the outer frame depends on the platform.
  const QPoint centre = window_->screen()->availableGeometry().center();
  // Within the border's width: the platform puts its border around or beside the client area.
  QVERIFY((window_->geometry().center() - centre).manhattanLength() <= 4);
  QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);

  struct Expected {
    const char* name;
    QString text;
    QRect geometry;
  };
  const Expected buttons[] = {{"CmdSelect", u"选择图像..."_s, {16, 8, 97, 25}},
                              {"Command1", u"转换位16位图像"_s, {136, 8, 97, 25}},
                              {"CmdSave", u"保存16图像"_s, {256, 8, 105, 25}}};
  for (const Expected& e : buttons) {
    QCOMPARE(Control<QPushButton>(e.name)->text(), e.text);
    QCOMPARE(Control<QPushButton>(e.name)->geometry(), e.geometry);
  }
  const Expected labels[] = {{"Label1", u"抖动方式"_s, {376, 16, 57, 25}},
                             {"Label2", u"保存格式"_s, {576, 16, 57, 25}}};
  for (const Expected& e : labels) {
    QCOMPARE(Control<QLabel>(e.name)->text(), e.text);
    QCOMPARE(Control<QLabel>(e.name)->geometry(), e.geometry);
  }

  struct List {
    const char* name;
    QStringList entries;
    QRect geometry;
  };
  const List lists[] = {
      {"CmbDither", {u"无抖动"_s, u"顺序抖动"_s, u"Floyd-Steinberg抖动"_s}, {440, 14, 113, 20}},
      {"CmbFormat",
       {u"X1R5G5B5"_s, u"R5G6B5"_s, u"R6G5B5"_s, u"R5G5B6"_s, u"X4R4G4B4"_s},
       {640, 14, 113, 20}}};
  for (const List& l : lists) {
    auto* box = Control<QComboBox>(l.name);
    QStringList entries;
    for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
    QCOMPARE(entries, l.entries);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), l.entries.front());
    // Editable lists accept any text, which typedListTextWritesNothing puts to use.
    QVERIFY(box->isEditable());
    QCOMPARE(box->geometry(), l.geometry);
  }

  auto* container = Control<QFrame>("Container");
  QCOMPARE(container->geometry(), QRect(16, 48, 1007, 569));
  QVERIFY(container->frameWidth() > 0);
  // Pic's place is measured from the inside of Container's border.
  QCOMPARE(Pic()->parentWidget()->geometry(), container->contentsRect());
  // Pic is larger than Container and starts shifted left and up, so only part of it is visible
  // until it is dragged.
  QCOMPARE(Pic()->geometry(), QRect(-8, -40, 1024, 768));
  QCOMPARE(Pic()->Image().size(), QSize(1024, 768));
  QCOMPARE(Pic()->Image(), Filled({1024, 768}, qRgb(0, 0, 0)));
}

// Shrinks the window below its starting size and then grows it beyond, so a layout or anchor
// acting in either direction would move some control.
void MainWindowTest::controlsStayWhenResized() {
  std::vector<QRect> before;
  const auto children = window_->findChildren<QWidget*>();
  for (const QWidget* child : children) before.push_back(child->geometry());
  window_->resize(500, 300);
  window_->resize(1400, 900);
  for (size_t i = 0; i < before.size(); ++i) QCOMPARE(children[i]->geometry(), before[i]);
}

void MainWindowTest::tabOrder() {
  window_->activateWindow();
  // Without an active window there is no focus widget to follow.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  Control<QPushButton>("CmdSelect")->setFocus();
  // The full ring, ending where it began. Command1 comes after the two lists although it stands
  // second in the row of buttons.
  const char* order[] = {"CmdSave", "CmbDither", "CmbFormat", "Command1", "Container", "Pic",
                         "CmdSelect"};
  for (const char* name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    // An editable list takes the focus in its text field.
    if (focus && qobject_cast<QComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
    QVERIFY2(focus && focus->objectName() == QLatin1StringView(name), name);
  }
}

void MainWindowTest::selectShowsThePicture() {
  const QImage image = TestPicture(37, 23, 0);
  const QString path = Picture(u"picture.bmp"_s, image);
  Click("CmdSelect");  // cancelled: no answer is queued
  QCOMPARE(Pic()->Image(), Filled({1024, 768}, qRgb(0, 0, 0)));

  Select(path);
  // The cancelled dialog counts as the first request.
  QCOMPARE(requests_.size(), size_t{2});
  const FileDialogRequest& request = requests_.back();
  QCOMPARE(request.Owner, window_.get());
  QCOMPARE(request.Title, u"打开"_s);
  QVERIFY(!request.Save);
  QVERIFY(request.InitialDir.isEmpty());
  const std::vector<FilterPair> filters = {{u"All Files"_s, u"*.jpg;*.bmp"_s},
                                           {u"JPG文件(*.jpg)"_s, u"*.jpg"_s},
                                           {u"BMP文件(*.bmp)"_s, u"*.bmp"_s}};
  QVERIFY(request.Filters == filters);
  QCOMPARE(Shown({0, 0, 37, 23}), image);
  // A strip right of the picture and reaching below it, still black: the picture is drawn at its
  // own size.
  QCOMPARE(Shown({37, 0, 10, 30}), Filled({10, 30}, qRgb(0, 0, 0)));
  // Selecting leaves the caption alone; only converting changes it.
  QCOMPARE(window_->windowTitle(), u"Quelvane（24位-16位）"_s);
}

void MainWindowTest::convertShowsTheLayoutsWords_data() {
  QTest::addColumn<int>("dither");
  QTest::addColumn<int>("format");
  // The numbers are list positions, which double as the codes for Dither and Format. Together the
  // rows use every format and every dither mode.
  QTest::newRow("none X1R5G5B5") << 0 << 0;
  QTest::newRow("ordered R5G6B5") << 1 << 1;
  QTest::newRow("diffusion X4R4G4B4") << 2 << 4;
  QTest::newRow("none R6G5B5") << 0 << 2;
  QTest::newRow("diffusion R5G5B6") << 2 << 3;
}

void MainWindowTest::convertShowsTheLayoutsWords() {
  QFETCH(int, dither);
  QFETCH(int, format);
  const QString path = Picture(u"convert.bmp"_s, TestPicture(41, 19, 5));
  Select(path);
  Control<QComboBox>("CmbDither")->setCurrentIndex(dither);
  Control<QComboBox>("CmbFormat")->setCurrentIndex(format);
  Click("Command1");

  // The title ends as the elapsed time in whole milliseconds, so only its form can be checked.
  QVERIFY2(QRegularExpression(u"^转换耗时\\d+毫秒$"_s).match(window_->windowTitle()).hasMatch(),
           qPrintable(window_->windowTitle()));
  // The same file converted without the window, then decoded to RGB for comparison.
  const QImage expected = Converted(path, dither, format);
  QCOMPARE(Shown({0, 0, 41, 19}), expected);
  // The picture is one on which each mode leaves its own words.
  if (dither != 0) QVERIFY(expected != Converted(path, 0, format));
}

// With nothing selected the command still runs through and reports a time, but Pic stays black.
void MainWindowTest::convertWithoutPicture() {
  Click("Command1");
  QVERIFY(window_->windowTitle().startsWith(u"转换耗时"_s));
  QCOMPARE(Pic()->Image(), Filled({1024, 768}, qRgb(0, 0, 0)));
}

void MainWindowTest::typedListTextWritesNothing_data() {
  QTest::addColumn<QString>("list");
  QTest::newRow("dither") << u"CmbDither"_s;
  QTest::newRow("format") << u"CmbFormat"_s;
}

void MainWindowTest::typedListTextWritesNothing() {
  QFETCH(QString, list);
  Select(Picture(u"typed.bmp"_s, TestPicture(30, 20, 11)));
  auto* box = Control<QComboBox>(qPrintable(list));
  const int entries = box->count();
  // Selects the current entry so that the typed text replaces it.
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), u"abc"_s);
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  // An editable QComboBox by default adds typed text to its list on Return; here the list must
  // stay as it was.
  QCOMPARE(box->count(), entries);
  QCOMPARE(box->currentText(), u"abc"_s);

  Click("Command1");
  QVERIFY(window_->windowTitle().startsWith(u"转换耗时"_s));
  // Dib16 stays as the selection made it, all zero: the conversion was refused.
  QCOMPARE(Shown({0, 0, 30, 20}), Filled({30, 20}, qRgb(0, 0, 0)));
}

void MainWindowTest::saveWritesTheImage() {
  const QString path = Picture(u"save.bmp"_s, TestPicture(29, 17, 9));
  Select(path);
  Control<QComboBox>("CmbDither")->setCurrentIndex(1);
  Control<QComboBox>("CmbFormat")->setCurrentIndex(1);
  Click("Command1");
  // No answer is queued, so no file may appear.
  Click("CmdSave");  // cancelled
  const QString out = dir_.filePath(u"out.bmp"_s);
  QVERIFY(!QFile::exists(out));

  answers_.push_back({out, 1});
  Click("CmdSave");
  const FileDialogRequest& request = requests_.back();
  QCOMPARE(request.Title, u"保存"_s);
  QVERIFY(request.Save);
  QVERIFY(request.Filters == (std::vector<FilterPair>{{u"BMP文件(*.bmp)"_s, u"*.bmp"_s}}));

  C16DIB expected;
  ConvertFile(path, 1, 1, expected);
  const QString reference = dir_.filePath(u"reference.bmp"_s);
  expected.SaveBmpToFile(Local(reference));
  // Guards the next line, which two unreadable files would otherwise pass.
  QVERIFY(!Contents(reference).isEmpty());
  // Byte for byte, so header form, masks and row order are covered along with the words.
  QCOMPARE(Contents(out), Contents(reference));
}

// A name is kept if its last three characters are bmp in any case, with or without a dot: axbmp
// stays. Otherwise .bmp is appended, not swapped in: a.jpg becomes a.jpg.bmp, and bm, being too
// short, becomes bm.bmp.
void MainWindowTest::saveExtensionRule_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("saved");
  QTest::newRow(".BMP") << u"a.BMP"_s << u"a.BMP"_s;
  QTest::newRow("xbmp") << u"axbmp"_s << u"axbmp"_s;
  QTest::newRow("BmP") << u"a.BmP"_s << u"a.BmP"_s;
  QTest::newRow(".jpg") << u"a.jpg"_s << u"a.jpg.bmp"_s;
  QTest::newRow("none") << u"a"_s << u"a.bmp"_s;
  QTest::newRow("bm") << u"bm"_s << u"bm.bmp"_s;
}

void MainWindowTest::saveExtensionRule() {
  QFETCH(QString, answer);
  QFETCH(QString, saved);
  Select(Picture(u"rule.bmp"_s, TestPicture(5, 4, 2)));
  // A folder of its own for each row, so the listing below holds just the file this row saved.
  QTemporaryDir target;
  answers_.push_back({target.filePath(answer), 1});
  // No conversion ran: selecting a picture is enough for there to be a 16-bit image to save.
  Click("CmdSave");
  QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{saved});
}

// The dialog returns "replaced", which does not exist, while the window would write replaced.bmp,
// which does. The file dialog cannot have asked about that name, so the window must. The first
// answer is no and the file keeps its contents; the second is yes and it is overwritten.
void MainWindowTest::appendedNameAsksBeforeReplacing() {
  Select(Picture(u"replace.bmp"_s, TestPicture(6, 3, 4)));
  const QString existing = dir_.filePath(u"replaced.bmp"_s);
  {
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
  }
  QString question;
  AnswerMessageBox(u"否"_s, &question);
  answers_.push_back({dir_.filePath(u"replaced"_s), 1});
  Click("CmdSave");
  // The question has to name the file with the extension added.
  QVERIFY2(question.contains(existing), qPrintable(question));
  QCOMPARE(Contents(existing), QByteArray("keep"));

  AnswerMessageBox(u"是"_s);
  answers_.push_back({dir_.filePath(u"replaced"_s), 1});
  Click("CmdSave");
  // Every BMP file begins with the letters BM.
  QVERIFY(Contents(existing).startsWith("BM"));
}

void MainWindowTest::sixteenBitFile() {
  const QString own = dir_.filePath(u"own.bmp"_s);
  C16DIB written;
  ConvertFile(Picture(u"own-source.bmp"_s, TestPicture(23, 13, 8)), 0, 1, written);
  written.SaveBmpToFile(Local(own));
  // This refusal is what sends Select to the 16-bit reader below.
  QVERIFY2(!C24DIB().LoadPictureFormFile(Local(own)), "the picture import takes our own file");

  // No picture held: the words the reader put into Dib16 are shown, read through the block
  // its InitializeDib made, which is 5-5-5 whatever layout wrote them.
  Select(own);
  // The words were written as R5G6B5, format 1, but are decoded as format 0.
  QCOMPARE(Shown({0, 0, 23, 13}), Decoded(written, 0));

  // A picture held: it is shown again, and Dib16 is made anew at its size.
  const QString held = Picture(u"held.bmp"_s, TestPicture(31, 7, 3));
  Select(held);
  Select(own);
  QCOMPARE(Shown({0, 0, 31, 7}), TestPicture(31, 7, 3));
  Click("Command1");
  // Both lists still stand at their first entry, hence dither 0 and format 0, and the size is that
  // of the held picture, not of the 16-bit file.
  QCOMPARE(Shown({0, 0, 31, 7}), Converted(held, 0, 0));
}

void MainWindowTest::persistentImageIsCutAndNeverCleared() {
  const QImage large = TestPicture(1030, 770, 1);
  Select(Picture(u"large.bmp"_s, large));
  // The 1030 x 770 picture loses its last 6 columns and 2 rows.
  QCOMPARE(Pic()->Image(), large.copy(0, 0, 1024, 768));

  const QImage small = TestPicture(20, 10, 77);
  Select(Picture(u"small.bmp"_s, small));
  QCOMPARE(Shown({0, 0, 20, 10}), small);
  // These two strips and the 20 x 10 corner make up the whole of Pic, so nothing outside the small
  // picture may have changed.
  QCOMPARE(Shown({20, 0, 1004, 768}), large.copy(20, 0, 1004, 768));
  QCOMPARE(Shown({0, 10, 20, 758}), large.copy(0, 10, 20, 758));
}

void MainWindowTest::drag_data() {
  QTest::addColumn<std::vector<MouseStep>>("steps");
  QTest::addColumn<QPoint>("expected");
  constexpr auto Press = QEvent::MouseButtonPress;
  constexpr auto Move = QEvent::MouseMove;
  constexpr auto L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
  constexpr auto None = Qt::NoButton;
  // Pic starts at (-8, -40): the pointer at (92, 60) grabs Pic's point (100, 100). Inside the
  // border Container is 1003 x 565, so the far limits are -21 and -203.
  const MouseStep grab{Press, L, L, {92, 60}};
  // The pointer moves by (20, 50), which would put Pic at (12, 10). Past 0 it is held at 0, so no
  // gap opens at the left or top.
  QTest::newRow("snap to 0") << std::vector<MouseStep>{grab, {Move, None, L, {112, 110}}}
                             << QPoint(0, 0);
  // 79 - 100 = -21 and -103 - 100 = -203, both exactly on the limit.
  QTest::newRow("far limit taken")
      << std::vector<MouseStep>{grab, {Move, None, L, {79, -103}}} << QPoint(-21, -203);
  // This would give -22 and -204. Unlike the near side, the far side does not snap: the move is
  // dropped and Pic stays where it was.
  QTest::newRow("one past the far limit refused")
      << std::vector<MouseStep>{grab, {Move, None, L, {78, -104}}} << QPoint(-8, -40);
  // Across, 78 - 100 = -22 is refused; down, 70 - 100 = -30 is taken in the same move.
  QTest::newRow("each axis alone")
      << std::vector<MouseStep>{grab, {Move, None, L, {78, 70}}} << QPoint(-8, -30);
  // After the first move Pic stands at (-18, -45). The second ends at (87 - 100, 58 - 100), which
  // holds only if the grabbed point is still (100, 100).
  QTest::newRow("grabbed point follows the pointer")
      << std::vector<MouseStep>{grab, {Move, None, L, {82, 55}}, {Move, None, L, {87, 58}}}
      << QPoint(-13, -42);
  QTest::newRow("right button")
      << std::vector<MouseStep>{{Press, R, R, {92, 60}}, {Move, None, R, {82, 50}}}
      << QPoint(-8, -40);
  QTest::newRow("middle button")
      << std::vector<MouseStep>{{Press, M, M, {92, 60}}, {Move, None, M, {82, 50}}}
      << QPoint(-8, -40);
  // The left button must be the only one held for a move to count.
  QTest::newRow("left with another button")
      << std::vector<MouseStep>{grab, {Move, None, L | R, {82, 50}}} << QPoint(-8, -40);
  // The right press at (42, 10) must not replace the grabbed point: 87 - 100 = -13 and 55 - 100 =
  // -45.
  QTest::newRow("another press keeps the grabbed point")
      << std::vector<MouseStep>{grab, {Press, R, L | R, {42, 10}}, {Move, None, L, {87, 55}}}
      << QPoint(-13, -45);
}

void MainWindowTest::drag() {
  QFETCH(std::vector<MouseStep>, steps);
  QFETCH(QPoint, expected);
  // The limits in the table were worked out from this size: 1003 - 1024 = -21 and 565 - 768 =
  // -203.
  QCOMPARE(Pic()->parentWidget()->size(), QSize(1003, 565));
  for (const MouseStep& step : steps) {
    // Worked out afresh for each step, since the step before may have moved Pic. The first press
    // gives (92, 60) - (-8, -40) = (100, 100).
    const QPointF local = step.at - Pic()->pos();
    QMouseEvent event(step.type, local, Pic()->mapToGlobal(local), step.button, step.buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(Pic(), &event);
  }
  QCOMPARE(Pic()->pos(), expected);
}

void MainWindowTest::failingSaveIsReported() {
  Select(Picture(u"fail.bmp"_s, TestPicture(8, 8, 6)));
  // The folder "missing" is never created, so the file cannot be opened for writing.
  const QString unwritable = dir_.filePath(u"missing/out.bmp"_s);
  QString message;
  AnswerMessageBox(u"确定"_s, &message);
  answers_.push_back({unwritable, 1});
  Click("CmdSave");
  QVERIFY2(message.contains(unwritable), qPrintable(message));
  QVERIFY(!QFile::exists(unwritable));

  // The window goes on working.
  const QString out = dir_.filePath(u"after-failure.bmp"_s);
  answers_.push_back({out, 1});
  Click("CmdSave");
  QVERIFY(Contents(out).startsWith("BM"));
}

// A file written into the test's folder from `bytes`; a name ending in '/' is made a folder.
static QString MadeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  if (name.endsWith(u'/')) {
    QDir().mkpath(path);
    return path.chopped(1);
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    qFatal("cannot write %s", qPrintable(path));
  }
  return path;
}

// Our own 16-bit BMP with a compression no reader takes: a 16-bit BMP refused.
static QByteArray RefusedSixteenBitBmp(const QTemporaryDir& dir) {
  C16DIB image;
  image.InitializeDib(4, 3);
  const QString path = dir.filePath(u"refused-source.bmp"_s);
  image.SaveBmpToFile(Local(path));
  QByteArray bytes = Contents(path);
  bytes[30] = 2;  // biCompression: BI_RLE4, which a 16-bit bitmap cannot have
  return bytes;
}

void MainWindowTest::failingReadIsReported_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("reason");
  QTest::newRow("missing") << u"missing.jpg"_s << QByteArray() << u"文件不存在。"_s;
  QTest::newRow("folder") << u"folder.bmp/"_s << QByteArray() << u"这是一个文件夹，不是文件。"_s;
  QTest::newRow("empty bmp") << u"empty.bmp"_s << QByteArray("") << u"文件是空的。"_s;
  QTest::newRow("text as jpg") << u"notes.jpg"_s << QByteArray("these are notes\n")
                               << u"文件不是能读取的图像。"_s;
  QTest::newRow("refused 16-bit bmp") << u"refused.bmp"_s << RefusedSixteenBitBmp(dir_)
                                      << u"文件不是能读取的BMP图像（包括16位BMP）。"_s;
}

// Every file that cannot be opened gets a box naming it with the reason in the window's
// language; the picture held before stays shown and converts at its own size.
void MainWindowTest::failingReadIsReported() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, reason);
  const QString held = Picture(u"held.bmp"_s, TestPicture(12, 9, 5));
  Select(held);
  const QString path = bytes.isNull() && !name.endsWith(u'/') ? dir_.filePath(name)
                                                               : MadeFile(dir_, name, bytes);
  QString message;
  AnswerMessageBox(u"确定"_s, &message);
  Select(path);
  QCOMPARE(message, u"无法读取文件“%1”。\n"_s.arg(path) + reason);

  QCOMPARE(Shown({0, 0, 12, 9}), TestPicture(12, 9, 5));
  Click("Command1");
  QCOMPARE(Shown({0, 0, 12, 9}), Converted(held, 0, 0));
}

// A JPEG cut short is shown as far as it decodes, with a warning that names it.
void MainWindowTest::partPictureIsShownWithAWarning() {
  const QString whole = dir_.filePath(u"whole.jpg"_s);
  QVERIFY(TestPicture(64, 64, 9).save(whole, "JPG", 95));
  const QByteArray bytes = Contents(whole);
  const QString cut = MadeFile(dir_, u"cut.jpg"_s, bytes.left(bytes.size() / 2));
  QString message;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  OnNextModal<QMessageBox>([&](QMessageBox* box) {
    message = box->text();
    icon = box->icon();
    box->buttons().front()->click();
  });
  Select(cut);
  QCOMPARE(icon, QMessageBox::Warning);
  QCOMPARE(message, u"图像“%1”只显示了一部分。"_s.arg(cut));
  // The top rows came from the file: they are not the black of an empty picture.
  QVERIFY(Shown({0, 0, 64, 8}) != Filled({64, 8}, qRgb(0, 0, 0)));
}

void MainWindowTest::saveDialogFilterIndex() {
  int16_t index = 7;
  // The filter is one string of labels and patterns separated by null characters. The _s suffix
  // keeps them, because it gets the literal's length. A cancelled dialog returns an empty name and
  // leaves the index as it was.
  QVERIFY(ShowSaveDialog(nullptr, u"a\0*.a\0b\0*.b"_s, u"t"_s, index).isEmpty());
  QCOMPARE(index, int16_t{7});
  answers_.push_back({u"/x/y"_s, 2});
  QCOMPARE(ShowSaveDialog(nullptr, u"a\0*.a\0b\0*.b"_s, u"t"_s, index), u"/x/y"_s);
  // On success the index is the chosen filter's, counted from 1.
  QCOMPARE(index, int16_t{2});
  QVERIFY(requests_.back().Filters ==
          (std::vector<FilterPair>{{u"a"_s, u"*.a"_s}, {u"b"_s, u"*.b"_s}}));
}

// Types a name into the dialog's own field, as a user would. selectFile() would go through the
// dialog's folder model, which on a busy machine can still be loading and undo the choice.
static void TypeFileName(QFileDialog* dialog, const QString& path) {
  // Finds the field by the object name used inside Qt's own dialog widget; a native dialog would
  // have none.
  QLineEdit* field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
  if (!field) qFatal("the file dialog has no name field");
  field->setText(path);
}

void MainWindowTest::qFileDialogGetsTheRequest() {
  // Drops the function init installed, so the calls below open real QFileDialogs. init installs it
  // again for the next test.
  SetFileDialog({});
  const QString typed = dir_.filePath(u"not-there.jpg"_s);
  QStringList filters;
  QString title;
  OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    title = dialog->windowTitle();
    TypeFileName(dialog, typed);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
  });
  const QString filter = u"All Files\0*.jpg;*.bmp\0JPG文件(*.jpg)\0*.jpg"_s;
  // The call blocks until the dialog closes, so the locals the lambda captures by reference stay
  // alive. The name comes back although no such file exists.
  QCOMPARE(ShowOpenDialog(window_.get(), filter, u"打开"_s), typed);
  QCOMPARE(title, u"打开"_s);
  // The semicolons between patterns become the spaces Qt expects, and the patterns follow the
  // label in brackets even where the label already shows them.
  QCOMPARE(filters, (QStringList{u"All Files (*.jpg *.bmp)"_s, u"JPG文件(*.jpg) (*.jpg)"_s}));

  const QString named = dir_.filePath(u"named.bmp"_s);
  bool asksBeforeReplacing = false;
  OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
    asksBeforeReplacing = dialog->acceptMode() == QFileDialog::AcceptSave &&
                          !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    TypeFileName(dialog, named);
    static_cast<QDialog*>(dialog)->accept();
  });
  int16_t index = 0;
  QCOMPARE(ShowSaveDialog(window_.get(), u"BMP文件(*.bmp)\0*.bmp"_s, u"保存"_s, index), named);
  // Accepting sets the index to the first filter, even from 0.
  QCOMPARE(index, int16_t{1});
  QVERIFY(asksBeforeReplacing);

  OnNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  index = 5;
  QVERIFY(ShowSaveDialog(window_.get(), u"BMP文件(*.bmp)\0*.bmp"_s, u"保存"_s, index).isEmpty());
  // Rejecting must not touch the index.
  QCOMPARE(index, int16_t{5});
}

void MainWindowTest::dropOpensLikeSelect() {
  const QString file = Picture(u"dropped.bmp"_s, TestPicture(30, 20, 9));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file)});
  const QPoint at = window_->rect().center();
  // Sent straight to the window, with no real drag. The enter event comes first, as it decides
  // whether a drop is offered at all.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);
  QCOMPARE(Shown({0, 0, 30, 20}), TestPicture(30, 20, 9));
  // The dropped file was opened without asking for a name.
  QVERIFY(requests_.empty());
  // The 16-bit image took the picture's size, as after 选择图像...
  Click("Command1");
  QCOMPARE(Shown({0, 0, 30, 20}), Converted(file, 0, 0));

  // Two files, or something that is not a local file, are not taken.
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)});
  QDragEnterEvent refused(at, Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &refused);
  QVERIFY(!refused.isAccepted());
  QMimeData remote;
  remote.setUrls({QUrl(u"https://example.org/a.jpg"_s)});
  QDragEnterEvent notLocal(at, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &notLocal);
  QVERIFY(!notLocal.isAccepted());
}

void MainWindowTest::shortcutsRunTheCommands() {
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  const QString file = Picture(u"keys.bmp"_s, TestPicture(8, 8, 2));
  answers_.push_back({file, 1});
  QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(requests_.size(), size_t{1});
  QVERIFY(!requests_.back().Save);
  QCOMPARE(Shown({0, 0, 8, 8}), TestPicture(8, 8, 2));

  // Ctrl+R converts, whichever control has the focus.
  Control<QComboBox>("CmbFormat")->setFocus();
  QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(Shown({0, 0, 8, 8}), Converted(file, 0, 0));
  QVERIFY(window_->windowTitle().startsWith(u"转换耗时"_s));

  const QString saved = dir_.filePath(u"keys-saved.bmp"_s);
  answers_.push_back({saved, 1});
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(requests_.size(), size_t{2});
  QVERIFY(requests_.back().Save);
  QVERIFY(QFileInfo::exists(saved));
}

void MainWindowTest::waitCursorEndsBeforeAMessage() {
  // Starts as true, so the test also fails if no message box ever appears.
  bool waitingUnderTheMessage = true;
  OnNextModal<QMessageBox>([&](QMessageBox* box) {
    waitingUnderTheMessage = QApplication::overrideCursor() != nullptr;
    // Any button will do; only the cursor under the box matters here.
    box->buttons().front()->click();
  });
  Select(dir_.filePath(u"missing.jpg"_s));
  QVERIFY(!waitingUnderTheMessage);
  Select(Picture(u"cursor.bmp"_s, TestPicture(4, 4, 1)));
  // The cursor must be restored after a successful read too.
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// Run on a screen large enough for the window and on one smaller than it (see CMakeLists.txt).
void MainWindowTest::topLeftCornerOnScreen() {
  // The available area leaves out task bars and the like.
  const QRect screenArea = window_->screen()->availableGeometry();
  QVERIFY2(screenArea.contains(window_->frameGeometry().topLeft()),
           qPrintable(u"%1,%2"_s.arg(window_->frameGeometry().left()).arg(window_->frameGeometry().top())));
  // Only a screen that can hold the whole frame must show all of it; on a smaller one the top left
  // corner is enough.
  if (screenArea.width() >= window_->frameGeometry().width() &&
      screenArea.height() >= window_->frameGeometry().height()) {
    QVERIFY(screenArea.contains(window_->frameGeometry()));
  }
}

void MainWindowTest::wholeDevicePixels_data() {
  // perPixel is the whole part of the ratio: at 1.5 a picture pixel still takes one device pixel,
  // because some would otherwise be drawn wider than others.
  QTest::addColumn<qreal>("ratio");
  QTest::addColumn<int>("perPixel");
  QTest::newRow("1") << 1.0 << 1;
  QTest::newRow("1.25") << 1.25 << 1;
  QTest::newRow("1.5") << 1.5 << 1;
  QTest::newRow("2") << 2.0 << 2;
}

void MainWindowTest::wholeDevicePixels() {
  QFETCH(qreal, ratio);
  QFETCH(int, perPixel);
  const QImage checker = Checkerboard(64, 48);
  Select(Picture(u"checker.bmp"_s, checker));
  // Rendering into an image with its own ratio tries each scale without a screen that has it.
  QImage device(Pic()->size() * ratio, QImage::Format_RGB32);
  device.setDevicePixelRatio(ratio);
  // Red does not occur in the checkerboard, so a device pixel left undrawn cannot pass for a drawn
  // one.
  device.fill(qRgb(255, 0, 0));
  Pic()->render(&device);
  for (int y = 0; y < checker.height() * perPixel; ++y) {
    for (int x = 0; x < checker.width() * perPixel; ++x) {
      // At ratio 2 device pixel (5, 3) must show picture pixel (2, 1).
      const QRgb expected = checker.pixel(x / perPixel, y / perPixel);
      if (device.pixel(x, y) != expected) {
        QFAIL(qPrintable(u"device pixel %1,%2 is not picture pixel %3,%4"_s.arg(x).arg(y).arg(
            x / perPixel).arg(y / perPixel)));
      }
    }
  }
}

// What the screen shows of Pic, at the ratio of the screen it runs on (see CMakeLists.txt): every
// run of one colour along a row of a checkerboard is the whole part of the ratio long.
void MainWindowTest::shownAtWholeDevicePixels() {
  const QImage checker = Checkerboard(300, 200);
  Select(Picture(u"checker.bmp"_s, checker));
  // Gives the new picture time to reach the screen before it is grabbed.
  QTest::qWait(50);
  const qreal ratio = window_->devicePixelRatioF();
  const int perPixel = std::max(1, static_cast<int>(ratio));
  const QWidget* inside = Pic()->parentWidget();
  // Positions in the window are in logical pixels, the grabbed image is in device pixels.
  const QPoint at = inside->mapTo(window_.get(), QPoint(0, 0)) * ratio;
  // The whole window, cut here: a grab of a part of it comes back scaled at some ratios.
  const QImage shot =
      window_->screen()->grabWindow(window_->winId()).toImage().copy(at.x(), at.y(), 200, 100);
  QVERIFY(!shot.isNull());
  for (int y = 0; y < shot.height(); ++y) {
    // Counts repeats of the pixel before, so a stretch of one colour is run + 1 long. Lengths are
    // judged where the colour changes; the stretch cut off by the right edge is not.
    int run = 0;
    for (int x = 1; x < shot.width(); ++x) {
      if (shot.pixel(x, y) == shot.pixel(x - 1, y)) {
        ++run;
        continue;
      }
      if (run > 0 && run + 1 != perPixel) {
        QFAIL(qPrintable(u"row %1 at %2: %3 device pixels for one picture pixel at ratio %4"_s.arg(y).arg(x).arg(run + 1).arg(ratio)));
      }
      run = 0;
    }
  }
}

void MainWindowTest::listsShowTheirEntriesWhole() {
  for (const char* name : {"CmbDither", "CmbFormat"}) {
    auto* box = Control<QComboBox>(name);
    QLineEdit* field = box->lineEdit();
    for (int i = 0; i < box->count(); ++i) {
      const QString entry = box->itemText(i);
      const int needed = field->fontMetrics().horizontalAdvance(entry);
      // Compared with the inside of the text field, not the box, whose arrow takes up part of the
      // width.
      QVERIFY2(needed <= field->contentsRect().width(),
               qPrintable(u"%1: %2 of %3 pixels"_s.arg(entry).arg(needed).arg(
                   field->contentsRect().width())));
      QVERIFY2(box->view()->visualRect(box->model()->index(i, 0)).width() >=
                   box->view()->fontMetrics().horizontalAdvance(entry),
               qPrintable(entry));
    }
    // The drop-down list may be wider than the box, but never narrower than its widest entry.
    QVERIFY(box->view()->minimumWidth() >= box->view()->sizeHintForColumn(0));
  }
}

void MainWindowTest::qtTextsInChinese() {
  const char* question = "%1 already exists.\nDo you want to replace it?";
  // translate returns the source text while no translator knows it, which shows that the later
  // difference comes from InstallTranslations.
  QCOMPARE(QCoreApplication::translate("QFileDialog", question), QString::fromLatin1(question));
  // Acts on the whole application, not just this window. Tests run in the order they are declared,
  // and this one is last, so none runs after it with the texts changed.
  InstallTranslations(*QCoreApplication::instance());
  QVERIFY(QCoreApplication::translate("QFileDialog", question) != QString::fromLatin1(question));
}

// Supplies main with a QApplication. The include below it is needed because a class with Q_OBJECT
// is defined in a source file, not a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
