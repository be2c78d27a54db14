/*
 * Gives a test its own home, settings, data and runtime folders under one temporary directory, and
 * points the process environment at them. The variables hold for the whole process and are
 * inherited by programs it starts, so the object must be built before any code looks up these
 * places. Scripts and files are then written below the same directory.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvar::testing {

TempHome::TempHome()
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("bin"));
    root.mkpath(QStringLiteral("config"));
    root.mkpath(QStringLiteral("data"));
    root.mkpath(QStringLiteral("runtime"));
    // The XDG rules ask for a runtime folder that only its owner can access.
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    // The app's one-instance socket lives here: launches of different tests
    // never meet.
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toUtf8());
    // Replaces the caller's PATH: fakes in bin() are found first, while real tools such as git
    // still come from the system folders.
    qputenv("PATH", (bin() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin")).toUtf8());
}

// Goes to bin() unless a folder is given; a script of the same name is overwritten.
QString TempHome::writeScript(const QString &name, const QByteArray &body, const QString &folder) const
{
    const QString dir = folder.isEmpty() ? bin() : folder;
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write script %s", qPrintable(file));
    f.write(body);
    f.close();
    // Without the execute permission the script could not be started as a program.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file;
}

// Missing parent folders are created, so "config/app/settings.json" works at once.
QString TempHome::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write file %s", qPrintable(file));
    f.write(content);
    return file;
}

} // namespace tolvar::testing
