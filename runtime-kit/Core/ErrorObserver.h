#pragma once

#include <QList>
#include <QObject>
#include <functional>

#include "Core/ErrorEntry.h"

namespace halvik {

class ErrorBucket;

// The kit's observable view model on the main thread: a few values mirrored
// from the bucket. Each value notifies only when it changes; for `errors`
// that means a change of the entries' ids (a repeat that only raised a
// count stores the new list silently).
class ErrorObserver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasErrors READ hasErrors NOTIFY hasErrorsChanged)
    Q_PROPERTY(qint64 totalErrorCount READ totalErrorCount NOTIFY totalErrorCountChanged)
    Q_PROPERTY(qint64 uniqueErrorCount READ uniqueErrorCount NOTIFY uniqueErrorCountChanged)
    Q_PROPERTY(QList<halvik::ErrorEntry> errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)

public:
    explicit ErrorObserver(ErrorBucket &bucket, QObject *parent = nullptr);

    bool hasErrors() const { return m_hasErrors; }
    qint64 totalErrorCount() const { return m_totalErrorCount; }
    qint64 uniqueErrorCount() const { return m_uniqueErrorCount; }
    // Earliest firstSeen first.
    const QList<ErrorEntry> &errors() const { return m_errors; }
    bool isPaused() const { return m_isPaused; }

    // Reloads the values from the bucket.
    void refresh();
    // Schedules one refresh for this turn of the event loop, however many
    // errors arrive in it; returns at once.
    void onErrorAdded();
    void clearErrors();
    void pause();
    void resume();

    // Called after a refresh that follows new errors, with the entry first
    // seen most recently. The kit object puts its debug push here and takes
    // it away when it goes; empty, nothing is told.
    void setNewestErrorHandler(std::function<void(const ErrorEntry &)> handler);

Q_SIGNALS:
    void hasErrorsChanged();
    void totalErrorCountChanged();
    void uniqueErrorCountChanged();
    void errorsChanged();
    void isPausedChanged();

private:
    void setPaused(bool paused);
    // Hands the newest distinct error to the handler.
    void pushNewestError();

    ErrorBucket &m_bucket;
    bool m_hasErrors = false;
    qint64 m_totalErrorCount = 0;
    qint64 m_uniqueErrorCount = 0;
    QList<ErrorEntry> m_errors;
    bool m_isPaused = false;
    bool m_refreshScheduled = false;
    std::function<void(const ErrorEntry &)> m_newestErrorHandler;
};

} // namespace halvik
