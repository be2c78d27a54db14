#include "Views/Resonance/ClusterCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Store/CockpitHooks.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Symbols.h"
#include "Views/Resonance/ResonanceMembers.h"
#include "Views/Resonance/ResonanceTexts.h"
#include "Views/Shell/WindowOpeners.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

QLabel *plain(const QString &text, TextStyle style, QWidget *parent, const QColor &color = QColor(),
              QFont::Weight weight = QFont::Normal)
{
    QLabel *label = PanelPieces::label(text, style, parent, color, weight);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ClusterCard::ClusterCard(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster, std::function<void()> onSelect,
                         QWidget *parent)
    : QWidget(parent), m_store(store), m_cluster(std::move(cluster)), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("clusterCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(this);
    outer->addWidget(panel);
    const QColor orange = Style::color(SystemColor::Orange, palette());
    const auto verdict = m_store.resonanceVerdicts().constFind(m_cluster.id);
    const bool hasVerdict = verdict != m_store.resonanceVerdicts().constEnd();

    // Header.
    m_symbol = hasVerdict ? QStringLiteral("sparkles") : ResonanceTexts::kindSymbol(m_cluster.kind);
    m_title = hasVerdict ? ResonanceTexts::typLabel(verdict->typ) : ResonanceTexts::kindTitle(m_cluster.kind);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolLabel(m_symbol, 15, orange, panel));
    QLabel *title = plain(m_title, TextStyle::Headline, panel);
    title->setObjectName(QStringLiteral("clusterTitle"));
    header->addWidget(title);
    header->addStretch(1);
    if (m_cluster.maxSimilarity > 0) {
        QLabel *similarity = plain(ResonanceTexts::similarity(m_cluster.maxSimilarity), TextStyle::Caption, panel,
                                   Style::foreground(Emphasis::Secondary, palette()));
        similarity->setObjectName(QStringLiteral("similarity"));
        header->addWidget(similarity);
    }
    auto *open = new QToolButton(panel);
    open->setObjectName(QStringLiteral("open"));
    open->setAutoRaise(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setIcon(PanelPieces::symbolIcon(QStringLiteral("chevron.right"), 11,
                                          Style::foreground(Emphasis::Secondary, palette())));
    open->setAccessibleName(ResonanceTexts::openDetail());
    open->setToolTip(ResonanceTexts::openDetail());
    connect(open, &QToolButton::clicked, this, [this]() {
        if (m_onSelect)
            m_onSelect();
    });
    header->addWidget(open);
    panel->addLayout(header);

    // Members.
    auto *list = new QWidget(panel);
    list->setObjectName(QStringLiteral("members"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const TolvarStore::FolderCache &member : ResonanceMembers::members(m_store, m_cluster)) {
        if (!first) {
            auto *divider = new QFrame(list);
            divider->setObjectName(QStringLiteral("memberDivider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
            auto *indent = new QHBoxLayout;
            indent->setContentsMargins(76, 0, 0, 0);
            indent->addWidget(divider);
            rows->addLayout(indent);
        }
        first = false;
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("memberRow"));
        row->setProperty("memberId", member.id);
        auto *items = new QHBoxLayout(row);
        items->setContentsMargins(0, 4, 0, 4);
        items->setSpacing(10);
        auto *gemFrame = new QWidget(row);
        gemFrame->setFixedWidth(64);
        auto *gemRow = new QHBoxLayout(gemFrame);
        gemRow->setContentsMargins(0, 0, 0, 0);
        gemRow->addWidget(new GemBadge(ResonanceMembers::gem(member), gemFrame));
        gemRow->addStretch(1);
        items->addWidget(gemFrame);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel *name = plain(member.displayName, TextStyle::Subheadline, row, QColor(), QFont::Medium);
        name->setObjectName(QStringLiteral("memberName"));
        texts->addWidget(name);
        if (const std::optional<QString> note = ResonanceMembers::noteLine(member)) {
            QLabel *line = plain(QString(), TextStyle::Caption, row, Style::foreground(Emphasis::Secondary, palette()));
            line->setObjectName(QStringLiteral("memberLine"));
            line->setText(line->fontMetrics().elidedText(QString(*note).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                         Qt::ElideRight, 380));
            line->setToolTip(*note);
            texts->addWidget(line);
        }
        items->addLayout(texts, 1);
        items->addWidget(new StaleBadge(ResonanceMembers::staleDays(member), row));
        const QUuid id = member.id;
        auto *cockpit = new ActionIcon(QStringLiteral("rocket"), ResonanceTexts::cockpitTip(), false,
                                       [id]() { WindowOpeners::open(WindowOpeners::Window::ReEntry, id); }, row);
        cockpit->setObjectName(QStringLiteral("cockpit"));
        items->addWidget(cockpit);
        auto *retire = new ActionIcon(QStringLiteral("archivebox"), ResonanceTexts::retireTip(), false,
                                      [this, id]() { this->retire(id); }, row);
        retire->setObjectName(QStringLiteral("retire"));
        items->addWidget(retire);
        rows->addWidget(row);
    }
    panel->addWidget(list);

    // Verdict.
    if (hasVerdict) {
        auto *box = new RoundedFill(12, panel);
        box->setObjectName(QStringLiteral("verdict"));
        box->setFill(Style::withOpacity(orange, 0.06));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(6);
        QLabel *reason = plain(verdict->begruendung, TextStyle::Callout, box);
        reason->setObjectName(QStringLiteral("begruendung"));
        reason->setWordWrap(true);
        lines->addWidget(reason);
        auto *advice = new QHBoxLayout;
        advice->setSpacing(6);
        advice->addWidget(new SymbolLabel(QStringLiteral("arrow.right.circle"), 13, orange, box), 0, Qt::AlignTop);
        QLabel *recommendation = plain(verdict->empfehlung, TextStyle::Callout, box, QColor(), QFont::Medium);
        recommendation->setObjectName(QStringLiteral("empfehlung"));
        recommendation->setWordWrap(true);
        advice->addWidget(recommendation, 1);
        lines->addLayout(advice);
        if (verdict->mergeZiel && !verdict->mergeZiel->isEmpty()) {
            auto *chip = new RoundedFill(9, box);
            chip->setObjectName(QStringLiteral("mergeZiel"));
            chip->setFill(Style::withOpacity(orange, 0.12));
            auto *chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(8, 3, 8, 3);
            QLabel *text = plain(ResonanceTexts::mergeTargetChip(*verdict->mergeZiel), TextStyle::Caption, chip,
                                 QColor(), QFont::Medium);
            text->setObjectName(QStringLiteral("mergeZielText"));
            chipRow->addWidget(text);
            chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            lines->addWidget(chip, 0, Qt::AlignLeft);
        }
        panel->addWidget(box);
    } else {
        const bool loading = m_store.verdictLoading().contains(m_cluster.id);
        auto *button = new QPushButton(panel);
        button->setObjectName(QStringLiteral("verdictButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!loading);
        if (loading) {
            auto *label = new QHBoxLayout(button);
            label->setContentsMargins(10, 0, 10, 0);
            label->setSpacing(6);
            label->addWidget(new ActivitySpinner(10, button));
            label->addWidget(plain(ResonanceTexts::verdictLoading(), TextStyle::Caption, button));
            button->setProperty("label", ResonanceTexts::verdictLoading());
            button->setMinimumWidth(150);
        } else {
            button->setText(ResonanceTexts::verdictButton());
            button->setIcon(PanelPieces::symbolIcon(QStringLiteral("sparkles"), 11, orange));
            button->setProperty("label", ResonanceTexts::verdictButton());
        }
        const ResonanceEngine::ResonanceCluster copy = m_cluster;
        connect(button, &QPushButton::clicked, this, [this, copy]() { m_store.resonanceVerdict(copy); });
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        panel->addWidget(button);
    }
}

void ClusterCard::retire(const QUuid &id)
{
    // The recomputation waits for the flag's record write, so the project
    // just retired is not clustered again.
    m_store.toggleRetired(id);
    QPointer<TolvarStore> store(&m_store);
    auto *context = new QObject(&m_store);
    const auto recompute = [store, context]() {
        context->deleteLater();
        if (store)
            store->computeResonances();
    };
    if (m_store.isIdle()) {
        QMetaObject::invokeMethod(context, recompute, Qt::QueuedConnection);
        return;
    }
    connect(&m_store, &TolvarStore::idle, context, recompute, Qt::SingleShotConnection);
}

} // namespace tolvar
