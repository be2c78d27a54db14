#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Models/TolvarData.h"
#include "Services/Scanning/RecordVersion.h"

namespace tolvar {

// The store's copy of every project record, each kept with the version of
// the file it stands for. A reload looks at every record file but reads only
// those whose version moved; a writer that has just written a record hands
// it over with its version, so nothing reads it back. Lives on the main
// thread; only look() runs elsewhere.
class RecordCache
{
public:
    // Reads one project folder's record; none when there is no readable one.
    using Reader = std::function<std::optional<TolvarData>(const QString &folder)>;

    // What the cache holds for one folder when a reload starts.
    struct Known {
        QString folder;
        bool present = false;
        std::optional<RecordVersion> version;
        bool hadRecord = false;
        bool racy = false;
        quint64 generation = 0;
    };
    // What the reload found there.
    struct Look {
        QString folder;
        std::optional<RecordVersion> version; // none: no file
        bool read = false;                    // the record below is new
        bool racy = false;                    // see kRacyWindowNs
        std::optional<TolvarData> record;
    };

    QList<Known> known(const QStringList &folders) const;
    // Looks at each folder's record file and reads those that are new or
    // whose version differs, several at once on the shared pool. Blocking,
    // safe on any thread: it touches nothing but the files.
    static QList<Look> look(const QList<Known> &known, const Reader &reader);
    // Takes what look() found, except for folders whose entry changed since
    // known() was taken (a writer's hand-over is newer). With `dropOthers`,
    // folders outside `known` are forgotten.
    void apply(const QList<Known> &known, const QList<Look> &looks, bool dropOthers);
    // A record as a writer just left it in the folder.
    void put(const QString &folder, const std::optional<RecordVersion> &version, const TolvarData &record);
    // One folder's record as its file is now, read only when it moved.
    std::optional<TolvarData> current(const QString &folder, const Reader &reader);
    // The record held for a folder, as last looked at.
    std::optional<TolvarData> record(const QString &folder) const;
    // Moves on whenever the folder's entry changes; 0 without one.
    quint64 generation(const QString &folder) const;

    // Record files read so far (for the benchmark and tests).
    quint64 reads() const { return m_reads; }

private:
    // A file changed this shortly before it was read may change again
    // within the same tick of the file system's clock, in place and to the
    // same size, without its version moving: such a read is not trusted and
    // the next reload reads the file again. Records handed over by a write
    // are exempt; the scanner is the one writer.
    static constexpr qint64 kRacyWindowNs = 100'000'000;

    struct Entry {
        std::optional<RecordVersion> version;
        std::optional<TolvarData> record;
        quint64 generation = 0;
        bool racy = false;
    };
    static bool unchanged(const Known &known, const std::optional<RecordVersion> &now);

    QHash<QString, Entry> m_entries;
    quint64 m_generation = 0;
    quint64 m_reads = 0;
};

} // namespace tolvar
