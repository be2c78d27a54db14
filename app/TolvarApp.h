#pragma once

#include <QObject>
#include <memory>

namespace tolvar {

class AppDelegate;
class DesktopCockpitHooks;
class FreedesktopNotificationBackend;
class PanelHost;

// The application itself: it builds the desktop's side of the store's seams,
// creates the one store, puts the mascot into the tray (or opens the panel as
// a window where there is no tray) and hands launch and quit to the delegate.
class TolvarApp : public QObject
{
    Q_OBJECT
public:
    TolvarApp();
    ~TolvarApp() override;

    // Launch: the tray or the fallback window, then the delegate's steps.
    void launch();

    PanelHost &panelHost() { return *m_panelHost; }

    // After the event loop has ended: waits for the store's work on other
    // threads, so nothing it uses is destroyed under it. Work still running
    // after a generous wait (a git child that hangs) ends with the process,
    // which then exits with `exitCode` without tearing down its objects.
    void finishBackgroundWork(int exitCode);

private:
    std::shared_ptr<FreedesktopNotificationBackend> m_notifications;
    std::shared_ptr<DesktopCockpitHooks> m_cockpit;
    std::unique_ptr<PanelHost> m_panelHost;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace tolvar
