#include "Services/Core/AppIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>

#ifndef TOLVAR_BUILD_NUMBER
#error "the build sets TOLVAR_BUILD_NUMBER"
#endif

namespace tolvar::AppIdentity {

QString version()
{
    return QStringLiteral("1.0.0");
}

QString applicationId()
{
    return QStringLiteral("tolvar");
}

QString buildNumber()
{
    const QString number = QStringLiteral(TOLVAR_BUILD_NUMBER);
    return number.isEmpty() ? QStringLiteral("0") : number;
}

void apply()
{
    QCoreApplication::setApplicationVersion(version());
    // The kit reads the id as the desktop entry's name and the build
    // number as a property of the application object.
    QGuiApplication::setDesktopFileName(applicationId());
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty("buildNumber", buildNumber());
}

} // namespace tolvar::AppIdentity
