#include "TolvarApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSystemTrayIcon>

#include <chrono>

#include <unistd.h>

#include "AppDelegate.h"
#include "AppWindows.h"
#include "Platform/DesktopClipboard.h"
#include "Platform/DesktopCockpitHooks.h"
#include "Platform/FreedesktopNotifications.h"
#include "Platform/GlobalHotKey.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Integration/KitErrorTracker.h"
#include "Services/Integration/VantelKitService.h"
#include "Services/Store/NotificationRouting.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Panel/MenuBarPanel.h"
#include "Views/Shell/DesktopScanProgress.h"
#include "Views/Shell/LastActiveWindow.h"
#include "Views/Shell/PanelHost.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

// The original platform's M key and Command+Shift: Super+Shift+M here.
constexpr quint32 kCaptureKeyCode = 46;
constexpr quint32 kCaptureModifiers = 768;
// How long quitting waits for the work on other threads.
constexpr std::chrono::milliseconds kBackgroundWait{15000};

} // namespace

TolvarApp::TolvarApp()
    : m_notifications(std::make_shared<FreedesktopNotificationBackend>()),
      m_cockpit(std::make_shared<DesktopCockpitHooks>())
{
    StoreEnvironment env;
    env.notifications = m_notifications;
    env.scanProgress = std::make_shared<DesktopScanProgress>();
    env.cockpit = m_cockpit;
    env.clipboard = std::make_shared<DesktopClipboard>();
    env.urlOpener = std::make_shared<DesktopUrlOpener>();
    // Failed scorings reach the feedback kit's error tracking.
    env.errorTracker = std::make_shared<KitErrorTracker>(VantelKitService::shared());
    TolvarStore::setSharedEnvironment(env.completed());
    // The feedback window's screenshot shows the window the user was in.
    LastActiveWindow::track();
    // Return presses the focused button in every window.
    KeyboardHabits::install();
    m_cockpit->setWindowOpener(
        [](std::optional<QUuid> id) { WindowOpeners::open(WindowOpeners::Window::ReEntry, id); });
    registerAppWindowOpeners();

    // Creating the store loads the settings and finds the projects; their
    // records are read on the shared pool right after, so the tray and the
    // panel show at once and fill in when the records are there. The store
    // starts its own set-up before the delegate's launch steps run.
    TolvarStore &store = TolvarStore::shared();
    m_panelHost = std::make_unique<PanelHost>(store);
    m_panelHost->setContentFactory(
        [](TolvarStore &panelStore, QWidget *parent) -> QWidget * { return new MenuBarPanel(panelStore, parent); });

    AppDelegate::Environment launch;
    launch.store = &store;
    launch.kit = &VantelKitService::shared();
    std::shared_ptr<FreedesktopNotificationBackend> notifications = m_notifications;
    launch.installNotificationDelegate = [notifications, &store]() {
        auto responder = std::make_shared<NotificationResponder>(NotificationResponder::forStore(
            store, [](const QUrl &url) { return TolvarStore::shared().environment().urlOpener->open(url); }));
        notifications->setResponseHandler([responder](const QJsonObject &userInfo, const QString &actionId) {
            responder->respond(userInfo, actionId);
        });
    };
    launch.makeHotKey = [](std::function<void()> onPress) {
        return GlobalHotKey::create(kCaptureKeyCode, kCaptureModifiers, std::move(onPress));
    };
    m_delegate = std::make_unique<AppDelegate>(std::move(launch));

    // Cancelled first: the termination wait below runs the event loop for
    // up to two seconds, in which no new background work may start.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this]() {
        TolvarStore::shared().prepareToQuit();
        m_delegate->applicationWillTerminate();
    });
}

TolvarApp::~TolvarApp() = default;

void TolvarApp::finishBackgroundWork(int exitCode)
{
    if (TolvarStore::shared().waitForBackgroundWork(QDeadlineTimer(kBackgroundWait)))
        return;
    TolvarLogger::warn(QStringLiteral("quit: background work still running after %1 s, ending without clean-up")
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(kBackgroundWait).count()));
    TolvarLogger::flush();
    // Records are written through a temporary file and a rename, so ending
    // here leaves every record whole.
    ::_exit(exitCode);
}

void TolvarApp::launch()
{
    m_panelHost->start(QSystemTrayIcon::isSystemTrayAvailable());
    m_delegate->applicationDidFinishLaunching();
}

} // namespace tolvar
