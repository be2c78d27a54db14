#include <QApplication>

#include "Platform/QtTranslations.h"
#include "Platform/QuitSignals.h"
#include "Platform/SingleInstance.h"
#include "Services/Core/TolvarLogger.h"
#include "TolvarApp.h"
#include "Views/Kit/Mascot.h"
#include "Views/Shell/PanelHost.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    // Qt's own dialogs and buttons in German, like the app's texts.
    tolvar::QtTranslations::install(app);
    // The installed tolvar.desktop entry: desktops tie windows and
    // notifications to it; the window class is "Tolvar" (the application
    // name), as the entry's StartupWMClass says.
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvar"));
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
    tolvar::TolvarLogger::flush();
    return code;
}
