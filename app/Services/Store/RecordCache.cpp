#include "Services/Store/RecordCache.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include "Services/Scanning/ProjectScanner.h"

namespace tolvar {

QList<RecordCache::Known> RecordCache::known(const QStringList &folders) const
{
    QList<Known> list;
    list.reserve(folders.size());
    for (const QString &folder : folders) {
        const auto found = m_entries.constFind(folder);
        if (found == m_entries.cend())
            list.append(Known{folder, false, std::nullopt, false, 0});
        else
            list.append(Known{folder, true, found->version, found->record.has_value(), found->generation});
    }
    return list;
}

bool RecordCache::unchanged(const Known &known, const std::optional<RecordVersion> &now)
{
    if (!known.present)
        return false;
    // No file now: unchanged only when there was none before either.
    if (!now)
        return !known.version && !known.hadRecord;
    // A record held without a version (it could not be taken) is read again.
    return known.version && *known.version == *now;
}

QList<RecordCache::Look> RecordCache::look(const QList<Known> &known, const Reader &reader)
{
    QList<Look> looks;
    looks.reserve(known.size());
    QList<qsizetype> toRead;
    for (const Known &entry : known) {
        Look look;
        look.folder = entry.folder;
        look.version = RecordVersion::of(ProjectScanner::recordLocation(entry.folder));
        if (!unchanged(entry, look.version)) {
            look.read = true;
            if (look.version)
                toRead.append(looks.size());
        }
        looks.append(std::move(look));
    }
    if (toRead.isEmpty())
        return looks;
    // Decoding is the cost of a reload; spread it when there is much of it.
    const std::function<void(const qsizetype &)> readOne = [&looks, &reader](const qsizetype &at) {
        looks[at].record = reader(looks.at(at).folder);
    };
    if (toRead.size() == 1)
        readOne(toRead.first());
    else
        QtConcurrent::blockingMap(toRead, readOne);
    return looks;
}

void RecordCache::apply(const QList<Known> &known, const QList<Look> &looks, bool dropOthers)
{
    QSet<QString> kept;
    for (qsizetype i = 0; i < looks.size() && i < known.size(); ++i) {
        const Known &before = known.at(i);
        const Look &look = looks.at(i);
        kept.insert(look.folder);
        const auto found = m_entries.find(look.folder);
        const bool movedSince = found == m_entries.end() ? before.present : found->generation != before.generation;
        if (movedSince || (found != m_entries.end() && !look.read))
            continue;
        Entry entry{look.version, look.record, ++m_generation};
        if (look.read && look.version)
            ++m_reads;
        m_entries.insert(look.folder, std::move(entry));
    }
    if (!dropOthers)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (kept.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

void RecordCache::put(const QString &folder, const std::optional<RecordVersion> &version, const TolvarData &record)
{
    m_entries.insert(folder, Entry{version, record, ++m_generation});
}

std::optional<TolvarData> RecordCache::current(const QString &folder, const Reader &reader)
{
    const QList<Known> one = known({folder});
    const QList<Look> found = look(one, reader);
    apply(one, found, false);
    return record(folder);
}

std::optional<TolvarData> RecordCache::record(const QString &folder) const
{
    const auto found = m_entries.constFind(folder);
    if (found == m_entries.cend())
        return std::nullopt;
    return found->record;
}

} // namespace tolvar
