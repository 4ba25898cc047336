// SPDX-License-Identifier: MIT
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quelvane {

void InstallTranslations(QCoreApplication& app) {
  // The window speaks Chinese whatever the system's locale, so Qt's texts follow it.
  auto* qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    // Parented to `app`, the empty translator would otherwise stay allocated until the application
    // ends.
    delete qt;
  }
  // Qt asks the newest translator first, so an English one outranks the Chinese one above.
  InstallCompareTranslation(app, QLocale::system());
}

QTranslator* InstallCompareTranslation(QCoreApplication& app, const QLocale& locale) {
  if (locale.language() == QLocale::Chinese || locale.language() == QLocale::C) return nullptr;
  auto* english = new QTranslator(&app);
  if (!english->load(QStringLiteral(":/quelvane/translations/quelvane_en.qm"))) {
    delete english;
    return nullptr;
  }
  QCoreApplication::installTranslator(english);
  return english;
}

}  // namespace quelvane
