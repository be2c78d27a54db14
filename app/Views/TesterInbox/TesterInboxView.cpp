/*
 * Builds a tab widget with three pages once, in the constructor, and leaves it to the Qt parent
 * chain to delete them. The first page is either the scrolling dashboard or a single line of text,
 * depending on whether a service address is set at that moment.
 */
#include "Views/TesterInbox/TesterInboxView.h"

#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Services/Integration/FeedbackSettings.h"
#include "UI/VNKTesterDashboardView.h"
#include "UI/VNKTesterViews.h"
#include "Views/Feedback/FeedbackTexts.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"

namespace tolvar {

namespace {

// The tint is read from the palette at the time of the call, so nothing here recolours an icon
// when the palette changes later.
QIcon tabIcon(const QString &symbol, const QPalette &palette)
{
    return PanelPieces::symbolIcon(symbol, 13, Style::foreground(Style::Emphasis::Primary, palette));
}

QWidget *dashboardPage(QWidget *parent)
{
    auto *dashboard = new vnk::VNKTesterDashboardView([]() {}, parent);
    dashboard->setObjectName(QStringLiteral("dashboard"));
    // The dashboard grows with the tester's numbers and has no scrolling of
    // its own; it scrolls here so the window keeps its size.
    auto *dashboardScroll = new QScrollArea(parent);
    dashboardScroll->setObjectName(QStringLiteral("dashboardScroll"));
    dashboardScroll->setFrameShape(QFrame::NoFrame);
    // The dashboard follows the viewport's size instead of keeping its own, so it fills the width.
    // With the horizontal bar off, content whose minimum is wider than the viewport is cut off.
    dashboardScroll->setWidgetResizable(true);
    dashboardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ownership passes from `parent` to the scroll area here.
    dashboardScroll->setWidget(dashboard);
    return dashboardScroll;
}

// A build without a feedback service has no session to show: the page says
// why in place of the dashboard's "No active session".
QWidget *noServicePage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("noServicePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *line = PanelPieces::label(FeedbackTexts::noService(), Style::TextStyle::Body, page,
                                    Style::foreground(Style::Emphasis::Secondary, page->palette()));
    line->setObjectName(QStringLiteral("noService"));
    // Wrapping lets a long text grow downwards instead of forcing the page wider.
    line->setWordWrap(true);
    layout->addWidget(line);
    // Takes the spare height, so the line stays at the top.
    layout->addStretch(1);
    return page;
}

} // namespace

TesterInboxView::TesterInboxView(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("testerInboxView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    // The layout adds its top margin of 4 to this, so the view's own minimum is 460 × 424, which
    // still fits the window's 480 × 460.
    m_tabs->setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_tabs->setDocumentMode(true);

    auto *myBugs = new vnk::VNKMyBugsView(m_tabs);
    myBugs->setObjectName(QStringLiteral("myBugs"));
    auto *notifications = new vnk::VNKNotificationsView(m_tabs);
    notifications->setObjectName(QStringLiteral("notifications"));
    // Chosen once: an address set while the view exists shows up only in a newly built view.
    m_tabs->addTab(FeedbackSettings::hasServiceAddress() ? dashboardPage(m_tabs) : noServicePage(m_tabs),
                   tabIcon(QStringLiteral("chart.bar"), palette()), FeedbackTexts::dashboardTab());
    m_tabs->addTab(myBugs, tabIcon(QStringLiteral("ladybug"), palette()), FeedbackTexts::myBugsTab());
    m_tabs->addTab(notifications, tabIcon(QStringLiteral("bell"), palette()), FeedbackTexts::notificationsTab());
    m_tabs->setCurrentIndex(0);
}

} // namespace tolvar
