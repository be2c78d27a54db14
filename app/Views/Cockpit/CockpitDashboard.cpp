#include "Views/Cockpit/CockpitDashboard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/ReEntryActions.h"
#include "Views/Cockpit/CockpitHeader.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/PotenzialTab.h"
#include "Views/Cockpit/BusinessTab.h"
#include "Views/Cockpit/DecisionBlock.h"
#include "Views/Cockpit/LaunchTab.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"

namespace tolvar {

namespace {

using Style::TextStyle;

constexpr qreal kTintOpacity = 0.10;

QString tabStyle(const QPalette &palette)
{
    const QColor line = Style::foreground(Style::Emphasis::Quaternary, palette);
    const QColor selected = palette.color(QPalette::Base);
    return QStringLiteral("QPushButton { border: 0.5px solid %1; background: transparent; padding: 4px 10px; "
                          "border-radius: 6px; } QPushButton:checked { background: %2; border-color: %3; }")
        .arg(line.name(QColor::HexArgb), selected.name(), Style::foreground(Style::Emphasis::Tertiary, palette).name(QColor::HexArgb));
}

} // namespace

DashboardView::DashboardView(TolvarStore &store, const TolvarStore::FolderCache &project,
                             std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_store(store), m_project(project)
{
    setObjectName(QStringLiteral("dashboard"));
    // The window colour first, the tint over it.
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new CockpitHeader(store, project, std::move(onBack), this);
    column->addWidget(m_header);

    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    auto *tabRow = new QHBoxLayout(m_tabBar);
    tabRow->setContentsMargins(22, 8, 22, 8);
    tabRow->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    tabRow->addStretch(1);
    for (const DetailTab tab : CockpitModel::allTabs()) {
        auto *button = new QPushButton(CockpitModel::label(tab), m_tabBar);
        button->setCheckable(true);
        button->setIcon(PanelPieces::symbolIcon(CockpitModel::symbol(tab), 12,
                                                Style::foreground(Style::Emphasis::Primary, palette())));
        button->setFont(Style::font(TextStyle::Callout));
        button->setStyleSheet(tabStyle(palette()));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_tabs->addButton(button, int(CockpitModel::allTabs().indexOf(tab)));
        tabRow->addWidget(button, 1);
    }
    tabRow->addStretch(1);
    m_tabs->button(0)->setChecked(true);
    connect(m_tabs, &QButtonGroup::idClicked, this,
            [this](int index) { setTab(CockpitModel::allTabs().at(index)); });
    column->addWidget(m_tabBar);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setFixedHeight(1);
    m_divider->setStyleSheet(QStringLiteral("color: %1;").arg(
        Style::foreground(Style::Emphasis::Quaternary, palette()).name(QColor::HexArgb)));
    column->addWidget(m_divider);

    auto *content = new QWidget(this);
    m_content = new QStackedLayout(content);
    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(QStringLiteral("cockpitScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The tint is painted by this view; the scroll area lets it through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_noReport = new NoReportState(store, project.id, content);
    m_content->addWidget(m_scroll);
    m_content->addWidget(m_noReport);
    column->addWidget(content, 1);

    connect(&store, &TolvarStore::deepAnalyzingIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::fullAnalysisIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::setupCheckIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::analyzingPotentialIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::implementingIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::validatingDemandIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::marketingIdsChanged, this, &DashboardView::queueRefresh);
    connect(&store, &TolvarStore::configChanged, this, &DashboardView::queueRefresh);
    connect(qApp, &QApplication::focusChanged, this, [this]() {
        if (m_pageDeferred)
            queueRefresh();
    });
    refresh();
}

void DashboardView::setProject(const TolvarStore::FolderCache &project)
{
    const bool newId = project.id != m_project.id;
    m_project = project;
    if (newId) {
        // Another project: its README, not the last one's.
        m_readme.reset();
        m_readmeLoaded = false;
        loadReadme();
    }
    refresh();
}

void DashboardView::setTab(DetailTab tab)
{
    m_tab = tab;
    if (QAbstractButton *button = m_tabs->button(int(CockpitModel::allTabs().indexOf(tab))))
        button->setChecked(true);
    rebuildPage(false);
}

QList<QAbstractButton *> DashboardView::tabButtons() const
{
    return m_tabs->buttons();
}

bool DashboardView::showsTabs() const
{
    return !m_tabBar->isHidden();
}

CockpitPage *DashboardView::page() const
{
    if (m_content->currentWidget() != m_scroll)
        return nullptr;
    return qobject_cast<CockpitPage *>(m_scroll->widget());
}

NoReportState *DashboardView::noReport() const
{
    return m_content->currentWidget() == m_noReport ? m_noReport : nullptr;
}

void DashboardView::refresh()
{
    m_header->update(m_project);
    const bool report = CockpitModel::hasReport(m_project.data);
    m_tabBar->setVisible(report);
    m_divider->setVisible(report);
    if (report) {
        m_content->setCurrentWidget(m_scroll);
        rebuildPage(false);
    } else {
        m_noReport->setAnalyzing(CockpitModel::isAnalyzing(m_store, m_project.id));
        m_content->setCurrentWidget(m_noReport);
        m_pageInputs.reset();
        if (QWidget *old = m_scroll->takeWidget())
            old->deleteLater();
    }
    update();
}

void DashboardView::rebuildPage(bool force)
{
    if (!CockpitModel::hasReport(m_project.data))
        return;
    TechnikInputs tabInputs;
    tabInputs.base = OverviewInputs::of(m_store, m_project);
    // Only the technical tab shows the README and the audit.
    if (m_tab != DetailTab::Overview)
        tabInputs.potentialRunning = m_store.analyzingPotentialIds().contains(m_project.id);
    if (m_tab == DetailTab::Markt)
        tabInputs.demandRunning = m_store.validatingDemandIds().contains(m_project.id);
    if (m_tab == DetailTab::Technik) {
        tabInputs.implementationRunning = m_store.implementingIds().contains(m_project.id);
        tabInputs.readme = m_readme;
        tabInputs.readmeLoaded = m_readmeLoaded;
    }
    if (m_tab == DetailTab::Vermarktung)
        tabInputs.marketingRunning = m_store.marketingIds().contains(m_project.id);
    const std::pair<DetailTab, TechnikInputs> inputs{m_tab, tabInputs};
    if (!force && m_pageInputs == inputs && m_scroll->widget())
        return;
    // The launch page follows a reload in place: its landing card keeps the
    // field, the status and a running check.
    if (auto *launch = qobject_cast<LaunchTab *>(m_scroll->widget());
        !force && launch && m_pageInputs && m_pageInputs->first == m_tab && launch->projectId() == m_project.id) {
        m_pageInputs = inputs;
        launch->setProject(m_project);
        return;
    }
    // A card with an open question or the keyboard focus stays until the
    // question is answered or the focus leaves; then the page is rebuilt.
    if (auto *current = qobject_cast<CockpitPage *>(m_scroll->widget())) {
        QWidget *focus = QApplication::focusWidget();
        const auto *overview = qobject_cast<OverviewTab *>(current);
        if ((overview && overview->decision() && overview->decision()->isAsking())
            || (focus && current->isAncestorOf(focus))) {
            m_pageDeferred = true;
            return;
        }
    }
    m_pageDeferred = false;
    const bool sameTab = m_pageInputs && m_pageInputs->first == m_tab;
    const int position = m_scroll->verticalScrollBar()->value();
    m_pageInputs = inputs;
    CockpitPage *page = nullptr;
    if (m_tab == DetailTab::Overview) {
        auto *overview = new OverviewTab(m_store, m_project);
        if (overview->decision())
            connect(overview->decision(), &DecisionBlock::questionClosed, this, &DashboardView::queueRefresh);
        page = overview;
    } else if (m_tab == DetailTab::Potenzial)
        page = new PotenzialTab(m_store, m_project);
    else if (m_tab == DetailTab::Markt)
        page = new BusinessTab(m_store, m_project);
    else if (m_tab == DetailTab::Technik)
        page = new TechnikTab(m_store, m_project, m_readme, m_readmeLoaded);
    else
        page = new LaunchTab(m_store, m_project);
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(page);
    // A launch page built while the view is hidden runs its appearance
    // action when the view comes on screen.
    if (auto *launch = qobject_cast<LaunchTab *>(page); launch && isVisible())
        launch->appear();
    // A fresh record keeps the reader where they were; a new tab starts at
    // its top.
    if (sameTab)
        QTimer::singleShot(0, m_scroll, [scroll = m_scroll, position]() { scroll->verticalScrollBar()->setValue(position); });
}

void DashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Read anew every time the view comes on screen.
    loadReadme();
    if (auto *launch = qobject_cast<LaunchTab *>(page()))
        launch->appear();
}

void DashboardView::loadReadme()
{
    if (m_readmeQueued)
        return;
    m_readmeQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_readmeQueued = false;
        m_readme = ReEntryActions::loadReadme(m_project.path);
        m_readmeLoaded = true;
        queueRefresh();
    });
}

void DashboardView::paintEvent(QPaintEvent *)
{
    const std::optional<Style::SystemColor> colour = tint();
    if (!colour)
        return;
    QPainter painter(this);
    const QColor top = Style::withOpacity(Style::color(*colour, palette()), kTintOpacity);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, height() / 2.0));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, Style::withOpacity(top, 0));
    painter.fillRect(QRectF(0, 0, width(), height() / 2.0), gradient);
}

} // namespace tolvar
