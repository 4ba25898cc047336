// quelvane [FILE]: the window, with FILE opened in it as 选择图像... opens a file.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#include "ui/main_window.h"
#include "ui/translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quelvane"));

  QCommandLineParser arguments;
  arguments.setApplicationDescription(
      QStringLiteral("Reduces true-colour pictures to 16-bit pixel layouts and shows the result."));
  arguments.addHelpOption();
  arguments.addPositionalArgument(QStringLiteral("FILE"),
                                  QStringLiteral("a picture to open in the window"), QStringLiteral("[FILE]"));
  arguments.process(app);
  if (arguments.positionalArguments().size() > 1) {
    std::fprintf(stderr, "quelvane: one FILE at most\n%s", qPrintable(arguments.helpText()));
    return 2;
  }
  // After the arguments: --help speaks English, as quelvane-cli does.
  quelvane::InstallTranslations(app);

  quelvane::FrmTest window;
  window.show();
  if (!arguments.positionalArguments().isEmpty()) {
    window.OpenPicture(arguments.positionalArguments().front());
  }
  return app.exec();
}
