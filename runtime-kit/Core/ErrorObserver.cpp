#include "Core/ErrorObserver.h"

#include <QMetaObject>

#include "Core/ErrorBucket.h"

namespace halvik {

ErrorObserver::ErrorObserver(ErrorBucket &bucket, QObject *parent) : QObject(parent), m_bucket(bucket)
{
}

void ErrorObserver::refresh()
{
    // Four separate reads; nothing holds the bucket between them.
    const QList<ErrorEntry> entries = m_bucket.sortedEntries();
    const qint64 total = m_bucket.totalCount();
    const qint64 unique = m_bucket.uniqueCount();
    const bool paused = m_bucket.isPaused();

    const bool errorsDiffer = entries != m_errors;
    m_errors = entries;
    if (errorsDiffer)
        Q_EMIT errorsChanged();
    if (total != m_totalErrorCount) {
        m_totalErrorCount = total;
        Q_EMIT totalErrorCountChanged();
    }
    if (unique != m_uniqueErrorCount) {
        m_uniqueErrorCount = unique;
        Q_EMIT uniqueErrorCountChanged();
    }
    if ((unique > 0) != m_hasErrors) {
        m_hasErrors = unique > 0;
        Q_EMIT hasErrorsChanged();
    }
    setPaused(paused);
}

void ErrorObserver::onErrorAdded()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // Queued on this object: dropped if the observer is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared first, so an error arriving during the refresh
            // schedules another one.
            m_refreshScheduled = false;
            refresh();
            pushNewestError();
        },
        Qt::QueuedConnection);
}

void ErrorObserver::pushNewestError()
{
    // The entry first seen most recently, which after a repeat may be
    // another error than the one just added.
    if (m_errors.isEmpty() || !m_newestErrorHandler)
        return;
    m_newestErrorHandler(m_errors.last());
}

void ErrorObserver::setNewestErrorHandler(std::function<void(const ErrorEntry &)> handler)
{
    m_newestErrorHandler = std::move(handler);
}

void ErrorObserver::clearErrors()
{
    m_bucket.clear();
    refresh();
}

void ErrorObserver::pause()
{
    m_bucket.pause();
    setPaused(true);
}

void ErrorObserver::resume()
{
    m_bucket.resume();
    setPaused(false);
}

void ErrorObserver::setPaused(bool paused)
{
    if (paused == m_isPaused)
        return;
    m_isPaused = paused;
    Q_EMIT isPausedChanged();
}

} // namespace halvik
