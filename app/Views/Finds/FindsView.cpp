#include "Views/Finds/FindsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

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
// Cards made at once: about a window's height of them; more are made when
// the viewport's bottom comes within about a card of the last one.
constexpr int kCardBatch = 6;
constexpr int kCardLookahead = 120;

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

    m_cardList = new QWidget(inner);
    m_cardList->setObjectName(QStringLiteral("cards"));
    m_cardColumn = new QVBoxLayout(m_cardList);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(12);
    stack->addWidget(m_cardList);
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    // Scrolling towards the end, or a taller window, makes the next cards.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this]() { extendCards(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this]() { extendCards(); });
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
    QList<FindCard *> shown;
    for (int i = 0; i < m_cardColumn->count(); ++i) {
        if (auto *card = qobject_cast<FindCard *>(m_cardColumn->itemAt(i)->widget()))
            shown.append(card);
    }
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
    // A query that only grows (a keystroke at the end, or in the middle)
    // lists a part of what it listed: over the same finds and filter it
    // looks only there. Not so for the due filter, whose answer moves with
    // the clock.
    const bool narrower = !m_findsChanged && m_filter == m_filteredBy && m_filter != FindsFilter::Due
                          && m_query.contains(m_filteredFor, Qt::CaseInsensitive);
    m_shown = FindsFilters::shown(narrower ? m_shown : all, m_filter, m_query, m_store.environment().clock->now());
    const bool findsChanged = m_findsChanged;
    m_findsChanged = false;
    m_filteredBy = m_filter;
    m_filteredFor = m_query;
    rebuildCards(findsChanged);
}

bool FindsView::cardsInUse() const
{
    // Only cards in the column can be under the user's hands; the kept,
    // hidden ones of other finds cannot.
    for (int i = 0; i < m_cardColumn->count(); ++i) {
        auto *card = qobject_cast<FindCard *>(m_cardColumn->itemAt(i)->widget());
        if (card && card->menu()->isVisible())
            return true;
    }
    QWidget *focus = QApplication::focusWidget();
    return focus && m_cardList->isAncestorOf(focus) && isUnderTheUsersHands(focus);
}

FindCard *FindsView::cardFor(const Find &find, const QDateTime &now)
{
    FindCard *card = m_cards.value(find.id);
    if (card && (!(card->find() == find) || card->isDue() != find.isDue(now))) {
        m_cards.remove(find.id);
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
        card = nullptr;
    }
    if (!card) {
        card = new FindCard(m_store, find, now, m_cardList);
        m_cards.insert(find.id, card);
    }
    return card;
}

void FindsView::rebuildCards(bool findsChanged)
{
    // The column keeps the cards that stay where they are (a keystroke
    // that narrows the list often keeps the first ones); from the first
    // card that changes on, it is filled again with the kept cards of
    // unchanged finds and new ones for the rest. Only cards made so far
    // are touched, never one per stored find.
    const int before = m_made;
    if (m_placeholder) {
        delete m_cardColumn->takeAt(m_cardColumn->indexOf(m_placeholder));
        m_placeholder->setParent(nullptr);
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    // Cards of finds that are gone go; the others stay, hidden, for the
    // next keystroke. Without a change of the store's finds none is gone.
    if (findsChanged && m_cards.size() > 0) {
        QSet<QUuid> existing;
        existing.reserve(m_store.cachedFinds().size());
        for (const Find &find : m_store.cachedFinds())
            existing.insert(find.id);
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (existing.contains(it.key())) {
                ++it;
                continue;
            }
            FindCard *gone = it.value();
            if (const int at = m_cardColumn->indexOf(gone); at >= 0)
                delete m_cardColumn->takeAt(at);
            gone->setParent(nullptr);
            gone->deleteLater();
            it = m_cards.erase(it);
        }
    }
    if (m_shown.isEmpty()) {
        while (QLayoutItem *item = m_cardColumn->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->hide();
            delete item;
        }
        m_made = 0;
        const QString named = m_query.isEmpty() ? FindsFilters::rawValue(m_filter) : m_query;
        m_placeholder = new EmptyTabState(QStringLiteral("tray"), FindsTexts::nothingTitle(),
                                          FindsTexts::nothingSubtitle(named), m_cardList);
        m_placeholder->setObjectName(QStringLiteral("placeholder"));
        m_cardColumn->addWidget(m_placeholder);
        return;
    }
    // A reload of the same list keeps as many cards as were shown, so the
    // scroll position stays where the user left it. A new query or filter
    // lists other finds: it starts with a batch, and the viewport asks for
    // more as far as it reaches.
    const bool sameList = m_query == m_listedQuery && m_filter == m_listedFilter;
    m_listedQuery = m_query;
    m_listedFilter = m_filter;
    const QDateTime now = m_store.environment().clock->now();
    const int wanted = int(std::min<qsizetype>(m_shown.size(), sameList ? std::max(kCardBatch, before) : kCardBatch));
    QList<FindCard *> next;
    next.reserve(wanted);
    for (int i = 0; i < wanted; ++i)
        next.append(cardFor(m_shown.at(i), now));
    int same = 0;
    while (same < next.size() && same < m_cardColumn->count() && m_cardColumn->itemAt(same)->widget() == next.at(same))
        ++same;
    const QSet<FindCard *> staying(next.cbegin() + same, next.cend());
    while (QLayoutItem *item = m_cardColumn->takeAt(same)) {
        auto *card = qobject_cast<FindCard *>(item->widget());
        if (card && !staying.contains(card))
            card->hide();
        delete item;
    }
    for (int i = same; i < next.size(); ++i) {
        m_cardColumn->addWidget(next.at(i));
        next.at(i)->show();
    }
    m_made = wanted;
}

void FindsView::extendCards()
{
    if (m_made >= m_shown.size() || m_placeholder || cardsInUse())
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->maximum() - bar->value() >= kCardLookahead)
        return;
    const QDateTime now = m_store.environment().clock->now();
    const int wanted = int(std::min<qsizetype>(m_shown.size(), m_made + kCardBatch));
    for (; m_made < wanted; ++m_made) {
        FindCard *card = cardFor(m_shown.at(m_made), now);
        m_cardColumn->addWidget(card);
        card->show();
    }
}

} // namespace tolvar
