/*
 * Builds the card once and then only refills it. The constructor makes the widgets with empty
 * texts and ends in showFind(), which writes the current find into them; setFind() swaps the find,
 * works out its due state and runs showFind() again. Since the widgets outlive the find they were
 * made for, showFind() has to set or hide each part that depends on it. The buttons and menu
 * entries read the id from m_find when triggered and pass it to the store.
 */
#include "Views/Finds/FindCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/HeroSection.h"
#include "Views/Finds/FindsTexts.h"
#include "Views/Kit/ClampedLabel.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// "fällig": caption 2, semibold, orange on orange at 25 %, in a capsule.
QWidget *dueBadge(QWidget *parent)
{
    auto *badge = new RoundedFill(8, parent);
    badge->setObjectName(QStringLiteral("due"));
    const QPalette &palette = parent->palette();
    const QColor orange = Style::color(SystemColor::Orange, palette);
    badge->setFill(Style::withOpacity(orange, 0.25));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(6, 1, 6, 1);
    // The orange as it reads on its own tint over the card, the ground it
    // is drawn on (a dark card's lighter fill lowers it below 4.5:1); with
    // room to spare for the small antialiased type.
    const QColor ground = Style::over(Style::withOpacity(orange, 0.25), DesignKit::cardGround(palette));
    // The ink is judged against the mixed ground, not the bare card: the tint is the same orange
    // and brings the two closer together.
    const QColor ink = Style::readableOn(Style::legibleText(orange, palette), ground, 6.0);
    QLabel *text = PanelPieces::label(FindsTexts::dueBadge(), TextStyle::Caption2, badge, ink, QFont::DemiBold);
    row->addWidget(text);
    // Keeps the capsule at the size of its text, so that the row's spare width goes to the title.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

ClampedLabel *clamped(const QString &text, int lines, TextStyle style, Emphasis emphasis, QWidget *parent)
{
    auto *label = new ClampedLabel(text, lines, parent);
    label->setFont(Style::font(style));
    Style::setTextColor(label, Style::foreground(emphasis, parent->palette()));
    return label;
}

} // namespace

QString FindCard::symbol(Find::Kind kind)
{
    // Without a default label, compilers that check enum switches can warn when a kind is added.
    // Text leaves the switch and shares the final return.
    switch (kind) {
    case Find::Kind::Url:
        return QStringLiteral("link");
    case Find::Kind::GithubRepo:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case Find::Kind::Text:
        break;
    }
    return QStringLiteral("doc.text");
}

// m_due is worked out from m_find, because the parameter has been moved from by then. This relies
// on m_find being declared before m_due in the class, as members are initialised in that order.
FindCard::FindCard(TolvarStore &store, Find find, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_store(store), m_find(std::move(find)), m_due(m_find.isDue(now))
{
    setObjectName(QStringLiteral("findCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new Panel(this);
    outer->addWidget(panel);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    panel->addLayout(row);

    // The kind's symbol, teal, title 3, in a 24-point column.
    m_kind = new SymbolLabel(symbol(m_find.kind), Style::spec(TextStyle::Title3).points,
                             Style::color(SystemColor::Teal, palette()), panel);
    m_kind->setObjectName(QStringLiteral("kind"));
    m_kind->setFixedWidth(24);
    row->addWidget(m_kind, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(6);
    auto *title = new OneLineLabel(panel);
    m_title = title;
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Style::font(TextStyle::Headline));
    // With its width hint ignored, a long title cannot force the card wider; it takes what the row
    // leaves, through its stretch of 1.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_titleRow->addWidget(title, 1);
    texts->addLayout(m_titleRow);
    m_summary = clamped(QString(), 3, TextStyle::Subheadline, Emphasis::Secondary, panel);
    m_summary->setObjectName(QStringLiteral("summary"));
    texts->addWidget(m_summary);
    m_whatFor = clamped(QString(), 2, TextStyle::Caption, Emphasis::Tertiary, panel);
    m_whatFor->setObjectName(QStringLiteral("whatFor"));
    texts->addWidget(m_whatFor);
    // The chips sit in a widget of their own so that the whole row can be hidden at once.
    m_chips = new QWidget(panel);
    m_chips->setObjectName(QStringLiteral("chips"));
    m_flow = new FlowLayout(6, m_chips);
    m_flow->setContentsMargins(0, 1, 0, 0);
    texts->addWidget(m_chips);
    m_date = PanelPieces::label(QString(), TextStyle::Caption2, panel, Style::foreground(Emphasis::Tertiary, palette()));
    m_date->setObjectName(QStringLiteral("date"));
    texts->addWidget(m_date);
    row->addLayout(texts, 1);

    // Every action asks for the id when it runs: the card may show another
    // find by then.
    auto *actions = new QVBoxLayout;
    actions->setSpacing(8);
    m_copy = new QPushButton(PanelPieces::symbolIcon(QStringLiteral("doc.on.doc"), 11,
                                                     Style::foreground(Emphasis::Primary, palette())),
                             FindsTexts::copyButton(), panel);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setToolTip(FindsTexts::copyTip());
    m_copy->setFont(Style::font(TextStyle::Caption));
    m_copy->setCursor(Qt::PointingHandCursor);
    connect(m_copy, &QPushButton::clicked, this, [this]() { m_store.copyFindLink(m_find.id); });
    actions->addWidget(m_copy, 0, Qt::AlignHCenter);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("findMenu"));
    // Passing the card as context ties the connection to its lifetime. The action is returned for
    // the callers that need it again later.
    const auto item = [this](const QString &name, const QString &text, std::function<void()> run) {
        QAction *action = m_menu->addAction(text, this, std::move(run));
        action->setObjectName(name);
        return action;
    };
    item(QStringLiteral("open"), FindsTexts::menuOpen(), [this]() { m_store.openFind(m_find.id); });
    // Kept in a member because its text depends on whether the find has a title, so showFind()
    // sets it anew.
    m_analyze = item(QStringLiteral("analyze"), FindsTexts::menuAnalyze(m_find),
                     [this]() { m_store.reanalyzeFind(m_find.id); });
    m_menu->addSeparator();
    item(QStringLiteral("snooze"), FindsTexts::menuSnooze(), [this]() { m_store.snoozeFind(m_find.id); });
    item(QStringLiteral("done"), FindsTexts::menuDone(), [this]() { m_store.markFindDone(m_find.id); });
    m_menu->addSeparator();
    QAction *remove =
        item(QStringLiteral("delete"), FindsTexts::menuDelete(), [this]() { m_store.deleteFind(m_find.id); });
    PanelPieces::markDestructive(m_menu, remove);
    m_menuButton = PanelPieces::actionMenuButton(m_menu, panel);
    m_menuButton->setObjectName(QStringLiteral("findMenuButton"));
    actions->addWidget(m_menuButton, 0, Qt::AlignHCenter);
    actions->addStretch(1);
    row->addLayout(actions);
    // Has to come last: it writes to the symbol, the labels, the chips and the analyze entry made
    // above.
    showFind();
}

void FindCard::setFind(Find find, const QDateTime &now)
{
    m_find = std::move(find);
    // Set before showFind(), which reads it to decide on the badge.
    m_due = m_find.isDue(now);
    showFind();
    // The parts' own layouts tell their new sizes up now, not at the next
    // loop turn, so the card's height is that of its new find at once.
    m_flow->activate();
    // From the inside out: the chips' flow, then the panel's layout, then the card's, so that each
    // outer one counts with sizes already brought up to date.
    m_chips->parentWidget()->layout()->activate();
    layout()->activate();
}

void FindCard::showFind()
{
    m_kind->setSymbol(symbol(m_find.kind));
    // A long or many-line title is cut to one line; the tooltip holds it all.
    const QString title = FindsTexts::cardTitle(m_find);
    m_title->setText(title);
    m_title->setToolTip(title);
    // The badge is made the first time the card shows a due find and kept from then on, so a card
    // that never had one carries no extra widget. Later finds only show or hide it.
    if (m_due && !m_badge) {
        m_badge = dueBadge(m_title->parentWidget());
        m_titleRow->addWidget(m_badge);
    }
    if (m_badge)
        m_badge->setVisible(m_due);
    // A missing summary and an empty one are treated alike. The label is cleared as well as
    // hidden, so it does not hold on to the previous find's text.
    const bool hasSummary = m_find.summary && !m_find.summary->isEmpty();
    m_summary->setText(hasSummary ? *m_find.summary : QString());
    m_summary->setVisible(hasSummary);
    const bool hasWhatFor = m_find.whatFor && !m_find.whatFor->isEmpty();
    m_whatFor->setText(hasWhatFor ? FindsTexts::whatForLine(*m_find.whatFor) : QString());
    m_whatFor->setVisible(hasWhatFor);
    QStringList chips;
    chips.reserve(m_find.related.size());
    for (const Find::Related &related : m_find.related)
        chips.append(FindsTexts::relatedChip(related.project));
    // m_chipTexts mirrors what the chips now say, so a find with the same related projects in the
    // same order touches no chip.
    if (chips != m_chipTexts) {
        // The chips there take the new texts in place (laying out a new
        // chip costs more than a new text); those beyond the new find's
        // are gone at once, so the card never holds the chips of another
        // find.
        const QList<GlassChip *> had = m_chips->findChildren<GlassChip *>(Qt::FindDirectChildrenOnly);
        // From three chips to two, the first two get new texts and the third is deleted; the next
        // loop starts at 3 and adds nothing. From one to three, chip 0 is reused and the loop adds
        // 1 and 2. Deleting in here is fine for the loop, as the list is a separate one from the
        // widget's own children.
        for (qsizetype i = 0; i < had.size(); ++i) {
            if (i < chips.size())
                had.at(i)->setText(chips.at(i));
            else
                delete had.at(i);
        }
        for (qsizetype i = had.size(); i < chips.size(); ++i) {
            auto *chip = new GlassChip(chips.at(i), m_chips);
            chip->setOnLightSurface(true);
            m_flow->addWidget(chip);
        }
        m_chipTexts = chips;
    }
    // A hidden widget takes no place in a box layout, so a find without related projects leaves no
    // gap above the date.
    m_chips->setVisible(!chips.isEmpty());
    m_date->setText(FindsTexts::capturedDate(m_find.capturedAt));
    m_analyze->setText(FindsTexts::menuAnalyze(m_find));
}

} // namespace tolvar
