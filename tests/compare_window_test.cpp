// SPDX-License-Identifier: MIT
// The compare window driven on the offscreen platform: the view's zoom and device-pixel
// mapping, the inspector, A/B, the pick into the main window's lists, and the worker keeping
// the window responsive and stopping when told.
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWheelEvent>

#include "images/c16dib.h"
#include "images/c24dib.h"
#include "images/pixel_formats.h"
#include "metrics/butteraugli.h"
#include "ui/api.h"
#include "ui/compare_launch.h"
#include "ui/compare_table.h"
#include "ui/compare_window.h"
#include "ui/dither_names.h"
#include "ui/frozen_columns_table.h"
#include "ui/main_window.h"
#include "ui/pane_view.h"
#include "ui/pixel_inspector.h"
#include "ui/table_export.h"
#include "ui/translations.h"
#include "ui/view_mapping.h"

using namespace Qt::StringLiterals;
using namespace quelvane;

namespace {

// A picture whose every pixel's colour comes from `colour(x, y)`, rows top first.
void Paint(C24DIB& picture, int width, int height, const std::function<QRgb(int, int)>& colour) {
  picture.InitializeDib(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.Pointer() + static_cast<size_t>(height - 1 - y) * picture.stride();
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, y);
      row[3 * x] = static_cast<uint8_t>(qBlue(c));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(c));
      row[3 * x + 2] = static_cast<uint8_t>(qRed(c));
    }
  }
}

// Pixels that differ in every channel along both axes, so that every dither shows.
void Ramp(C24DIB& picture, int width, int height) {
  Paint(picture, width, height, [width, height](int x, int y) {
    return qRgb(x * 255 / std::max(width - 1, 1), y * 255 / std::max(height - 1, 1),
                (x * 7 + y * 13) & 0xFF);
  });
}

// Column and row codes in red and green: even values from 128, so that a grid line, which
// halves a colour, is told apart and undone.
QRgb Coded(int x, int y) { return qRgb(128 + 2 * (x % 64), 128 + 2 * (y % 64), 200); }
int Decode(int channel) { return channel < 128 ? channel * 2 : channel; }

bool WaitFinished(CompareWindow& window, int timeoutMs = 60000) {
  if (!window.Busy()) return true;
  QSignalSpy finished(&window, &CompareWindow::WorkFinished);
  return finished.wait(timeoutMs);
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// `picture` as a JPEG at `path` with its last 1/`cut` of the file's bytes cut off.
QString CutJpeg(const QImage& picture, const QString& path, int cut) {
  QBuffer whole;
  whole.open(QIODevice::WriteOnly);
  picture.save(&whole, "JPG", 95);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(whole.data().left(whole.data().size() - whole.data().size() / cut));
  return path;
}

void SendWheel(QWidget* widget, QPointF at, int delta) {
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

}  // namespace

class CompareWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void zoomAnchoredAtCursor_data();
  void zoomAnchoredAtCursor();
  void deviceMapping();
  void inspectorReadsTheWord_data();
  void inspectorReadsTheWord();
  void inspectorFollowsTheCursor();
  void spaceFlipsBetweenResultAndOriginal();
  void baseScaleIsTheWholePartOfTheRatio_data();
  void baseScaleIsTheWholePartOfTheRatio();
  void oneStepIsOneZoomLevel();
  void differencePaneShowsEachChannelsError();
  void spaceFlipsThePaneUnderThePointer();
  void splitViewShowsOriginalBesideTheResult();
  void tableSortsAndMarksTheBest();
  void pickSetsTheMainWindowsLists();
  void eventsFlowWhileALargePictureConverts();
  void cancelStopsTheWork();
  void butteraugliOverTheVisibleRegion();
  void saveWritesTheSelectedResult();
  void englishTextsFollowTheLocale();
  void tableShowsEveryColumnAndKeepsItsNames();
  void tableCopiesAndSavesAsCsv();
  void keyboardLeavesTheTableAndEscapeCloses();
  void ditherNamesAreOneSet();
  void fileFailuresSayWhy();
  void aFileThatFailsEndsWithStatusOneOnceTheBoxCloses();
  void screenshotModeWritesThePng();
  void imagesBeyondTheBudgetAreConvertedAgain();
};

void CompareWindowTest::zoomAnchoredAtCursor_data() {
  QTest::addColumn<QPointF>("anchor");
  QTest::addColumn<int>("steps");
  QTest::newRow("in by one, left of centre") << QPointF(70.3, 90.8) << 1;
  QTest::newRow("in by three") << QPointF(151.5, 40.2) << 3;
  QTest::newRow("in to the limit") << QPointF(99.9, 99.9) << 20;
  QTest::newRow("out again") << QPointF(123.0, 77.0) << -2;
}

// Zooming in from 1:1 keeps the picture pixel under the cursor under it, step after step.
void CompareWindowTest::zoomAnchoredAtCursor() {
  QFETCH(QPointF, anchor);
  QFETCH(int, steps);
  ViewMapping mapping;
  mapping.Reset(QSize(640, 480), 1.0, QSize(200, 160));
  mapping.OneToOne();
  mapping.PanBy(QPoint(-217, -143));
  mapping.ZoomAt(2, anchor);  // start from 3 x, where zooming out has room too
  const QPointF before = mapping.PictureAt(anchor);
  for (int i = 0; i < std::abs(steps); ++i) {
    const double zoom = mapping.Zoom();
    mapping.ZoomAt(steps > 0 ? 1 : -1, anchor);
    if (mapping.Zoom() == zoom) break;  // at the limit
    const QPointF after = mapping.PictureAt(anchor);
    QCOMPARE(std::floor(after.x()), std::floor(before.x()));
    QCOMPARE(std::floor(after.y()), std::floor(before.y()));
  }
  QVERIFY(mapping.Zoom() <= ViewMapping::kMaxZoom);

  // The wheel on a pane anchors at the pointer the same way.
  ViewMapping shared;
  PaneView pane(&shared);
  pane.resize(200, 160);
  shared.Reset(QSize(640, 480), pane.devicePixelRatioF(), pane.DeviceSize());
  shared.OneToOne();
  const QPointF logical(61.25, 47.75);
  const QPointF device = logical * pane.devicePixelRatioF();
  const QPointF under = shared.PictureAt(device);
  SendWheel(&pane, logical, 120);
  QVERIFY(shared.Zoom() > 1);
  QCOMPARE(std::floor(shared.PictureAt(device).x()), std::floor(under.x()));
  QCOMPARE(std::floor(shared.PictureAt(device).y()), std::floor(under.y()));
}

// Registered once a ratio (QT_SCALE_FACTOR 1, 1.25, 1.5 and 2): at every zoom level, fit and
// 1:1 included, each picture pixel covers the same whole number of device columns and rows as
// its neighbours, or zoomed out each device pixel steps over the same number of picture pixels.
// From 8 x a grid darkens each pixel's first device row and column.
void CompareWindowTest::deviceMapping() {
  C24DIB picture;
  Paint(picture, 60, 40, Coded);
  ViewMapping mapping;
  PaneView pane(&mapping);
  pane.resize(240, 160);
  pane.show();
  QVERIFY(QTest::qWaitForWindowExposed(&pane));
  const double ratio = pane.devicePixelRatioF();
  qInfo("device pixel ratio %g", ratio);
  pane.SetLayers(PaneShows::Original, {&picture, nullptr, nullptr, nullptr});
  mapping.Reset(QSize(60, 40), ratio, pane.DeviceSize());

  auto check = [&](const char* what) {
    const QImage shown = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), pane.DeviceSize());
    const ViewScale scale = mapping.Scale();
    const QPoint offset = mapping.Offset();
    const bool grid = mapping.Zoom() >= 8;
    // Every device pixel inside the picture shows the pixel the mapping names; a run of one
    // pixel's columns is exactly `up` long wherever the run lies wholly in view.
    for (int y = 0; y < shown.height(); ++y) {
      const int64_t py = PictureOf(y, scale, offset.y());
      if (py < 0 || py >= 40) continue;
      for (int x = 0; x < shown.width(); ++x) {
        const int64_t px = PictureOf(x, scale, offset.x());
        if (px < 0 || px >= 60) continue;
        const QRgb c = shown.pixel(x, y);
        const bool first = DeviceOf(px, scale, offset.x()) == x || DeviceOf(py, scale, offset.y()) == y;
        if (Decode(qRed(c)) != qRed(Coded(static_cast<int>(px), 0)) ||
            Decode(qGreen(c)) != qGreen(Coded(0, static_cast<int>(py))) ||
            (qRed(c) < 128) != (grid && first)) {
          QFAIL(qPrintable(u"%1 (%2/%3): device (%4, %5) shows #%6, not pixel (%7, %8)"_s
                               .arg(what)
                               .arg(scale.up)
                               .arg(scale.down)
                               .arg(x)
                               .arg(y)
                               .arg(c, 6, 16)
                               .arg(px)
                               .arg(py)));
        }
      }
    }
    int run = 0;
    int lastColumn = -1;
    const int y0 = static_cast<int>(std::max<int64_t>(0, DeviceOf(0, scale, offset.y())));
    for (int x = 0; x <= shown.width(); ++x) {
      const int column = x < shown.width() ? Decode(qRed(shown.pixel(x, y0))) : -1;
      if (column == lastColumn) {
        ++run;
        continue;
      }
      const bool whole = lastColumn >= 0 && x - run > 0 && x < shown.width() &&
                         DeviceOf(PictureOf(x - run, scale, offset.x()), scale, offset.x()) == x - run;
      if (whole && scale.down == 1) QCOMPARE(run, scale.up);
      run = 1;
      lastColumn = column;
    }
  };

  mapping.Fit();
  check("fit");
  mapping.OneToOne();
  // The whole part of the ratio, written out rather than computed the way the mapping does.
  const std::map<double, int> whole{{1.0, 1}, {1.25, 1}, {1.5, 1}, {2.0, 2}};
  QVERIFY2(whole.count(ratio), "a ratio the ctest cases do not run");
  QCOMPARE(mapping.Scale().up, whole.at(ratio));
  check("1:1");
  for (int i = 0; i < 12 && mapping.Zoom() < ViewMapping::kMaxZoom; ++i) {
    mapping.ZoomAtCentre(1);
    check("zoomed in");
  }
  QCOMPARE(mapping.Zoom(), static_cast<double>(ViewMapping::kMaxZoom));

  // Inside a window the pane may start between two device pixels (7 logical pixels are 8.75 at
  // 1.25): the runs of each picture column stay as long as the zoom says.
  QWidget host;
  host.resize(260, 180);
  PaneView inside(&mapping, &host);
  inside.setGeometry(7, 5, 240, 160);
  inside.SetLayers(PaneShows::Original, {&picture, nullptr, nullptr, nullptr});
  host.show();
  QVERIFY(QTest::qWaitForWindowExposed(&host));
  for (const int zoom : {1, 3, 5}) {
    mapping.SetZoom(zoom);
    const QImage shown = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int y = shown.height() / 2;
    const int left = static_cast<int>(std::ceil(7 * ratio)) + 1;
    const int right = static_cast<int>(std::floor(247 * ratio)) - 1;
    QList<int> runs;
    int run = 0;
    for (int x = left + 1; x < right; ++x) {
      ++run;
      if (shown.pixel(x, y) != shown.pixel(x - 1, y)) {
        runs.append(run);
        run = 0;
      }
    }
    QVERIFY(runs.size() > 4);
    for (int i = 1; i < runs.size(); ++i) {  // the first run starts at the arbitrary `left`
      QVERIFY2(runs[i] == mapping.Scale().up,
               qPrintable(u"zoom %1: runs %2"_s.arg(zoom).arg(
                   [&] { QStringList t; for (int r : runs) t << QString::number(r); return t.join(u' '); }())));
    }
  }

  // Zoomed out on a picture larger than the pane.
  Paint(picture, 1000, 700, Coded);
  mapping.Reset(QSize(1000, 700), ratio, pane.DeviceSize());
  pane.SetLayers(PaneShows::Original, {&picture, nullptr, nullptr, nullptr});
  check("fit, zoomed out");
  mapping.ZoomAtCentre(-1);
  check("zoomed out further");
}

void CompareWindowTest::inspectorReadsTheWord_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("word");
  QTest::addColumn<QList<int>>("fields");
  QTest::addColumn<QList<int>>("widened");
  QTest::newRow("R5G6B5 magenta") << 1 << 0xF81F << QList<int>{31, 0, 31} << QList<int>{255, 0, 255};
  QTest::newRow("R5G6B5 mixed") << 1 << 0x8410 << QList<int>{16, 32, 16} << QList<int>{132, 130, 132};
  QTest::newRow("X1R5G5B5 top bit ignored") << 0 << 0x8000 << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
  QTest::newRow("R6G5B5") << 2 << 0xFC00 << QList<int>{63, 0, 0} << QList<int>{255, 0, 0};
  QTest::newRow("R5G5B6") << 3 << 0x003F << QList<int>{0, 0, 63} << QList<int>{0, 0, 255};
  QTest::newRow("X4R4G4B4") << 4 << 0x0A5C << QList<int>{10, 5, 12} << QList<int>{170, 85, 204};
}

// The inspector reads the word of the pixel at (x, y) from memory row Height - 1 - y, splits it
// into the layout's fields, widens them and subtracts the original.
void CompareWindowTest::inspectorReadsTheWord() {
  QFETCH(int, format);
  QFETCH(int, word);
  QFETCH(QList<int>, fields);
  QFETCH(QList<int>, widened);
  C24DIB source;
  Paint(source, 5, 3, [](int x, int y) { return qRgb(10 * x + y, 100 + y, 7 * x); });
  C16DIB result;
  result.InitializeDib(5, 3);
  const QPoint at(3, 0);  // top row: the last memory row
  uint8_t* bytes = result.Pointer() + 2 * static_cast<size_t>(result.stride()) + 2 * at.x();
  bytes[0] = static_cast<uint8_t>(word);
  bytes[1] = static_cast<uint8_t>(word >> 8);
  const PixelFormat& layout = kPixelFormats[format];
  const std::optional<PixelReport> report = InspectPixel(source, &result, &layout, at);
  QVERIFY(report && report->result);
  QCOMPARE(report->memoryRow, 2);
  QCOMPARE(report->original, (std::array<int32_t, 3>{30, 100, 21}));
  QCOMPARE(report->result->word, static_cast<uint16_t>(word));
  for (int c = 0; c < 3; ++c) {
    QCOMPARE(report->result->fields[c], fields[c]);
    QCOMPARE(report->result->widened[c], widened[c]);
    QCOMPARE(report->result->error[c], widened[c] - report->original[c]);
  }
  const QString text = PixelInspector::Text(*report, &layout, u"name"_s);
  QVERIFY2(text.contains(u"0x%1"_s.arg(word, 4, 16, QChar(u'0')).toUpper().replace(u"0X"_s, u"0x"_s)),
           qPrintable(text));
  QVERIFY(!InspectPixel(source, &result, &layout, QPoint(5, 0)));
  QVERIFY(!InspectPixel(source, &result, &layout, QPoint(0, -1)));
}

// Moving the pointer over a pane reports the pixel under it, with the word the result holds.
void CompareWindowTest::inspectorFollowsTheCursor() {
  C24DIB picture;
  Ramp(picture, 64, 48);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  const int row = 13;  // X4R4G4B4, ordered
  window.SelectRow(row);
  window.ShowInPane(1, PaneShows::Result, row);
  PaneView& pane = window.Pane(1);
  const ViewMapping& mapping = window.Mapping();
  const QPoint pixel(37, 11);
  const double ratio = pane.devicePixelRatioF();
  const QPointF device(DeviceOf(pixel.x(), mapping.Scale(), mapping.Offset().x()) + 0.5,
                       DeviceOf(pixel.y(), mapping.Scale(), mapping.Offset().y()) + 0.5);
  QTest::mouseMove(&pane, (device / ratio).toPoint());
  QVERIFY(window.ResultImage(row));
  const C16DIB& result = *window.ResultImage(row);
  const uint8_t* bytes = result.Pointer() + static_cast<size_t>(47 - pixel.y()) * result.stride() +
                         2 * pixel.x();
  const uint16_t word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  const QString text = window.InspectorText();
  QVERIFY2(text.contains(u"x 37, y 11"_s), qPrintable(text));
  QVERIFY2(text.contains(u"36"_s), qPrintable(text));  // memory row 47 - 11
  QVERIFY2(text.contains(QString::number(word, 16).toUpper().rightJustified(4, u'0')),
           qPrintable(text));
  // The small picture was measured whole: the pixel's perceptual distance is there too.
  QVERIFY2(text.contains(u"butteraugli"_s), qPrintable(text));
}

void CompareWindowTest::baseScaleIsTheWholePartOfTheRatio_data() {
  QTest::addColumn<double>("ratio");
  QTest::addColumn<int>("scale");
  QTest::newRow("1") << 1.0 << 1;
  QTest::newRow("1.25") << 1.25 << 1;
  QTest::newRow("1.5") << 1.5 << 1;
  QTest::newRow("1.75") << 1.75 << 1;
  QTest::newRow("2") << 2.0 << 2;
  QTest::newRow("a hair below 2") << 1.9999999 << 2;
  QTest::newRow("2.5") << 2.5 << 2;
}

void CompareWindowTest::baseScaleIsTheWholePartOfTheRatio() {
  QFETCH(double, ratio);
  QFETCH(int, scale);
  QCOMPARE(BaseScale(ratio), scale);
}

// One wheel notch, or one + or -, moves exactly one zoom level: 1, 2, 3, 4 x and back.
void CompareWindowTest::oneStepIsOneZoomLevel() {
  ViewMapping mapping;
  PaneView pane(&mapping);
  pane.resize(200, 160);
  mapping.Reset(QSize(640, 480), 1.0, QSize(200, 160));
  mapping.OneToOne();
  const QPointF at(100, 80);
  QCOMPARE(mapping.Scale().up, 1);
  SendWheel(&pane, at, 120);
  QCOMPARE(mapping.Scale().up, 2);
  SendWheel(&pane, at, 60);  // half a notch: no step yet
  QCOMPARE(mapping.Scale().up, 2);
  SendWheel(&pane, at, 60);
  QCOMPARE(mapping.Scale().up, 3);
  QTest::keyClick(&pane, Qt::Key_Plus);
  QCOMPARE(mapping.Scale().up, 4);
  QTest::keyClick(&pane, Qt::Key_Minus);
  QCOMPARE(mapping.Scale().up, 3);
  SendWheel(&pane, at, -120);
  QCOMPARE(mapping.Scale().up, 2);
  mapping.OneToOne();
  SendWheel(&pane, at, -120);
  QCOMPARE(mapping.Scale().down, 2);
  QCOMPARE(mapping.Scale().up, 1);
}

// The difference pane shows each channel's own error, amplified: a result off in red only is
// red, one off in blue only is blue.
void CompareWindowTest::differencePaneShowsEachChannelsError() {
  C24DIB picture;
  // X1R5G5B5 holds 0x84 exactly (10000 widened to 10000100); 0x87 is 3 above it.
  Paint(picture, 2, 1, [](int x, int) { return x == 0 ? qRgb(0x87, 0x84, 0x84) : qRgb(0x84, 0x84, 0x87); });
  C16DIB result;
  result.InitializeDib(2, 1);
  result.Dither(0);
  result.Format(0);
  QVERIFY(result.CreateFrom24DIB(picture));
  const QImage difference =
      RenderPane(PaneShows::Difference, {&picture, &result, &kPixelFormats[0], nullptr},
                 {1, 1}, QPoint(0, 0), QSize(2, 1), false);
  QCOMPARE(difference.pixel(0, 0), qRgb(3 * kDifferenceGain, 0, 0));
  QCOMPARE(difference.pixel(1, 0), qRgb(0, 0, 3 * kDifferenceGain));
}

// The pane the pointer enters takes the keys, so Space flips the pane looked at, not the one
// clicked last.
void CompareWindowTest::spaceFlipsThePaneUnderThePointer() {
  C24DIB picture;
  Ramp(picture, 64, 48);
  CompareWindow window;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  window.ShowInPane(0, PaneShows::Result, 3);
  window.ShowInPane(1, PaneShows::Result, 14);
  QTest::mouseClick(&window.Pane(0), Qt::LeftButton, {}, QPoint(20, 20));
  QCOMPARE(QApplication::focusWidget(), &window.Pane(0));
  QEnterEvent enter(QPointF(30, 30), window.Pane(1).mapTo(&window, QPointF(30, 30)),
                    window.Pane(1).mapToGlobal(QPointF(30, 30)));
  QApplication::sendEvent(&window.Pane(1), &enter);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QVERIFY(window.Pane(1).Flipped());
  QVERIFY(!window.Pane(0).Flipped());
}

// Space flips the pane under the pointer between its result and the original, and back.
void CompareWindowTest::spaceFlipsBetweenResultAndOriginal() {
  C24DIB picture;
  Ramp(picture, 64, 48);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  window.ShowInPane(0, PaneShows::Original, 0);
  window.ShowInPane(1, PaneShows::Result, 14);
  PaneView& result = window.Pane(1);
  const ViewMapping& mapping = window.Mapping();
  const QImage original = RenderPane(PaneShows::Original, result.Layers(), mapping.Scale(),
                                     mapping.Offset(), result.DeviceSize(), result.GridShown());
  const QImage converted = result.DeviceImage();
  QVERIFY(converted != original);
  result.setFocus();
  QTest::keyClick(&result, Qt::Key_Space);
  QVERIFY(result.Flipped());
  QCOMPARE(result.Drawn(), PaneShows::Original);
  QCOMPARE(result.DeviceImage(), original);
  // The header says what the pane shows while it is flipped.
  QCOMPARE(window.PaneStateText(1), u"A/B：正在显示原图"_s);
  QTest::keyClick(&result, Qt::Key_Space);
  QCOMPARE(result.Drawn(), PaneShows::Result);
  QCOMPARE(result.DeviceImage(), converted);
  QCOMPARE(window.PaneStateText(1), QString());
  // The other pane is left as it was.
  QVERIFY(!window.Pane(0).Flipped());
}

// Split, a pane shows the original left of its divider and its result right of it; dragging
// the divider moves it without panning.
void CompareWindowTest::splitViewShowsOriginalBesideTheResult() {
  C24DIB picture;
  Ramp(picture, 64, 48);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  window.ShowInPane(1, PaneShows::Result, 14);
  PaneView& pane = window.Pane(1);
  const ViewMapping& mapping = window.Mapping();
  const QImage original = RenderPane(PaneShows::Original, pane.Layers(), mapping.Scale(),
                                     mapping.Offset(), pane.DeviceSize(), pane.GridShown());
  const QImage converted = pane.DeviceImage();
  QTest::mouseClick(window.findChild<QToolButton*>(u"Split1"_s), Qt::LeftButton);
  QVERIFY(pane.Split());
  auto sidesAt = [&](int divider) {
    const QImage split = pane.DeviceImage();
    const int width = split.width();
    return split.copy(0, 0, divider, split.height()) == original.copy(0, 0, divider, split.height()) &&
           split.copy(divider, 0, width - divider, split.height()) ==
               converted.copy(divider, 0, width - divider, split.height());
  };
  QCOMPARE(pane.DividerColumn(), static_cast<int>(std::lround(pane.DeviceSize().width() * 0.5)));
  QVERIFY(sidesAt(pane.DividerColumn()));

  const QPointF offset = mapping.Offset();
  const int y = pane.height() / 2;
  QTest::mousePress(&pane, Qt::LeftButton, {}, QPoint(pane.width() / 2, y));
  QMouseEvent move(QEvent::MouseMove, QPointF(pane.width() / 4.0, y), pane.mapToGlobal(QPointF(pane.width() / 4.0, y)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&pane, &move);
  QTest::mouseRelease(&pane, Qt::LeftButton, {}, QPoint(pane.width() / 4, y));
  QVERIFY(std::abs(*pane.Split() - 0.25) < 1.0 / pane.width());
  QCOMPARE(mapping.Offset(), offset);
  QVERIFY(sidesAt(pane.DividerColumn()));

  QTest::mouseClick(window.findChild<QToolButton*>(u"Split1"_s), Qt::LeftButton);
  QVERIFY(!pane.Split());
  QCOMPARE(pane.DeviceImage(), converted);
}

// Every column sorts by its value, missing figures last; one row per layout is marked best,
// the one with the smallest butteraugli max.
void CompareWindowTest::tableSortsAndMarksTheBest() {
  CompareTable table;
  QCOMPARE(table.rowCount(), kFormatCount * kConversionModeCount);
  table.ClearDistances();  // a measurement starts
  for (int row = 0; row < table.rowCount(); ++row) {
    CompareResult result;
    result.combination = table.Combinations()[row];
    result.converted = true;
    result.medianMs = (row * 7) % 11;
    result.error.psnr = 30 + (row * 5) % 13;
    result.error.meanError = {row - 7.0, 0.5 * row, -0.25 * row};
    table.SetResult(row, result);
    if (row != 4) table.SetDistance(row, 10 + (row * 3) % 5, 2 + row % 4);
  }
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&table);
  sorted.setSortRole(Qt::UserRole);
  for (int column = 0; column < CompareTable::kColumnCount; ++column) {
    sorted.sort(column, Qt::AscendingOrder);
    for (int i = 1; i < sorted.rowCount(); ++i) {
      QVERIFY(sorted.index(i - 1, column).data(Qt::UserRole).toDouble() <=
              sorted.index(i, column).data(Qt::UserRole).toDouble());
    }
  }
  sorted.sort(CompareTable::kButteraugliMax, Qt::AscendingOrder);
  QCOMPARE(sorted.mapToSource(sorted.index(sorted.rowCount() - 1, 0)).row(), 4);  // none last
  sorted.sort(CompareTable::kPsnr, Qt::AscendingOrder);
  QCOMPARE(sorted.index(0, CompareTable::kPsnr).data().toString(), u"42.00"_s);  // best first

  // Row 4's figure is still out: its layout has no mark yet, and the heading counts the figures.
  const int32_t waiting = table.Combinations()[4].format;
  for (int row = 0; row < table.rowCount(); ++row) {
    if (table.Combinations()[row].format == waiting) QVERIFY(!table.BestOfLayout(row));
  }
  const int rows = table.rowCount();
  QCOMPARE(table.headerData(CompareTable::kButteraugliMax, Qt::Horizontal, Qt::DisplayRole).toString(),
           u"BA\n最大 %1/%2"_s.arg(rows - 1).arg(rows));
  table.SetDistance(4, 1e9, 1e9);
  QCOMPARE(table.headerData(CompareTable::kButteraugliMax, Qt::Horizontal, Qt::DisplayRole).toString(),
           u"BA\n最大"_s);

  for (int format = 0; format < kFormatCount; ++format) {
    int marked = 0;
    int best = -1;
    for (int row = 0; row < table.rowCount(); ++row) {
      if (table.Combinations()[row].format != format) continue;
      const double max = row == 4 ? 1e9 : 10 + (row * 3) % 5;
      if (best < 0 || max < (best == 4 ? 1e9 : 10 + (best * 3) % 5)) best = row;
      if (table.BestOfLayout(row)) {
        ++marked;
        QVERIFY(table.index(row, CompareTable::kButteraugliMax).data().toString().startsWith(u"★"_s));
      }
    }
    QCOMPARE(marked, 1);
    QVERIFY(table.BestOfLayout(best));
  }
}

// Ctrl+K opens the compare window on the main window's picture; the pick sets the main
// window's two lists to the selected combination, texts and positions.
void CompareWindowTest::pickSetsTheMainWindowsLists() {
  QTemporaryDir dir;
  QImage image(48, 32, QImage::Format_RGB32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) image.setPixel(x, y, qRgb(x * 5, y * 7, (x + y) * 3));
  }
  const QString path = dir.filePath(u"picture.bmp"_s);
  QVERIFY(image.save(path, "BMP"));
  SetFileDialog([path](const FileDialogRequest&) { return FileDialogAnswer{path, 1}; });
  FrmTest main;
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  QTest::mouseClick(main.findChild<QPushButton*>(u"CmdSelect"_s), Qt::LeftButton);
  SetFileDialog({});
  const QString caption = main.windowTitle();

  auto* pic = main.findChild<QWidget*>(u"Pic"_s);
  QCOMPARE(pic->contextMenuPolicy(), Qt::ActionsContextMenu);
  QCOMPARE(pic->actions().size(), 1);
  QCOMPARE(pic->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
  QTest::keyClick(&main, Qt::Key_K, Qt::ControlModifier);
  auto* compare = main.findChild<CompareWindow*>();
  QVERIFY(compare);
  QVERIFY(compare->isVisible());
  QVERIFY(WaitFinished(*compare));
  QCOMPARE(compare->Mapping().Picture(), QSize(48, 32));

  auto* dither = main.findChild<QComboBox*>(u"CmbDither"_s);
  auto* format = main.findChild<QComboBox*>(u"CmbFormat"_s);
  const Combination wanted{3, DitherMode::Ordered};  // R5G5B6
  const auto& all = compare->Table().Combinations();
  // A further mode cannot be picked, and the greyed button says why.
  const Combination further{3, DitherMode::BlueNoise};
  compare->SelectRow(static_cast<int>(std::find(all.begin(), all.end(), further) - all.begin()));
  QVERIFY(!compare->findChild<QPushButton*>(u"Pick"_s)->isEnabled());
  QVERIFY(compare->findChild<QPushButton*>(u"Pick"_s)->toolTip().contains(u"十五种组合"_s));
  compare->SelectRow(static_cast<int>(std::find(all.begin(), all.end(), wanted) - all.begin()));
  QVERIFY(compare->findChild<QPushButton*>(u"Pick"_s)->isEnabled());
  QTest::mouseClick(compare->findChild<QPushButton*>(u"Pick"_s), Qt::LeftButton);
  QCOMPARE(format->currentIndex(), 3);
  QCOMPARE(format->currentText(), u"R5G5B6"_s);
  QCOMPARE(dither->currentIndex(), 1);
  QCOMPARE(dither->currentText(), u"顺序抖动"_s);
  QCOMPARE(main.windowTitle(), caption);
}

// The worker converts while the window's thread goes on handling events: timers fire and the
// results arrive one by one while the pass runs.
void CompareWindowTest::eventsFlowWhileALargePictureConverts() {
  C24DIB picture;
  Ramp(picture, 2400, 1600);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  int ticksWhileBusy = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] { ticksWhileBusy += window.Busy(); });
  timer.start(1);
  QList<int> progress;
  auto* bar = window.findChild<QProgressBar*>();
  QVERIFY(bar);
  connect(bar, &QProgressBar::valueChanged, [&](int value) { progress.append(value); });
  window.ComparePicture(picture);
  QVERIFY(window.Busy());
  QVERIFY(bar->isVisible());
  auto converted = [&] {
    for (int row = 0; row < window.Table().rowCount(); ++row) {
      if (!window.Table().HasResult(row)) return false;
    }
    return true;
  };
  QTRY_VERIFY_WITH_TIMEOUT(converted(), 240000);
  QVERIFY2(ticksWhileBusy >= 3, qPrintable(QString::number(ticksWhileBusy)));
  QVERIFY(progress.size() >= 3);
  QVERIFY(progress.contains(window.Table().rowCount()));
  // The perceptual figures of so large a picture take long: their own test measures them.
  window.Cancel();
  QVERIFY(WaitFinished(window, 240000));
  QVERIFY(!bar->isVisible());
}

// Cancel stops the pass between two conversions; the results so far stay, the window says so
// and a new pass runs to its end.
void CompareWindowTest::cancelStopsTheWork() {
  C24DIB picture;
  Ramp(picture, 2400, 1600);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy finished(&window, &CompareWindow::WorkFinished);
  window.ComparePicture(picture);
  auto* cancel = window.findChild<QPushButton*>(u"Cancel"_s);
  QVERIFY(cancel->isVisible());
  QTest::mouseClick(cancel, Qt::LeftButton);
  QVERIFY(finished.wait(240000));
  QCOMPARE(finished.takeFirst().at(0).toBool(), false);
  int converted = 0;
  for (int row = 0; row < window.Table().rowCount(); ++row) converted += window.Table().HasResult(row);
  QVERIFY2(converted < window.Table().rowCount(), qPrintable(QString::number(converted)));
  QVERIFY(!window.Busy());
  QVERIFY(!cancel->isVisible());
  QCOMPARE(window.StatusText(), u"已取消"_s);
  // The cells that will not be filled say so, rather than "…".
  const int last = window.Table().rowCount() - 1;
  QVERIFY(!window.Table().HasResult(last));
  for (const int column : {int{CompareTable::kTime}, int{CompareTable::kPsnr},
                           int{CompareTable::kButteraugliMax}}) {
    QCOMPARE(window.Table().index(last, column).data().toString(), u"已取消"_s);
  }

  // A new pass runs to its end.
  C24DIB small;
  Ramp(small, 64, 48);
  window.ComparePicture(small);
  QVERIFY(finished.wait(240000));
  QCOMPARE(finished.takeFirst().at(0).toBool(), true);
  QCOMPARE(window.StatusText(), u"完成"_s);
  for (int row = 0; row < window.Table().rowCount(); ++row) QVERIFY(window.Table().HasResult(row));
}

// A small picture is measured whole; a measurement on demand takes the visible part of the
// zoomed view, says so, and gives the figures libjxl gives over that region.
void CompareWindowTest::butteraugliOverTheVisibleRegion() {
  C24DIB picture;
  Ramp(picture, 96, 64);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  QCOMPARE(window.MeasuredRegion(), (PictureRegion{0, 0, 96, 64}));
  for (int row = 0; row < window.Table().rowCount(); ++row) {
    QVERIFY(!std::isnan(window.Table().DistanceMax(row)));
  }

  ViewMapping& mapping = window.Mapping();
  mapping.OneToOne();
  for (int i = 0; i < 7; ++i) mapping.ZoomAtCentre(1);  // 16 x
  const QRect visible = mapping.VisibleRect();
  QVERIFY(visible.width() < 96 && visible.height() < 64);
  window.MeasureVisible();
  QVERIFY(window.Busy());
  QVERIFY(WaitFinished(window));
  const PictureRegion region = window.MeasuredRegion();
  QCOMPARE(region, (PictureRegion{visible.x(), visible.y(), visible.width(), visible.height()}));
  const int row = 13;  // X4R4G4B4, ordered
  const ButteraugliFigures direct = MeasureButteraugli(
      picture, *window.ResultImage(row), window.Table().Combinations()[row].Layout(),
      region);
  QVERIFY(direct.error.empty());
  QCOMPARE(window.Table().DistanceMax(row), direct.max);
  auto* regionLabel = window.findChild<QLabel*>(u"MeasuredRegion"_s);
  QVERIFY2(regionLabel->text().endsWith(u"，80尼特"_s), qPrintable(regionLabel->text()));

  // Another intensity target applies to the next measurement, and the label names it.
  window.findChild<QSpinBox*>(u"IntensityTarget"_s)->setValue(255);
  QCOMPARE(window.Table().DistanceMax(row), direct.max);
  window.MeasureVisible();
  QVERIFY(WaitFinished(window));
  const ButteraugliFigures bright = MeasureButteraugli(
      picture, *window.ResultImage(row), window.Table().Combinations()[row].Layout(), region,
      {.intensityTarget = 255});
  QCOMPARE(window.Table().DistanceMax(row), bright.max);
  QVERIFY(bright.max > direct.max * 1.05);
  QVERIFY2(regionLabel->text().endsWith(u"，255尼特"_s), qPrintable(regionLabel->text()));

  // The heat map shows the region; outside it the original, dimmed.
  window.ShowInPane(1, PaneShows::HeatMap, row);
  const PaneView& heat = window.Pane(1);
  QVERIFY(heat.Layers().heat);
  QCOMPARE(heat.Layers().heat->Region(), visible);
}

// The save takes the selected result through the save of 保存16图像: ".bmp" appended, the
// file holds the result's words.
void CompareWindowTest::saveWritesTheSelectedResult() {
  C24DIB picture;
  Ramp(picture, 40, 30);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  const int row = 7;  // R6G5B5, ordered
  window.SelectRow(row);
  QTemporaryDir dir;
  const QString name = dir.filePath(u"chosen"_s);
  std::vector<FileDialogRequest> requests;
  SetFileDialog([&](const FileDialogRequest& request) {
    requests.push_back(request);
    return FileDialogAnswer{name, 1};
  });
  QTest::mouseClick(window.findChild<QPushButton*>(u"Save"_s), Qt::LeftButton);
  SetFileDialog({});
  QCOMPARE(requests.size(), size_t{1});
  QVERIFY(requests[0].Save);
  QCOMPARE(requests[0].Title, u"保存"_s);
  C16DIB saved;
  QVERIFY(saved.LoadPictureFormFile(Local(name + u".bmp"_s)));
  QVERIFY(window.ResultImage(row));
  const C16DIB& result = *window.ResultImage(row);
  QCOMPARE(saved.Width(), result.Width());
  QCOMPARE(saved.Height(), result.Height());
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(saved.Pointer()), saved.ImageSize()),
           QByteArray(reinterpret_cast<const char*>(result.Pointer()), result.ImageSize()));
}

// An English locale gets the compare window's English texts; a Chinese or C locale keeps the
// Chinese ones; the main window's texts stay Chinese in every locale.
void CompareWindowTest::englishTextsFollowTheLocale() {
  QCOMPARE(InstallCompareTranslation(*QCoreApplication::instance(), QLocale(QLocale::Chinese)),
           nullptr);
  QCOMPARE(InstallCompareTranslation(*QCoreApplication::instance(), QLocale::c()), nullptr);
  QTranslator* english =
      InstallCompareTranslation(*QCoreApplication::instance(), QLocale(u"en_GB"_s));
  QVERIFY(english);
  {
    CompareWindow window;
    QCOMPARE(window.findChild<QPushButton*>(u"Cancel"_s)->text(), u"Cancel"_s);
    QCOMPARE(window.Table().headerData(CompareTable::kLayout, Qt::Horizontal, Qt::DisplayRole)
                 .toString(),
             u"Layout"_s);
    // The window's three keep the main window's names; the further ones are translated.
    QCOMPARE(DitherName(DitherMode::Ordered), u"顺序抖动"_s);
    QCOMPARE(DitherName(DitherMode::BlueNoise), u"extra: blue noise"_s);
    QCOMPARE(DitherToolTip(DitherMode::None, true),
             u"Keeps each channel's top bits and drops the rest, without dithering."_s);
    QCOMPARE(CompareWindow::OpenCommandText(), u"Compare all combinations..."_s);
    FrmTest main;
    QCOMPARE(main.findChild<QPushButton*>(u"CmdSelect"_s)->text(), u"选择图像..."_s);
    QCOMPARE(main.findChild<QComboBox*>(u"CmbDither"_s)->itemText(1), u"顺序抖动"_s);
  }
  QCoreApplication::removeTranslator(english);
  delete english;
  CompareWindow chinese;
  QCOMPARE(chinese.findChild<QPushButton*>(u"Cancel"_s)->text(), u"取消"_s);
}

// At the default width every column shows, in either language; narrowed, the table scrolls
// sideways under the thumbnail, layout and dither, which stay in place.
void CompareWindowTest::tableShowsEveryColumnAndKeepsItsNames() {
  C24DIB picture;
  Ramp(picture, 32, 24);
  for (const bool english : {false, true}) {
    QTranslator* translator =
        english ? InstallCompareTranslation(*QCoreApplication::instance(), QLocale(u"en_GB"_s))
                : nullptr;
    {
      CompareWindow window;
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      window.ComparePicture(picture);
      QVERIFY(WaitFinished(window));
      QCOMPARE(window.width(), CompareWindow::kDefaultWidth);
      auto* table = window.findChild<FrozenColumnsTable*>();
      QCOMPARE(table->horizontalScrollBar()->maximum(), 0);

      window.resize(900, window.height());
      QTRY_VERIFY(table->horizontalScrollBar()->maximum() > 0);
      table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
      QVERIFY(table->columnViewportPosition(CompareTable::kDither) < 0);
      const QTableView& frozen = table->Frozen();
      QVERIFY(frozen.isVisible());
      int width = 0;
      for (int column = 0; column <= CompareTable::kDither; ++column) {
        QCOMPARE(frozen.columnWidth(column), table->columnWidth(column));
        QCOMPARE(frozen.columnViewportPosition(column), width);
        width += table->columnWidth(column);
      }
      QCOMPARE(frozen.width(), width);
      QVERIFY(frozen.isColumnHidden(CompareTable::kPsnr));
      QCOMPARE(frozen.selectionModel(), table->selectionModel());
    }
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
}

// The table copies as tab-separated text and saves as CSV, in the order it is sorted, marks
// dropped and fields quoted where they hold a separator or a quote.
void CompareWindowTest::tableCopiesAndSavesAsCsv() {
  QStandardItemModel model(2, 3);
  model.setHorizontalHeaderLabels({u"skip"_s, u"BA\n最大"_s, u"name"_s});
  model.setItem(0, 1, new QStandardItem(u"★ 1.250"_s));
  model.setItem(0, 2, new QStandardItem(u"a,b"_s));
  model.setItem(1, 1, new QStandardItem(u"2.000"_s));
  model.setItem(1, 2, new QStandardItem(u"say \"hi\""_s));
  QCOMPARE(DelimitedText(model, u',', 1),
           u"BA 最大,name\n1.250,\"a,b\"\n2.000,\"say \"\"hi\"\"\"\n"_s);
  QCOMPARE(DelimitedText(model, u'\t', 1), u"BA 最大\tname\n1.250\ta,b\n2.000\t\"say \"\"hi\"\"\"\n"_s);

  C24DIB picture;
  Ramp(picture, 32, 24);
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  auto* table = window.findChild<FrozenColumnsTable*>();
  table->sortByColumn(CompareTable::kPsnr, Qt::AscendingOrder);
  const QStringList lines = window.TableText(u',').split(u'\n', Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), window.Table().rowCount() + 1);
  QVERIFY2(lines[0].startsWith(u"格式,抖动,BA 最大,BA 3-范数,PSNR (dB),"_s), qPrintable(lines[0]));
  // Sorted by PSNR, best first, as the table shows it.
  const QString best = table->model()->index(0, CompareTable::kPsnr).data().toString();
  QCOMPARE(lines[1].split(u',')[4], best);

  table->setFocus();
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), window.TableText(u'\t'));

  QTemporaryDir dir;
  const QString name = dir.filePath(u"figures.csv"_s);
  SetFileDialog([&](const FileDialogRequest& request) {
    return request.Save ? FileDialogAnswer{name, 1} : FileDialogAnswer{};
  });
  window.SaveTable();
  SetFileDialog({});
  QFile saved(name);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(saved.readAll()), window.TableText(u','));
}

// Tab leaves the table for the next control, the arrow keys walk its rows, and Escape closes
// the window.
void CompareWindowTest::keyboardLeavesTheTableAndEscapeCloses() {
  C24DIB picture;
  Ramp(picture, 32, 24);
  CompareWindow window;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  auto* table = window.findChild<QTableView*>();
  table->setFocus();
  window.SelectRow(0);
  QTest::keyClick(table, Qt::Key_Down);
  QCOMPARE(window.SelectedRow(), 1);
  QTest::keyClick(table, Qt::Key_Tab);
  QVERIFY(QApplication::focusWidget() != table);
  QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!window.isVisible());
}

// Both windows call the window's three dithers by the same names, the further modes by names
// that contain none of them; every name has a one-sentence tooltip, and the pick button says
// why it is greyed.
void CompareWindowTest::ditherNamesAreOneSet() {
  FrmTest main;
  const auto* list = main.findChild<QComboBox*>(u"CmbDither"_s);
  CompareWindow window;
  window.SetPickTarget([](Combination) {});
  const CompareTable& table = window.Table();
  QStringList further;
  for (int row = 0; row < table.rowCount(); ++row) {
    const Combination& c = table.Combinations()[row];
    const QString name = table.index(row, CompareTable::kDither).data().toString();
    const QString tip = table.index(row, CompareTable::kDither).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.endsWith(u"。"_s) && tip.count(u"。"_s) == 1, qPrintable(tip));
    if (c.InMainWindowLists()) {
      const int code = static_cast<int>(c.mode);
      QCOMPARE(name, list->itemText(code));
      QCOMPARE(list->itemData(code, Qt::ToolTipRole).toString(), tip);
    } else {
      further << name;
      QVERIFY(tip.contains(u"主窗口不提供"_s));
    }
  }
  for (const QString& name : further) {
    for (int code = 0; code < list->count(); ++code) QVERIFY(!name.contains(list->itemText(code)));
    QVERIFY(name != u"Floyd-Steinberg"_s);
  }
  auto* pick = window.findChild<QPushButton*>(u"Pick"_s);
  QVERIFY(pick->toolTip().contains(u"选择"_s));  // nothing selected yet
}

// A file the compare window cannot read is named with the reason, its rows say nothing will
// come, and the window tells whoever opened it; a file cut short is compared as far as it
// decodes, and the status says so once done.
void CompareWindowTest::fileFailuresSayWhy() {
  QTemporaryDir dir;
  CompareWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy failed(&window, &CompareWindow::FileFailed);
  const QString notes = dir.filePath(u"notes.jpg"_s);
  {
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("these are notes\n");
  }
  window.CompareFile(notes);
  QVERIFY(WaitFinished(window));
  QCOMPARE(failed.count(), 1);
  const QString message = u"无法读取图像文件“%1”：文件不是能读取的图像。"_s.arg(notes);
  QCOMPARE(failed.takeFirst().at(0).toString(), message);
  QCOMPARE(window.StatusText(), message);
  QCOMPARE(window.Table().index(0, CompareTable::kTime).data().toString(), u"—"_s);

  QImage picture(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) picture.setPixel(x, y, qRgb(x * 3, y * 2, (x * 7 + y * 13) & 0xFF));
  }
  const QString cut = CutJpeg(picture, dir.filePath(u"cut.jpg"_s), 2);
  window.CompareFile(cut);
  QVERIFY(WaitFinished(window));
  QVERIFY2(failed.isEmpty(), qPrintable(window.StatusText()));
  QVERIFY2(window.StatusText().startsWith(u"完成。图像“%1”只显示了一部分："_s.arg(cut)),
           qPrintable(window.StatusText()));
}

// `quelvane --compare FILE` without --screenshot: the box names the file and its reason, and
// closing it ends the event loop with status 1 rather than leaving an empty window open.
void CompareWindowTest::aFileThatFailsEndsWithStatusOneOnceTheBoxCloses() {
  QTemporaryDir dir;
  const QString missing = dir.filePath(u"missing.jpg"_s);
  CompareWindow window;
  FailWhenTheFileFails(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The box is modal: a timer finds it, reads it and closes it as a user would.
  QString shown;
  QTimer closer;
  connect(&closer, &QTimer::timeout, [&shown] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  closer.start(20);
  // A box never shown or a loop that does not end fails the test instead of hanging it.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, [] { QApplication::exit(-1); });
  guard.start(60000);
  window.CompareFile(missing);
  QCOMPARE(QApplication::exec(), 1);
  QVERIFY2(shown.contains(missing), qPrintable(shown));
  QCOMPARE(shown, window.StatusText());
}

// `quelvane --compare FILE --screenshot OUT.png` writes the window once every figure is in and
// exits 0; a file it cannot read or a wrong option is an exit code and a line naming it.
void CompareWindowTest::screenshotModeWritesThePng() {
  QTemporaryDir dir;
  QImage picture(120, 80, QImage::Format_RGB32);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, x + y));
  }
  const QString input = dir.filePath(u"in.bmp"_s);
  QVERIFY(picture.save(input, "BMP"));
  auto run = [](const QStringList& arguments, QString* error = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"LC_ALL"_s, u"C"_s);  // the window's own texts, which are Chinese
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUELVANE_GUI), arguments);
    if (!process.waitForFinished(240000)) return -1;
    if (error) *error = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  };
  const QString out = dir.filePath(u"shot.png"_s);
  QCOMPARE(run({u"--compare"_s, input, u"--panes"_s, u"4"_s, u"--select"_s, u"r5g6b5,ordered"_s,
                u"--zoom"_s, u"3"_s, u"--screenshot"_s, out}),
           0);
  const QImage shot(out);
  QVERIFY(!shot.isNull());
  QVERIFY(shot.width() >= 800 && shot.height() >= 500);

  QString error;
  // A JPEG cut short is compared as far as it decodes, and named on stderr.
  const QString cut = CutJpeg(picture, dir.filePath(u"cut.jpg"_s), 3);
  QCOMPARE(run({u"--compare"_s, cut, u"--screenshot"_s, out}, &error), 0);
  QVERIFY2(error.contains(u"图像“%1”只显示了一部分"_s.arg(cut)), qPrintable(error));
  QCOMPARE(run({u"--compare"_s, dir.filePath(u"missing.jpg"_s), u"--screenshot"_s, out}, &error), 1);
  QVERIFY2(error.contains(u"missing.jpg"_s) && error.contains(u"文件不存在。"_s), qPrintable(error));
  QCOMPARE(run({u"--compare"_s, input, u"--select"_s, u"RGB565,none"_s}, &error), 2);
  QVERIFY2(error.contains(u"--select"_s), qPrintable(error));
  QCOMPARE(run({u"--screenshot"_s, out}, &error), 2);
  QVERIFY2(error.contains(u"--compare"_s), qPrintable(error));
}

// The window holds the images its panes and selection show and as many more as its budget
// allows; a row whose image was dropped gets it back from the worker, word for word.
void CompareWindowTest::imagesBeyondTheBudgetAreConvertedAgain() {
  C24DIB picture;
  Ramp(picture, 200, 150);
  CompareWindow window;
  window.SetImageBudget(int64_t{3} * 200 * 150 * 2);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.ComparePicture(picture);
  QVERIFY(WaitFinished(window));
  int held = 0;
  int dropped = -1;
  for (int row = 0; row < window.Table().rowCount(); ++row) {
    QVERIFY(window.Table().HasResult(row));
    if (window.ResultImage(row)) {
      ++held;
    } else {
      dropped = row;
    }
  }
  QVERIFY2(held <= 3, qPrintable(QString::number(held)));
  QVERIFY(dropped >= 0);
  window.SelectRow(dropped);
  QTRY_VERIFY(window.ResultImage(dropped));
  const Combination c = window.Table().Combinations()[dropped];
  C16DIB direct;
  direct.InitializeDib(200, 150);
  if (c.InMainWindowLists()) direct.Dither(static_cast<int32_t>(c.mode));
  direct.Format(c.format);
  QVERIFY(direct.CreateFrom24DIB(picture, c.mode));
  const C16DIB& fetched = *window.ResultImage(dropped);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(fetched.Pointer()), fetched.ImageSize()),
           QByteArray(reinterpret_cast<const char*>(direct.Pointer()), direct.ImageSize()));
  // The panes show it, and the save can take it.
  QCOMPARE(window.Pane(1).Layers().result, window.ResultImage(dropped));
  QVERIFY(window.findChild<QPushButton*>(u"Save"_s)->isEnabled());
}

QTEST_MAIN(CompareWindowTest)
#include "compare_window_test.moc"
