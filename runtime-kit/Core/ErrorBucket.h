#pragma once

#include <QList>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "Core/CaughtError.h"
#include "Core/Clock.h"
#include "Core/ErrorEntry.h"

namespace halvik {

// The kit's in-memory, de-duplicating store of errors, one entry per hash.
// Every operation runs alone behind the bucket's mutex; callers on any
// thread wait for their turn.
class ErrorBucket
{
public:
    ErrorBucket(double deduplicationWindow, qint64 maxEntries, Clock &clock = Clock::system());
    ErrorBucket(const ErrorBucket &) = delete;
    ErrorBucket &operator=(const ErrorBucket &) = delete;

    // The new or updated entry; nothing while paused. A repeat within the
    // window of the entry's last sighting (a negative gap included) raises
    // its count; otherwise a new series starts under the hash.
    std::optional<ErrorEntry> add(const CaughtError &error, const QString &stackTrace, ErrorSource source,
                                  const std::optional<QString> &diagnostics);
    // The same with the stack given lazily: `hashLines` holds at least the
    // stack's first three non-blank lines (all the hash reads), and
    // `stackTrace` is called only when a new entry keeps the whole stack,
    // never for a repeat.
    std::optional<ErrorEntry> add(const CaughtError &error, const QString &hashLines,
                                  const std::function<QString()> &stackTrace, ErrorSource source,
                                  const std::optional<QString> &diagnostics);

    // Earliest firstSeen first; ties keep the map's order.
    QList<ErrorEntry> sortedEntries() const;
    qint64 totalCount() const;
    qint64 uniqueCount() const;
    bool isPaused() const;
    void clear();
    void pause();
    void resume();

private:
    void evictOldest();

    const double m_window;
    const qint64 m_maxEntries;
    Clock &m_clock;
    mutable std::mutex m_mutex;
    std::map<QString, ErrorEntry> m_entries;
    bool m_paused = false;
};

} // namespace halvik
