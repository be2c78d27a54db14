#include "AppDelegate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "ControlBridge/TolvarBridge.h"
#include "Platform/GlobalHotKey.h"
#include "Platform/HotKeyStatus.h"
#include "Services/Core/Async.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

QCoro::Task<> startKit(VantelKitService *kit)
{
    QCoro::Task<> starting = kit->start();
    co_await std::move(starting);
}

// Ends the kit and then the wait, whichever way the wait went.
QCoro::Task<> shutdownKit(VantelKitService *kit, std::shared_ptr<bool> done, QPointer<QEventLoop> loop)
{
    QCoro::Task<> stopping = kit->shutdown();
    co_await std::move(stopping);
    *done = true;
    if (loop)
        loop->quit();
}

} // namespace

AppDelegate::AppDelegate(Environment environment, QObject *parent) : QObject(parent), m_env(std::move(environment))
{
}

// The hot key goes with the delegate: its destruction ungrabs the key.
AppDelegate::~AppDelegate()
{
    if (m_captureHotKey) {
        m_captureHotKey.reset();
        HotKeyStatus::capture().setActive(false);
    }
}

bool AppDelegate::switchIsOn(const char *variable)
{
    return qEnvironmentVariableIsSet(variable) && qgetenv(variable) == "1";
}

void AppDelegate::applicationDidFinishLaunching()
{
    TolvarStore *store = m_env.store;

    if (m_env.installNotificationDelegate)
        m_env.installNotificationDelegate();

    // The press only queues the capture, so the key event returns at once.
    if (m_env.makeHotKey) {
        QPointer<TolvarStore> target(store);
        m_captureHotKey = m_env.makeHotKey([target]() {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target]() {
                    if (target)
                        target->captureFromClipboard();
                },
                Qt::QueuedConnection);
        });
    }
    // The panel names the key only when the grab took.
    HotKeyStatus::capture().setActive(m_captureHotKey != nullptr);

    store->scheduleDailyCheck();

    // Linux has no sudden termination to switch off: the process ends only
    // through the application's own quit path or a signal.

    if (m_env.kit)
        startKit(m_env.kit);

    if (switchIsOn("TOLVAR_BRIDGE")) {
        m_bridgeStarted = true;
        TolvarBridge::start();
    }
    if (switchIsOn("TOLVAR_TESTDRIVE")) {
        m_testDriveStarted = true;
        runTestDrive();
    }
}

void AppDelegate::runTestDrive()
{
    QPointer<TolvarStore> store(m_env.store);
    // The AI scan over the current selection, unforced; nothing while a
    // scan runs.
    store->aiScan(false);

    const std::chrono::milliseconds cockpitDelay = m_env.driveCockpitDelay;
    QTimer::singleShot(m_env.driveListDelay, store, [store, cockpitDelay]() {
        WindowOpeners::open(WindowOpeners::Window::ProjectList);
        const auto &ranked = store->prioritizedProjects();
        if (ranked.isEmpty())
            return;
        // Taken now: the cockpit opens on this project even when the
        // ranking changes meanwhile.
        const QUuid id = ranked.first().id;
        store->deepAnalyze(id, true);
        QTimer::singleShot(cockpitDelay, store,
                           [id]() { WindowOpeners::open(WindowOpeners::Window::ReEntry, id); });
    });
}

void AppDelegate::applicationWillTerminate()
{
    if (!m_env.kit)
        return;
    // A nested loop rather than a blocking wait: the kit's session end may
    // need the main thread.
    QEventLoop loop;
    auto done = std::make_shared<bool>(false);
    shutdownKit(m_env.kit, done, QPointer<QEventLoop>(&loop));
    if (*done)
        return;
    QTimer::singleShot(m_env.terminationWait, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tolvar
