#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/DeferredRefresh.h"

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QScrollArea;
class QStackedLayout;

namespace tolvar {

class CockpitHeader;
class CockpitPage;
class NoReportState;

// The cockpit's content for one project: the header, the tab bar (only
// with a report) and the selected tab's page, over a faint tint from the
// top that shows the recommendation. setProject() hands it a fresh record;
// the header follows in place. Each tab keeps the page it built, in a
// scroll area of its own: switching tabs shows the kept page, and a page is
// rebuilt only when its inputs changed (the launch page updates in place),
// so scroll position and open questions survive reloads. A page rebuilt
// while the keyboard focus is in it hands the focus to the same control of
// the new page. The README loads on a zero timer when the view comes on
// screen and whenever the project's id changes.
class DashboardView : public QWidget
{
    Q_OBJECT
public:
    using DetailTab = CockpitModel::DetailTab;

    DashboardView(TolvarStore &store, const TolvarStore::FolderCache &project, std::function<void()> onBack,
                  QWidget *parent = nullptr);
    ~DashboardView() override;

    void setProject(const TolvarStore::FolderCache &project);
    const TolvarStore::FolderCache &project() const { return m_project; }

    DetailTab tab() const { return m_tab; }
    void setTab(DetailTab tab);
    const std::optional<QString> &readme() const { return m_readme; }
    bool readmeLoaded() const { return m_readmeLoaded; }

    ReEntryRecommendation recommendation() const { return CockpitModel::recommendation(m_project.data); }
    std::optional<Style::SystemColor> tint() const { return CockpitModel::tint(m_project.data); }

    CockpitHeader *header() const { return m_header; }
    // The tab buttons, in order; hidden without a report.
    QList<QAbstractButton *> tabButtons() const;
    bool showsTabs() const;
    // The shown page (null while the placeholder shows) and the placeholder
    // (null while a page shows).
    CockpitPage *page() const;
    NoReportState *noReport() const;
    // The scroll area of the selected tab.
    QScrollArea *scrollArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A tab's scroll area and what its page was built from.
    struct TabPage {
        QScrollArea *scroll = nullptr;
        std::optional<TechnikInputs> inputs;
        // The reader's place while a rebuilt page waits for its deferred
        // restore: a second rebuild in the same turn reads this, not the
        // bar that the first one's new page has put back to its top.
        std::optional<int> pendingPosition;
    };

    void queueRefresh();
    void refresh();
    // Brings the selected tab's page up to date: kept when its inputs are
    // unchanged, else rebuilt (or, for the launch page, updated in place).
    // True when a new page was built.
    bool updatePage();
    CockpitPage *buildPage(CockpitPage *previous);
    TechnikInputs inputsFor(DetailTab tab) const;
    TabPage &slot(DetailTab tab);
    const TabPage &slot(DetailTab tab) const;
    void loadReadme();

    TolvarStore &m_store;
    TolvarStore::FolderCache m_project;
    DetailTab m_tab = DetailTab::Overview;
    std::optional<QString> m_readme;
    // The README was longer than what was read of it.
    bool m_readmeShortened = false;
    bool m_readmeLoaded = false;
    bool m_readmeQueued = false;

    CockpitHeader *m_header;
    QWidget *m_tabBar;
    QButtonGroup *m_tabs;
    QFrame *m_divider;
    QStackedLayout *m_content;
    std::array<TabPage, 5> m_pages;
    NoReportState *m_noReport;
    DeferredRefresh m_refresh{this, [this]() { refresh(); }};
    // Set while the view is being destroyed: its pages' last signals find
    // nothing to do.
    bool m_closing = false;
};

} // namespace tolvar
