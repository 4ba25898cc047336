// quelvane [FILE]: the window, with FILE opened in it as 选择图像... opens a file.
// quelvane --compare FILE [--screenshot OUT.png]: the compare window on FILE.
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "ui/compare_window.h"
#include "ui/main_window.h"
#include "ui/translations.h"

namespace {

// `--compare FILE --screenshot OUT.png`: once every figure is in, writes the window as PNG and
// quits; 0 when written, 1 when the picture or the PNG failed.
void ScreenshotWhenDone(quelvane::CompareWindow& window, const QString& out) {
  QObject::connect(&window, &quelvane::CompareWindow::WorkFinished, &window,
                   [&window, out](bool complete) {
                     if (!complete) {
                       std::fprintf(stderr, "quelvane: %s\n",
                                    qUtf8Printable(window.StatusText()));
                       QApplication::exit(1);
                       return;
                     }
                     // Let the table and the panes paint their last figures first.
                     QTimer::singleShot(0, &window, [&window, out] {
                       if (!window.grab().save(out, "PNG")) {
                         std::fprintf(stderr, "quelvane: %s: cannot write the PNG file\n",
                                      qUtf8Printable(out));
                         QApplication::exit(1);
                         return;
                       }
                       QApplication::exit(0);
                     });
                   });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quelvane"));

  QCommandLineParser arguments;
  arguments.setApplicationDescription(
      QStringLiteral("Reduces true-colour pictures to 16-bit pixel layouts and shows the result."));
  arguments.addHelpOption();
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
  arguments.addOption(compare);
  arguments.addOption(screenshot);
  arguments.process(app);
  if (arguments.positionalArguments().size() > 1 ||
      (arguments.isSet(compare) && !arguments.positionalArguments().isEmpty())) {
    std::fprintf(stderr, "quelvane: one FILE at most\n%s", qPrintable(arguments.helpText()));
    return 2;
  }
  if (arguments.isSet(screenshot) && !arguments.isSet(compare)) {
    std::fprintf(stderr, "quelvane: --screenshot needs --compare FILE\n%s",
                 qPrintable(arguments.helpText()));
    return 2;
  }
  // After the arguments: --help speaks English, as quelvane-cli does.
  quelvane::InstallTranslations(app);

  if (arguments.isSet(compare)) {
    quelvane::CompareWindow window;
    if (arguments.isSet(screenshot)) ScreenshotWhenDone(window, arguments.value(screenshot));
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
