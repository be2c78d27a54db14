#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

#include "Views/Cockpit/CockpitDashboard.h"
#include "Views/Kit/DeferredRefresh.h"

class QStackedLayout;

namespace tolvar {

class DashboardView;
class EmptyTabState;
class TolvarStore;

// The window's content: it looks its project up in the store's cached
// folders at every change of them and shows its dashboard, updated in
// place, or "Projekt nicht gefunden" once the project is gone.
class ReEntryRootView : public QWidget
{
    Q_OBJECT
public:
    ReEntryRootView(TolvarStore &store, std::optional<QUuid> selectedId, QWidget *parent = nullptr);

    const std::optional<QUuid> &selectedId() const { return m_selectedId; }
    // Null while the placeholder shows.
    DashboardView *dashboard() const { return m_dashboard; }
    EmptyTabState *placeholder() const;

private:
    void refresh();

    TolvarStore &m_store;
    std::optional<QUuid> m_selectedId;
    QStackedLayout *m_stack;
    EmptyTabState *m_placeholder;
    QPointer<DashboardView> m_dashboard;
    DeferredRefresh m_refresh{this, [this]() { refresh(); }};
};

// The one "Re-Entry Cockpit" window, on one project at a time. show(id):
// without an id the project list opens instead; a window that is shown
// (also minimised) gets a fresh content for the project and is raised,
// keeping its place and size; otherwise a new 900 × 700 window is centred
// and shown. Closing only hides it. Main thread only.
class ReEntryWindow
{
public:
    ReEntryWindow() = delete;

    static void show(std::optional<QUuid> projectId);
    // The same over another store; for tests and the probe.
    static void show(TolvarStore &store, std::optional<QUuid> projectId);
    // A new window with its content, not shown and not stored.
    static std::unique_ptr<QWidget> makeWindow(TolvarStore &store, std::optional<QUuid> projectId);
    // The stored window, shown or not; null before the first show.
    static QWidget *window();
    static ReEntryRootView *root();
    static void close();
    // How many windows show() has created in this process.
    static int windowsBuilt();

    static constexpr int kWidth = 900;
    static constexpr int kHeight = 700;
};

} // namespace tolvar
