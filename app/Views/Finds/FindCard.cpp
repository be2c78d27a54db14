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
    const QColor ink = Style::readableOn(Style::legibleText(orange, palette), ground, 6.0);
    QLabel *text = PanelPieces::label(FindsTexts::dueBadge(), TextStyle::Caption2, badge, ink, QFont::DemiBold);
    row->addWidget(text);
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
    auto *kind = new SymbolLabel(symbol(m_find.kind), Style::spec(TextStyle::Title3).points,
                                 Style::color(SystemColor::Teal, palette()), panel);
    kind->setObjectName(QStringLiteral("kind"));
    kind->setFixedWidth(24);
    row->addWidget(kind, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = new OneLineLabel(panel);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Style::font(TextStyle::Headline));
    title->setText(FindsTexts::cardTitle(m_find));
    // A long or many-line title is cut to one line; the tooltip holds it all.
    title->setToolTip(FindsTexts::cardTitle(m_find));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    titleRow->addWidget(title, 1);
    if (m_due)
        titleRow->addWidget(dueBadge(panel));
    texts->addLayout(titleRow);
    if (m_find.summary && !m_find.summary->isEmpty()) {
        ClampedLabel *summary = clamped(*m_find.summary, 3, TextStyle::Subheadline, Emphasis::Secondary, panel);
        summary->setObjectName(QStringLiteral("summary"));
        texts->addWidget(summary);
    }
    if (m_find.whatFor && !m_find.whatFor->isEmpty()) {
        ClampedLabel *whatFor =
            clamped(FindsTexts::whatForLine(*m_find.whatFor), 2, TextStyle::Caption, Emphasis::Tertiary, panel);
        whatFor->setObjectName(QStringLiteral("whatFor"));
        texts->addWidget(whatFor);
    }
    if (!m_find.related.isEmpty()) {
        auto *chips = new QWidget(panel);
        chips->setObjectName(QStringLiteral("chips"));
        auto *flow = new FlowLayout(6, chips);
        flow->setContentsMargins(0, 1, 0, 0);
        for (const Find::Related &related : m_find.related)
        {
            auto *chip = new GlassChip(FindsTexts::relatedChip(related.project), chips);
            chip->setOnLightSurface(true);
            flow->addWidget(chip);
        }
        texts->addWidget(chips);
    }
    QLabel *date = PanelPieces::label(FindsTexts::capturedDate(m_find.capturedAt), TextStyle::Caption2, panel,
                                      Style::foreground(Emphasis::Tertiary, palette()));
    date->setObjectName(QStringLiteral("date"));
    texts->addWidget(date);
    row->addLayout(texts, 1);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(8);
    const QUuid id = m_find.id;
    auto *copy = new QPushButton(PanelPieces::symbolIcon(QStringLiteral("doc.on.doc"), 11,
                                                         Style::foreground(Emphasis::Primary, palette())),
                                 FindsTexts::copyButton(), panel);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setToolTip(FindsTexts::copyTip());
    copy->setFont(Style::font(TextStyle::Caption));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, [this, id]() { m_store.copyFindLink(id); });
    actions->addWidget(copy, 0, Qt::AlignHCenter);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("findMenu"));
    const auto item = [this](const QString &name, const QString &text, std::function<void()> run) {
        QAction *action = m_menu->addAction(text, this, std::move(run));
        action->setObjectName(name);
        return action;
    };
    item(QStringLiteral("open"), FindsTexts::menuOpen(), [this, id]() { m_store.openFind(id); });
    item(QStringLiteral("analyze"), FindsTexts::menuAnalyze(m_find), [this, id]() { m_store.reanalyzeFind(id); });
    m_menu->addSeparator();
    item(QStringLiteral("snooze"), FindsTexts::menuSnooze(), [this, id]() { m_store.snoozeFind(id); });
    item(QStringLiteral("done"), FindsTexts::menuDone(), [this, id]() { m_store.markFindDone(id); });
    m_menu->addSeparator();
    QAction *remove = item(QStringLiteral("delete"), FindsTexts::menuDelete(), [this, id]() { m_store.deleteFind(id); });
    PanelPieces::markDestructive(m_menu, remove);
    QToolButton *menuButton = PanelPieces::actionMenuButton(m_menu, panel);
    menuButton->setObjectName(QStringLiteral("findMenuButton"));
    actions->addWidget(menuButton, 0, Qt::AlignHCenter);
    actions->addStretch(1);
    row->addLayout(actions);
}

} // namespace tolvar
