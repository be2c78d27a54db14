#include "Views/Finds/FindsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Services/Core/Clock.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Finds/FindCard.h"
#include "Views/Finds/FindsTexts.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/InUse.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/SearchBox.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

constexpr int kSearchFieldWidth = 200;
constexpr qreal kSymbolPoints = 13;
constexpr int kInUseRetryMs = 250;
constexpr int kCardSpacing = 12;
// The guess for a card before any was measured at this width: about one
// with a title, two lines of summary and a date.
constexpr int kFirstGuess = 120;
// Cells are made that far beyond the viewport (in its heights), and one
// more card on each side, so Tab always finds the next card in place.
constexpr qreal kReach = 0.5;
// Parts of a text of this many characters make cards of about one height.
constexpr int kTextStep = 40;

// What decides a card's height, besides the width: which lines it has,
// about how long its texts are, how many chips.
quint32 makeOf(const Find &find)
{
    const auto length = [](const std::optional<QString> &text) -> quint32 {
        return text && !text->isEmpty() ? 1 + std::min<quint32>(quint32(text->size()) / kTextStep, 31) : 0;
    };
    return length(find.summary) | length(find.whatFor) << 5 | std::min<quint32>(quint32(find.related.size()), 7) << 10;
}

QIcon icon(const QString &symbol, const QWidget *owner, Emphasis emphasis = Emphasis::Primary)
{
    return PanelPieces::symbolIcon(symbol, kSymbolPoints, Style::foreground(emphasis, owner->palette()));
}

} // namespace

FindsView::FindsView(TolvarStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("findsView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_states = new QStackedWidget(this);
    m_states->addWidget(buildEmptyState());
    m_states->addWidget(buildContent());
    column->addWidget(m_states, 1);
    connect(&store, &TolvarStore::cachedFindsChanged, this, [this]() {
        m_findsChanged = true;
        m_queue.request();
    });
    refresh();
}

QWidget *FindsView::buildToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    const SearchBox search = SearchBox::make(bar, FindsTexts::searchPlaceholder(), FindsTexts::clearSearch(),
                                             kSearchFieldWidth, kSymbolPoints);
    m_search = search.field;
    m_clear = search.clear;
    // The clear button is taller than the frameless field: the box is as
    // high before the first key shows it, so the list below does not move
    // (and need not be drawn anew) when typing starts.
    const QMargins padding = search.box->layout()->contentsMargins();
    search.box->setMinimumHeight(m_clear->height() + padding.top() + padding.bottom());
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { setQuery(text); });
    connect(m_clear, &QToolButton::clicked, this, [this]() { setQuery(QString()); });
    row->addWidget(search.box);
    row->addStretch(1);

    m_count = PanelPieces::label(QString(), TextStyle::Caption, bar, Style::foreground(Emphasis::Secondary, palette()));
    m_count->setObjectName(QStringLiteral("count"));
    row->addWidget(m_count);

    auto *capture = new QPushButton(icon(QStringLiteral("pin"), this), FindsTexts::captureButton(), bar);
    capture->setObjectName(QStringLiteral("capture"));
    capture->setToolTip(FindsTexts::captureTip());
    capture->setCursor(Qt::PointingHandCursor);
    connect(capture, &QPushButton::clicked, this, [this]() { m_store.captureFromClipboard(); });
    row->addWidget(capture);
    return bar;
}

QWidget *FindsView::buildEmptyState()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(m_empty);
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto *symbol = new SymbolLabel(QStringLiteral("pin"), 40, Style::foreground(Emphasis::Secondary, palette()), m_empty);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *title = PanelPieces::label(FindsTexts::emptyTitle(), TextStyle::Title2, m_empty, QColor(), QFont::Bold);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel *description = PanelPieces::label(FindsTexts::emptyDescription(), TextStyle::Body, m_empty,
                                             Style::foreground(Emphasis::Secondary, palette()));
    description->setObjectName(QStringLiteral("emptyDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    // A fixed width, so the wrapped text gets the height of all its lines.
    description->setFixedWidth(460);
    column->addWidget(description, 0, Qt::AlignHCenter);
    auto *button = new QPushButton(icon(QStringLiteral("pin"), this), FindsTexts::emptyButton(), m_empty);
    button->setObjectName(QStringLiteral("captureEmpty"));
    button->setDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this]() { m_store.captureFromClipboard(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_empty;
}

QWidget *FindsView::buildContent()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("content"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A Tab stop of its own, for scrolling by keys: the ring shows it.
    DesignKit::addFocusRing(m_scroll, 0);
    // Home and End as well as the page keys.
    m_scroll->installEventFilter(this);
    auto *inner = new QWidget(m_scroll);
    auto *stack = new QVBoxLayout(inner);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto *segments = new QWidget(inner);
    segments->setObjectName(QStringLiteral("filters"));
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_filters = new QButtonGroup(segments);
    m_filters->setExclusive(true);
    for (const FindsFilter filter : FindsFilters::allCases()) {
        auto *segment = new QPushButton(FindsFilters::rawValue(filter), segments);
        segment->setObjectName(QStringLiteral("filterSegment"));
        segment->setCheckable(true);
        segment->setChecked(filter == m_filter);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        DesignKit::markCheckedSegment(segment);
        m_filters->addButton(segment, int(filter));
        segmentRow->addWidget(segment);
    }
    connect(m_filters, &QButtonGroup::idClicked, this, [this](int id) { setFilter(FindsFilter(id)); });
    stack->addWidget(segments);

    // The column has no layout: its cards stand where their finds are in
    // the list, and its height is the whole list's.
    m_cardList = new QWidget(inner);
    m_cardList->setObjectName(QStringLiteral("cards"));
    m_cardList->installEventFilter(this);
    stack->addWidget(m_cardList);
    stack->addStretch(1);
    m_stack = stack;
    m_scroll->setWidget(inner);
    // Scrolling, or a taller window, puts cards on the finds that come in.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this]() { placeCards(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this]() { placeCards(); });
    return m_scroll;
}

void FindsView::setQuery(const QString &query)
{
    if (m_search->text() != query)
        m_search->setText(query);
    m_clear->setVisible(!query.isEmpty());
    if (m_query == query)
        return;
    m_query = query;
    m_queue.request();
}

void FindsView::setFilter(FindsFilter filter)
{
    if (QAbstractButton *segment = m_filters->button(int(filter)); segment && !segment->isChecked())
        segment->setChecked(true);
    if (m_filter == filter)
        return;
    m_filter = filter;
    m_queue.request();
}

QList<FindCard *> FindsView::cards() const
{
    QList<FindCard *> shown = m_placed.values();
    std::sort(shown.begin(), shown.end(),
              [this](FindCard *a, FindCard *b) { return m_placedAt.value(a) < m_placedAt.value(b); });
    return shown;
}

bool FindsView::showsEmptyState() const
{
    return m_states->currentWidget() == m_empty;
}

void FindsView::refresh()
{
    const QList<Find> &all = m_store.cachedFinds();
    m_count->setText(FindsTexts::count(int(all.size())));
    m_states->setCurrentWidget(all.isEmpty() ? m_empty : static_cast<QWidget *>(m_scroll));
    // Not under the user's hands: an open card menu stays until the user
    // is done with it.
    if (cardsInUse()) {
        QTimer::singleShot(kInUseRetryMs, this, [this]() { m_queue.request(); });
        return;
    }
    // Where the reader is, in the list as it was.
    const Anchor anchor = anchorAt(m_scroll->verticalScrollBar()->value());
    const QUuid anchorFind = m_shown.isEmpty() ? QUuid() : m_shown.at(anchor.index).id;
    // A query that only grows (a keystroke at the end, or in the middle)
    // lists a part of what it listed: over the same finds and filter it
    // looks only there. Not so for the due filter, whose answer moves with
    // the clock.
    const bool narrower = !m_findsChanged && m_filter == m_filteredBy && m_filter != FindsFilter::Due
                          && m_query.contains(m_filteredFor, Qt::CaseInsensitive);
    const QDateTime now = m_store.environment().clock->now();
    if (narrower) {
        // Drops what no longer matches from the list in place, in its
        // order, instead of copying every find that stays.
        m_shown.removeIf([&](const Find &find) {
            return !FindsFilters::passes(find, m_filter, now)
                   || (!m_query.isEmpty() && !FindsFilters::matches(find, m_query));
        });
    } else {
        m_shown = FindsFilters::shown(all, m_filter, m_query, now);
    }
    const bool findsChanged = m_findsChanged;
    m_findsChanged = false;
    m_filteredBy = m_filter;
    m_filteredFor = m_query;
    const bool sameList = m_listed && m_query == m_listedQuery && m_filter == m_listedFilter;
    m_listed = true;
    m_listedQuery = m_query;
    m_listedFilter = m_filter;
    rebuildCards(findsChanged, sameList, anchorFind, anchor);
}

bool FindsView::cardsInUse() const
{
    // Only placed cards can be under the user's hands; spare ones are
    // hidden.
    for (FindCard *card : m_placed) {
        if (card->menu()->isVisible())
            return true;
    }
    QWidget *focus = QApplication::focusWidget();
    return focus && m_cardList->isAncestorOf(focus) && isUnderTheUsersHands(focus);
}

int FindsView::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (m_shown.at(i).id == id)
            return int(i);
    }
    return -1;
}

int FindsView::guessedHeight(quint32 make) const
{
    const auto it = m_samples.constFind(make);
    if (it != m_samples.cend())
        return int(it->sum / it->count);
    return m_allSamples.count > 0 ? int(m_allSamples.sum / m_allSamples.count) : kFirstGuess;
}

void FindsView::updateHeights()
{
    const qsizetype count = m_shown.size();
    m_tops.resize(count + 1);
    int y = 0;
    for (qsizetype i = 0; i < count; ++i) {
        m_tops[i] = y;
        if (!m_measured.at(i))
            m_heights[i] = guessedHeight(m_makes.at(i));
        y += m_heights.at(i) + kCardSpacing;
    }
    m_tops[count] = y;
    const int total = count > 0 ? y - kCardSpacing : 0;
    if (m_cardList->minimumHeight() != total || m_cardList->maximumHeight() != total) {
        m_cardList->setFixedHeight(total);
        // The scroll bar's range follows the column at once, not at the
        // next loop turn, so the reader's place can be kept in it now.
        m_scroll->setWidgetResizable(true);
    }
}

FindsView::Anchor FindsView::anchorAt(int value) const
{
    Anchor anchor;
    if (m_shown.isEmpty() || m_tops.size() != m_shown.size() + 1)
        return anchor;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    anchor.atEnd = bar->maximum() > 0 && value >= bar->maximum();
    const int y = value - m_cardList->y();
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    anchor.index = std::clamp(int(after - m_tops.cbegin()) - 1, 0, int(m_shown.size()) - 1);
    anchor.offset = y - m_tops.at(anchor.index);
    return anchor;
}

int FindsView::valueFor(const Anchor &anchor) const
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (anchor.atEnd)
        return bar->maximum();
    if (m_shown.isEmpty())
        return bar->minimum();
    return m_cardList->y() + m_tops.at(std::min(anchor.index, int(m_shown.size()) - 1)) + anchor.offset;
}

void FindsView::rebuildCards(bool findsChanged, bool sameList, const QUuid &anchorFind, Anchor anchor)
{
    if (m_placeholder) {
        m_stack->removeWidget(m_placeholder);
        m_placeholder->setParent(nullptr);
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    // A changed find may need another height; the guesses by make stay.
    if (findsChanged)
        m_heightOf.clear();
    if (m_shown.isEmpty()) {
        for (FindCard *card : std::as_const(m_made))
            card->hide();
        m_placed.clear();
        m_placedAt.clear();
        m_heights.clear();
        m_measured.clear();
        m_makes.clear();
        m_tops.clear();
        m_cardList->hide();
        const QString named = m_query.isEmpty() ? FindsFilters::rawValue(m_filter) : m_query;
        m_placeholder = new EmptyTabState(QStringLiteral("tray"), FindsTexts::nothingTitle(),
                                          FindsTexts::nothingSubtitle(named), m_cardList->parentWidget());
        m_placeholder->setObjectName(QStringLiteral("placeholder"));
        m_stack->insertWidget(m_stack->indexOf(m_cardList) + 1, m_placeholder);
        return;
    }
    const qsizetype count = m_shown.size();
    m_makes.resize(count);
    m_heights.resize(count);
    m_measured.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        const Find &find = m_shown.at(i);
        m_makes[i] = makeOf(find);
        const auto known = m_heightOf.constFind(find.id);
        m_measured[i] = known != m_heightOf.cend();
        if (m_measured[i])
            m_heights[i] = *known;
    }
    // A reload of the same list keeps the reader at the find they were
    // reading; another query or filter lists other finds, from the top.
    if (!sameList) {
        anchor = Anchor();
        anchor.offset = -m_cardList->y();
    } else if (const int at = indexOf(anchorFind); at >= 0) {
        anchor.index = at;
    }
    {
        // Shown again, the column's resize must not place cards before its
        // heights are known.
        const QScopedValueRollback placing(m_placing, true);
        updateHeights();
        m_cardList->show();
    }
    if (sameList) {
        placeCards(anchor, kReach);
        return;
    }
    // A keystroke waits only for the cards on screen; those just beyond
    // follow at the next loop turn.
    placeCards(anchor, 0);
    QTimer::singleShot(0, this, [this]() { placeCards(); });
}

FindCard *FindsView::cardAt(int index, QList<FindCard *> &spare, const QDateTime &now)
{
    const Find &find = m_shown.at(index);
    FindCard *card = m_placed.value(find.id);
    if (!card) {
        // A spare card still showing this find takes it up again.
        card = m_cardOf.value(find.id);
        if (card && spare.removeOne(card)) {
            m_placed.insert(find.id, card);
        } else if (!spare.isEmpty()) {
            // Else the one that stood off the screen longest.
            card = spare.takeFirst();
            if (m_cardOf.value(card->find().id) == card)
                m_cardOf.remove(card->find().id);
            card->setFind(find, now);
            m_cardOf.insert(find.id, card);
            m_placed.insert(find.id, card);
        } else {
            card = new FindCard(m_store, find, now, m_cardList);
            m_made.append(card);
            m_cardOf.insert(find.id, card);
            m_placed.insert(find.id, card);
        }
    }
    if (!(card->find() == find) || card->isDue() != find.isDue(now))
        card->setFind(find, now);
    m_placedAt.insert(card, index);
    m_lastPlaced.insert(card, m_placements);
    if (card->isHidden())
        card->show();
    return card;
}

void FindsView::placeCards()
{
    if (!m_placing)
        placeCards(anchorAt(m_scroll->verticalScrollBar()->value()), kReach);
}

void FindsView::placeCards(Anchor anchor, qreal reachBeyond)
{
    if (m_placing || m_shown.isEmpty() || m_placeholder || m_tops.size() != m_shown.size() + 1)
        return;
    const QScopedValueRollback placing(m_placing, true);
    ++m_placements;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int width = m_cardList->width();
    if (width != m_measuredWidth) {
        m_measuredWidth = width;
        m_heightOf.clear();
        m_samples.clear();
        m_allSamples = Sample();
        m_measured.fill(false);
        updateHeights();
    }
    bar->setValue(valueFor(anchor));
    const int count = int(m_shown.size());
    const QDateTime now = m_store.environment().clock->now();

    // The card with the focus keeps it: it stays on its find, wherever
    // that is now. When its find is no longer listed, the focus goes on to
    // the card that takes its place, as Tab would.
    QWidget *focus = QApplication::focusWidget();
    FindCard *focusCard = nullptr;
    for (FindCard *card : std::as_const(m_placed)) {
        if (focus && card->isAncestorOf(focus))
            focusCard = card;
    }
    int focusIndex = focusCard ? indexOf(focusCard->find().id) : -1;
    const bool focusMoves = focusCard && focusIndex < 0;
    if (focusMoves)
        focusIndex = std::clamp(m_placedAt.value(focusCard), 0, count - 1);

    QList<int> wanted;
    for (int pass = 0; pass < 4; ++pass) {
        const int viewHeight = m_scroll->viewport()->height();
        const int reach = int(viewHeight * reachBeyond);
        const int top = bar->value() - m_cardList->y() - reach;
        const int bottom = bar->value() - m_cardList->y() + viewHeight + reach;
        // The first card ending below `top`, the last starting above `bottom`.
        int first = int(std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, top) - m_tops.cbegin()) - 1;
        int last = int(std::lower_bound(m_tops.cbegin(), m_tops.cend() - 1, bottom) - m_tops.cbegin()) - 1;
        first = std::clamp(first - 1, 0, count - 1);
        last = std::clamp(last + 1, first, count - 1);
        wanted.clear();
        for (int i = first; i <= last; ++i)
            wanted.append(i);
        if (focusIndex >= 0) {
            for (int i = std::max(0, focusIndex - 1); i <= std::min(count - 1, focusIndex + 1); ++i) {
                if (i < first || i > last)
                    wanted.append(i);
            }
            std::sort(wanted.begin(), wanted.end());
        }
        // Cards off the wanted finds are spare, to show the ones coming in.
        QSet<QUuid> wantedIds;
        wantedIds.reserve(wanted.size());
        for (const int i : std::as_const(wanted))
            wantedIds.insert(m_shown.at(i).id);
        for (auto it = m_placed.begin(); it != m_placed.end();) {
            if (wantedIds.contains(it.key())) {
                ++it;
                continue;
            }
            m_placedAt.remove(it.value());
            it = m_placed.erase(it);
        }
        QList<FindCard *> spare;
        for (FindCard *card : std::as_const(m_made)) {
            if (!m_placedAt.contains(card))
                spare.append(card);
        }
        std::stable_sort(spare.begin(), spare.end(), [this](FindCard *a, FindCard *b) {
            return m_lastPlaced.value(a) < m_lastPlaced.value(b);
        });
        bool corrected = false;
        for (const int i : std::as_const(wanted)) {
            FindCard *card = cardAt(i, spare, now);
            if (m_measured.at(i))
                continue;
            const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
            m_measured[i] = true;
            m_heightOf.insert(m_shown.at(i).id, height);
            Sample &sample = m_samples[m_makes.at(i)];
            sample.sum += height;
            ++sample.count;
            m_allSamples.sum += height;
            ++m_allSamples.count;
            corrected = corrected || height != m_heights.at(i);
            m_heights[i] = height;
        }
        if (!corrected)
            break;
        // Guesses turned into heights: the list moves, the reader does not.
        updateHeights();
        bar->setValue(valueFor(anchor));
    }
    if (focusMoves) {
        if (FindCard *heir = m_placed.value(m_shown.at(focusIndex).id))
            heir->copyButton()->setFocus(Qt::OtherFocusReason);
    }
    // Hidden only now: a card hidden with the focus would pass it on by
    // itself, and scroll to where it went.
    for (FindCard *card : std::as_const(m_made)) {
        if (!m_placedAt.contains(card) && !card->isHidden())
            card->hide();
    }
    QList<FindCard *> placed;
    placed.reserve(wanted.size());
    for (const int i : std::as_const(wanted)) {
        FindCard *card = m_placed.value(m_shown.at(i).id);
        card->setGeometry(0, m_tops.at(i), width, m_heights.at(i));
        placed.append(card);
    }
    orderTabStops(placed);
}

void FindsView::orderTabStops(const QList<FindCard *> &placed)
{
    // Tab goes from the filters through the cards in the list's order,
    // whichever card shows which find.
    const QList<QAbstractButton *> segments = m_filters->buttons();
    QWidget *before = segments.isEmpty() ? nullptr : segments.last();
    for (FindCard *card : placed) {
        if (before)
            QWidget::setTabOrder(before, card->copyButton());
        QWidget::setTabOrder(card->copyButton(), card->menuButton());
        before = card->menuButton();
    }
}

bool FindsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End)
            && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
            m_scroll->verticalScrollBar()->triggerAction(key->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                                     : QAbstractSlider::SliderToMaximum);
            return true;
        }
    }
    // Another width wraps the cards' texts anew: every height is measured
    // again, the reader's place kept.
    if (watched == m_cardList && event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->size().width() != m_measuredWidth)
        placeCards();
    return QWidget::eventFilter(watched, event);
}

} // namespace tolvar
