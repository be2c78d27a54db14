#include "Views/TesterInbox/TesterInboxView.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "VNKTesterDashboardView.h"
#include "VNKTesterViews.h"
#include "Views/Feedback/FeedbackTexts.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Style.h"

namespace tolvar {

namespace {

QIcon tabIcon(const QString &symbol, const QPalette &palette)
{
    return PanelPieces::symbolIcon(symbol, 13, Style::foreground(Style::Emphasis::Primary, palette));
}

} // namespace

TesterInboxView::TesterInboxView(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("testerInboxView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_tabs->setDocumentMode(true);

    auto *dashboard = new vnk::VNKTesterDashboardView([]() {}, m_tabs);
    dashboard->setObjectName(QStringLiteral("dashboard"));
    auto *myBugs = new vnk::VNKMyBugsView(m_tabs);
    myBugs->setObjectName(QStringLiteral("myBugs"));
    auto *notifications = new vnk::VNKNotificationsView(m_tabs);
    notifications->setObjectName(QStringLiteral("notifications"));
    // The dashboard grows with the tester's numbers and has no scrolling of
    // its own; it scrolls here so the window keeps its size.
    auto *dashboardScroll = new QScrollArea(m_tabs);
    dashboardScroll->setObjectName(QStringLiteral("dashboardScroll"));
    dashboardScroll->setFrameShape(QFrame::NoFrame);
    dashboardScroll->setWidgetResizable(true);
    dashboardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dashboardScroll->setWidget(dashboard);
    m_tabs->addTab(dashboardScroll, tabIcon(QStringLiteral("chart.bar"), palette()), FeedbackTexts::dashboardTab());
    m_tabs->addTab(myBugs, tabIcon(QStringLiteral("ladybug"), palette()), FeedbackTexts::myBugsTab());
    m_tabs->addTab(notifications, tabIcon(QStringLiteral("bell"), palette()), FeedbackTexts::notificationsTab());
    m_tabs->setCurrentIndex(0);
}

} // namespace tolvar
