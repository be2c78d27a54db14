#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <QPromise>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "Catching/ErrorCatcher.h"
#include "Config/HalvikRunAppConfig.h"
#include "Core/CaughtError.h"
#include "Core/ErrorEntry.h"

namespace halvik {

class ErrorBucket;
class ErrorConsoleLogger;
class ErrorFileLogger;
class ErrorObserver;
class BugReportService;
struct DebugServer;
class AppStateProvider;
class ScreenshotProvider;
class NavigationProvider;
class TopologyProvider;
class ActionProvider;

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
    // The same start; the debug-bridge providers are accepted for a debug
    // server, which the kit does not build, so none of them is kept.
    static HalvikRunApp &configure(ErrorCallback onError, std::shared_ptr<AppStateProvider> stateProvider,
                                   std::shared_ptr<ScreenshotProvider> screenshotProvider,
                                   std::shared_ptr<NavigationProvider> navigationProvider,
                                   std::shared_ptr<TopologyProvider> topologyProvider,
                                   std::shared_ptr<ActionProvider> actionProvider, HalvikRunAppConfig config);
    // Empty until the first configure().
    static HalvikRunApp *shared();
    // Calls `callback` on the main thread once the kit is configured (at
    // once when it is), unless `context` is gone by then.
    static void whenConfigured(QObject *context, std::function<void()> callback);

    ErrorObserver &observer() { return *m_observer; }
    const HalvikRunAppConfig &config() const { return m_config; }
    ErrorCatcher &catcher() { return *m_catcher; }
    ErrorConsoleLogger &consoleLogger() { return *m_consoleLogger; }
    ErrorFileLogger *fileLogger() { return m_fileLogger.get(); }
    // Present only with bug reporting on and a receiver configured.
    BugReportService *bugReporter() { return m_bugReporter.get(); }
    // Empty unless a host or a test puts one here (main thread only); the
    // observer tells its clients of new errors.
    DebugServer *debugServer() { return m_debugServer.get(); }
    void setDebugServer(std::unique_ptr<DebugServer> server);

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
    QCoro::Task<> loadPreviousCrashData();
    static QCoro::Task<> runStartTasks(HalvikRunApp *kit, std::shared_ptr<QPromise<void>> done);
    // Tells connected debug clients of the newest distinct error.
    void pushToDebugClients(const ErrorEntry &entry);

    HalvikRunAppConfig m_config;
    std::unique_ptr<ErrorBucket> m_bucket;
    std::unique_ptr<ErrorObserver> m_observer;
    std::unique_ptr<ErrorConsoleLogger> m_consoleLogger;
    std::unique_ptr<ErrorFileLogger> m_fileLogger;
    std::unique_ptr<BugReportService> m_bugReporter;
    std::unique_ptr<ErrorCatcher> m_catcher;
    std::unique_ptr<DebugServer> m_debugServer;
    QFuture<void> m_startTasks;
};

} // namespace halvik
