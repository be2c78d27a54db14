/*
 * Keeps project records in memory and rereads only the files that moved. A reload has three steps:
 * known() takes a snapshot of the entries, look() compares it with the files and decodes what
 * differs without touching the cache, and apply() merges the result. Generations tie the steps
 * together, so a record handed over by put() in the meantime wins over the older reading.
 * current() runs all three steps for one folder on the calling thread.
 */
#include "Services/Store/RecordCache.h"

#include <QDateTime>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <QtConcurrent/QtConcurrentMap>

#include "Services/Scanning/ProjectScanner.h"

namespace tolvar {

namespace {

// A few threads of their own: a start that reads every record leaves the
// rest of the machine, and the main thread, room to draw.
QThreadPool *readers()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        // Half the ideal count, held between 1 and 4: 1 core gives 1 thread, 6 give 3, 16 give 4.
        threads->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        threads->setExpiryTimeout(5000);
        return threads;
    }();
    return pool;
}

} // namespace

QList<RecordCache::Known> RecordCache::known(const QStringList &folders) const
{
    QList<Known> list;
    list.reserve(folders.size());
    for (const QString &folder : folders) {
        // A folder without an entry still gets a place in the list, since apply() matches known
        // and looks by position.
        const auto found = m_entries.constFind(folder);
        if (found == m_entries.cend())
            list.append(Known{folder, false, std::nullopt, false, false, 0});
        else
            list.append(Known{folder, true, found->version, found->record.has_value(), found->racy,
                              found->generation});
    }
    return list;
}

bool RecordCache::unchanged(const Known &known, const std::optional<RecordVersion> &now)
{
    if (!known.present || known.racy)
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
    // Taken before any file is looked at, so it errs towards "racy".
    const qint64 racyAfter = QDateTime::currentMSecsSinceEpoch() * 1'000'000 - kRacyWindowNs;
    for (const Known &entry : known) {
        Look look;
        look.folder = entry.folder;
        look.version = RecordVersion::of(ProjectScanner::recordLocation(entry.folder));
        if (!unchanged(entry, look.version)) {
            // Set even when there is no file: apply() then replaces the old entry with one that
            // has no record.
            look.read = true;
            // A file changed 50 ms before the start is racy, one changed 200 ms before is not. A
            // time in the future counts as racy too.
            look.racy = look.version && look.version->mtimeNs > racyAfter;
            if (look.version)
                toRead.append(looks.size());
        }
        looks.append(std::move(look));
    }
    if (toRead.isEmpty())
        return looks;
    // Decoding is the cost of a reload; spread it when there is much of it.
    const std::function<void(const qsizetype &)> readOne = [&looks, &reader](const qsizetype &at) {
        // Each call writes only to its own element and the list no longer grows, so the workers
        // need no lock. The reader itself is called from several threads at once.
        looks[at].record = reader(looks.at(at).folder);
    };
    // A single file is read on the calling thread. blockingMap() returns only when every read is
    // done, which keeps the references to the local lists valid.
    if (toRead.size() == 1)
        readOne(toRead.first());
    else
        QtConcurrent::blockingMap(readers(), toRead, readOne);
    return looks;
}

void RecordCache::apply(const QList<Known> &known, const QList<Look> &looks, bool dropOthers)
{
    QSet<QString> kept;
    for (qsizetype i = 0; i < looks.size() && i < known.size(); ++i) {
        const Known &before = known.at(i);
        const Look &look = looks.at(i);
        // Noted before any skip, so an entry left alone because it is newer is not dropped below.
        kept.insert(look.folder);
        const auto found = m_entries.find(look.folder);
        // A vanished entry counts as moved if it was there before. One that appeared since has a
        // generation of at least 1 against the 0 in the snapshot.
        const bool movedSince = found == m_entries.end() ? before.present : found->generation != before.generation;
        if (movedSince || (found != m_entries.end() && !look.read))
            continue;
        // One counter serves all folders, so a folder that is forgotten and added again never gets
        // an earlier generation back.
        Entry entry{look.version, look.record, ++m_generation, look.racy};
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
    // Without a version the entry never counts as unchanged, so the next look reads the folder
    // again.
    m_entries.insert(folder, Entry{version, record, ++m_generation, false});
}

std::optional<TolvarData> RecordCache::current(const QString &folder, const Reader &reader)
{
    const QList<Known> one = known({folder});
    const QList<Look> found = look(one, reader);
    apply(one, found, false);
    return record(folder);
}

quint64 RecordCache::generation(const QString &folder) const
{
    const auto found = m_entries.constFind(folder);
    return found == m_entries.cend() ? 0 : found->generation;
}

std::optional<TolvarData> RecordCache::record(const QString &folder) const
{
    const auto found = m_entries.constFind(folder);
    if (found == m_entries.cend())
        return std::nullopt;
    // An entry can exist without a record, so none here does not mean the folder is unknown;
    // generation() tells the two apart.
    return found->record;
}

} // namespace tolvar
