// SPDX-License-Identifier: MIT
// Qt's own texts (file dialogs, their overwrite question, standard buttons) in the window's
// language.
#pragma once

class QCoreApplication;
class QLocale;
class QTranslator;

namespace quelvane {

// Installs Qt's Chinese translations on `app` when the system has them; the window works in
// any case, with Qt's English texts where they are missing.
void InstallTranslations(QCoreApplication& app);

// Installs the compare window's English texts on `app` unless `locale` is Chinese or C, whose
// texts are the sources' own; nothing else changes language. The translator, or nullptr.
QTranslator* InstallCompareTranslation(QCoreApplication& app, const QLocale& locale);

}  // namespace quelvane
