/*
 * Builds the tester's screens in Qt widgets: three kinds of record list with a common base, two of
 * them with buttons on their rows, and a table of the session's numbers. Showing a list starts a
 * coroutine that takes the shared kit, awaits the service, and hands the answer to the list's
 * fill, which throws the old rows away and builds new ones. A row action marks its row busy,
 * awaits the request, reloads the list and then frees the row. The coroutines hold the view
 * through a QPointer and test it after an await, since the widget may be gone by then. The session
 * table needs no coroutine, as it copies a snapshot from the kit while being shown.
 */
#include "UI/VNKTesterViews.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "UI/VNKStyle.h"
#include "UI/VNKText.h"

namespace vnk {

using namespace Style;

namespace {

// The given alpha scales the colour's own, so 0.35 on an opaque colour gives "0.350" and on a half
// transparent one about 0.175. Three fixed decimals with a point, whatever the locale, keep the
// text valid in a style sheet.
QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha * c.alphaF(), 0, 'f', 3);
}

// A bordered button in `tint` (prominent: filled with it), its title in the
// caption font.
QPushButton *tinted(const QString &text, const QString &name, const QColor &tint, bool prominent, QWidget *parent)
{
    QPushButton *b = button(text, name, parent);
    b->setFont(Style::font(Font::Caption));
    b->setCursor(Qt::PointingHandCursor);
    const QString face = prominent ? QStringLiteral("color: white; background: %1; border: 1px solid %1;").arg(rgba(tint, 1.0))
                                   : QStringLiteral("color: %1; background: %2; border: 1px solid %3;")
                                         .arg(rgba(tint, 1.0), rgba(tint, 0.12), rgba(tint, 0.35));
    // The disabled rule replaces only the colours; radius and padding still come from the first
    // rule, so a button keeps its size when its row turns busy.
    b->setStyleSheet(QStringLiteral("QPushButton { %1 border-radius: 5px; padding: 2px 10px; }"
                                    "QPushButton:disabled { color: %2; background: %3; border: 1px solid %3; }")
                         .arg(face, rgba(tint, 0.45), rgba(tint, 0.08)));
    return b;
}

void setBusyButtons(QWidget *row, bool busy)
{
    // The search goes through the whole tree below the row, so it finds buttons however deeply
    // their layouts are nested, provided the row is their ancestor widget.
    for (QPushButton *b : row->findChildren<QPushButton *>())
        b->setEnabled(!busy);
}

} // namespace

// ---- the shared list ----

VNKTesterList::VNKTesterList(QString emptyText, QWidget *parent)
    : QWidget(parent), m_emptyText(std::move(emptyText)), m_scroll(new QScrollArea(this)), m_column(new QWidget),
      m_rows(new QVBoxLayout(m_column)), m_header(label(QString(), Font::Caption, Color::Secondary, m_column)),
      m_empty(label(m_emptyText, Font::Body, Color::Secondary, this))
{
    // The scroll area and the empty text share cell 0,0, which is what lays the text over the
    // middle of the list.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the column, which was created without a parent.
    m_scroll->setWidget(m_column);
    m_column->setObjectName(QStringLiteral("rows"));
    m_rows->setContentsMargins(16, 10, 16, 10);
    m_rows->setSpacing(0);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setContentsMargins(0, 0, 0, 6);
    m_header->hide();
    m_rows->addWidget(m_header);
    // This stretch stays the last item and pushes the rows to the top; addRow counts on it being
    // there.
    m_rows->addStretch(1);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Wheel and clicks over the text go through to the scroll area below it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->hide();
    grid->addWidget(m_scroll, 0, 0);
    grid->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    setMinimumSize(320, 240);
}

std::optional<QString> VNKTesterList::emptyText() const
{
    // Asks for the label's own hidden flag, not its visibility on screen, so the answer also holds
    // while the view itself is not shown.
    if (m_empty->isHidden())
        return std::nullopt;
    return m_empty->text();
}

std::optional<QString> VNKTesterList::headerText() const
{
    if (m_header->isHidden())
        return std::nullopt;
    return m_header->text();
}

QList<QWidget *> VNKTesterList::rowWidgets() const
{
    return m_rowWidgets;
}

void VNKTesterList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new display.
    if (!event->spontaneous())
        startLoad();
}

void VNKTesterList::setHeader(const std::optional<QString> &text)
{
    m_header->setText(text.value_or(QString()));
    m_header->setVisible(text.has_value());
}

// Deletes the rows at once, with their labels and buttons, and leaves the header and the stretch
// in place. Pointers got earlier from rowWidgets or lastRow are dangling afterwards.
void VNKTesterList::clearRows()
{
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        m_rows->removeWidget(row);
        delete row;
    }
    m_rowWidgets.clear();
}

// The new row becomes lastRow until the next call, which is how the fill methods reach it to
// parent their labels and buttons. The "rowId" property is what refreshBusy later matches against
// the busy ids.
QVBoxLayout *VNKTesterList::addRow(const QString &id, int spacing, bool withActions)
{
    auto *row = new QFrame(m_column);
    row->setObjectName(QStringLiteral("row"));
    row->setProperty("rowId", id);
    row->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 7, 0, 7);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(spacing);
    // The texts take all spare width, which keeps the buttons at the right edge.
    line->addLayout(texts, 1);
    if (withActions) {
        auto *actions = new QHBoxLayout;
        // actionsOf finds the layout by this name; a row made without actions has none, and
        // actionsOf then returns null.
        actions->setObjectName(QStringLiteral("actions"));
        actions->setSpacing(10);
        line->addLayout(actions);
    }
    outer->addLayout(line);
    // The list's hairline between rows.
    auto *rule = new QFrame(row);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgba(color(Color::Secondary, palette()), 0.35)));
    outer->addWidget(rule);
    // Inserts just before the stretch. With header and stretch the count is 2, so the first row
    // goes to index 1, the second to index 2, and the order of the calls is the order on screen.
    m_rows->insertWidget(m_rows->count() - 1, row);
    m_rowWidgets.append(row);
    return texts;
}

QWidget *VNKTesterList::lastRow() const
{
    return m_rowWidgets.isEmpty() ? nullptr : m_rowWidgets.last();
}

QLayout *VNKTesterList::actionsOf(QWidget *row) const
{
    return row ? row->findChild<QHBoxLayout *>(QStringLiteral("actions")) : nullptr;
}

void VNKTesterList::setEmptyShown(bool shown)
{
    m_empty->setVisible(shown);
    // Text and scroll area are siblings in one cell, so the text has to be on top to be seen.
    if (shown)
        m_empty->raise();
}

// ---- own bug reports ----

VNKMyBugsView::VNKMyBugsView(QWidget *parent) : VNKTesterList(tr("No bug reports yet"), parent) {}

void VNKMyBugsView::startLoad()
{
    // The returned task is dropped on purpose of the design: a QCoro task starts at once and runs
    // on without its handle.
    load(QPointer<VNKMyBugsView>(this));
}

// Static, so that after the await the view is reached only through the guarded pointer. The local
// shared pointer keeps the kit alive while the request is under way.
QCoro::Task<void> VNKMyBugsView::load(QPointer<VNKMyBugsView> view)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view) {
            view->setLoaded();
            // Without a kit the records of the last load are built again, so the empty text
            // appears only if there were none. A failed request, by contrast, passes an empty list
            // and clears the rows.
            view->fill(view->m_items);
        }
        co_return;
    }
    QList<MyBugItem> items;
    try {
        items = co_await kit->getMyBugReports(50);
    } catch (const std::exception &) {
        // Shown as an empty list.
    }
    if (!view)
        co_return;
    // Must come before fill, which shows the empty text only once the list counts as loaded.
    view->setLoaded();
    view->fill(items);
}

void VNKMyBugsView::fill(const QList<MyBugItem> &items)
{
    m_items = items;
    clearRows();
    for (const MyBugItem &item : items) {
        QVBoxLayout *texts = addRow(item.id, 2);
        QWidget *row = lastRow();
        texts->addWidget(label(item.title, Font::Body, std::nullopt, row));
        texts->addWidget(label(capitalized(item.status), Font::Caption, Color::Secondary, row));
    }
    setEmptyShown(isLoaded() && m_items.isEmpty());
}

// ---- notifications ----

VNKNotificationsView::VNKNotificationsView(QWidget *parent) : VNKTesterList(tr("No notifications"), parent) {}

void VNKNotificationsView::startLoad()
{
    load(QPointer<VNKNotificationsView>(this));
}

// Shows the rows as soon as they are fetched, then marks them read, and only then counts the load
// as ended. A slow mark request therefore doesn't hold back the rows.
QCoro::Task<void> VNKNotificationsView::load(QPointer<VNKNotificationsView> view)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view) {
            view->setLoaded();
            view->fill(view->m_items);
        }
        co_return;
    }
    QList<VnkNotification> items;
    // Tells a successful answer with no entries, which is still followed by the mark request, from
    // a failed fetch, which is not.
    bool fetched = false;
    try {
        const NotificationsResult result = co_await kit->getMyNotifications(50, false);
        items = result.notifications;
        fetched = true;
    } catch (const std::exception &) {
        // Shown as an empty list.
    }
    if (view)
        view->fill(items);
    if (fetched) {
        try {
            co_await kit->markNotificationsRead();
        } catch (const std::exception &) {
            // Stays unread on the service; the rows keep their weight.
        }
    }
    if (!view)
        co_return;
    view->setLoaded();
    // On the first load fill ran before setLoaded and so left the empty text hidden; it has to be
    // decided again here.
    view->setEmptyShown(view->m_items.isEmpty());
}

void VNKNotificationsView::fill(const QList<VnkNotification> &items)
{
    m_items = items;
    clearRows();
    for (const VnkNotification &item : items) {
        QVBoxLayout *texts = addRow(item.id, 2);
        QWidget *row = lastRow();
        // The read state is the one fetched before the mark request, so new entries stay bold on
        // this display and turn normal with a later load that reports them read.
        row->setProperty("bold", !item.isRead);
        texts->addWidget(label(item.title, Font::Body, std::nullopt, row));
        // Item 0 is the title label added just above; the body must be added after this, or the
        // index would have to change.
        texts->itemAt(0)->widget()->setFont(Style::font(Font::Body, item.isRead ? QFont::Normal : QFont::DemiBold));
        if (item.body && !item.body->isEmpty())
            texts->addWidget(label(*item.body, Font::Caption, Color::Secondary, row));
    }
    setEmptyShown(isLoaded() && m_items.isEmpty());
}

// ---- lists with row actions ----

void VNKActionList::startLoad()
{
    reload();
}

// A fill creates its buttons enabled, so the state has to be put on again. If rows A and B are
// both in flight and A's reload rebuilds the list, B's new buttons are disabled here too.
void VNKActionList::refreshBusy()
{
    for (QWidget *row : rowWidgets())
        setBusyButtons(row, m_busy.contains(row->property("rowId").toString()));
}

void VNKActionList::act(const QString &id, KitAction op)
{
    // Has to precede run, which starts at once and may reach its removal of the id before it
    // returns; inserted afterwards, the id would stay busy.
    m_busy.insert(id);
    refreshBusy();
    run(QPointer<VNKActionList>(this), id, std::move(op));
}

// Id and operation are taken by value so that they live in the coroutine for as long as it runs,
// independent of the clicked row, which a reload deletes.
QCoro::Task<void> VNKActionList::run(QPointer<VNKActionList> view, QString id, KitAction op)
{
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared()) {
        try {
            QCoro::Task<void> sent = op(kit);
            co_await std::move(sent);
        } catch (const std::exception &) {
            // The reload shows what the service still reports.
        }
    }
    // The request has been sent by now; only the reload is pointless without a view.
    if (!view)
        co_return;
    QCoro::Task<void> again = view->reload();
    co_await std::move(again);
    if (!view)
        co_return;
    // Freed only after the reload, so the old buttons can't be pressed again before the new rows
    // stand. The reload's own refreshBusy still found the id and disabled the new buttons; the
    // call below enables them.
    view->m_busy.remove(id);
    view->refreshBusy();
}

// ---- re-test requests ----

VNKRetestQueueView::VNKRetestQueueView(QWidget *parent) : VNKActionList(tr("Nothing to re-check"), parent) {}

// A plain function that passes on the task of load, so no coroutine frame holds a bare pointer to
// the view. Both a show and the end of an action come through here.
QCoro::Task<void> VNKRetestQueueView::reload()
{
    return load(QPointer<VNKRetestQueueView>(this));
}

QCoro::Task<void> VNKRetestQueueView::load(QPointer<VNKRetestQueueView> view)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view) {
            view->setLoaded();
            // Refills from the last known requests when there is no kit, which also brings the
            // buttons' busy state up to date.
            view->fill(view->m_items);
        }
        co_return;
    }
    QList<RetestItem> items;
    try {
        items = co_await kit->getMyRetests();
    } catch (const std::exception &) {
        // Shown as an empty list.
    }
    if (!view)
        co_return;
    view->setLoaded();
    view->fill(items);
}

void VNKRetestQueueView::fill(const QList<RetestItem> &items)
{
    m_items = items;
    clearRows();
    for (const RetestItem &item : items) {
        QVBoxLayout *texts = addRow(item.id, 4);
        QWidget *row = lastRow();
        texts->setContentsMargins(0, 2, 0, 2);
        texts->addWidget(label(item.title, Font::Body, std::nullopt, row));
        if (item.fixedInVersion)
            texts->addWidget(label(tr("Fixed in %1 — does it work for you now?").arg(*item.fixedInVersion), Font::Caption, Color::Secondary, row));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        QPushButton *works = tinted(tr("Works now"), QStringLiteral("verify"), color(Color::Green, palette()), false, row);
        QPushButton *broken = tinted(tr("Still broken"), QStringLiteral("reopen"), color(Color::Red, palette()), false, row);
        buttons->addWidget(works);
        buttons->addWidget(broken);
        buttons->addStretch(1);
        texts->addLayout(buttons);
        // A copy, because the clicks come long after the loop's item is gone. The inner lambda
        // copies it again for the coroutine, which may outlive the button.
        const QString id = item.id;
        connect(works, &QPushButton::clicked, this, [this, id] {
            act(id, [id](std::shared_ptr<VantelKit> kit) { return kit->verifyRetest(id); });
        });
        connect(broken, &QPushButton::clicked, this, [this, id] {
            act(id, [id](std::shared_ptr<VantelKit> kit) { return kit->reopenRetest(id); });
        });
    }
    refreshBusy();
    setEmptyShown(isLoaded() && m_items.isEmpty());
}

// ---- assigned tasks ----

VNKTaskTrackingPanel::VNKTaskTrackingPanel(QWidget *parent) : VNKActionList(tr("No tasks assigned"), parent) {}

QCoro::Task<void> VNKTaskTrackingPanel::reload()
{
    return load(QPointer<VNKTaskTrackingPanel>(this));
}

QCoro::Task<void> VNKTaskTrackingPanel::load(QPointer<VNKTaskTrackingPanel> view)
{
    std::shared_ptr<VantelKit> kit = VantelKit::shared();
    if (!kit) {
        if (view) {
            view->setLoaded();
            view->fill(view->m_assigned);
        }
        co_return;
    }
    // Stays unset when the request fails, which hides the header; an answer without tasks still
    // shows its counts.
    std::optional<AssignedTasks> assigned;
    try {
        assigned = co_await kit->getAssignedTasks();
    } catch (const std::exception &) {
        // Shown as a tester without tasks.
    }
    if (!view)
        co_return;
    view->setLoaded();
    view->fill(assigned);
}

// Gives the one next step a task allows, with starting tested first, or null when it allows
// neither. The button belongs to the panel only until fill moves it into its row.
QPushButton *VNKTaskTrackingPanel::taskButton(const AssignedTask &task)
{
    const QString id = task.assignmentId;
    QPushButton *b = nullptr;
    if (task.canStart()) {
        b = tinted(tr("Start"), QStringLiteral("task-start"), color(Color::Accent, palette()), false, this);
        connect(b, &QPushButton::clicked, this, [this, id] {
            act(id, [id](std::shared_ptr<VantelKit> kit) { return kit->startTaskAssignment(id); });
        });
    } else if (task.canComplete()) {
        b = tinted(tr("Done"), QStringLiteral("task-done"), color(Color::Accent, palette()), true, this);
        connect(b, &QPushButton::clicked, this, [this, id] {
            act(id, [id](std::shared_ptr<VantelKit> kit) { return kit->completeTaskAssignment(id); });
        });
    }
    return b;
}

void VNKTaskTrackingPanel::fill(const std::optional<AssignedTasks> &assigned)
{
    m_assigned = assigned;
    clearRows();
    // With 3 completed of 5 the header reads "3 of 5 done". Both numbers come from the answer and
    // are not counted from the rows.
    if (assigned)
        setHeader(tr("%1 of %2 done").arg(assigned->completed).arg(assigned->total));
    else
        setHeader(std::nullopt);
    if (assigned) {
        for (const AssignedTask &task : assigned->tasks) {
            QVBoxLayout *texts = addRow(task.assignmentId, 2, true);
            QWidget *row = lastRow();
            texts->addWidget(label(task.name, Font::Body, std::nullopt, row));
            texts->addWidget(label(capitalized(task.status), Font::Caption, Color::Secondary, row));
            if (QPushButton *b = taskButton(task)) {
                // As a child of the row the button is found by refreshBusy and deleted by
                // clearRows.
                b->setParent(row);
                actionsOf(row)->addWidget(b);
            }
        }
    }
    refreshBusy();
    setEmptyShown(isLoaded() && (!m_assigned || m_assigned->tasks.isEmpty()));
}


// ---- session details ----

VNKSessionDetailsView::VNKSessionDetailsView(QWidget *parent) : QWidget(parent), m_column(nullptr)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("rows"));
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(16, 10, 16, 10);
    m_column->setSpacing(0);
    // The stretch remains the last item for the life of the view; rebuild clears and inserts only
    // in front of it.
    m_column->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);
    setMinimumSize(320, 240);
}

// Whole minutes by integer division, the rest as seconds: 3725 gives 62 and 3725 - 3720 = 5, so
// "62 min 5 s", and 59 gives "0 min 59 s".
QString VNKSessionDetailsView::paidTime(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    return QString::number(minutes) + QStringLiteral(" min ") + QString::number(seconds - 60 * minutes) + QStringLiteral(" s");
}

QList<VNKSessionDetailsView::Section> VNKSessionDetailsView::sections() const
{
    if (!m_snapshot)
        return {};
    const VantelKit::SessionSnapshot &s = *m_snapshot;
    Section session{tr("Session"),
                    {{tr("Session id"), s.sessionId.value_or(tr("not started"))}, {tr("Paid time"), paidTime(s.foregroundSeconds)}}};
    Section period{tr("This period"),
                   {{tr("Screen views"), QString::number(s.screenViews)},
                    {tr("Unique screens"), QString::number(s.uniqueScreens)},
                    {tr("Taps"), QString::number(s.taps)},
                    {tr("Errors"), QString::number(s.errors)},
                    {tr("Crashes"), QString::number(s.crashes)},
                    {tr("Tasks completed"), QString::number(s.tasksCompleted)},
                    {tr("Feedback sent"), QString::number(s.feedbackCount)}}};
    return {session, period};
}

void VNKSessionDetailsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Without a kit the old snapshot is dropped, so the rebuild leaves the page blank instead of
    // showing numbers from an earlier kit.
    if (std::shared_ptr<VantelKit> kit = VantelKit::shared())
        m_snapshot = kit->sessionSnapshot();
    else
        m_snapshot.reset();
    rebuild();
}

void VNKSessionDetailsView::rebuild()
{
    QWidget *column = m_column->parentWidget();
    // Takes items from the front until only the stretch is left. The layout item doesn't own its
    // widget, so both are deleted.
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Serves as insert position and as the mark of the first title. "Session" goes to 0 without a
    // top margin, its two rows to 1 and 2, and "This period" to 3 with a margin of 14.
    int at = 0;
    for (const Section &section : sections()) {
        QLabel *title = label(section.title, Font::Caption, Color::Secondary, column);
        title->setObjectName(QStringLiteral("section"));
        title->setContentsMargins(0, at == 0 ? 0 : 14, 0, 4);
        m_column->insertWidget(at++, title);
        for (const auto &[name, value] : section.rows) {
            auto *row = new QFrame(column);
            row->setObjectName(QStringLiteral("row"));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 6, 0, 6);
            line->addWidget(label(name, Font::Body, std::nullopt, row));
            line->addStretch(1);
            QLabel *shown = label(value, Font::Caption, Color::Secondary, row);
            // Lets the tester select and copy a value, such as the session id.
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(shown);
            m_column->insertWidget(at++, row);
        }
    }
}

} // namespace vnk
