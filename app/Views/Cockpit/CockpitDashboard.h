#pragma once

#include <QList>
#include <QWidget>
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
// the header follows in place, and a page is rebuilt only when its inputs
// changed, so scroll position and open questions survive reloads. The
// README loads on a zero timer when the view comes on screen and whenever
// the project's id changes.
class DashboardView : public QWidget
{
    Q_OBJECT
public:
    using DetailTab = CockpitModel::DetailTab;

    DashboardView(TolvarStore &store, const TolvarStore::FolderCache &project, std::function<void()> onBack,
                  QWidget *parent = nullptr);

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
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void queueRefresh() { m_refresh.request(); }
    void refresh();
    void rebuildPage(bool force);
    void loadReadme();

    TolvarStore &m_store;
    TolvarStore::FolderCache m_project;
    DetailTab m_tab = DetailTab::Overview;
    std::optional<QString> m_readme;
    bool m_readmeLoaded = false;
    bool m_readmeQueued = false;

    CockpitHeader *m_header;
    QWidget *m_tabBar;
    QButtonGroup *m_tabs;
    QFrame *m_divider;
    QStackedLayout *m_content;
    QScrollArea *m_scroll;
    NoReportState *m_noReport;
    // What the shown page was built from.
    std::optional<std::pair<DetailTab, TechnikInputs>> m_pageInputs;
    DeferredRefresh m_refresh{this, [this]() { refresh(); }};
    bool m_pageDeferred = false;
};

} // namespace tolvar
