/*
 * Draws one resonance cluster as a card with a header, the first members with their actions, and
 * either the stored verdict or a button that requests one. contentKey() condenses the store state
 * and the cluster into a text, build() turns the same data into a new panel, and refresh() calls
 * build() only when that text has changed. The panel is replaced as a whole and not updated in
 * place, so refresh() carries the keyboard focus over and disposes of the old panel. Controls
 * capture ids or copies instead of references into the data that was drawn. Retiring a member
 * writes through the store and recomputes the resonances once the change shows in its cache.
 */
#include "Views/Resonance/ClusterCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Store/CockpitHooks.h"
#include "Services/Store/TolvarStore.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"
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

// Project names, notes and verdict texts pass through here. Left to its default, QLabel guesses
// the format and would render a text that looks like HTML as rich text, so the format is pinned to
// plain.
QLabel *plain(const QString &text, TextStyle style, QWidget *parent, const QColor &color = QColor(),
              QFont::Weight weight = QFont::Normal)
{
    QLabel *label = PanelPieces::label(text, style, parent, color, weight);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The faint line between two member rows, indented to the names.
class MemberDivider final : public QWidget
{
public:
    explicit MemberDivider(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("memberDivider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Clicks and hovers on the line go to the widget beneath it, as if the divider were not
        // there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(kIndent, 0, width() - kIndent, 1), QColor(128, 128, 128, 60));
    }

private:
    // The badge column is at least 64 wide and the row's spacing is 10, so names start at 74 or
    // further right. Keep this value in step when either number in build() changes.
    static constexpr int kIndent = 76;
};

} // namespace

// The order matters: build() adds the panel to layout(), so the outer layout has to exist first.
// The key is taken before the first drawing, so a refresh() with unchanged data finds it equal and
// does nothing. `onSelect` may be empty; the handlers test it before calling.
ClusterCard::ClusterCard(TolvarStore &store, ResonanceEngine::ResonanceCluster cluster, std::function<void()> onSelect,
                         QWidget *parent)
    : QWidget(parent), m_store(store), m_cluster(std::move(cluster)), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("clusterCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_key = contentKey();
    build();
}

// Whatever build() newly draws from the cluster or the store has to be added here too, or a change
// to it will not reach the screen. The loading state counts only while there is no verdict, just
// as build() looks at it only then. A missing merge target and an empty one give the same key, and
// neither draws a chip.
QString ClusterCard::contentKey() const
{
    // Everything the card draws, as one text: equal keys draw alike.
    QStringList parts{QString::number(int(m_cluster.kind)), QString::number(m_cluster.maxSimilarity)};
    const auto verdict = m_store.resonanceVerdicts().constFind(m_cluster.id);
    if (verdict != m_store.resonanceVerdicts().constEnd())
        parts << verdict->typ << verdict->begruendung << verdict->empfehlung << verdict->mergeZiel.value_or(QString());
    else
        parts << (m_store.verdictLoading().contains(m_cluster.id) ? QStringLiteral("loading") : QStringLiteral("-"));
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(m_store, m_cluster, kShownMembers);
    // The total is part of the key because the row for further members shows it: a member added
    // beyond the listed ones changes that number and nothing else.
    parts << QString::number(ResonanceMembers::count(m_store, m_cluster));
    for (qsizetype i = 0; i < members.size(); ++i) {
        const TolvarStore::FolderCache &member = members.at(i);
        // The \x01 stands for "no note", which keeps it apart from an empty note; build() adds a
        // line for the latter but not for the former.
        parts << member.id.toString() << member.displayName << QString::number(ResonanceMembers::gem(member))
              << QString::number(ResonanceMembers::staleDays(member))
              << ResonanceMembers::noteLine(member).value_or(QStringLiteral("\x01"));
    }
    // The unit separator keeps neighbouring parts apart: without it "ab" and "c" would join to the
    // same text as "a" and "bc".
    return parts.join(QChar(0x1f));
}

void ClusterCard::refresh(const ResonanceEngine::ResonanceCluster &cluster)
{
    // Assigned before the comparison, since contentKey() reads m_cluster and not the argument.
    m_cluster = cluster;
    const QString key = contentKey();
    if (key == m_key)
        return;
    m_key = key;
    // The control with the focus gets it back in the new drawing.
    QString focusName;
    int focusIndex = -1;
    // Names repeat from member row to member row, so the position among equal names is remembered
    // as well. With the focus on the second row's "retire" the index is 1, and the second "retire"
    // of the new panel receives it. If only one row is left, 1 is outside the list and the focus
    // goes to "open". A focused widget without a name is not restored.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_panel->isAncestorOf(focus)) {
        focusName = focus->objectName();
        focusIndex = int(m_panel->findChildren<QWidget *>(focusName).indexOf(focus));
    }
    // build() overwrites m_panel but leaves the old panel alive, so this pointer is what lets it
    // be removed at the end.
    QWidget *old = m_panel;
    build();
    // The focus moves to the new drawing before the old one goes: a focused
    // widget that is hidden hands the focus on, and the scroll area would
    // scroll to wherever it lands.
    if (!focusName.isEmpty()) {
        const QList<QWidget *> same = m_panel->findChildren<QWidget *>(focusName);
        QWidget *next = focusIndex >= 0 && focusIndex < same.size() ? same.at(focusIndex)
                                                                     : m_panel->findChild<QWidget *>(QStringLiteral("open"));
        if (next)
            next->setFocus(Qt::OtherFocusReason);
    }
    // Detaching hides the old panel and takes it out of the card at once. Its deletion waits for
    // the event loop, so a click handler of one of its controls that is still running does not
    // lose its sender.
    old->setParent(nullptr);
    old->deleteLater();
}

// Creates a complete new panel from m_cluster and the store's present state and puts it in the old
// one's place in the layout. The old panel is not deleted here; that is left to refresh(). The
// verdict is read through an iterator until its box is filled, so the store's verdicts must not
// change in between.
void ClusterCard::build()
{
    auto *panel = new Panel(this);
    if (m_panel)
        delete layout()->replaceWidget(m_panel, panel); // the old panel's item is handed back to us
    else
        layout()->addWidget(panel);
    m_panel = panel;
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
    // A similarity of zero or below gets no label.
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

    // Members: the first ones, then a row naming how many more the
    // detail lists.
    auto *list = new QWidget(panel);
    list->setObjectName(QStringLiteral("members"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<TolvarStore::FolderCache> members = ResonanceMembers::members(m_store, m_cluster, kShownMembers);
    // The count covers the whole cluster, while `members` holds at most the first kShownMembers.
    // With two more than that limit, the last row announces 2.
    const qsizetype memberCount = ResonanceMembers::count(m_store, m_cluster);
    for (qsizetype i = 0; i < members.size(); ++i) {
        const TolvarStore::FolderCache &member = members.at(i);
        if (i > 0)
            rows->addWidget(new MemberDivider(list));
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("memberRow"));
        row->setProperty("memberId", member.id);
        auto *items = new QHBoxLayout(row);
        items->setContentsMargins(0, 4, 0, 4);
        items->setSpacing(10);
        auto *gemFrame = new QWidget(row);
        auto *gemRow = new QHBoxLayout(gemFrame);
        gemRow->setContentsMargins(0, 0, 0, 0);
        auto *gem = new GemBadge(ResonanceMembers::gem(member), gemFrame);
        gemRow->addWidget(gem);
        // The names line up behind the badges; a larger font widens the badge column.
        gemFrame->setFixedWidth(std::max(64, gem->sizeHint().width()));
        // The stretch takes up what is left of the fixed width, so a narrow badge stays at the
        // left edge.
        gemRow->addStretch(1);
        items->addWidget(gemFrame);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // A long name is elided, whole in its tooltip: it never widens the card.
        auto *name = new OneLineLabel(row);
        name->setFont(Style::font(TextStyle::Subheadline, QFont::Medium));
        name->setText(member.displayName);
        name->setToolTip(member.displayName);
        name->setObjectName(QStringLiteral("memberName"));
        texts->addWidget(name);
        if (const std::optional<QString> note = ResonanceMembers::noteLine(member)) {
            // The label starts empty because eliding needs the metrics of the font it has been
            // given. The text is set once it has been cut to 380 pixels.
            QLabel *line = plain(QString(), TextStyle::Caption, row, Style::foreground(Emphasis::Secondary, palette()));
            line->setObjectName(QStringLiteral("memberLine"));
            // Line breaks become spaces so the note stays on one line; the tooltip keeps the note
            // whole, with its breaks.
            line->setText(line->fontMetrics().elidedText(QString(*note).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                         Qt::ElideRight, 380));
            line->setToolTip(*note);
            texts->addWidget(line);
        }
        items->addLayout(texts, 1);
        items->addWidget(new StaleBadge(ResonanceMembers::staleDays(member), row));
        // `member` refers into a list that ends with this function, so the handlers below capture
        // this copy of the id.
        const QUuid id = member.id;
        auto *cockpit = new ActionIcon(QStringLiteral("rocket"), ResonanceTexts::cockpitTip(), false,
                                       [id]() { WindowOpeners::open(WindowOpeners::Window::ReEntry, id); }, row);
        cockpit->setObjectName(QStringLiteral("cockpit"));
        items->addWidget(cockpit);
        // Inside the lambda the bare name would mean the local pointer being declared here, which
        // is why the method is called through `this`.
        auto *retire = new ActionIcon(QStringLiteral("archivebox"), ResonanceTexts::retireTip(), false,
                                      [this, id]() { this->retire(id); }, row);
        retire->setObjectName(QStringLiteral("retire"));
        items->addWidget(retire);
        rows->addWidget(row);
    }
    if (memberCount > kShownMembers) {
        rows->addWidget(new MemberDivider(list));
        auto *more = new QPushButton(ResonanceTexts::moreMembers(int(memberCount - kShownMembers)), list);
        more->setObjectName(QStringLiteral("moreMembers"));
        more->setFlat(true);
        more->setCursor(Qt::PointingHandCursor);
        more->setFont(Style::font(TextStyle::Caption));
        Style::setTextColor(more, Style::foreground(Emphasis::Secondary, palette()));
        more->setToolTip(ResonanceTexts::openDetail());
        connect(more, &QPushButton::clicked, this, [this]() {
            if (m_onSelect)
                m_onSelect();
        });
        auto *indent = new QHBoxLayout;
        indent->setContentsMargins(70, 2, 0, 2);
        indent->addWidget(more);
        indent->addStretch(1);
        rows->addLayout(indent);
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
        // An empty target is treated like none, so no blank chip appears.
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
            // The spinner and its caption are child widgets laid over a button that has no text of
            // its own.
            auto *label = new QHBoxLayout(button);
            label->setContentsMargins(10, 0, 10, 0);
            label->setSpacing(6);
            label->addWidget(new ActivitySpinner(10, button));
            label->addWidget(plain(ResonanceTexts::verdictLoading(), TextStyle::Caption, button));
            button->setProperty("label", ResonanceTexts::verdictLoading());
            // A QPushButton derives its size from its own text and icon, not from a layout placed
            // inside it. Without a minimum width the textless button would be too narrow for the
            // spinner and caption.
            button->setMinimumWidth(150);
        } else {
            button->setText(ResonanceTexts::verdictButton());
            button->setIcon(PanelPieces::symbolIcon(QStringLiteral("sparkles"), 11, orange));
            button->setProperty("label", ResonanceTexts::verdictButton());
        }
        // The handler owns its cluster, so a refresh() that assigns m_cluster during the call
        // cannot alter what was passed on.
        const ResonanceEngine::ResonanceCluster copy = m_cluster;
        connect(button, &QPushButton::clicked, this, [this, copy]() { m_store.resonanceVerdict(copy); });
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        panel->addWidget(button);
    }
    // A widget added to a visible parent stays hidden until it is shown, and the layout would do
    // that only later, from the event loop. refresh() moves the focus right after build(), so the
    // panel is shown now.
    panel->show();
}

void ClusterCard::retire(const QUuid &id)
{
    // The recomputation starts as soon as this toggle's record write has
    // landed in the store's cache (the flag reads flipped), so the project
    // just retired is not clustered again; other work the store does, a
    // long scan say, is not waited for. Should the write fail, the flag
    // never flips, and the store's next idle moment recomputes instead.
    const auto retiredNow = [](const TolvarStore &store, const QUuid &project) {
        // Looks the flag up afresh in the cache on each call; an id that is not there counts as
        // not retired.
        for (const TolvarStore::FolderCache &folder : store.cachedFolders()) {
            if (folder.id == project)
                return ResonanceMembers::isRetired(folder);
        }
        return false;
    };
    // Must be read before the toggle, as the flip is recognised by comparing with this value. That
    // works in both directions, from false to true and back.
    const bool before = retiredNow(m_store, id);
    QPointer<TolvarStore> store(&m_store);
    // The context belongs to the store, not to the card, so the recomputation still happens if the
    // card is redrawn or destroyed meanwhile. If the store goes, the context and its connections
    // go with it.
    auto *context = new QObject(&m_store);
    // Three paths lead here, but only the first may compute. The context's parent serves as the
    // marker: it is cleared before computeResonances() runs, so a signal emitted during that call,
    // or one arriving before the deferred deletion, returns at the check.
    const auto recompute = [store, context]() {
        if (!context->parent())
            return; // already done
        context->setParent(nullptr);
        context->deleteLater();
        if (store)
            store->computeResonances();
    };
    // The cache can change for other reasons. If the flag was false and a change leaves it false,
    // the handler keeps waiting; only the change that makes it true triggers the recomputation.
    connect(&m_store, &TolvarStore::cachedFoldersChanged, context, [store, id, before, retiredNow, recompute]() {
        if (store && retiredNow(*store, id) != before)
            recompute();
    });
    connect(&m_store, &TolvarStore::idle, context, recompute);
    // Called after both connections are made, so a signal sent during the toggle itself is not
    // missed.
    m_store.toggleRetired(id);
    // An idle store may have no further signal to send, so the recomputation is queued directly.
    // If one of the signals has already triggered it, the queued call finds the parent cleared or
    // is dropped along with the deleted context.
    if (m_store.isIdle()) // nothing to write: no such project
        QMetaObject::invokeMethod(context, recompute, Qt::QueuedConnection);
}

} // namespace tolvar
