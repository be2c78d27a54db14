#include "Models/WatchFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>

namespace tolvar {

WatchFolder WatchFolder::create(QString path)
{
    WatchFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = std::move(path);
    folder.enabled = true;
    return folder;
}

QString WatchFolder::realPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

size_t qHash(const WatchFolder &folder, size_t seed) noexcept
{
    // Equality compares instants, so the hash reads the instant too (never
    // the time zone a value happens to carry).
    const qint64 scanned = folder.lastScanned ? folder.lastScanned->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, folder.id, folder.path, folder.enabled, folder.lastScanned.has_value(), scanned);
}

} // namespace tolvar
