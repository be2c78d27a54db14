#include "Views/Resonance/ClusterDetailView.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Models/ReportOperations.h"
#include "Services/Store/CockpitHooks.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/Confirmations.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/KeyboardHabits.h"
#include "Views/Kit/OneLineLabel.h"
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

// A member's card: the regular fill with an outline, orange and 1.5 points
// for the merge target, faint gray and 0.5 points otherwise.
class MemberCard final : public QWidget
{
public:
    MemberCard(bool target, QWidget *parent) : QWidget(parent), m_target(target) {}
    bool isTarget() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal width = m_target ? 1.5 : 0.5;
        const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        const QPainterPath shape = DesignKit::continuousRoundedRect(area, 16);
        painter.fillPath(shape, Style::withOpacity(palette().color(QPalette::Base), 0.85));
        const QColor line = m_target ? Style::withOpacity(Style::color(SystemColor::Orange, palette()), 0.5)
                                     : Style::withOpacity(Style::color(SystemColor::Gray, palette()), 0.2);
        painter.setPen(QPen(line, width));
        painter.drawPath(shape);
    }

private:
    bool m_target;
};

QWidget *badge(const QString &text, const QColor &fill, const QColor &color, QFont::Weight weight, const char *name,
               QWidget *parent)
{
    auto *capsule = new RoundedFill(8, parent);
    capsule->setObjectName(QString::fromLatin1(name));
    capsule->setFill(fill);
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(plain(text, TextStyle::Caption2, capsule, color, weight));
    capsule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return capsule;
}

} // namespace

ClusterDetailView::ClusterDetailView(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster,
                                     std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_store(store), m_cluster(std::move(cluster)), m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("clusterDetail"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar's back button.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 0);
    auto *back = new QPushButton(PanelPieces::symbolIcon(QStringLiteral("chevron.left"), 11,
                                                         Style::foreground(Emphasis::Primary, palette())),
                                 ResonanceTexts::back(), this);
    back->setObjectName(QStringLiteral("back"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this]() { m_onBack(); });
    // Escape goes back too, wherever the focus is in the window.
    KeyboardHabits::onEscape(this, [this]() { m_onBack(); });
    bar->addWidget(back);
    bar->addStretch(1);
    outer->addLayout(bar);

    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll, 1);
    // The scrolled widget stays; only the content inside it is replaced,
    // so the scroll position survives a redraw.
    m_inner = new QWidget(scroll);
    auto *holder = new QVBoxLayout(m_inner);
    holder->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_inner);
    m_key = contentKey();
    build();
}

QString ClusterDetailView::contentKey() const
{
    return contentKey(ResonanceMembers::members(m_store, m_cluster, m_memberLimit));
}

QString ClusterDetailView::contentKey(const QList<TolvarStore::FolderCache> &members) const
{
    // Everything the content draws, as one text: equal keys draw alike.
    // The members shown come last, so the key of more members shown over
    // the same data starts with the key of fewer.
    QStringList parts{QString::number(int(m_cluster.kind))};
    const auto verdict = m_store.resonanceVerdicts().constFind(m_cluster.id);
    if (verdict != m_store.resonanceVerdicts().constEnd())
        parts << verdict->typ << verdict->begruendung << verdict->empfehlung << verdict->mergeZiel.value_or(QString());
    const auto plan = m_store.mergePlans().constFind(m_cluster.id);
    parts << (plan != m_store.mergePlans().constEnd() ? *plan : QStringLiteral("\x01"))
          << (m_store.mergePlanLoading().contains(m_cluster.id) ? QStringLiteral("loading") : QStringLiteral("-"));
    const std::optional<TolvarStore::FolderCache> target = m_store.mergeTarget(m_cluster);
    parts << (target ? target->id.toString() + target->displayName : QString());
    parts << QString::number(ResonanceMembers::count(m_store, m_cluster));
    for (qsizetype i = 0; i < members.size(); ++i) {
        const TolvarStore::FolderCache &member = members.at(i);
        parts << member.id.toString() << member.displayName << member.path
              << QString::number(ResonanceMembers::gem(member)) << QString::number(ResonanceMembers::staleDays(member))
              << QString::number(ResonanceMembers::isRetired(member)) << TolvarStore::tierText(member.tier())
              << ResonanceMembers::noteLine(member).value_or(QStringLiteral("\x01"));
        if (member.data && member.data->report && member.data->report->dimensions) {
            if (const std::optional<DimensionScore> weakest = tolvar::weakest(*member.data->report->dimensions))
                parts << ResonanceTexts::gap(weakest->label, weakest->value);
        }
    }
    return parts.join(QChar(0x1f));
}

void ClusterDetailView::refresh(const ResonanceEngine::ResonanceCluster &cluster)
{
    m_cluster = cluster;
    const QString key = contentKey();
    if (key == m_key)
        return;
    m_key = key;
    build();
}

void ClusterDetailView::build()
{
    // The control with the focus gets it back in the new drawing.
    QString focusName;
    int focusIndex = -1;
    bool planFocus = false;
    if (QWidget *focus = QApplication::focusWidget(); focus && m_content && m_content->isAncestorOf(focus)) {
        focusName = focus->objectName();
        focusIndex = int(m_content->findChildren<QWidget *>(focusName).indexOf(focus));
        planFocus = focusName == QLatin1String("plan") || focusName == QLatin1String("planActions");
    }
    QWidget *old = m_content;
    m_content = new QWidget(m_inner);
    m_content->setObjectName(QStringLiteral("detailContent"));
    if (old)
        delete m_inner->layout()->replaceWidget(old, m_content); // the old content's item is handed back to us
    else
        m_inner->layout()->addWidget(m_content);
    QWidget *inner = m_content;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(22, 22, 22, 62);
    column->setSpacing(18);
    const QColor orange = Style::color(SystemColor::Orange, palette());

    const auto verdict = m_store.resonanceVerdicts().constFind(m_cluster.id);
    if (verdict != m_store.resonanceVerdicts().constEnd()) {
        auto *box = new RoundedFill(16, inner);
        box->setObjectName(QStringLiteral("verdict"));
        box->setFill(Style::withOpacity(orange, 0.07));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(14, 14, 14, 14);
        lines->setSpacing(8);
        auto *label = new QHBoxLayout;
        label->setSpacing(6);
        auto *symbol = new SymbolLabel(ResonanceTexts::kindSymbol(m_cluster.kind), 15, orange, box);
        symbol->setObjectName(QStringLiteral("verdictSymbol"));
        label->addWidget(symbol);
        QLabel *typ = plain(ResonanceTexts::typLabel(verdict->typ), TextStyle::Headline, box, orange);
        typ->setObjectName(QStringLiteral("verdictLabel"));
        label->addWidget(typ);
        label->addStretch(1);
        lines->addLayout(label);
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
        column->addWidget(box);
    }

    // Only the members shown are read; the rest are counted.
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(m_store, m_cluster, m_memberLimit);
    const qsizetype memberCount = ResonanceMembers::count(m_store, m_cluster);
    const std::optional<TolvarStore::FolderCache> target = m_store.mergeTarget(m_cluster);
    auto *membersHeader = new SectionHeader(ResonanceTexts::membersTitle(), QString::number(memberCount), inner);
    membersHeader->setObjectName(QStringLiteral("membersHeader"));
    column->addWidget(membersHeader);
    auto *cards = m_cards = new QVBoxLayout;
    cards->setSpacing(10);
    for (qsizetype from = 0; from < members.size(); from += kMemberBatch)
        cards->addWidget(memberPage(members, from, target, inner));
    m_more = nullptr;
    if (memberCount > m_memberLimit)
        cards->addWidget(moreButton(memberCount, inner), 0, Qt::AlignLeft);
    column->addLayout(cards);
    auto *actionsHeader = new SectionHeader(ResonanceTexts::actionsTitle(), ResonanceTexts::actionsRole(), inner);
    actionsHeader->setObjectName(QStringLiteral("actionsHeader"));
    column->addWidget(actionsHeader);

    const auto plan = m_store.mergePlans().constFind(m_cluster.id);
    const bool hasPlan = plan != m_store.mergePlans().constEnd();
    if (hasPlan) {
        auto *box = new RoundedFill(16, inner);
        box->setObjectName(QStringLiteral("planBox"));
        box->setFill(Style::withOpacity(Style::foreground(Emphasis::Quaternary, palette()), 0.5));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(14, 14, 14, 14);
        lines->setSpacing(6);
        auto *title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(new SymbolLabel(QStringLiteral("list.number"), 15, QColor(), box));
        title->addWidget(plain(ResonanceTexts::planTitle(), TextStyle::Headline, box));
        title->addStretch(1);
        lines->addLayout(title);
        QLabel *text = plain(*plan, TextStyle::Callout, box);
        text->setObjectName(QStringLiteral("planText"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(text);
        column->addWidget(box);
    }
    // The buttons' row holds the focus while the plan button is inactive, so
    // the focus stays at the plan's place instead of going to the first
    // control (and the view with it) when the button gives it up.
    auto *actions = new QWidget(inner);
    actions->setObjectName(QStringLiteral("planActions"));
    auto *buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    const bool planLoading = m_store.mergePlanLoading().contains(m_cluster.id);
    auto *planButton = new QPushButton(actions);
    planButton->setObjectName(QStringLiteral("plan"));
    planButton->setDefault(true);
    planButton->setCursor(Qt::PointingHandCursor);
    planButton->setEnabled(!planLoading);
    if (planLoading) {
        auto *label = new QHBoxLayout(planButton);
        label->setContentsMargins(10, 0, 10, 0);
        label->setSpacing(6);
        label->addWidget(new ActivitySpinner(10, planButton));
        label->addWidget(plain(ResonanceTexts::planLoading(), TextStyle::Caption, planButton));
        planButton->setMinimumWidth(90);
        planButton->setProperty("label", ResonanceTexts::planLoading());
    } else {
        planButton->setText(hasPlan ? ResonanceTexts::planRedo() : ResonanceTexts::planCreate());
        planButton->setIcon(PanelPieces::symbolIcon(QStringLiteral("list.number"), 11,
                                                    Style::foreground(Emphasis::Primary, palette())));
        planButton->setProperty("label", planButton->text());
    }
    connect(planButton, &QPushButton::clicked, this, [this]() { m_store.mergePlan(m_cluster); });
    buttons->addWidget(planButton);
    if (target) {
        auto *rest = new QPushButton(PanelPieces::symbolIcon(QStringLiteral("archivebox"), 11,
                                                             Style::color(SystemColor::Red, palette())),
                                     ResonanceTexts::retireRest(target->displayName), actions);
        rest->setObjectName(QStringLiteral("retireRest"));
        // The target's name may be long: the button keeps to a third of the
        // row, its whole text in the tooltip.
        const QString full = rest->text();
        rest->setText(rest->fontMetrics().elidedText(full, Qt::ElideMiddle, 260));
        if (rest->text() != full)
            rest->setToolTip(full);
        rest->setProperty("label", full);
        rest->setCursor(Qt::PointingHandCursor);
        Style::setTextColor(rest, Style::color(SystemColor::Red, palette()));
        connect(rest, &QPushButton::clicked, this, [this]() { confirmRetireRest(); });
        buttons->addWidget(rest);
    }
    auto *ignore = new QPushButton(PanelPieces::symbolIcon(QStringLiteral("eye.slash"), 11,
                                                           Style::foreground(Emphasis::Primary, palette())),
                                   ResonanceTexts::ignore(), actions);
    ignore->setObjectName(QStringLiteral("ignore"));
    ignore->setCursor(Qt::PointingHandCursor);
    connect(ignore, &QPushButton::clicked, this, [this]() {
        m_store.dismissResonance(m_cluster.id);
        m_onBack();
    });
    buttons->addWidget(ignore);
    buttons->addStretch(1);
    column->addWidget(actions);
    column->addStretch(1);
    m_content->show();
    // The focus moves to the new drawing before the old one goes: a focused
    // widget that is hidden hands the focus on, and the scroll area would
    // scroll to wherever it lands.
    if (!focusName.isEmpty()) {
        QWidget *next = nullptr;
        if (planFocus) {
            next = planButton->isEnabled() ? static_cast<QWidget *>(planButton) : actions;
        } else {
            const QList<QWidget *> same = m_content->findChildren<QWidget *>(focusName);
            if (focusIndex >= 0 && focusIndex < same.size() && same.at(focusIndex)->isEnabled())
                next = same.at(focusIndex);
            else
                next = planButton->isEnabled() ? static_cast<QWidget *>(planButton) : actions;
        }
        next->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The plan that was asked for comes into view once it is laid out.
    const bool answered = m_planAsked && !planLoading;
    m_planAsked = planLoading;
    if (answered && hasPlan) {
        QPointer<QWidget> box = m_content->findChild<QWidget *>(QStringLiteral("planBox"));
        QTimer::singleShot(0, box, [this, box]() {
            if (!box)
                return;
            QRect area(box->mapTo(m_inner, QPoint(0, 0)), box->size());
            area.setHeight(std::min(area.height(), m_scroll->viewport()->height()));
            m_scroll->ensureVisible(area.center().x(), area.center().y(), 0, area.height() / 2);
        });
    }
}

QPushButton *ClusterDetailView::moreButton(qsizetype memberCount, QWidget *parent)
{
    auto *more = m_more = new QPushButton(ResonanceTexts::moreMembers(int(memberCount - m_memberLimit)), parent);
    more->setObjectName(QStringLiteral("moreMembers"));
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(more, Style::foreground(Emphasis::Secondary, palette()));
    connect(more, &QPushButton::clicked, this, [this]() { showMoreMembers(); });
    return more;
}

QWidget *ClusterDetailView::memberPage(const QList<TolvarStore::FolderCache> &members, qsizetype from,
                                       const std::optional<TolvarStore::FolderCache> &target, QWidget *parent)
{
    // One batch of cards in a column of its own, spaced as the cards
    // around it: a new batch lays out its own cards, the batches above
    // keep theirs.
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("memberPage"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_cards->spacing());
    for (qsizetype i = from; i < std::min<qsizetype>(members.size(), from + kMemberBatch); ++i)
        column->addWidget(memberCard(members.at(i), target && target->id == members.at(i).id, page));
    return page;
}

void ClusterDetailView::showMoreMembers()
{
    // Whatever else changed since the last drawing is drawn anew, as a
    // refresh would; otherwise only the next cards are made, so a click
    // costs one batch however many cards are shown already.
    const int shown = m_memberLimit;
    m_memberLimit += kMemberBatch;
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(m_store, m_cluster, m_memberLimit);
    const QString key = contentKey(members);
    if (!m_more || !key.startsWith(m_key + QChar(0x1f))) {
        m_key = key;
        build();
        return;
    }
    m_key = key;
    const qsizetype memberCount = ResonanceMembers::count(m_store, m_cluster);
    const std::optional<TolvarStore::FolderCache> target = m_store.mergeTarget(m_cluster);
    if (shown < members.size()) {
        QWidget *page = memberPage(members, shown, target, m_content);
        // The new page is measured before it shows, and the scrolled widget
        // grows by it first: shown into the old height, the column would
        // squeeze every page above it for one pass, laying out each of
        // their cards twice per click.
        QSizePolicy policy = page->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        page->setSizePolicy(policy);
        page->ensurePolished();
        m_cards->insertWidget(m_cards->indexOf(m_more), page);
        // The column and the scrolled widget measure anew with the page.
        m_content->layout()->invalidate();
        m_content->updateGeometry();
        const int height = m_inner->heightForWidth(m_inner->width());
        if (height > m_inner->height())
            m_inner->resize(m_inner->width(), height);
        page->show();
    }
    if (memberCount > m_memberLimit) {
        m_more->setText(ResonanceTexts::moreMembers(int(memberCount - m_memberLimit)));
    } else {
        // The last batch: the button goes, and a focus it held moves to the
        // plan's place, as in a new drawing.
        QPushButton *more = m_more;
        m_more = nullptr;
        if (more->hasFocus()) {
            auto *planButton = m_content->findChild<QPushButton *>(QStringLiteral("plan"));
            QWidget *next = planButton && planButton->isEnabled()
                                ? static_cast<QWidget *>(planButton)
                                : m_content->findChild<QWidget *>(QStringLiteral("planActions"));
            if (next)
                next->setFocus(Qt::OtherFocusReason);
        }
        m_cards->removeWidget(more);
        more->hide();
        more->setParent(nullptr);
        more->deleteLater();
    }
}

void ClusterDetailView::dispose()
{
    // Hiding a detail of hundreds of cards tells each of their widgets, in
    // one go: instead the detail moves out of its parent's area, where it
    // is neither drawn nor reached by the mouse, and its cards are hidden
    // as they go. A focus inside it moves on as hiding would move it: to
    // the next widget of the tab chain outside the detail.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        QWidget *next = focus->nextInFocusChain();
        while (next != focus && (isAncestorOf(next) || !next->isVisible() || !next->isEnabled()
                                 || !(next->focusPolicy() & Qt::TabFocus) || next->window() != window()))
            next = next->nextInFocusChain();
        if (next != focus)
            next->setFocus(Qt::TabFocusReason);
        else
            focus->clearFocus();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    move(-2 * std::max(width(), 1) - 100, 0);
    // The key of hundreds of members is one large block: freed now, before
    // the cards' many small ones, its release stays cheap; freed last, it
    // would sweep all of theirs in the final turn.
    m_key = QString();
    QTimer::singleShot(0, this, [this]() { disposeStep(); });
}

void ClusterDetailView::disposeStep()
{
    // The cards of one click of "… weitere" go per turn, so no turn takes
    // longer than a click did.
    constexpr int kPagesPerTurn = 1;
    QList<QWidget *> pages;
    if (m_content)
        pages = m_content->findChildren<QWidget *>(QStringLiteral("memberPage"), Qt::FindDirectChildrenOnly);
    if (pages.size() <= kPagesPerTurn) {
        deleteLater();
        return;
    }
    for (qsizetype i = pages.size() - kPagesPerTurn; i < pages.size(); ++i)
        delete pages.at(i);
    QTimer::singleShot(0, this, [this]() { disposeStep(); });
}

int ClusterDetailView::bulkCount() const
{
    const std::optional<TolvarStore::FolderCache> target = m_store.mergeTarget(m_cluster);
    int count = 0;
    for (const TolvarStore::FolderCache &member : ResonanceMembers::members(m_store, m_cluster)) {
        if ((!target || target->id != member.id) && !ResonanceMembers::isRetired(member))
            ++count;
    }
    return count;
}

QWidget *ClusterDetailView::memberCard(const TolvarStore::FolderCache &member, bool isTarget, QWidget *parent)
{
    auto *card = new MemberCard(isTarget, parent);
    card->setObjectName(QStringLiteral("memberCard"));
    card->setProperty("memberId", member.id);
    card->setProperty("target", isTarget);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    const QColor orange = Style::color(SystemColor::Orange, palette());
    const bool retired = ResonanceMembers::isRetired(member);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new GemBadge(ResonanceMembers::gem(member), card));
    // A long name is elided, whole in its tooltip: it never widens the card.
    auto *name = new OneLineLabel(card);
    name->setFont(Style::font(TextStyle::Headline));
    name->setText(member.displayName);
    name->setToolTip(member.displayName);
    name->setObjectName(QStringLiteral("memberName"));
    // As wide as its text where there is room, narrower (elided) where not:
    // beside the stretch after it, an ignored width would leave it none.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    top->addWidget(name);
    if (isTarget)
        top->addWidget(badge(ResonanceTexts::mergeTargetBadge(), Style::withOpacity(orange, 0.15), orange,
                             QFont::DemiBold, "targetBadge", card));
    if (retired)
        top->addWidget(badge(ResonanceTexts::retiredBadge(), Style::foreground(Emphasis::Quaternary, palette()),
                             Style::foreground(Emphasis::Secondary, palette()), QFont::Normal, "retiredBadge", card));
    top->addStretch(1);
    QLabel *tier = plain(TolvarStore::tierText(member.tier()), TextStyle::Caption, card,
                         Style::foreground(Emphasis::Tertiary, palette()));
    tier->setObjectName(QStringLiteral("tier"));
    top->addWidget(tier);
    top->addWidget(new StaleBadge(ResonanceMembers::staleDays(member), card));
    rows->addLayout(top);

    if (const std::optional<QString> note = ResonanceMembers::noteLine(member)) {
        // At most two whole lines, the second ending in "…" when cut.
        auto *line = new ClampedLabel(*note, 2, card);
        line->setObjectName(QStringLiteral("memberLine"));
        line->setFont(Style::font(TextStyle::Caption));
        Style::setTextColor(line, Style::foreground(Emphasis::Secondary, palette()));
        line->setToolTip(*note);
        line->setAttribute(Qt::WA_TransparentForMouseEvents, false); // for its tooltip
        rows->addWidget(line);
    }

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    if (member.data && member.data->report && member.data->report->dimensions) {
        if (const std::optional<DimensionScore> weakest = tolvar::weakest(*member.data->report->dimensions)) {
            const QString text = ResonanceTexts::gap(weakest->label, weakest->value);
            auto *gap = new OneLineLabel(card);
            gap->setFont(Style::font(TextStyle::Caption2));
            Style::setTextColor(gap, Style::foreground(Emphasis::Tertiary, palette()));
            gap->setText(text);
            gap->setToolTip(text);
            gap->setObjectName(QStringLiteral("gap"));
            bottom->addWidget(gap, 1);
        }
    }
    bottom->addStretch(1);
    const QUuid id = member.id;
    const QString path = member.path;
    auto *cockpit = new ActionIcon(QStringLiteral("rocket"), ResonanceTexts::cockpitTip(), false,
                                   [id]() { WindowOpeners::open(WindowOpeners::Window::ReEntry, id); }, card);
    cockpit->setObjectName(QStringLiteral("cockpit"));
    bottom->addWidget(cockpit);
    auto *editor = new ActionIcon(QStringLiteral("chevron.left.forwardslash.chevron.right"), ResonanceTexts::editorTip(),
                                  false, [this, path]() { m_store.environment().cockpit->openEditor(path); }, card);
    editor->setObjectName(QStringLiteral("editor"));
    bottom->addWidget(editor);
    auto *finder = new ActionIcon(QStringLiteral("folder"), ResonanceTexts::revealTip(), false,
                                  [this, path]() { m_store.environment().cockpit->openFolder(path); }, card);
    finder->setObjectName(QStringLiteral("finder"));
    bottom->addWidget(finder);
    auto *toggle = new ActionIcon(retired ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("archivebox"),
                                  retired ? ResonanceTexts::reactivateTip() : ResonanceTexts::retireTip(), false,
                                  [this, id]() { m_store.toggleRetired(id); }, card);
    toggle->setObjectName(QStringLiteral("toggle"));
    bottom->addWidget(toggle);
    rows->addLayout(bottom);
    return card;
}

void ClusterDetailView::confirmRetireRest()
{
    const std::optional<TolvarStore::FolderCache> target = m_store.mergeTarget(m_cluster);
    Confirmations::Question question;
    question.title = ResonanceTexts::confirmTitle(bulkCount());
    question.message = ResonanceTexts::confirmMessage(target ? target->displayName : QStringLiteral("–"));
    question.buttons = {ResonanceTexts::confirmRetire(), ResonanceTexts::confirmCancel()};
    question.severity = Confirmations::Severity::Critical;
    // Asked over the window, not this view: a redraw of the window, or the
    // cluster leaving the list meanwhile, leaves the question open, and
    // its answer still acts on this cluster.
    QPointer<TolvarStore> store(&m_store);
    Confirmations::ask(window(), question,
                       [store, cluster = m_cluster, onBack = m_onBack](Confirmations::Answer answer) {
                           if (!store || answer.button != 0)
                               return;
                           store->retireAllButMergeTarget(cluster);
                           if (onBack)
                               onBack();
                       });
}

} // namespace tolvar
