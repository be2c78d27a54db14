#pragma once

#include <QList>
#include <QWidget>

#include "Views/Kit/DeferredRefresh.h"
#include "Views/ProjectList/ProjectListState.h"

namespace tolvar {

class FunnelBar;
class ProjectListToolbar;
class ProjectTableView;
class TolvarStore;

// The project list window's content, top to bottom: the toolbar, the
// funnel bar, a divider and the project table. It owns the view state and
// nothing else: every store change and every change of the state queue one
// refresh per loop turn, which derives the searched and filtered projects,
// the rows and the count label afresh and hands them on.
class ProjectListView : public QWidget
{
    Q_OBJECT
public:
    explicit ProjectListView(TolvarStore &store, QWidget *parent = nullptr);

    ProjectListState &state() { return m_state; }
    ProjectListToolbar *toolbar() const { return m_toolbar; }
    FunnelBar *funnelBar() const { return m_funnel; }
    ProjectTableView *table() const { return m_table; }

    // What the last refresh derived.
    const QList<PriorityProject> &searched() const { return m_searched; }
    const QList<PriorityProject> &filtered() const { return m_filtered; }
    const QList<TableRow> &rows() const { return m_rows; }
    const QString &countLabel() const { return m_countLabel; }

    // Derives everything now instead of on the next loop turn.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TolvarStore &m_store;
    ProjectListState m_state;
    ProjectListToolbar *m_toolbar;
    FunnelBar *m_funnel;
    ProjectTableView *m_table;

    QList<PriorityProject> m_searched;
    QList<PriorityProject> m_filtered;
    QList<TableRow> m_rows;
    QString m_countLabel;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
