#include "Models/WatchFolder.h"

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

size_t qHash(const WatchFolder &folder, size_t seed) noexcept
{
    // Equality compares instants, so the hash reads the instant too (never
    // the time zone a value happens to carry).
    const qint64 scanned = folder.lastScanned ? folder.lastScanned->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, folder.id, folder.path, folder.enabled, folder.lastScanned.has_value(), scanned);
}

} // namespace tolvar
