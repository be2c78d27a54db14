/*
 * Loads one catalogue from Qt's own translations folder and installs it in the application, or
 * logs a warning and returns false.
 */
#include "Platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::QtTranslations {

bool install(QCoreApplication &app)
{
    // "qt_de" names Qt's German catalogues of every module (qtbase, ...).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The application is the parent because the translator must outlive this call:
    // installTranslator() keeps only the pointer.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qt_de"), folder)) {
        delete translator;
        TolvarLogger::warn(QStringLiteral("QtTranslations: no German Qt texts in ") + folder
                           + QStringLiteral(", Qt's own dialogs stay English"));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace tolvar::QtTranslations
