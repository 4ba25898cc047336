// SPDX-License-Identifier: MIT
#include "ui/compare_launch.h"

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include "files/image_file.h"

namespace quelvane {

void ScreenshotWhenDone(CompareWindow& window, const QString& out) {
  QObject::connect(&window, &CompareWindow::WorkFinished, &window,
                   [&window, out](bool complete) {
                     if (!complete) {
                       std::fprintf(stderr, "quelvane: %s\n",
                                    qUtf8Printable(window.StatusText()));
                       QApplication::exit(1);
                       return;
                     }
                     // A picture decoded only in part is named on stderr, as quelvane-cli does.
                     if (!window.Warning().isEmpty()) {
                       std::fprintf(stderr, "quelvane: %s\n", qUtf8Printable(window.Warning()));
                     }
                     // Let the table and the panes paint their last figures first.
                     QTimer::singleShot(0, &window, [&window, out] {
                       try {
                         SaveImageFile(window.grab().toImage(), QFile::encodeName(out).toStdString(),
                                       "PNG");
                       } catch (const std::exception& error) {
                         std::fprintf(stderr, "quelvane: %s\n", error.what());
                         QApplication::exit(1);
                         return;
                       }
                       QApplication::exit(0);
                     });
                   });
}

void FailWhenTheFileFails(CompareWindow& window) {
  QObject::connect(&window, &CompareWindow::FileFailed, &window,
                   [&window](const QString& message) {
                     QMessageBox box(QMessageBox::Critical, window.windowTitle(), message,
                                     QMessageBox::Ok, &window);
                     box.exec();
                     QApplication::exit(1);
                   });
}

}  // namespace quelvane
