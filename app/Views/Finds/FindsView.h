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
// refresh, queued once per loop turn.
//
// Cards cost what is on screen, whatever the number of finds: the card
// column is as high as all shown cards together (the height of each card
// measured once it was made at this width, a guess from finds of the same
// make for the rest), so the scroll bar spans the whole list; only the
// cards around the viewport exist, and a card that scrolls away shows the
// next find that scrolls in. A card keeps its find while that find is
// listed and near the viewport, and so does the card holding the focus,
// wherever it is; a spare card keeps it until another find needs it. When a guess is corrected, the finds at the viewport's
// top stay where the reader sees them. None is rebuilt while one of their
// menus is open: the refresh waits.
class FindsView : public QWidget
{
    Q_OBJECT
public:
    explicit FindsView(TolvarStore &store, QWidget *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    FindsFilter filter() const { return m_filter; }
    void setFilter(FindsFilter filter);

    // What the last refresh lists (all of it, also what has no card now).
    const QList<Find> &shown() const { return m_shown; }
    // The cards that stand in the column now, top to bottom: those on and
    // around the screen, and the one holding the focus.
    QList<FindCard *> cards() const;
    // The "Nichts hier" placeholder, when shown.
    EmptyTabState *placeholder() const { return m_placeholder; }
    bool showsEmptyState() const;
    QLabel *countLabel() const { return m_count; }

    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the reader is: the shown find at the viewport's top and how
    // far into its card, or the list's end.
    struct Anchor {
        int index = 0;
        int offset = 0;
        bool atEnd = false;
    };

    QWidget *buildToolbar();
    QWidget *buildEmptyState();
    QWidget *buildContent();
    void rebuildCards(bool findsChanged, bool sameList, const QUuid &anchorFind, Anchor anchor);
    // Puts cards on the finds around the viewport and keeps the reader's
    // place while measured heights replace guessed ones.
    // `reachBeyond`: how far beyond the viewport, in its heights.
    void placeCards();
    void placeCards(Anchor anchor, qreal reachBeyond);
    Anchor anchorAt(int value) const;
    int valueFor(const Anchor &anchor) const;
    // Heights and tops from what is measured and guessed; the column's
    // height and the scroll bar's range follow.
    void updateHeights();
    int guessedHeight(quint32 make) const;
    int indexOf(const QUuid &id) const;
    FindCard *cardAt(int index, QList<FindCard *> &spare, const QDateTime &now);
    void orderTabStops(const QList<FindCard *> &placed);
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
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_cardList = nullptr;
    EmptyTabState *m_placeholder = nullptr;
    // Every card made; those that show a listed find by its id, and where
    // in the list each of them stood when last placed.
    QList<FindCard *> m_made;
    QHash<QUuid, FindCard *> m_placed;
    QHash<FindCard *, int> m_placedAt;
    // Spare cards keep their find until another needs them, so a query
    // typed and taken back finds its cards as they were: every card by
    // the find it shows, and when it was last placed.
    QHash<QUuid, FindCard *> m_cardOf;
    QHash<FindCard *, quint64> m_lastPlaced;
    quint64 m_placements = 0;
    // Per shown find: its card's height (measured or guessed), whether it
    // was measured, and its make (what decides a card's height); the
    // column's top of each card, and one more for the column's end.
    QList<int> m_heights;
    QList<bool> m_measured;
    QList<quint32> m_makes;
    QList<int> m_tops;
    // Heights measured at m_measuredWidth, by find, and their sums by make
    // for the guesses.
    int m_measuredWidth = -1;
    QHash<QUuid, int> m_heightOf;
    struct Sample {
        qint64 sum = 0;
        int count = 0;
    };
    QHash<quint32, Sample> m_samples;
    Sample m_allSamples;
    bool m_placing = false;
    // What m_shown was filtered from and for; whether the store's finds
    // changed since.
    bool m_findsChanged = true;
    FindsFilter m_filteredBy = FindsFilter::Open;
    QString m_filteredFor;
    // The query and filter the column was last filled for.
    QString m_listedQuery;
    FindsFilter m_listedFilter = FindsFilter::Open;
    bool m_listed = false;
    DeferredRefresh m_queue{this, [this]() { refresh(); }};
};

} // namespace tolvar
