#include <QApplication>

#include "Platform/QtTranslations.h"
#include "Platform/QuitSignals.h"
#include "Services/Core/AppIdentity.h"
#include "Services/Core/TolvarLogger.h"
#include "TolvarApp.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    tolvar::AppIdentity::apply();
    // Qt's own dialogs and buttons in German, like the app's texts.
    tolvar::QtTranslations::install(app);
    // The app lives in the tray; closing a window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    tolvar::QuitSignals::install();
    tolvar::TolvarLogger::info(QStringLiteral("Tolvar: started"));

    tolvar::TolvarApp tolvar;
    tolvar.launch();
    const int code = app.exec();
    tolvar::TolvarLogger::flush();
    return code;
}
