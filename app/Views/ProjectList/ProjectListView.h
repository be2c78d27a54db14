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
// refresh per loop turn, which hands the rows and the count label on. The
// searched and filtered projects and the rows are derived again only when
// the records, the inventory or the state changed since.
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
    // Down in the search field moves into the results.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TolvarStore &m_store;
    ProjectListState m_state;
    ProjectListToolbar *m_toolbar;
    FunnelBar *m_funnel;
    ProjectTableView *m_table;

    // What the derivation starts from, taken again only when it changed.
    ProjectListRows::SearchIndex m_index;
    QList<GitHubRepo> m_remoteOnly;
    bool m_recordsChanged = true; // records or inventory changed since the last refresh
    bool m_derived = false;
    struct Inputs {
        QString search;
        std::optional<QString> folder;
        bool hideRetired = false;
        bool onlyRetireSuggested = false;
        SourceFilter source = SourceFilter::Local;
        bool operator==(const Inputs &) const = default;
    };
    Inputs m_inputs;

    QList<PriorityProject> m_searched;
    QList<PriorityProject> m_filtered;
    QList<TableRow> m_rows;
    QString m_countLabel;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
