/*
 * Shows a tester's overview with links to detail pages, using a stack whose first entry is the
 * overview and whose optional second entry is the open page. Each time the overview is shown
 * inside the stack, load() fetches the session snapshot, the points and the weekly reports in
 * turn, stores each result in the view and calls refresh(). refresh() rebuilds the rows purely
 * from those stored values, so it can run at any time, even before something has arrived. The
 * detail pages are created on opening and discarded on going back.
 */
#include "UI/VNKTesterDashboardView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "UI/VNKStyle.h"
#include "UI/VNKSymbols.h"
#include "UI/VNKTesterViews.h"
#include "UI/VNKText.h"

namespace vnk {

using namespace Style;

namespace {

// One section of the overview: its header and a rounded box for its rows.
QVBoxLayout *section(const QString &title, QVBoxLayout *column, QWidget *parent)
{
    QLabel *header = label(title, Font::Caption, Color::Secondary, parent);
    header->setFont(font(Font::Caption, QFont::DemiBold));
    header->setObjectName(QStringLiteral("section"));
    header->setContentsMargins(4, 10, 0, 4);
    column->addWidget(header);
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("sectionBox"));
    // Selecting by object name keeps the background and corners on this frame; a bare rule would
    // also reach the labels inside it.
    box->setStyleSheet(QStringLiteral("QFrame#sectionBox { background: palette(base); border-radius: 8px; }"));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(6);
    column->addWidget(box);
    return rows;
}

void clear(QLayout *layout)
{
    // takeAt() hands the item over to the caller, so both the item and its widget must be deleted
    // here. A nested layout is its own item: it is emptied first and then freed by the final
    // delete. The widgets go at once rather than through deleteLater(), so old rows never overlap
    // the new ones.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

QPushButton *flat(const QString &text, const QString &name, QWidget *parent)
{
    QPushButton *b = button(text, name, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 4px 2px; background: transparent; }"));
    return b;
}

} // namespace

// The three section layouts stay null until the column is built further down, so refresh() must
// not run before that.
VNKTesterDashboardView::VNKTesterDashboardView(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_stack(new QStackedWidget(this)), m_overview(new QWidget),
      m_title(label(tr("My testing"), Font::Headline, std::nullopt, this)), m_back(button(tr("My testing"), QStringLiteral("back"), this)),
      m_close(button(tr("Close"), QStringLiteral("close"), this)), m_period(nullptr), m_pointsBox(nullptr), m_reports(nullptr),
      m_openPage(QStringLiteral("dashboard"))
{
    setMinimumSize(420, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 10);
    // The colour is baked into the picture when the view is built and does not follow a later
    // palette change.
    m_back->setIcon(Symbols::icon(QStringLiteral("chevron.left"), color(Color::Accent, palette()), 16));
    Symbols::tag(m_back, QStringLiteral("chevron.left"));
    m_back->setFlat(true);
    m_back->hide();
    m_close->setFlat(true);
    bar->addWidget(m_back);
    bar->addStretch(1);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_title);
    bar->addStretch(1);
    bar->addWidget(m_close);
    layout->addLayout(bar);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_overview->setObjectName(QStringLiteral("overview"));
    auto *column = new QVBoxLayout(m_overview);
    column->setContentsMargins(16, 6, 16, 16);
    column->setSpacing(0);
    m_period = section(tr("This period"), column, m_overview);
    m_pointsBox = section(tr("Points"), column, m_overview);
    m_reports = section(tr("Weekly reports"), column, m_overview);
    QVBoxLayout *more = section(tr("More"), column, m_overview);
    // Takes up the spare height, so short sections stay together at the top.
    column->addStretch(1);
    scroll->setWidget(m_overview);
    // The scroll area has to be the first entry of the stack: eventFilter() recognises the
    // overview as index 0, and back() returns to that index.
    m_stack->addWidget(scroll);
    layout->addWidget(m_stack, 1);

    // Each link carries the button's name, the page's name, the title and a function that makes
    // the page, so no page exists or fetches anything before its link is clicked.
    const QList<Link> links{
        {QStringLiteral("link-bugs"), QStringLiteral("my-bugs"), tr("My bug reports"), [] { return new VNKMyBugsView; }},
        {QStringLiteral("link-notifications"), QStringLiteral("notifications"), tr("Notifications"), [] { return new VNKNotificationsView; }},
        {QStringLiteral("link-retests"), QStringLiteral("retests"), tr("Retest requests"), [] { return new VNKRetestQueueView; }},
        {QStringLiteral("link-tasks"), QStringLiteral("tasks"), tr("My tasks"), [] { return new VNKTaskTrackingPanel; }},
        {QStringLiteral("link-session"), QStringLiteral("session-details"), tr("Session details"), [] { return new VNKSessionDetailsView; }},
    };
    for (const Link &link : links) {
        auto *line = new QHBoxLayout;
        QPushButton *b = flat(link.title, link.name, m_overview);
        line->addWidget(b, 1);
        auto *chevron = new QLabel(m_overview);
        chevron->setPixmap(Symbols::pixmap(QStringLiteral("chevron.right"), color(Color::Secondary, palette()), 14, devicePixelRatioF()));
        line->addWidget(chevron);
        more->addLayout(line);
        // The link is captured by value because the list is gone once the constructor returns.
        connect(b, &QPushButton::clicked, this, [this, link] { open(link); });
    }

    connect(m_close, &QPushButton::clicked, this, [this] {
        // A copy: the callback may end this view.
        const std::function<void()> close = m_onClose;
        if (close)
            close();
    });
    connect(m_back, &QPushButton::clicked, this, &VNKTesterDashboardView::back);
    // Every time the overview comes on screen (first show, back from a
    // list, the host showing it again) it loads anew.
    scroll->installEventFilter(this);
    // Gives the sections their first content from the stored values, before any load has run.
    refresh();
}

QString VNKTesterDashboardView::pageName() const
{
    return m_openPage;
}

QWidget *VNKTesterDashboardView::openPage() const
{
    // The open page is the last entry of the stack; with the overview alone there is none and the
    // result is null.
    return m_stack->count() > 1 ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

QString VNKTesterDashboardView::payoutText(double euros)
{
    // Two decimals with a point, whatever the locale: 12.5 reads "€12.50".
    return QString::asprintf("€%.2f", euros);
}

QString VNKTesterDashboardView::periodText(const QString &start, const QString &end)
{
    // Keeps the first ten characters of each end, which is the date part of an ISO timestamp; a
    // shorter string stays whole.
    return tr("%1 – %2").arg(start.left(10), end.left(10));
}

bool VNKTesterDashboardView::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // does not reload. The returned task is not kept: the coroutine carries on by itself and holds
    // the view only through a QPointer, so closing the view meanwhile is allowed. The event is
    // passed on, not consumed.
    if (watched == m_stack->widget(0) && event->type() == QEvent::Show && !event->spontaneous())
        load(QPointer<VNKTesterDashboardView>(this));
    return QWidget::eventFilter(watched, event);
}

void VNKTesterDashboardView::open(const Link &link)
{
    // One page at a time: a further click while a page is open does nothing, which keeps the stack
    // at two entries at most.
    if (m_stack->count() > 1)
        return;
    QWidget *page = link.make();
    page->setObjectName(link.page);
    m_stack->addWidget(page);
    m_openPage = link.page;
    m_title->setText(link.title);
    m_back->show();
    // Made current last, when the name, title and back button already match the page.
    m_stack->setCurrentWidget(page);
}

void VNKTesterDashboardView::back()
{
    if (m_stack->count() < 2)
        return;
    QWidget *page = m_stack->widget(m_stack->count() - 1);
    // Switching first brings the overview back on screen, and its show event starts a new load.
    // removeWidget() only takes the page out of the stack without deleting it, so it is deleted
    // separately, once control is back in the event loop.
    m_stack->setCurrentIndex(0);
    m_stack->removeWidget(page);
    page->deleteLater();
    m_openPage = QStringLiteral("dashboard");
    m_title->setText(tr("My testing"));
    m_back->hide();
}

QWidget *VNKTesterDashboardView::row(const QString &labelText, const QString &value, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("row"));
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(2, 2, 2, 2);
    h->addWidget(label(labelText, Font::Body, std::nullopt, line));
    h->addStretch(1);
    h->addWidget(label(value, Font::Body, Color::Secondary, line));
    return line;
}

void VNKTesterDashboardView::refresh()
{
    // The sections are rebuilt from nothing on every call, so no row has to be matched with an
    // older one. Pointers to rows therefore do not survive a refresh.
    clear(m_period);
    clear(m_pointsBox);
    clear(m_reports);

    // The row labels, numbers, statuses and payouts are shown as they stand.
    if (!m_snapshot) {
        m_period->addWidget(label(tr("No active session"), Font::Body, Color::Secondary, m_overview));
    } else {
        // Whole minutes, rounded down: 725 seconds read "12 min" and 59 seconds read "0 min".
        m_period->addWidget(row(QStringLiteral("Paid time"), QString::number(m_snapshot->foregroundSeconds / 60) + QStringLiteral(" min"), m_overview));
        m_period->addWidget(row(QStringLiteral("Screens seen"), QString::number(m_snapshot->uniqueScreens), m_overview));
        m_period->addWidget(row(QStringLiteral("Taps"), QString::number(m_snapshot->taps), m_overview));
    }

    if (m_points) {
        m_pointsBox->addWidget(row(QStringLiteral("Total points"), QString::number(m_points->totalPoints), m_overview));
        // A tester without a rank gets no rank row. Rank 3 among 40 reads "#3 of 40", or just "#3"
        // when the total is not known.
        if (m_points->rank) {
            QString rank = QStringLiteral("#") + QString::number(*m_points->rank);
            if (m_points->totalRankedTesters)
                rank += QStringLiteral(" of ") + QString::number(*m_points->totalRankedTesters);
            m_pointsBox->addWidget(row(QStringLiteral("Rank"), rank, m_overview));
        }
    } else if (m_loaded) {
        // Shown only after a load has finished, so the hint does not appear while the first answer
        // is still awaited.
        m_pointsBox->addWidget(label(tr("Points appear once the team confirms your first find."), Font::Caption, Color::Secondary, m_overview));
    }

    if (m_submissions.isEmpty() && m_loaded)
        m_reports->addWidget(
            label(tr("No reports yet — they are created automatically once a week."), Font::Caption, Color::Secondary, m_overview));
    for (const WeeklySummaryResponse &report : std::as_const(m_submissions)) {
        auto *entry = new QWidget(m_overview);
        entry->setObjectName(QStringLiteral("report"));
        // Keeps the report's id on its row, so a row can be traced back to its report.
        entry->setProperty("rowId", report.id);
        auto *stack = new QVBoxLayout(entry);
        stack->setContentsMargins(2, 2, 2, 2);
        stack->setSpacing(2);
        auto *top = new QHBoxLayout;
        top->addWidget(label(capitalized(report.status), Font::Body, std::nullopt, entry));
        top->addStretch(1);
        // The actual payout wins over the estimate; with neither, the row shows its status and
        // period without an amount.
        const std::optional<double> payout = report.actualPayout ? report.actualPayout : report.estimatedPayout;
        if (payout)
            top->addWidget(label(payoutText(*payout), Font::Caption, Color::Secondary, entry));
        stack->addLayout(top);
        stack->addWidget(label(periodText(report.periodStart, report.periodEnd), Font::Caption, Color::Secondary, entry));
        m_reports->addWidget(entry);
    }
    // An empty section box would show as a blank bar.
    for (QVBoxLayout *box : {m_period, m_pointsBox, m_reports})
        box->parentWidget()->setVisible(box->count() > 0);
}

QCoro::Task<void> VNKTesterDashboardView::load(QPointer<VNKTesterDashboardView> view)
{
    // This reference keeps the kit alive across the waits below, even if the shared one is
    // replaced or dropped meanwhile.
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view) {
            // Without a kit there is nothing to wait for, so the load counts as finished and the
            // hints for empty sections may appear.
            view->m_loaded = true;
            view->refresh();
        }
        co_return;
    }
    // One call after the other; each section fills as its call returns.
    const VantelKit::SessionSnapshot snapshot = kit->sessionSnapshot();
    if (!view)
        co_return;
    // Stored and shown before the first wait, so the session numbers do not depend on how long the
    // later calls take.
    view->m_snapshot = snapshot;
    view->refresh();

    std::optional<TesterPointsResult> points;
    try {
        points = co_await kit->getMyPoints();
    } catch (const std::exception &) {
        // Shown as "no points yet".
    }
    // The view may have been destroyed while the coroutine was suspended, so it is checked after
    // each wait before anything is written to it.
    if (!view)
        co_return;
    // A failed call leaves this empty and so replaces points from an earlier load; the reports
    // below behave the same way.
    view->m_points = points;
    view->refresh();

    QList<WeeklySummaryResponse> submissions;
    try {
        submissions = co_await kit->getSubmissions(std::nullopt, 10, 0);
    } catch (const std::exception &) {
        // Shown as "no reports yet".
    }
    if (!view)
        co_return;
    view->m_submissions = submissions;
    // Set only after both calls have ended, whether they succeeded or not. On a first load the
    // hint for missing points therefore appears together with the reports, not when the points
    // call returns.
    view->m_loaded = true;
    view->refresh();
}

} // namespace vnk
