#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "Core/CaughtError.h"
#include "Core/ErrorEntry.h"

namespace halvik {

class ErrorBucket;
class ErrorConsoleLogger;
class ErrorFileLogger;
class ErrorObserver;
class BugReportService;

// The host's callback: the error value and the pipeline's stack text.
using ErrorCallback = std::function<void(const CaughtError &error, const QString &stackTrace)>;

// The pipeline of every error the process survives: bucket, console log,
// file log, observer, host callback, bug-report service. A paused bucket stops it at once.
class ErrorCatcher
{
public:
    ErrorCatcher(ErrorBucket &bucket, ErrorObserver &observer, ErrorConsoleLogger &consoleLogger,
                 ErrorFileLogger *fileLogger, ErrorCallback onError);
    // With a bug-report service, which gets each returned entry in a task
    // of its own.
    ErrorCatcher(ErrorBucket &bucket, ErrorObserver &observer, ErrorConsoleLogger &consoleLogger,
                 ErrorFileLogger *fileLogger, BugReportService *bugReporter, ErrorCallback onError);

    // Runs on the main thread (it hops there first); never fails.
    QCoro::Task<> handleError(CaughtError error, ErrorSource source, std::optional<QString> diagnostics);

private:
    ErrorBucket &m_bucket;
    ErrorObserver &m_observer;
    ErrorConsoleLogger &m_consoleLogger;
    ErrorFileLogger *m_fileLogger;
    ErrorCallback m_onError;
    BugReportService *m_bugReporter = nullptr;
};

} // namespace halvik
