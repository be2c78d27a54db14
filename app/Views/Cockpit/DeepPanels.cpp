/*
 * Lays out the findings of a deep analysis as four cards, each built completely in its constructor
 * from lists passed by value. The constructor moves a list into a member and loops over that
 * member, which the accessor also returns, so widgets and data agree. The cards have no setters,
 * so new findings need a new card. Symbols, number badges and tag pills come from helpers private
 * to this file. Empty lists get no special handling: the fixed headings, where a card has them,
 * still appear.
 */
#include "Views/Cockpit/DeepPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/ShapedLabel.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// A thread's symbol: mostly the same emoji in every row, measured once for
// all of them. The agent may write words instead; those wrap like the
// card's other texts, so a narrow card still holds them.
QLabel *symbolLabel(const QString &icon)
{
    const QFont font = Style::font(TextStyle::Title3);
    // The longest single emoji, a family joined by zero-width joiners, is
    // eleven UTF-16 units.
    constexpr qsizetype kEmojiUnits = 11;
    const bool oneSymbol = icon.size() <= kEmojiUnits
                           && std::none_of(icon.cbegin(), icon.cend(), [](QChar c) { return c.isSpace(); });
    if (!oneSymbol)
        return CardFrames::label(icon, font);
    auto *symbol = new ShapedLabel(icon);
    symbol->setFont(font);
    return symbol;
}

// Takes the palette because a free function has no widget to ask; the colour is picked once, at
// the call.
QLabel *secondary(const QString &text, TextStyle style, const QPalette &palette)
{
    return CardFrames::label(text, Style::font(style), Style::foreground(Emphasis::Secondary, palette));
}

// The numbered circle of a roadmap entry.
class NumberBadge : public QWidget
{
public:
    NumberBadge(int number, bool next, QWidget *parent = nullptr) : QWidget(parent), m_number(number), m_next(next)
    {
        // Equal sides make the ellipse painted over the whole rect a circle.
        setFixedSize(24, 24);
        // The class has no Q_OBJECT, so its meta-object reports QWidget; the object name tells
        // badges apart.
        setObjectName(QStringLiteral("roadmapBadge"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc gets no outline; the pen is set again below because drawText() draws with it.
        painter.setPen(Qt::NoPen);
        // Colours are read at each paint, so a changed palette shows with the next repaint.
        painter.setBrush(m_next ? Style::color(SystemColor::Blue, palette()) : Style::foreground(Emphasis::Quaternary, palette()));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(Style::font(TextStyle::Caption, QFont::DemiBold));
        painter.setPen(m_next ? QColor(Qt::white) : Style::foreground(Emphasis::Secondary, palette()));
        painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
    bool m_next;
};

// Limits the label, not the pill: with 5 pixels of margin on either side a pill can reach 190.
constexpr int kMaxTagWidth = 180;
// Limits the whole chip: 20 pixels of margins and 3 of spacing leave at most 217 for name and
// percentage together.
constexpr int kMaxStackChipWidth = 240;

// The blue capsule of a roadmap tag.
class TagPill : public QWidget
{
public:
    explicit TagPill(const QString &text, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("roadmapTag"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(5, 1, 5, 1);
        const QFont font = Style::font(TextStyle::Caption2, QFont::Bold);
        // A long tag is elided at a third of a wide card; the tooltip holds it.
        auto *label = new OneLineLabel(this);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        label->setText(text);
        label->setFont(font);
        label->setToolTip(text);
        label->setMaximumWidth(kMaxTagWidth);
        Style::setTextColor(label, Style::color(SystemColor::Blue, palette()));
        // An empty tag still shows its pill, one line high.
        label->setMinimumHeight(QFontMetrics(font).height());
        layout->addWidget(label);
        // Fixed in both directions, the pill keeps its hinted size and the title beside it takes
        // the rest of the row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fills the whole widget behind the label, which as a child paints itself on top.
        painter.fillPath(DesignKit::capsule(QRectF(rect())), Style::withOpacity(Style::color(SystemColor::Blue, palette()), 0.15));
    }
};

} // namespace

ThreadsPanel::ThreadsPanel(QList<OpenThread> threads, QWidget *parent) : Panel(parent), m_threads(std::move(threads))
{
    addWidget(CardFrames::label(CardTexts::openThreads(), Style::font(TextStyle::Headline)));
    addWidget(secondary(CardTexts::openThreadsNote(), TextStyle::Caption, palette()));
    // The parameter has been moved from by now, so the loop must read the member; `threads` would
    // be an empty list.
    for (const OpenThread &thread : m_threads) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(symbolLabel(thread.icon));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *title = CardFrames::label(thread.title, Style::font(TextStyle::Subheadline, QFont::Medium));
        title->setWordWrap(true);
        texts->addWidget(title);
        auto *subtitle = new OneLineLabel;
        // The subtitle is shown as written, with no markup interpreted.
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setText(thread.subtitle);
        subtitle->setFont(Style::font(TextStyle::Caption));
        Style::setTextColor(subtitle, Style::foreground(Emphasis::Tertiary, palette()));
        texts->addWidget(subtitle);
        // The stretch gives the texts the width that the symbol leaves.
        row->addLayout(texts, 1);
        addLayout(row);
    }
}

ArchPanel::ArchPanel(QList<ArchLayer> layers, QWidget *parent) : Panel(parent), m_layers(std::move(layers))
{
    addWidget(CardFrames::label(CardTexts::architecture(), Style::font(TextStyle::Headline)));
    for (const ArchLayer &layer : m_layers) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        auto *label = CardFrames::label(layer.label, Style::font(TextStyle::Caption, QFont::DemiBold),
                                        Style::foreground(Emphasis::Secondary, palette()));
        label->setWordWrap(true);
        block->addWidget(label);
        auto *flow = new FlowLayout(4);
        // A layer without modules keeps its label above an empty flow.
        for (const QString &module : layer.modules)
            flow->addWidget(new Chip(module, Style::font(TextStyle::Caption), QMargins(6, 2, 6, 2), 6,
                                     Style::foreground(Emphasis::Quaternary, palette())));
        block->addLayout(flow);
        addLayout(block);
    }
}

StackPanel::StackPanel(QList<StackItem> stack, QStringList history, QWidget *parent)
    : Panel(parent), m_stack(std::move(stack)), m_history(std::move(history))
{
    addWidget(CardFrames::label(CardTexts::techStack(), Style::font(TextStyle::Headline)));
    auto *flow = new FlowLayout(6);
    for (const StackItem &item : m_stack) {
        auto *chip = new TintedFrame(8, 1, 0);
        chip->setTint(Style::foreground(Emphasis::Quaternary, palette()));
        chip->setObjectName(QStringLiteral("stackChip"));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(3);
        // A long name is elided in its chip; the tooltip holds it whole.
        auto *name = new OneLineLabel(chip);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        name->setText(item.name);
        name->setFont(Style::font(TextStyle::Subheadline));
        name->setToolTip(item.name);
        row->addWidget(name, 1);
        row->addWidget(secondary(item.percentage, TextStyle::Caption, palette()));
        // Fixed policies ask for the hinted size, so a short chip is not widened toward the
        // maximum set next.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A long name is elided within a width the stack column always has.
        chip->setMaximumWidth(kMaxStackChipWidth);
        flow->addWidget(chip);
    }
    addLayout(flow);
    // This heading is added even when the history is empty.
    auto *historyTitle = CardFrames::label(CardTexts::history(), Style::font(TextStyle::Headline));
    // The top margin sets the history apart from the chips above.
    historyTitle->setContentsMargins(0, 16, 0, 0);
    addWidget(historyTitle);
    for (const QString &line : m_history) {
        auto *text = secondary(line, TextStyle::Callout, palette());
        text->setWordWrap(true);
        addWidget(text);
    }
}

RoadmapPanel::RoadmapPanel(QList<RoadmapItem> items, QWidget *parent) : Panel(parent), m_items(std::move(items))
{
    for (int i = 0; i < m_items.size(); ++i) {
        const RoadmapItem &item = m_items.at(i);
        auto *entry = new QHBoxLayout;
        entry->setSpacing(12);
        // The number is the position in the list, so the first entry shows 1; isNext affects only
        // the badge's colours, and several entries can carry it.
        entry->addWidget(new NumberBadge(i + 1, item.isNext), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *head = new QHBoxLayout;
        auto *title = CardFrames::label(item.title, Style::font(TextStyle::Subheadline, QFont::Medium));
        title->setWordWrap(true);
        head->addWidget(title, 1);
        // An unset tag adds no pill; a tag that is set but empty still adds one.
        if (item.tag)
            head->addWidget(new TagPill(*item.tag), 0, Qt::AlignTop);
        texts->addLayout(head);
        auto *description = secondary(item.description, TextStyle::Caption, palette());
        description->setWordWrap(true);
        texts->addWidget(description);
        entry->addLayout(texts, 1);
        addLayout(entry);
    }
}

} // namespace tolvar
