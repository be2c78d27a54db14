#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Views/Kit/DeferredRefresh.h"
#include "Views/Kit/Mascot.h"

class QLabel;
class QScreen;
class QSystemTrayIcon;

namespace tolvar {

class TolvarStore;

// Where the panel lives. With a system tray the mascot sits there and a
// click toggles the panel, a frameless popup placed by the icon. Without a
// tray (many desktops, a bare X server) the panel opens as an ordinary
// window at start, so the app stays usable; closing that window quits.
class PanelHost : public QObject
{
    Q_OBJECT
public:
    // Builds the panel's content on the store.
    using ContentFactory = std::function<QWidget *(TolvarStore &store, QWidget *parent)>;

    // The panel is this big where the screen has room; on a screen whose
    // free area is lower (a laptop at 1.5 scale) it takes that height and
    // its content scrolls inside.
    static constexpr int kWidth = 344;
    static constexpr int kHeight = 560;
    static QSize panelSize(const QScreen *screen);

    explicit PanelHost(TolvarStore &store, QObject *parent = nullptr);
    ~PanelHost() override;

    // The content until the real panel takes over; by default the mascot,
    // the status line and the quit button.
    void setContentFactory(ContentFactory factory);
    static ContentFactory placeholderContent();

    // Shows the tray icon, or the fallback window where there is no tray.
    void start(bool trayAvailable);
    bool usesTray() const { return m_tray != nullptr; }
    // The panel window, built on first use.
    QWidget &panel();
    void togglePanel();
    // Brings the panel up, whatever state it is in (another launch asks for it).
    void showPanel();

    // The tray's mood: sleeping with no project, waving when none is a
    // comeback candidate, else the idea.
    static MascotMood moodFor(const TolvarStore &store);
    MascotMood currentMood() const { return m_iconQueue.pending() ? moodFor(m_store) : m_mood; }
    // The tray's icon; null without a tray.
    QIcon trayIcon() const;

private:
    void refreshIcon();
    void placeByTray();

    TolvarStore &m_store;
    ContentFactory m_factory;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QWidget> m_panel;
    MascotMood m_mood = MascotMood::Sleeping;
    std::optional<MascotMood> m_drawnMood;
    // A scan changes the records once per project: the mood, which ranks
    // the whole portfolio, is taken once per turn.
    DeferredRefresh m_iconQueue{this, [this]() { refreshIcon(); }};
};

// The stand-in content: the header, the mascot in the tray's mood, the
// store's status line and "Strobian beenden".
class PanelPlaceholder : public QWidget
{
    Q_OBJECT
public:
    PanelPlaceholder(TolvarStore &store, QWidget *parent = nullptr);

private:
    void refresh();

    TolvarStore &m_store;
    Mascot *m_mascot;
    QLabel *m_status;
    DeferredRefresh m_refreshQueue{this, [this]() { refresh(); }};
};

} // namespace tolvar
