#include "Views/Shell/PanelHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/Style.h"
#include "Views/Shell/LastActiveWindow.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

namespace {

// The fallback window: an ordinary window whose close ends the app, since
// nothing else would bring the panel back.
class PanelWindow : public QWidget
{
public:
    explicit PanelWindow(bool popup)
        : QWidget(nullptr, popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window), m_popup(popup)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (!m_popup)
            QCoreApplication::quit();
    }

private:
    bool m_popup;
};

} // namespace

PanelHost::PanelHost(TolvarStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_factory(placeholderContent())
{
    connect(&store, &TolvarStore::cachedFoldersChanged, this, [this]() { m_iconQueue.request(); });
    connect(&store, &TolvarStore::configChanged, this, [this]() { m_iconQueue.request(); });
    m_mood = moodFor(store);
}

PanelHost::~PanelHost()
{
    if (m_tray)
        WindowOpeners::setBeforeOpen({});
}

void PanelHost::setContentFactory(ContentFactory factory)
{
    m_factory = std::move(factory);
    m_panel.reset();
}

PanelHost::ContentFactory PanelHost::placeholderContent()
{
    return [](TolvarStore &store, QWidget *parent) -> QWidget * { return new PanelPlaceholder(store, parent); };
}

MascotMood PanelHost::moodFor(const TolvarStore &store)
{
    if (store.cachedFolders().isEmpty())
        return MascotMood::Sleeping;
    // Asked at every change of the projects, also during a scan: whether
    // there is a candidate, not the ranked list.
    if (!store.hasComebackCandidate())
        return MascotMood::Waving;
    return MascotMood::Idea;
}

void PanelHost::start(bool trayAvailable)
{
    if (!trayAvailable) {
        QWidget &window = panel();
        window.show();
        window.raise();
        window.activateWindow();
        return;
    }
    // As the tray's popup the panel holds the keyboard: it closes before any
    // window opens or comes to the front, so that window gets the keys and
    // is not covered by the popup.
    QPointer<PanelHost> self(this);
    WindowOpeners::setBeforeOpen([self]() {
        if (self && self->m_panel && self->m_panel->isVisible())
            self->m_panel->hide();
    });
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Strobian"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            togglePanel();
    });
    refreshIcon();
    m_tray->show();
}

QSize PanelHost::panelSize(const QScreen *screen)
{
    if (!screen)
        return {kWidth, kHeight};
    // A few points short of the free area: a window manager's frame or
    // shadow, and the gap to the tray icon.
    constexpr int kMargin = 8;
    const QSize free = screen->availableGeometry().size() - QSize(kMargin, kMargin);
    return {std::min(kWidth, free.width()), std::min(kHeight, free.height())};
}

QWidget &PanelHost::panel()
{
    if (!m_panel) {
        auto window = std::make_unique<PanelWindow>(m_tray != nullptr);
        window->setWindowTitle(QStringLiteral("Strobian"));
        LastActiveWindow::exclude(window.get());
        window->setFixedSize(panelSize(QGuiApplication::primaryScreen()));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_factory(m_store, window.get()));
        m_panel = std::move(window);
    }
    return *m_panel;
}

void PanelHost::togglePanel()
{
    QWidget &window = panel();
    if (window.isVisible()) {
        window.hide();
        return;
    }
    placeByTray();
    window.show();
    window.raise();
    window.activateWindow();
}

void PanelHost::showPanel()
{
    QWidget &window = panel();
    // Shown but not on screen (minimised, or unmapped by the window
    // manager): map it afresh.
    if (window.isVisible() && window.windowHandle() && !window.windowHandle()->isExposed())
        window.hide();
    if (!window.isVisible())
        placeByTray();
    window.showNormal();
    window.raise();
    window.activateWindow();
}

void PanelHost::placeByTray()
{
    if (!m_tray || !m_panel)
        return;
    const QRect icon = m_tray->geometry();
    QScreen *screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = panelSize(screen);
    m_panel->setFixedSize(size);
    // Below the icon when it sits at the top, above it otherwise; always
    // inside the screen's free area.
    QPoint at = icon.isValid() ? QPoint(icon.center().x() - size.width() / 2,
                                        icon.center().y() < area.center().y() ? icon.bottom() + 4
                                                                              : icon.top() - size.height() - 4)
                               : QPoint(area.right() - size.width() - 8, area.top() + 8);
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    m_panel->move(at);
}

QIcon PanelHost::trayIcon() const
{
    return m_tray ? m_tray->icon() : QIcon();
}

void PanelHost::refreshIcon()
{
    m_mood = moodFor(m_store);
    if (!m_tray || m_drawnMood == m_mood)
        return;
    // Drawn at whatever size the tray gives it.
    m_tray->setIcon(Mascot::icon(m_mood));
    m_drawnMood = m_mood;
}

// -- the stand-in content ---------------------------------------------------------

PanelPlaceholder::PanelPlaceholder(TolvarStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_mascot(new Mascot(PanelHost::moodFor(store), 96, this)),
      m_status(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Strobian"), this);
    title->setFont(Style::font(Style::TextStyle::Headline));
    auto *subtitle = new QLabel(QStringLiteral("Dein kleiner Kobold"), this);
    subtitle->setFont(Style::font(Style::TextStyle::Caption));
    Style::setTextColor(subtitle, Style::foreground(Style::Emphasis::Secondary, palette()));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(8);
    layout->addStretch(1);
    layout->addWidget(m_mascot, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    m_status->setFont(Style::font(Style::TextStyle::Caption));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    Style::setTextColor(m_status, Style::foreground(Style::Emphasis::Secondary, palette()));
    layout->addWidget(m_status);
    layout->addStretch(1);

    auto *quit = new QPushButton(QStringLiteral("Strobian beenden"), this);
    quit->setFlat(true);
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    layout->addWidget(quit, 0, Qt::AlignLeft);

    // Many store changes in one turn make one redraw.
    const auto queue = [this]() { m_refreshQueue.request(); };
    connect(&store, &TolvarStore::statusMessageChanged, this, queue);
    connect(&store, &TolvarStore::cachedFoldersChanged, this, queue);
    connect(&store, &TolvarStore::configChanged, this, queue);
    refresh();
}

void PanelPlaceholder::refresh()
{
    m_mascot->setMood(PanelHost::moodFor(m_store));
    m_status->setText(m_store.statusMessage());
    m_status->setVisible(!m_store.statusMessage().isEmpty());
}

} // namespace tolvar
