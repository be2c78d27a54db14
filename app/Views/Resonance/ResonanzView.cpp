/*
 * Shows the resonance window: a header with progress, cluster count and recompute button, and
 * below it one body, which is the cluster list, one cluster's detail or a placeholder. Store
 * signals and user choices do not draw by themselves; they request a redraw from m_queue, and
 * refresh() then derives the whole state from the store and m_selectedId. List, cards and
 * placeholder are reused between redraws, while the detail is dropped once its cluster is no
 * longer the one shown. A body the user is working in is left alone and tried again shortly after.
 */
#include "Views/Resonance/ResonanzView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/InUse.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/Symbols.h"
#include "Views/Resonance/ClusterCard.h"
#include "Views/Resonance/ClusterDetailView.h"
#include "Views/Resonance/ResonanceMembers.h"
#include "Views/Resonance/ResonanceTexts.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

// How long refresh() waits before it requests another redraw when the body is in use.
constexpr int kInUseRetryMs = 250;

// The stretches at both ends centre the content vertically, and the fixed text width makes the
// description wrap at the same place in a window of any size. The box belongs to `parent`; adding
// it to a layout is left to the caller.
QWidget *placeholder(const QString &symbol, const QString &title, const QString &description, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("placeholder"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new SymbolLabel(symbol, 40, Style::foreground(Emphasis::Secondary, box->palette()), box), 0,
                      Qt::AlignHCenter);
    QLabel *heading = PanelPieces::label(title, TextStyle::Title2, box, QColor(), QFont::Bold);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel *text = PanelPieces::label(description, TextStyle::Body, box,
                                      Style::foreground(Emphasis::Secondary, box->palette()));
    text->setObjectName(QStringLiteral("placeholderDescription"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setFixedWidth(480);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace

ResonanzView::ResonanzView(TolvarStore &store, std::optional<int> initialClusterIndex, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("resonanzView"));
    // The index is turned into an id at once, because positions can change when the clusters are
    // recomputed. With 3 clusters, 0 to 2 open a detail; -1, 3 or no index starts with the list.
    const QList<TolvarStore::ResonanceCluster> &clusters = store.resonanceClusters();
    if (initialClusterIndex && *initialClusterIndex >= 0 && *initialClusterIndex < clusters.size())
        m_selectedId = clusters.at(*initialClusterIndex).id;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 12, 22, 12);
    row->setSpacing(10);
    row->addWidget(PanelPieces::label(ResonanceTexts::windowTitle(), TextStyle::Title2, header, QColor(),
                                      QFont::DemiBold));
    m_spinner = new ActivitySpinner(12, header);
    m_spinner->setObjectName(QStringLiteral("progressSpinner"));
    row->addWidget(m_spinner);
    m_progress = PanelPieces::label(QString(), TextStyle::Caption, header,
                                    Style::foreground(Emphasis::Secondary, palette()));
    m_progress->setObjectName(QStringLiteral("progress"));
    row->addWidget(m_progress);
    row->addStretch(1);
    m_pill = new Pill(QString(), header);
    m_pill->setObjectName(QStringLiteral("pill"));
    row->addWidget(m_pill);
    m_recompute = new QToolButton(header);
    m_recompute->setObjectName(QStringLiteral("recompute"));
    m_recompute->setAutoRaise(true);
    m_recompute->setCursor(Qt::PointingHandCursor);
    m_recompute->setIcon(PanelPieces::symbolIcon(QStringLiteral("arrow.clockwise"), 13,
                                                 Style::foreground(Emphasis::Primary, palette())));
    m_recompute->setToolTip(ResonanceTexts::recomputeTip());
    m_recompute->setAccessibleName(ResonanceTexts::recomputeLabel());
    connect(m_recompute, &QToolButton::clicked, this, [this]() { m_store.computeResonances(); });
    row->addWidget(m_recompute);
    column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    // Holds list, detail and placeholder together, of which refresh() leaves one visible. The
    // stretch of 1 gives it the height the header does not use.
    m_bodyColumn = new QVBoxLayout;
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyColumn, 1);

    // Store changes share the queue that select(), back() and the retry in refresh() also use, so
    // redraws after the first are requested in one way.
    const auto queue = [this]() { m_queue.request(); };
    connect(&store, &TolvarStore::resonanceClustersChanged, this, queue);
    connect(&store, &TolvarStore::computingResonancesChanged, this, queue);
    connect(&store, &TolvarStore::resonanceVerdictsChanged, this, queue);
    connect(&store, &TolvarStore::verdictLoadingChanged, this, queue);
    connect(&store, &TolvarStore::mergePlansChanged, this, queue);
    connect(&store, &TolvarStore::mergePlanLoadingChanged, this, queue);
    connect(&store, &TolvarStore::cachedFoldersChanged, this, queue);
    // The focus as it stands now is not applied; only later changes to a
    // cluster are.
    connect(&store, &TolvarStore::resonanceFocusChanged, this, [this]() {
        // A cleared focus is ignored, so it does not close a detail the user opened from a card.
        if (const std::optional<QUuid> focus = m_store.resonanceFocus())
            select(*focus);
    });
    // The first drawing is made directly, so the view has a body as soon as it is constructed.
    refresh();
}

// The id is not checked here. If no cluster has it, refresh() shows the list or a placeholder but
// keeps the id, so the detail returns should a later result contain that cluster again.
void ResonanzView::select(const QUuid &id)
{
    m_selectedId = id;
    m_queue.request();
}

// Runs as the detail's own onBack callback. It requests a redraw instead of calling refresh(),
// which would dispose the detail while its call is still on the stack. The store's focus is
// cleared too, or it would go on naming the cluster just left.
void ResonanzView::back()
{
    m_selectedId.reset();
    m_store.setResonanceFocus(std::nullopt);
    m_queue.request();
}

void ResonanzView::refresh()
{
    // The header is brought up to date before the check for a body in use, so progress and count
    // stay current even while the body has to wait.
    const bool computing = m_store.computingResonances();
    const int scored = ResonanceMembers::scoredCount(m_store);
    const QList<TolvarStore::ResonanceCluster> &clusters = m_store.resonanceClusters();
    m_spinner->setVisible(computing);
    m_progress->setVisible(computing);
    m_progress->setText(ResonanceTexts::analysing(scored));
    m_pill->setText(ResonanceTexts::clusterPill(int(clusters.size())));
    m_recompute->setEnabled(!computing);

    // Redrawing now could replace widgets in the middle of an interaction. The retry repeats until
    // the body is free, and with `this` as its context the timer does nothing once the view is
    // gone.
    if (m_body && isUnderTheUsersHands(m_body)) {
        QTimer::singleShot(kInUseRetryMs, this, [this]() { m_queue.request(); });
        return;
    }
    // Points into the cluster list, so that list must not change before the detail has taken the
    // cluster over.
    const TolvarStore::ResonanceCluster *selected = nullptr;
    if (m_selectedId) {
        for (const TolvarStore::ResonanceCluster &cluster : clusters) {
            if (cluster.id == *m_selectedId) {
                selected = &cluster;
                break;
            }
        }
    }
    QWidget *shown = nullptr;
    if (selected) {
        m_state = State::Detail;
        // The same cluster is updated in place, which keeps the scroll position and an open
        // confirmation; another cluster gets a new view.
        if (m_detail && m_detail->cluster().id == selected->id) {
            m_detail->refresh(*selected);
        } else {
            dropDetail();
            m_detail = new ClusterDetailView(m_store, *selected, [this]() { back(); }, this);
            m_bodyColumn->addWidget(m_detail);
        }
        shown = m_detail;
    } else {
        dropDetail();
        // The order matters. Without scored projects there is nothing to compare, whatever else
        // holds. With 4 scored projects and no clusters, a running computation shows the still
        // empty list, and the text that none were found appears after it has ended.
        if (scored == 0) {
            m_state = State::NoScored;
            shown = showPlaceholder(QStringLiteral("circle.hexagongrid"), ResonanceTexts::noScoredTitle(),
                                    ResonanceTexts::noScoredDescription());
        } else if (clusters.isEmpty() && !computing) {
            m_state = State::NoClusters;
            shown = showPlaceholder(QStringLiteral("checkmark.circle"), ResonanceTexts::noneTitle(),
                                    ResonanceTexts::noneDescription(scored));
        } else {
            m_state = State::List;
            shown = showList(clusters);
        }
    }
    // The casts give the list one element type, since m_list and m_detail are pointers to
    // subclasses. Parts not built yet are null and skipped.
    for (QWidget *part : {static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_detail), m_placeholder}) {
        if (part)
            part->setVisible(part == shown);
    }
    // The former body may have been disposed or replaced above, so the pointer has to be renewed
    // before the next refresh() tests it.
    m_body = shown;
}

void ResonanzView::dropDetail()
{
    if (!m_detail)
        return;
    // It stays this view's child until it is gone, a few cards per turn.
    m_bodyColumn->removeWidget(m_detail);
    // The view must be out of the layout by now, as dispose() requires. It deletes itself later,
    // so clearing the pointer is all that is left to do here.
    m_detail->dispose();
    m_detail = nullptr;
}

QWidget *ResonanzView::showPlaceholder(const QString &symbol, const QString &title, const QString &description)
{
    // The unit separator keeps the three parts apart, so "ab" with "c" and "a" with "bc" differ.
    // The description can hold the number of scored projects, so going from 4 to 5 builds a new
    // placeholder.
    const QString key = symbol + QChar(0x1f) + title + QChar(0x1f) + description;
    if (m_placeholder && key == m_placeholderKey)
        return m_placeholder;
    if (m_placeholder) {
        // Hiding and unparenting take the old placeholder out of the view at once; deleteLater()
        // frees it when control is back in the event loop.
        m_placeholder->hide();
        m_placeholder->setParent(nullptr);
        m_placeholder->deleteLater();
    }
    m_placeholder = placeholder(symbol, title, description, this);
    m_placeholderKey = key;
    m_bodyColumn->addWidget(m_placeholder);
    return m_placeholder;
}

QWidget *ResonanzView::showList(const QList<TolvarStore::ResonanceCluster> &clusters)
{
    // Built when first needed and then kept, hidden while another body shows.
    if (!m_list) {
        m_list = new QScrollArea(this);
        m_list->setObjectName(QStringLiteral("content"));
        m_list->setWidgetResizable(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *inner = new QWidget(m_list);
        auto *stack = new QVBoxLayout(inner);
        stack->setContentsMargins(22, 22, 22, 62);
        stack->setSpacing(14);
        QLabel *intro = PanelPieces::label(ResonanceTexts::intro(), TextStyle::Subheadline, inner,
                                           Style::foreground(Emphasis::Secondary, palette()));
        intro->setObjectName(QStringLiteral("intro"));
        intro->setWordWrap(true);
        stack->addWidget(intro);
        // The cards have a column of their own so that it can be emptied on each redraw without
        // touching the intro or the stretch. Deleting a layout item does not delete its widget, so
        // the cards survive this.
        m_cardColumn = new QVBoxLayout;
        m_cardColumn->setSpacing(14);
        stack->addLayout(m_cardColumn);
        stack->addStretch(1);
        m_list->setWidget(inner);
        m_bodyColumn->addWidget(m_list);
    }
    // The cards stay, in the list's new order; each redraws only what
    // changed. Cards of clusters that are gone go.
    while (QLayoutItem *item = m_cardColumn->takeAt(0))
        delete item;
    QHash<QUuid, ClusterCard *> kept;
    QWidget *inner = m_list->widget();
    for (const TolvarStore::ResonanceCluster &cluster : clusters) {
        // A repeated id is skipped; a second card for it would replace the first in `kept`,
        // leaving that one in the layout with nothing tracking it.
        if (kept.contains(cluster.id))
            continue;
        // Taking a card out of m_cards marks it as still needed. With cards A, B, C and clusters
        // C, A, D, the cards C and A are reused, D is built, and B stays behind to be removed
        // below.
        ClusterCard *card = m_cards.take(cluster.id);
        if (card) {
            card->refresh(cluster);
        } else {
            // Copied because the callback outlives the loop's reference to the cluster.
            const QUuid id = cluster.id;
            card = new ClusterCard(m_store, cluster, [this, id]() { select(id); }, inner);
        }
        kept.insert(cluster.id, card);
        m_cardColumn->addWidget(card);
        card->show();
    }
    for (ClusterCard *gone : std::as_const(m_cards)) {
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // Replaces the pointers to the cards just given up for deletion, so the next redraw finds
    // living cards alone.
    m_cards = kept;
    return m_list;
}

} // namespace tolvar
