/*
 * Gathers device and app facts as text maps. The default provider reads them from the system and
 * the Qt application on each call, through static functions that its coroutines wrap, so
 * synchronous code can use them too; the static provider hands back copies of the maps it was
 * built with.
 */
#include "Core/SnapshotProvider.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>
#include <QVariant>

#include <sys/utsname.h>

namespace vnk {

Snapshot DefaultSnapshotProvider::device()
{
    Snapshot s;
    s.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    s.insert(QStringLiteral("osVersion"), QSysInfo::prettyProductName());
    struct utsname names {};
    QString machine;
    // A failed uname leaves the machine text empty, which the insert below turns into "unknown",
    // so the key is present either way.
    if (::uname(&names) == 0)
        machine = QString::fromUtf8(names.machine);
    s.insert(QStringLiteral("model"), machine.isEmpty() ? QStringLiteral("unknown") : machine);
    return s;
}

Snapshot DefaultSnapshotProvider::app()
{
    Snapshot s;
    s.insert(QStringLiteral("buildMode"), QStringLiteral("release"));
    const QString bundleId = QGuiApplication::desktopFileName();
    if (!bundleId.isEmpty())
        s.insert(QStringLiteral("bundleId"), bundleId);
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        s.insert(QStringLiteral("version"), version);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QVariant build = app->property("buildNumber");
        // An unset property is an invalid variant and fails the type check, as does a number: an
        // int 42 adds no key, the text "42" does.
        if (build.typeId() == QMetaType::QString && !build.toString().isEmpty())
            s.insert(QStringLiteral("buildNumber"), build.toString());
    }
    return s;
}

QCoro::Task<Snapshot> DefaultSnapshotProvider::deviceSnapshot()
{
    co_return device();
}

QCoro::Task<Snapshot> DefaultSnapshotProvider::appSnapshot()
{
    co_return app();
}

QCoro::Task<Snapshot> StaticSnapshotProvider::deviceSnapshot()
{
    Snapshot s = m_device;
    co_return s;
}

QCoro::Task<Snapshot> StaticSnapshotProvider::appSnapshot()
{
    Snapshot s = m_app;
    co_return s;
}

} // namespace vnk
