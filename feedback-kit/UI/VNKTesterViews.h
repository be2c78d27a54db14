#pragma once

// The tester's lists: own bug reports, notifications, re-test requests,
// assigned tasks and the numbers of the open session. Each one loads anew
// every time it is shown, through the kit started at that moment (none:
// no request, the empty state), and shows no error: a failed load looks
// like an empty one.

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Models/InboxModels.h"
#include "Models/TaskModels.h"
#include "Client/VantelKit.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vnk {

// What the lists share: rows in a scrolling column, an optional header
// above them, and a text over the middle while the list has ended a load
// with nothing to show. A row is a widget named "row" whose "rowId"
// property is the record's id; its texts are labels, its actions buttons.
class VNKTesterList : public QWidget
{
    Q_OBJECT
public:
    bool isLoaded() const { return m_loaded; }
    // The overlay text while it shows, else nothing.
    std::optional<QString> emptyText() const;
    // The header above the rows while there is one.
    std::optional<QString> headerText() const;
    QList<QWidget *> rowWidgets() const;

protected:
    VNKTesterList(QString emptyText, QWidget *parent);

    void showEvent(QShowEvent *event) override;
    // Starts one load; called on every show.
    virtual void startLoad() = 0;

    void setLoaded() { m_loaded = true; }
    void setHeader(const std::optional<QString> &text);
    void clearRows();
    // A new row for `id`, with a vertical stack of `spacing` for its texts
    // (returned) and, when `withActions`, a place for buttons to its right.
    QVBoxLayout *addRow(const QString &id, int spacing, bool withActions = false);
    QWidget *lastRow() const;
    QLayout *actionsOf(QWidget *row) const;
    void setEmptyShown(bool shown);

private:
    QString m_emptyText;
    bool m_loaded = false;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_rows;
    QLabel *m_header;
    QLabel *m_empty;
    QList<QWidget *> m_rowWidgets;
};

class VNKMyBugsView : public VNKTesterList
{
    Q_OBJECT
public:
    explicit VNKMyBugsView(QWidget *parent = nullptr);

protected:
    void startLoad() override;

private:
    void fill(const QList<MyBugItem> &items);
    static QCoro::Task<void> load(QPointer<VNKMyBugsView> view);

    QList<MyBugItem> m_items;
};

// Every load that fetched the list marks all notifications read; a failed
// fetch marks nothing, so nothing counts as seen that was never shown.
class VNKNotificationsView : public VNKTesterList
{
    Q_OBJECT
public:
    explicit VNKNotificationsView(QWidget *parent = nullptr);

protected:
    void startLoad() override;

private:
    void fill(const QList<VnkNotification> &items);
    static QCoro::Task<void> load(QPointer<VNKNotificationsView> view);

    QList<VnkNotification> m_items;
};

using KitAction = std::function<QCoro::Task<void>(std::shared_ptr<VantelKit> kit)>;

// A list whose rows carry actions. An action of a row keeps that row's
// buttons disabled until the action and the reload after it have ended;
// rows keep their own busy state, so two rows in flight both stay
// disabled.
class VNKActionList : public VNKTesterList
{
    Q_OBJECT
public:
    bool isBusy(const QString &id) const { return m_busy.contains(id); }

protected:
    using VNKTesterList::VNKTesterList;

    void startLoad() override;
    // One load of the list; the task guards the view itself.
    virtual QCoro::Task<void> reload() = 0;
    // Runs `op` for the row `id`, then reloads; runs to its end even when
    // the view goes away meanwhile.
    void act(const QString &id, KitAction op);
    // Applies the busy state to the rows, after every fill.
    void refreshBusy();

private:
    static QCoro::Task<void> run(QPointer<VNKActionList> view, QString id, KitAction op);

    QSet<QString> m_busy;
};

class VNKRetestQueueView : public VNKActionList
{
    Q_OBJECT
public:
    explicit VNKRetestQueueView(QWidget *parent = nullptr);

protected:
    QCoro::Task<void> reload() override;

private:
    void fill(const QList<RetestItem> &items);
    static QCoro::Task<void> load(QPointer<VNKRetestQueueView> view);

    QList<RetestItem> m_items;
};

class VNKTaskTrackingPanel : public VNKActionList
{
    Q_OBJECT
public:
    explicit VNKTaskTrackingPanel(QWidget *parent = nullptr);

protected:
    QCoro::Task<void> reload() override;

private:
    void fill(const std::optional<AssignedTasks> &assigned);
    QPushButton *taskButton(const AssignedTask &task);
    static QCoro::Task<void> load(QPointer<VNKTaskTrackingPanel> view);

    std::optional<AssignedTasks> m_assigned;
};

// The kit's own numbers of the open session, taken each time the view is
// shown; nothing is asked of the service.
class VNKSessionDetailsView : public QWidget
{
    Q_OBJECT
public:
    struct Section {
        QString title;
        QList<QPair<QString, QString>> rows;
    };

    explicit VNKSessionDetailsView(QWidget *parent = nullptr);

    // What the list shows: nothing without a snapshot.
    QList<Section> sections() const;
    // 125 reads "2 min 5 s"; there is no hour unit.
    static QString paidTime(qint64 seconds);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    std::optional<VantelKit::SessionSnapshot> m_snapshot;
    QVBoxLayout *m_column;
};

} // namespace vnk
