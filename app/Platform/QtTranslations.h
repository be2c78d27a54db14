#pragma once

class QCoreApplication;

namespace tolvar::QtTranslations {

// Loads Qt's own German texts into `app`, so that what Qt draws itself
// (standard buttons, the folder chooser, context menus of text fields)
// speaks German like the rest of the app, whatever the system's language.
// Without the translation files (Debian: qt6-translations-l10n) Qt stays
// English; that is logged once and returns false.
bool install(QCoreApplication &app);

} // namespace tolvar::QtTranslations
