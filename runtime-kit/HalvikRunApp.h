#pragma once

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include "Catching/ErrorCatcher.h"
#include "Config/HalvikRunAppConfig.h"
#include "Core/CaughtError.h"

namespace halvik {

class ErrorBucket;
class ErrorConsoleLogger;
class ErrorFileLogger;
class ErrorObserver;

// The runtime-error kit's facade and single shared instance. The host
// starts it once with configure() on the main thread; later calls return
// the first instance and change nothing.
class HalvikRunApp
{
public:
    // Builds every part, installs the fatal handlers, publishes the shared
    // instance and leaves the replay of the previous run's crash file
    // behind as a task on the main thread.
    static HalvikRunApp &configure(ErrorCallback onError, HalvikRunAppConfig config);
    // Empty until the first configure().
    static HalvikRunApp *shared();

    ErrorObserver &observer() { return *m_observer; }
    const HalvikRunAppConfig &config() const { return m_config; }
    ErrorCatcher &catcher() { return *m_catcher; }
    ErrorConsoleLogger &consoleLogger() { return *m_consoleLogger; }
    ErrorFileLogger *fileLogger() { return m_fileLogger.get(); }

    // Hands an error the host caught itself to the pipeline, source manual;
    // returns before it reached the bucket.
    void report(CaughtError error, std::optional<QString> diagnostics = std::nullopt);

    // Finishes when the tasks the start left behind have run.
    QFuture<void> startTasksDone() const { return m_startTasks; }

    HalvikRunApp(const HalvikRunApp &) = delete;
    HalvikRunApp &operator=(const HalvikRunApp &) = delete;
    ~HalvikRunApp();

private:
    HalvikRunApp(ErrorCallback onError, HalvikRunAppConfig config);
    void loadPreviousCrashData();

    HalvikRunAppConfig m_config;
    std::unique_ptr<ErrorBucket> m_bucket;
    std::unique_ptr<ErrorObserver> m_observer;
    std::unique_ptr<ErrorConsoleLogger> m_consoleLogger;
    std::unique_ptr<ErrorFileLogger> m_fileLogger;
    std::unique_ptr<ErrorCatcher> m_catcher;
    QFuture<void> m_startTasks;
};

} // namespace halvik
