// Qt's own texts (file dialogs, their overwrite question, standard buttons) in the window's
// language.
#pragma once

class QCoreApplication;

namespace quelvane {

// Installs Qt's Chinese translations on `app` when the system has them; the window works in
// any case, with Qt's English texts where they are missing.
void InstallTranslations(QCoreApplication& app);

}  // namespace quelvane
