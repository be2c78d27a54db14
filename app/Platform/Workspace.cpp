#include "Platform/Workspace.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

namespace tolvar::Workspace {

bool openUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // Qt's desktop services need a GUI application; the probe and the tests
    // run without one.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

bool openFolder(const QString &path)
{
    return openUrl(QUrl::fromLocalFile(path));
}

} // namespace tolvar::Workspace
