/*
 * Joins a bare command name to one folder after another and returns the first candidate that
 * passes the file test. The fixed paths in locate go first, through the caller's predicate, and
 * searchPath is its fallback. Nothing is cached, so each search reads PATH and the disk anew.
 */
#include "Services/Core/ToolLocator.h"

#include <QFileInfo>

namespace tolvar::ToolLocator {

bool fileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

bool isExecutableFile(const QString &path)
{
    // isFile is needed because folders usually carry the execute bit too; both tests follow
    // symbolic links.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> searchPath(const QString &name)
{
    // A slash would let the name lead out of the folder it is joined to.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QStringLiteral("/usr/bin") << QStringLiteral("/usr/local/bin");
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> onSearchPath(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        // With PATH "bin:/opt/bin", only /opt/bin is tried.
        if (!folder.startsWith(QLatin1Char('/')))
            continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> locate(const QStringList &wellKnown, const QString &name, const ExistsFn &exists)
{
    for (const QString &path : wellKnown) {
        if (exists(path))
            return path;
    }
    return searchPath(name);
}

} // namespace tolvar::ToolLocator
