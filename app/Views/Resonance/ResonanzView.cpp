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

constexpr int kInUseRetryMs = 250;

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
    m_bodyColumn = new QVBoxLayout;
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyColumn, 1);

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
        if (const std::optional<QUuid> focus = m_store.resonanceFocus())
            select(*focus);
    });
    refresh();
}

void ResonanzView::select(const QUuid &id)
{
    m_selectedId = id;
    m_queue.request();
}

void ResonanzView::back()
{
    m_selectedId.reset();
    m_store.setResonanceFocus(std::nullopt);
    m_queue.request();
}

void ResonanzView::refresh()
{
    const bool computing = m_store.computingResonances();
    const int scored = ResonanceMembers::scoredCount(m_store);
    const QList<TolvarStore::ResonanceCluster> &clusters = m_store.resonanceClusters();
    m_spinner->setVisible(computing);
    m_progress->setVisible(computing);
    m_progress->setText(ResonanceTexts::analysing(scored));
    m_pill->setText(ResonanceTexts::clusterPill(int(clusters.size())));
    m_recompute->setEnabled(!computing);

    if (m_body && isUnderTheUsersHands(m_body)) {
        QTimer::singleShot(kInUseRetryMs, this, [this]() { m_queue.request(); });
        return;
    }
    if (m_body) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
        m_body = nullptr;
    }
    const TolvarStore::ResonanceCluster *selected = nullptr;
    if (m_selectedId) {
        for (const TolvarStore::ResonanceCluster &cluster : clusters) {
            if (cluster.id == *m_selectedId) {
                selected = &cluster;
                break;
            }
        }
    }
    if (selected) {
        m_state = State::Detail;
        m_body = new ClusterDetailView(m_store, *selected, [this]() { back(); }, this);
    } else if (scored == 0) {
        m_state = State::NoScored;
        m_body = placeholder(QStringLiteral("circle.hexagongrid"), ResonanceTexts::noScoredTitle(),
                             ResonanceTexts::noScoredDescription(), this);
    } else if (clusters.isEmpty() && !computing) {
        m_state = State::NoClusters;
        m_body = placeholder(QStringLiteral("checkmark.circle"), ResonanceTexts::noneTitle(),
                             ResonanceTexts::noneDescription(scored), this);
    } else {
        m_state = State::List;
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("content"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *inner = new QWidget(scroll);
        auto *stack = new QVBoxLayout(inner);
        stack->setContentsMargins(22, 22, 22, 62);
        stack->setSpacing(14);
        QLabel *intro = PanelPieces::label(ResonanceTexts::intro(), TextStyle::Subheadline, inner,
                                           Style::foreground(Emphasis::Secondary, palette()));
        intro->setObjectName(QStringLiteral("intro"));
        intro->setWordWrap(true);
        stack->addWidget(intro);
        for (const TolvarStore::ResonanceCluster &cluster : clusters) {
            const QUuid id = cluster.id;
            stack->addWidget(new ClusterCard(m_store, cluster, [this, id]() { select(id); }, inner));
        }
        stack->addStretch(1);
        scroll->setWidget(inner);
        m_body = scroll;
    }
    m_bodyColumn->addWidget(m_body);
}

} // namespace tolvar
