#pragma once

#include <QHash>
#include <QList>
#include <QUuid>
#include <QString>
#include <QWidget>

#include "Models/Find.h"
#include "Views/Finds/FindsFilter.h"
#include "Views/Kit/DeferredRefresh.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolvar {

class EmptyTabState;
class FindCard;
class TolvarStore;

// The finds window's content: the toolbar (search, count, capture), a
// divider, and either the empty state (no find at all) or the filter
// segments over one card per shown find. Its only state is the query and
// the filter; the shown list is derived from the store's data on every
// refresh, queued once per loop turn. Cards cost what is on screen: they
// are made for the shown finds from the top down only as far as the
// viewport reaches, more as the user scrolls towards the end, and
// kept per find while the find is unchanged, so a keystroke reuses them.
// None is rebuilt while one of their menus is open: the refresh waits.
class FindsView : public QWidget
{
    Q_OBJECT
public:
    explicit FindsView(TolvarStore &store, QWidget *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    FindsFilter filter() const { return m_filter; }
    void setFilter(FindsFilter filter);

    // What the last refresh lists (all of it, also what has no card yet).
    const QList<Find> &shown() const { return m_shown; }
    // The cards made so far for the listed finds, top to bottom: those on
    // screen and above, and a few below.
    QList<FindCard *> cards() const;
    // The "Nichts hier" placeholder, when shown.
    EmptyTabState *placeholder() const { return m_placeholder; }
    bool showsEmptyState() const;
    QLabel *countLabel() const { return m_count; }

    void refresh();

private:
    QWidget *buildToolbar();
    QWidget *buildEmptyState();
    QWidget *buildContent();
    void rebuildCards(bool findsChanged);
    // Adds cards below the last one while the viewport's bottom is near the
    // list's end.
    void extendCards();
    FindCard *cardFor(const Find &find, const QDateTime &now);
    bool cardsInUse() const;

    TolvarStore &m_store;
    QString m_query;
    FindsFilter m_filter = FindsFilter::Open;
    QList<Find> m_shown;

    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
    QStackedWidget *m_states = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QButtonGroup *m_filters = nullptr;
    QWidget *m_cardList = nullptr;
    QVBoxLayout *m_cardColumn = nullptr;
    EmptyTabState *m_placeholder = nullptr;
    QHash<QUuid, FindCard *> m_cards;
    // How many of m_shown have their card in the column.
    int m_made = 0;
    // What m_shown was filtered from and for; whether the store's finds
    // changed since.
    bool m_findsChanged = true;
    FindsFilter m_filteredBy = FindsFilter::Open;
    QString m_filteredFor;
    // The query and filter the column was last filled for.
    QString m_listedQuery;
    FindsFilter m_listedFilter = FindsFilter::Open;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
