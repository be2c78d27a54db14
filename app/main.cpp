#include <QApplication>

#include "Platform/QtTranslations.h"
#include "Platform/QuitSignals.h"
#include "Platform/SingleInstance.h"
#include "Services/Core/AppIdentity.h"
#include "Services/Core/TolvarLogger.h"
#include "TolvarApp.h"
#include "Views/Kit/Mascot.h"
#include "Views/Shell/PanelHost.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    // Version, build number and the installed tolvar.desktop entry's name:
    // desktops tie windows and notifications to the entry; the window class
    // is "Tolvar" (the application name), as its StartupWMClass says.
    tolvar::AppIdentity::apply();
    // Qt's own dialogs and buttons in German, like the app's texts.
    tolvar::QtTranslations::install(app);
    QApplication::setWindowIcon(tolvar::Mascot::icon(tolvar::MascotMood::Waving));
    // The app lives in the tray; closing a window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    tolvar::QuitSignals::install();

    // Before the store exists: a second app would write the same records
    // from its own copies.
    tolvar::SingleInstance instance;
    switch (instance.claim()) {
    case tolvar::SingleInstance::Role::HandedOver:
        tolvar::TolvarLogger::flush();
        return 0;
    case tolvar::SingleInstance::Role::Unreachable:
        tolvar::TolvarLogger::flush();
        return 1;
    case tolvar::SingleInstance::Role::Primary:
        break;
    }
    tolvar::TolvarLogger::info(QStringLiteral("Tolvar: started"));

    tolvar::TolvarApp tolvar;
    tolvar.launch();
    instance.setActivationHandler([&tolvar]() { tolvar.panelHost().showPanel(); });
    const int code = app.exec();
    tolvar.finishBackgroundWork(code);
    tolvar::TolvarLogger::flush();
    return code;
}
