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

private:
    std::shared_ptr<FreedesktopNotificationBackend> m_notifications;
    std::shared_ptr<DesktopCockpitHooks> m_cockpit;
    std::unique_ptr<PanelHost> m_panelHost;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace tolvar
