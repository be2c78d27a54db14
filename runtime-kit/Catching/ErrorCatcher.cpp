#include "Catching/ErrorCatcher.h"

#include "Catching/CallStack.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/MainThread.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/ErrorFileLogger.h"
#include "Reporting/BugReportService.h"

namespace halvik {

namespace {
// The hash reads the stack's first three non-blank lines; symbol lines are
// never blank.
constexpr int hashFrames = 3;
} // namespace

ErrorCatcher::ErrorCatcher(ErrorBucket &bucket, ErrorObserver &observer, ErrorConsoleLogger &consoleLogger,
                           ErrorFileLogger *fileLogger, ErrorCallback onError)
    : m_bucket(bucket), m_observer(observer), m_consoleLogger(consoleLogger), m_fileLogger(fileLogger),
      m_onError(std::move(onError))
{
}

ErrorCatcher::ErrorCatcher(ErrorBucket &bucket, ErrorObserver &observer, ErrorConsoleLogger &consoleLogger,
                           ErrorFileLogger *fileLogger, BugReportService *bugReporter, ErrorCallback onError)
    : ErrorCatcher(bucket, observer, consoleLogger, fileLogger, std::move(onError))
{
    m_bugReporter = bugReporter;
}

QCoro::Task<> ErrorCatcher::handleError(CaughtError error, ErrorSource source, std::optional<QString> diagnostics)
{
    co_await MainThread::hop();
    // The pipeline's own stack at this moment, not the stack of the throw:
    // its addresses are taken now, its symbols looked up only for what
    // needs them (the hash's top lines, a new entry, the host's callback).
    const CallStack::Frames frames = CallStack::capture();
    const QString hashLines = CallStack::symbolise(frames, hashFrames);
    const std::optional<ErrorEntry> entry =
        m_bucket.add(error, hashLines, [&frames]() { return CallStack::symbolise(frames); }, source, diagnostics);
    if (!entry)
        co_return;
    m_consoleLogger.log(*entry);
    if (m_fileLogger)
        m_fileLogger->log(*entry);
    m_observer.onErrorAdded();
    if (m_onError)
        m_onError(error, entry->count == 1 ? entry->stackTrace : CallStack::symbolise(frames));
    if (m_bugReporter) {
        // Not awaited: the pipeline ends here.
        BugReportService *reporter = m_bugReporter;
        const ErrorEntry copy = *entry;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reporter, copy]() { reporter->capture(copy); }, Qt::QueuedConnection);
    }
}

} // namespace halvik
