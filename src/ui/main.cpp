// SPDX-License-Identifier: MIT
// quelvane [FILE]: the window, with FILE opened in it as 选择图像... opens a file.
// quelvane --compare FILE [--panes N] [--select LAYOUT,DITHER] [--zoom N] [--screenshot OUT.png]:
// the compare window on FILE.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>

#include "files/output_file.h"
#include "ui/compare_combinations.h"
#include "ui/compare_launch.h"
#include "ui/compare_window.h"
#include "ui/main_window.h"
#include "ui/translations.h"
#include "ui/view_mapping.h"

namespace {

// "LAYOUT,DITHER" with the command line's names (X4R4G4B4,ordered), in any case.
std::optional<quelvane::Combination> ParseCombination(const QString& text) {
  const QStringList parts = text.split(u',');
  // Exactly one comma is accepted: "X4R4G4B4" gives one part and "a,b,c" three, and both are
  // refused.
  if (parts.size() != 2) return std::nullopt;
  // Only pairs in the list match, so a known layout with a known dither is still refused when the
  // two are not combined there.
  for (const quelvane::Combination& c : quelvane::CompareCombinations()) {
    const std::string_view layout = c.Layout().name;
    const std::string_view dither = quelvane::ModeInfo(c.mode).keyword;
    // The views are compared by pointer and length, since a string_view need not end in a null
    // character. Trimming lets "x4r4g4b4 , ORDERED" match as well.
    if (parts[0].trimmed().compare(QLatin1StringView(layout.data(), layout.size()),
                                   Qt::CaseInsensitive) == 0 &&
        parts[1].trimmed().compare(QLatin1StringView(dither.data(), dither.size()),
                                   Qt::CaseInsensitive) == 0) {
      return c;
    }
  }
  return std::nullopt;
}

// The start view the options ask for, or a message naming the option that is wrong.
std::optional<QString> StartView(const QCommandLineParser& arguments, const QCommandLineOption& panes,
                                 const QCommandLineOption& select, const QCommandLineOption& zoom,
                                 quelvane::CompareStartView& view) {
  // Options that are not given leave their field of `view` as it came in. The checks run in order
  // and the first wrong option is the one reported.
  if (arguments.isSet(panes)) {
    // toInt gives 0 for text that is no number, so "two" fails the test below just as 3 does.
    view.panes = arguments.value(panes).toInt();
    if (view.panes != 2 && view.panes != 4) {
      return QStringLiteral("--panes: '%1' is not 2 or 4").arg(arguments.value(panes));
    }
  }
  if (arguments.isSet(select)) {
    view.select = ParseCombination(arguments.value(select));
    if (!view.select) {
      return QStringLiteral("--select: '%1' is not LAYOUT,DITHER (as X4R4G4B4,ordered)")
          .arg(arguments.value(select));
    }
  }
  if (arguments.isSet(zoom)) {
    bool number = false;
    view.zoom = arguments.value(zoom).toInt(&number);
    // Both ends are allowed: 1 and kMaxZoom pass, while 0, "1.5" and "x" are refused.
    if (!number || view.zoom < 1 || view.zoom > quelvane::ViewMapping::kMaxZoom) {
      return QStringLiteral("--zoom: '%1' is not a factor from 1 to %2")
          .arg(arguments.value(zoom))
          .arg(quelvane::ViewMapping::kMaxZoom);
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A save cut short by a signal leaves no temporary file behind.
  quelvane::RemoveTemporariesOnSignals();
  QCoreApplication::setApplicationName(QStringLiteral("quelvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QUELVANE_VERSION));

  QCommandLineParser arguments;
  arguments.setApplicationDescription(
      QStringLiteral("Reduces true-colour pictures to 16-bit pixel layouts and shows the result."));
  arguments.addHelpOption();
  arguments.addVersionOption();
  arguments.addPositionalArgument(QStringLiteral("FILE"),
                                  QStringLiteral("a picture to open in the window"), QStringLiteral("[FILE]"));
  const QCommandLineOption compare(
      QStringLiteral("compare"),
      QStringLiteral("Opens the compare window on FILE: every layout and dither side by side."),
      QStringLiteral("FILE"));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("With --compare: writes the window as PNG once every figure is in, then exits."),
      QStringLiteral("OUT.png"));
  const QCommandLineOption panes(QStringLiteral("panes"),
                                 QStringLiteral("With --compare: 2 or 4 panes."), QStringLiteral("N"));
  const QCommandLineOption select(
      QStringLiteral("select"),
      QStringLiteral("With --compare: the combination to show, as X4R4G4B4,ordered."),
      QStringLiteral("LAYOUT,DITHER"));
  const QCommandLineOption zoom(QStringLiteral("zoom"),
                                QStringLiteral("With --compare: zoom factor 1 to 32 at the centre."),
                                QStringLiteral("N"));
  arguments.addOption(compare);
  arguments.addOption(screenshot);
  arguments.addOption(panes);
  arguments.addOption(select);
  arguments.addOption(zoom);
  {
    // The arguments are read before the window system is asked for: --help, --version and a
    // wrong option are answered on a machine without a display.
    const QCoreApplication console(argc, argv);
    arguments.process(console);
  }
  if (arguments.positionalArguments().size() > 1 ||
      (arguments.isSet(compare) && !arguments.positionalArguments().isEmpty())) {
    std::fprintf(stderr, "quelvane: one FILE at most\n%s", qPrintable(arguments.helpText()));
    return 2;
  }
  for (const QCommandLineOption* option : {&screenshot, &panes, &select, &zoom}) {
    if (arguments.isSet(*option) && !arguments.isSet(compare)) {
      std::fprintf(stderr, "quelvane: --%s needs --compare FILE\n%s",
                   qPrintable(option->names().front()), qPrintable(arguments.helpText()));
      return 2;
    }
  }
  quelvane::CompareStartView view;
  if (const std::optional<QString> problem = StartView(arguments, panes, select, zoom, view)) {
    std::fprintf(stderr, "quelvane: %s\n", qPrintable(*problem));
    return 2;
  }
  QApplication app(argc, argv);
  // After the arguments: --help speaks English, as quelvane-cli does.
  quelvane::InstallTranslations(app);

  if (arguments.isSet(compare)) {
    quelvane::CompareWindow window;
    window.SetStartView(view);
    if (arguments.isSet(screenshot)) {
      quelvane::ScreenshotWhenDone(window, arguments.value(screenshot));
    } else {
      quelvane::FailWhenTheFileFails(window);
    }
    window.show();
    window.CompareFile(arguments.value(compare));
    return app.exec();
  }
  quelvane::FrmTest window;
  window.show();
  if (!arguments.positionalArguments().isEmpty()) {
    window.OpenPicture(arguments.positionalArguments().front());
  }
  return app.exec();
}
