#include "HalvikRunApp.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <mutex>
#include <utility>
#include <vector>

#include "Bridge/DebugEvents.h"
#include "Catching/CrashReplay.h"
#include "Catching/ErrorCatcherGlobals.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/HalvikTask.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "Reporting/BugReportService.h"
#include "UI/ScreenKit.h"

namespace halvik {

namespace {
std::once_flag configureOnce;
HalvikRunApp *sharedInstance = nullptr;
// Views made before the kit, waiting for it (main thread only).
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> configuredWaiters;

// The size above which the log file is rotated at start.
constexpr qint64 maxLogFileSize = 1048576;
} // namespace

HalvikRunApp *HalvikRunApp::shared()
{
    return sharedInstance;
}

HalvikRunApp &HalvikRunApp::configure(ErrorCallback onError, HalvikRunAppConfig config)
{
    std::call_once(configureOnce, [&]() {
        // Lives for the rest of the process: the fatal handlers and the
        // shared instance never go away.
        sharedInstance = new HalvikRunApp(std::move(onError), std::move(config));
        // The screens learn of the kit once it is published; boundaries
        // made before get their overlay now.
        ScreenKit::install({sharedInstance->m_observer.get(), sharedInstance->m_config.releaseScreenVariant});
        const auto waiters = std::exchange(configuredWaiters, {});
        for (const auto &[context, callback] : waiters) {
            if (context)
                callback();
        }
    });
    return *sharedInstance;
}

void HalvikRunApp::whenConfigured(QObject *context, std::function<void()> callback)
{
    if (sharedInstance) {
        callback();
        return;
    }
    configuredWaiters.emplace_back(QPointer<QObject>(context), std::move(callback));
}

HalvikRunApp &HalvikRunApp::configure(ErrorCallback onError, std::shared_ptr<AppStateProvider>,
                                      std::shared_ptr<ScreenshotProvider>, std::shared_ptr<NavigationProvider>,
                                      std::shared_ptr<TopologyProvider>, std::shared_ptr<ActionProvider>,
                                      HalvikRunAppConfig config)
{
    return configure(std::move(onError), std::move(config));
}

HalvikRunApp::HalvikRunApp(ErrorCallback onError, HalvikRunAppConfig config) : m_config(std::move(config))
{
    m_bucket = std::make_unique<ErrorBucket>(m_config.deduplicationWindow, m_config.maxLoggedErrors);
    m_observer = std::make_unique<ErrorObserver>(*m_bucket);
    m_consoleLogger = std::make_unique<ErrorConsoleLogger>(LogSink::current(), m_config.burstThreshold);
    if (m_config.logToFile) {
        const std::optional<QString> path = m_config.logFilePath ? m_config.logFilePath : ErrorFileLogger::defaultFilePath();
        if (path) {
            m_fileLogger = std::make_unique<ErrorFileLogger>(*path, maxLogFileSize);
            m_fileLogger->initialize();
        }
    }
    ErrorCatcherGlobals::setupCrashFile();
    if (m_config.bugReportingEnabled && m_config.hasBugReportingSink())
        m_bugReporter = std::make_unique<BugReportService>(m_config);
    m_catcher = std::make_unique<ErrorCatcher>(*m_bucket, *m_observer, *m_consoleLogger, m_fileLogger.get(),
                                               m_bugReporter.get(), std::move(onError));
    ErrorCatcherGlobals::installExceptionHandler();
    ErrorCatcherGlobals::installSignalHandlers();

    // The lower layers know nothing of the kit object: it hands them what
    // they report to, and takes it back in the destructor.
    m_observer->setNewestErrorHandler([this](const ErrorEntry &entry) { pushToDebugClients(entry); });
    HalvikTask::setFailureHandler([this](CaughtError error) {
        return m_catcher->handleError(std::move(error), ErrorSource::task, std::nullopt);
    });

    // The service's start and the replay run after configure() has
    // returned, on the main thread, in this order.
    auto promise = std::make_shared<QPromise<void>>();
    m_startTasks = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, promise]() { runStartTasks(this, promise); }, Qt::QueuedConnection);
}

QCoro::Task<> HalvikRunApp::runStartTasks(HalvikRunApp *kit, std::shared_ptr<QPromise<void>> done)
{
    if (kit->m_bugReporter)
        kit->m_bugReporter->start();
    co_await kit->loadPreviousCrashData();
    done->finish();
}

void HalvikRunApp::setDebugServer(std::unique_ptr<DebugServer> server)
{
    m_debugServer = std::move(server);
}

void HalvikRunApp::pushToDebugClients(const ErrorEntry &entry)
{
    // Encoded only when someone listens.
    if (!m_debugServer || m_debugServer->clientRegistry.clients.isEmpty())
        return;
    DebugEvent event;
    event.event = QStringLiteral("error_added");
    event.entry = entry;
    const QByteArray bytes = DebugJSON::encodeEvent(event);
    if (bytes.isEmpty())
        return;
    m_debugServer->clientRegistry.broadcast(bytes);
}

HalvikRunApp::~HalvikRunApp()
{
    // Nothing below may call into a kit that is gone.
    ScreenKit::uninstall();
    HalvikTask::setFailureHandler({});
    m_observer->setNewestErrorHandler({});
}

void HalvikRunApp::report(CaughtError error, std::optional<QString> diagnostics)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, error, diagnostics]() { m_catcher->handleError(error, ErrorSource::manual, diagnostics); },
        Qt::QueuedConnection);
}

QCoro::Task<> HalvikRunApp::loadPreviousCrashData()
{
    const std::optional<QString> path = ErrorCatcherGlobals::crashFilePath();
    if (!path)
        co_return;
    const QList<CrashReplay::Taken> taken = CrashReplay::take(*path, *m_consoleLogger);
    // One record after the other, in file order; a file goes only once its
    // records are in the service's queue (or delivered), so a kill during
    // the hand-over loses none of them.
    for (const CrashReplay::Taken &file : taken) {
        if (m_bugReporter) {
            for (const ErrorEntry &entry : file.entries)
                co_await m_bugReporter->captureRecoveredCrash(entry.error, entry.stackTrace);
        }
        CrashReplay::finish(file);
    }
}

} // namespace halvik
