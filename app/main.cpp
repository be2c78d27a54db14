#include <QApplication>

#include "Services/TolvarLogger.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvar"));
    QApplication::setOrganizationName(QStringLiteral("Tolvar"));
    QApplication::setQuitOnLastWindowClosed(false);
    tolvar::TolvarLogger::info(QStringLiteral("Tolvar: started"));
    const int code = app.exec();
    tolvar::TolvarLogger::flush();
    return code;
}
