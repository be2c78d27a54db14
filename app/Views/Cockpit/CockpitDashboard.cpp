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
#include <utility>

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
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        auto *scroll = new QScrollArea(content);
        scroll->setObjectName(QStringLiteral("cockpitScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The tint is painted by this view; the scroll area lets it through.
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_pages.at(i).scroll = scroll;
        m_content->addWidget(scroll);
    }
    m_noReport = new NoReportState(store, project.id, content);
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
    refresh();
}

DashboardView::~DashboardView()
{
    // The header and the pages go first, while everything their last
    // signals (a focus that leaves, a question that closes) reach is alive.
    m_closing = true;
    const QObjectList kids = children();
    QList<QPointer<QObject>> owned;
    for (QObject *child : kids)
        owned.append(child);
    for (const QPointer<QObject> &child : owned)
        delete child.data();
}

void DashboardView::queueRefresh()
{
    if (!m_closing)
        m_refresh.request();
}

void DashboardView::setProject(const TolvarStore::FolderCache &project)
{
    const bool newId = project.id != m_project.id;
    m_project = project;
    if (newId) {
        // Another project: its README, not the last one's.
        m_readme.reset();
        m_readmeShortened = false;
        m_readmeLoaded = false;
        loadReadme();
    }
    refresh();
}

void DashboardView::setTab(DetailTab tab)
{
    const bool other = tab != m_tab;
    m_tab = tab;
    if (QAbstractButton *button = m_tabs->button(int(CockpitModel::allTabs().indexOf(tab))))
        button->setChecked(true);
    if (!CockpitModel::hasReport(m_project.data))
        return;
    TabPage &shown = slot(tab);
    // A tab that comes up again starts at its top, as a new one does.
    if (other) {
        shown.pendingPosition.reset();
        shown.scroll->verticalScrollBar()->setValue(0);
    }
    const bool built = updatePage();
    m_content->setCurrentWidget(shown.scroll);
    // The landing card checks its address each time it comes into view (a
    // page just built has run that already).
    if (auto *launch = qobject_cast<LaunchTab *>(shown.scroll->widget()); launch && other && !built && isVisible())
        launch->appear();
}

QList<QAbstractButton *> DashboardView::tabButtons() const
{
    return m_tabs->buttons();
}

bool DashboardView::showsTabs() const
{
    return !m_tabBar->isHidden();
}

DashboardView::TabPage &DashboardView::slot(DetailTab tab)
{
    return m_pages.at(std::size_t(CockpitModel::allTabs().indexOf(tab)));
}

const DashboardView::TabPage &DashboardView::slot(DetailTab tab) const
{
    return m_pages.at(std::size_t(CockpitModel::allTabs().indexOf(tab)));
}

QScrollArea *DashboardView::scrollArea() const
{
    return slot(m_tab).scroll;
}

CockpitPage *DashboardView::page() const
{
    QScrollArea *scroll = slot(m_tab).scroll;
    if (m_content->currentWidget() != scroll)
        return nullptr;
    return qobject_cast<CockpitPage *>(scroll->widget());
}

NoReportState *DashboardView::noReport() const
{
    return m_content->currentWidget() == m_noReport ? m_noReport : nullptr;
}

void DashboardView::refresh()
{
    if (m_closing)
        return;
    m_header->update(m_project);
    const bool report = CockpitModel::hasReport(m_project.data);
    m_tabBar->setVisible(report);
    m_divider->setVisible(report);
    if (report) {
        updatePage();
        m_content->setCurrentWidget(slot(m_tab).scroll);
    } else {
        m_noReport->setAnalyzing(CockpitModel::isAnalyzing(m_store, m_project.id));
        m_content->setCurrentWidget(m_noReport);
        for (TabPage &kept : m_pages) {
            kept.inputs.reset();
            if (QWidget *old = kept.scroll->takeWidget())
                old->deleteLater();
        }
    }
    update();
}

TechnikInputs DashboardView::inputsFor(DetailTab tab) const
{
    TechnikInputs inputs;
    inputs.base = OverviewInputs::of(m_store, m_project);
    // Each page depends on the running states it shows, and only the
    // technical page on the README.
    if (tab != DetailTab::Overview)
        inputs.potentialRunning = m_store.analyzingPotentialIds().contains(m_project.id);
    if (tab == DetailTab::Markt)
        inputs.demandRunning = m_store.validatingDemandIds().contains(m_project.id);
    if (tab == DetailTab::Technik) {
        inputs.implementationRunning = m_store.implementingIds().contains(m_project.id);
        inputs.readme = m_readme;
        inputs.readmeShortened = m_readmeShortened;
        inputs.readmeLoaded = m_readmeLoaded;
    }
    if (tab == DetailTab::Vermarktung)
        inputs.marketingRunning = m_store.marketingIds().contains(m_project.id);
    return inputs;
}

namespace {

// Where a widget stands in its page, so the same control can be found in a
// page built anew: its class, its object name, and how many widgets of the
// page with both come before it; from the widget up to the page.
struct FocusPlace {
    QByteArray className;
    QString name;
    qsizetype ordinal = 0;
};

qsizetype ordinalIn(const QList<QWidget *> &widgets, const QWidget *widget)
{
    qsizetype ordinal = 0;
    for (const QWidget *other : widgets) {
        if (other == widget)
            return ordinal;
        if (other->metaObject() == widget->metaObject() && other->objectName() == widget->objectName())
            ++ordinal;
    }
    return -1;
}

QList<FocusPlace> focusPlaces(const QWidget *page, const QWidget *focus)
{
    QList<FocusPlace> places;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (const QWidget *w = focus; w && w != page; w = w->parentWidget())
        places.append({w->metaObject()->className(), w->objectName(), ordinalIn(widgets, w)});
    return places;
}

QWidget *widgetAt(const QList<QWidget *> &widgets, const FocusPlace &place)
{
    qsizetype ordinal = 0;
    for (QWidget *w : widgets) {
        if (w->metaObject()->className() != place.className || w->objectName() != place.name)
            continue;
        if (ordinal++ == place.ordinal)
            return w;
    }
    return nullptr;
}

bool takesFocus(const QWidget *widget, const QWidget *page)
{
    return widget->isEnabled() && widget->isVisibleTo(page) && (widget->focusPolicy() & Qt::TabFocus);
}

// The focus goes to the same control when the new page has it and it can
// take the focus (a started analysis disables its button); else to the first
// control of the nearest card that is still there; else to the page itself,
// so it stays where the user was and Tab goes on from there.
void restoreFocus(CockpitPage *page, const QList<FocusPlace> &places)
{
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (const FocusPlace &place : places) {
        QWidget *same = widgetAt(widgets, place);
        if (!same)
            continue;
        if (takesFocus(same, page)) {
            same->setFocus(Qt::OtherFocusReason);
            return;
        }
        for (QWidget *inner : same->findChildren<QWidget *>()) {
            if (takesFocus(inner, page)) {
                inner->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace

bool DashboardView::updatePage()
{
    if (!CockpitModel::hasReport(m_project.data))
        return false;
    TabPage &shown = slot(m_tab);
    auto *current = qobject_cast<CockpitPage *>(shown.scroll->widget());
    const TechnikInputs inputs = inputsFor(m_tab);
    if (current && shown.inputs == inputs)
        return false;
    // The launch page follows a reload in place: its landing card keeps the
    // field, the status and a running check.
    if (auto *launch = qobject_cast<LaunchTab *>(current); launch && launch->projectId() == m_project.id) {
        shown.inputs = inputs;
        launch->setProject(m_project);
        return false;
    }
    // An open question stays until it is answered; its closing brings the
    // page up to date.
    if (const auto *overview = qobject_cast<OverviewTab *>(current);
        overview && overview->decision() && overview->decision()->isAsking())
        return false;

    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = current && focus && current->isAncestorOf(focus);
    const QList<FocusPlace> places = hadFocus ? focusPlaces(current, focus) : QList<FocusPlace>{};
    const bool rebuilt = current != nullptr;
    const int position = shown.pendingPosition.value_or(shown.scroll->verticalScrollBar()->value());
    shown.inputs = inputs;
    CockpitPage *page = buildPage(current);
    if (QWidget *old = shown.scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    shown.scroll->setWidget(page);
    if (hadFocus)
        restoreFocus(page, places);
    // A launch page built while the view is hidden runs its appearance
    // action when the view comes on screen.
    if (auto *launch = qobject_cast<LaunchTab *>(page); launch && isVisible())
        launch->appear();
    // A fresh record keeps the reader where they were.
    if (rebuilt && !shown.pendingPosition) {
        shown.pendingPosition = position;
        const DetailTab tab = m_tab;
        QTimer::singleShot(0, shown.scroll, [this, tab]() {
            TabPage &restored = slot(tab);
            if (const std::optional<int> place = std::exchange(restored.pendingPosition, std::nullopt))
                restored.scroll->verticalScrollBar()->setValue(*place);
        });
    }
    return true;
}

CockpitPage *DashboardView::buildPage(CockpitPage *previous)
{
    switch (m_tab) {
    case DetailTab::Overview: {
        auto *overview = new OverviewTab(m_store, m_project);
        if (overview->decision())
            connect(overview->decision(), &DecisionBlock::questionClosed, this, &DashboardView::queueRefresh);
        return overview;
    }
    case DetailTab::Potenzial:
        return new PotenzialTab(m_store, m_project);
    case DetailTab::Markt:
        return new BusinessTab(m_store, m_project);
    case DetailTab::Technik:
        // The README view of the page before goes over when it shows the
        // same text: its layout, selection and cursor stay.
        return new TechnikTab(m_store, m_project, {m_readme, m_readmeShortened, m_readmeLoaded},
                              qobject_cast<TechnikTab *>(previous));
    case DetailTab::Vermarktung:
        break;
    }
    return new LaunchTab(m_store, m_project);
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
        std::optional<ReEntryActions::Readme> readme = ReEntryActions::loadReadmeHead(m_project.path);
        m_readmeShortened = readme && readme->shortened;
        m_readme = readme ? std::optional<QString>(std::move(readme->text)) : std::nullopt;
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
