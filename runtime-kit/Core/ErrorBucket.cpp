/*
 * Keeps errors in a map keyed by hash and counts repeats instead of storing them again. Both add()
 * forms end in the lazy one, which either updates the entry it finds or builds a new one, evicting
 * first when the map is full. All access goes through one mutex, and entries are handed out as
 * copies, so a caller's entry does not change with later sightings.
 */
#include "Core/ErrorBucket.h"

#include <algorithm>

namespace halvik {

ErrorBucket::ErrorBucket(double deduplicationWindow, qint64 maxEntries, Clock &clock)
    : m_window(deduplicationWindow), m_maxEntries(maxEntries), m_clock(clock)
{
}

std::optional<ErrorEntry> ErrorBucket::add(const CaughtError &error, const QString &stackTrace, ErrorSource source,
                                           const std::optional<QString> &diagnostics)
{
    return add(error, stackTrace, [&stackTrace]() { return stackTrace; }, source, diagnostics);
}

std::optional<ErrorEntry> ErrorBucket::add(const CaughtError &error, const QString &hashLines,
                                           const std::function<QString()> &stackTrace, ErrorSource source,
                                           const std::optional<QString> &diagnostics)
{
    std::lock_guard guard(m_mutex);
    if (m_paused)
        return std::nullopt;
    const QString hash = Hashes::computeHash(error.typeName, error.description, hashLines);
    const QDateTime now = m_clock.now();
    auto found = m_entries.find(hash);
    // The window slides with lastSeen. With a window of 2.0, sightings at 0, 1.5 and 3.0 seconds
    // make one entry with count 3; one at 5.1 is 2.1 after the last and starts again at count 1.
    if (found != m_entries.end() && secondsBetween(found->second.lastSeen, now) <= m_window) {
        found->second.count += 1;
        found->second.lastSeen = now;
        return found->second;
    }
    // An expired entry under the same hash is replaced in place, so the map does not grow and
    // nothing needs evicting. With a limit of zero the newest entry is still stored.
    if (found == m_entries.end() && qint64(m_entries.size()) >= m_maxEntries)
        evictOldest();
    ErrorEntry entry;
    entry.id = QUuid::createUuid();
    entry.hash = hash;
    entry.error = error.description;
    entry.errorType = error.typeName;
    // Runs with the mutex held, so the callback must not call back into this bucket.
    entry.stackTrace = stackTrace();
    entry.source = source;
    entry.diagnostics = diagnostics;
    entry.firstSeen = now;
    entry.lastSeen = now;
    entry.count = 1;
    m_entries.insert_or_assign(hash, entry);
    return entry;
}

// The caller must already hold m_mutex, which is not recursive. Age is judged by firstSeen, so an
// old error that still repeats goes before a newer quiet one.
void ErrorBucket::evictOldest()
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (oldest == m_entries.end() || it->second.firstSeen < oldest->second.firstSeen)
            oldest = it;
    }
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}

QList<ErrorEntry> ErrorBucket::sortedEntries() const
{
    std::lock_guard guard(m_mutex);
    QList<ErrorEntry> out;
    out.reserve(qsizetype(m_entries.size()));
    for (const auto &[hash, entry] : m_entries)
        out.append(entry);
    std::stable_sort(out.begin(), out.end(), [](const ErrorEntry &a, const ErrorEntry &b) { return a.firstSeen < b.firstSeen; });
    return out;
}

// Sums only the entries still held; the counts of evicted, replaced or cleared ones are gone.
qint64 ErrorBucket::totalCount() const
{
    std::lock_guard guard(m_mutex);
    qint64 total = 0;
    for (const auto &[hash, entry] : m_entries)
        total += entry.count;
    return total;
}

qint64 ErrorBucket::uniqueCount() const
{
    std::lock_guard guard(m_mutex);
    return qint64(m_entries.size());
}

bool ErrorBucket::isPaused() const
{
    std::lock_guard guard(m_mutex);
    return m_paused;
}

void ErrorBucket::clear()
{
    std::lock_guard guard(m_mutex);
    m_entries.clear();
}

void ErrorBucket::pause()
{
    std::lock_guard guard(m_mutex);
    m_paused = true;
}

void ErrorBucket::resume()
{
    std::lock_guard guard(m_mutex);
    m_paused = false;
}

} // namespace halvik
