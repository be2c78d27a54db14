/*
 * Lays out a marketing strategy from top to bottom: a coloured positioning card, a two-column grid
 * of channels, the numbered launch plan, the launch text with a copy button and, if there are any,
 * the market signals. Everything is built once in the constructor from the strategy passed in; a
 * changed strategy needs a new view. The positioning card computes its own size from its texts and
 * its gradient from accent and palette, so that the white text keeps its contrast.
 */
#include "Views/Cockpit/MarketingView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Services/Core/Clipboard.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

namespace {

QLabel *wrapped(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = CardFrames::label(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

// Returns the cell without a parent; the caller has to give it one. `parts` receives pointers to
// the labels, which belong to the cell and live only as long as it does.
QWidget *channelCell(const MarketingStrategy::Channel &channel, MarketingView::ChannelCell &parts)
{
    auto *cell = new TintedFrame(12, 0.4, 0);
    cell->setObjectName(QStringLiteral("channelCell"));
    cell->setTint(Style::foreground(Emphasis::Quaternary));
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    parts.cell = cell;
    parts.name = wrapped(channel.name, Style::font(TextStyle::Headline), QColor(), cell);
    column->addWidget(parts.name);
    parts.warum = wrapped(channel.warum, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Secondary), cell);
    column->addWidget(parts.warum);
    auto *step = new QWidget(cell);
    auto *row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new SymbolLabel(QStringLiteral("arrow.right.circle"), 11,
                                   Style::color(Style::SystemColor::Orange), step));
    parts.step = wrapped(channel.ersterSchritt, Style::font(TextStyle::Caption, QFont::Medium), QColor(), step);
    // The stretch gives the text all the width beside the symbol, so it wraps as late as possible.
    row->addWidget(parts.step, 1);
    column->addWidget(step);
    return cell;
}

} // namespace

PositioningCard::PositioningCard(const QString &tagline, const QString &positioning, const QColor &accent,
                                 QWidget *parent)
    : QWidget(parent), m_accent(accent)
{
    setObjectName(QStringLiteral("positioningCard"));
    // As wide as the texts need, never wider than the page.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // This 0.8 is the faintest white on the card, and gradient() measures its contrast against the
    // same value. Change both together, or the caption may fall below the limit.
    m_caption = CardFrames::label(QStringLiteral("Positionierung"), Style::font(TextStyle::Caption, QFont::DemiBold),
                                  Style::withOpacity(Qt::white, 0.8), this);
    column->addWidget(m_caption);
    m_tagline = wrapped(tagline, Style::font(TextStyle::Title3, QFont::Bold), QColor(Qt::white), this);
    column->addWidget(m_tagline);
    m_positioning = wrapped(positioning, Style::font(TextStyle::Subheadline), Style::withOpacity(Qt::white, 0.9), this);
    column->addWidget(m_positioning);
}

QSize PositioningCard::sizeHint() const
{
    // The texts' own widths on one line each; the page narrows the card
    // when that is wider than it, and the texts wrap.
    int width = 0;
    // The widest text decides, with 2 points to spare. If it measures 300, the hint is 302 plus
    // the 16-point margins on both sides, 334, and the height is asked for at that width.
    for (const QLabel *label : {m_caption, m_tagline, m_positioning})
        width = std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

// The tagline and the positioning wrap, so a narrower card is taller. Layouts ask heightForWidth()
// only when this is true.
bool PositioningCard::hasHeightForWidth() const
{
    return true;
}

// The width is that of the whole card; the layout takes its margins off before it wraps the texts,
// and the height it returns includes them.
int PositioningCard::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// Returns the start and end colours. The start is the accent, deepened until the faintest text
// reads on it; the end is the same fill, let through to the window colour as far as the contrast
// allows. The other texts are stronger white, so they pass wherever the caption does.
std::pair<QColor, QColor> PositioningCard::gradient(const QPalette &palette) const
{
    // As the other prominent fills under white text: 4.7:1, a little above
    // the guidelines' 4.5 so antialiased edges still read.
    constexpr double kFillContrast = 4.7;
    // Laid over black first, so the mixing below works with an opaque colour even if the palette's
    // is translucent.
    const QColor window = Style::over(palette.color(QPalette::Window), Qt::black);
    const QColor faintest = Style::withOpacity(Qt::white, 0.8);
    const QColor fill = Style::deepenedFor(m_accent, faintest, kFillContrast, window);
    QColor end = fill;
    // Goes from the most transparent mix upwards and stops at the first that passes. If 0.6 gave a
    // contrast of 4.2, 0.65 gave 4.5 and 0.7 gave 4.8, the end would be the mix at 0.7. If none
    // passes, the end stays the full fill and the card is one flat colour.
    for (qreal opacity = 0.6; opacity < 1.0; opacity += 0.05) {
        const QColor candidate = Style::over(Style::withOpacity(fill, opacity), window);
        if (Style::inkContrast(faintest, candidate) >= kFillContrast) {
            end = candidate;
            break;
        }
    }
    return {Style::over(fill, window), end};
}

void PositioningCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // Worked out anew on each paint, so a switch of the palette shows without any stored colour to
    // refresh.
    const auto [start, end] = this->gradient(palette());
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillPath(DesignKit::continuousRoundedRect(area, 20), gradient);
}

// Keeps its own copy of the strategy, because the copy button reads the launch text long after the
// constructor has returned.
MarketingView::MarketingView(const MarketingStrategy &strategy, const QColor &accent,
                             std::shared_ptr<Clipboard> clipboard, QWidget *parent)
    : QWidget(parent), m_strategy(strategy), m_clipboard(std::move(clipboard))
{
    setObjectName(QStringLiteral("marketingView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_positioning = new PositioningCard(strategy.tagline, strategy.positionierung, accent, this);
    // The alignment keeps the card at its hinted width on the leading edge instead of stretching
    // it across the column.
    column->addWidget(m_positioning, 0, Qt::AlignLeading);

    column->addWidget(new SectionHeader(QStringLiteral("Kanäle"), QStringLiteral("priorisiert"), this));
    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("channelGrid"));
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setVerticalSpacing(10);
    // Equal stretch shares the width evenly between the two columns, whatever the lengths of their
    // texts.
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    cells->setColumnMinimumWidth(0, 10);
    cells->setColumnMinimumWidth(1, 10);
    for (qsizetype i = 0; i < strategy.kanaele.size(); ++i) {
        ChannelCell parts{};
        QWidget *cell = channelCell(strategy.kanaele.at(i), parts);
        cell->setParent(grid);
        // Without an alignment: an aligned item keeps its one-line hint
        // and its wrapped texts would overlap the row below.
        cells->addWidget(cell, int(i / 2), int(i % 2));
        // The index runs row by row: channels 0 and 1 fill the first row, channel 2 starts the
        // second. m_channels therefore keeps the strategy's order, with pointers to labels that
        // the grid owns.
        m_channels.append(parts);
    }
    column->addWidget(grid);

    column->addWidget(new SectionHeader(QStringLiteral("Launch-Plan"), QStringLiteral("Schritt für Schritt"), this));
    auto *plan = new Panel(this);
    plan->setObjectName(QStringLiteral("launchPlan"));
    auto *steps = new QWidget(plan);
    auto *stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(8);
    for (qsizetype i = 0; i < strategy.launchPlan.size(); ++i) {
        auto *row = new QWidget(steps);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel *number = CardFrames::label(QString::number(i + 1) + QStringLiteral("."),
                                           Style::font(TextStyle::Callout, QFont::Bold),
                                           Style::color(Style::SystemColor::Orange), row);
        // One width for all numbers, so the step texts start at the same edge.
        number->setFixedWidth(20);
        number->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        // Both take the row's height, so the step text gets the lines it
        // wraps to; the number's own alignment keeps it at the top.
        line->addWidget(number);
        QLabel *text = wrapped(strategy.launchPlan.at(i), Style::font(TextStyle::Callout), QColor(), row);
        line->addWidget(text, 1);
        stepColumn->addWidget(row);
        m_plan.append(PlanRow{number, text});
    }
    plan->addWidget(steps);
    column->addWidget(plan);

    column->addWidget(new SectionHeader(QStringLiteral("Launch-Text"), QStringLiteral("fertig zum Einfügen"), this));
    auto *copyCard = new Panel(this);
    copyCard->setObjectName(QStringLiteral("launchCopyCard"));
    m_copy = wrapped(strategy.launchCopy, Style::font(TextStyle::Callout), QColor(), copyCard);
    m_copy->setObjectName(QStringLiteral("launchCopy"));
    // Selectable, so that a part of the text can be taken without the button, which copies the
    // whole.
    m_copy->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    copyCard->addWidget(m_copy);
    auto *buttons = new QWidget(copyCard);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    m_copyButton = new QPushButton(QStringLiteral("Kopieren"), buttons);
    m_copyButton->setObjectName(QStringLiteral("copyLaunch"));
    m_copyButton->setFont(Style::font(TextStyle::Subheadline));
    m_copyButton->setIcon(CardFrames::symbolIcon(QStringLiteral("doc.on.doc"), Style::foreground(Emphasis::Primary), 12));
    buttonRow->addWidget(m_copyButton);
    copyCard->addWidget(buttons);
    column->addWidget(copyCard);
    // Copies the text from the strategy, not from the label. Without a clipboard the click does
    // nothing.
    connect(m_copyButton, &QPushButton::clicked, this, [this]() {
        if (m_clipboard)
            m_clipboard->setText(m_strategy.launchCopy);
    });

    // Signals that are absent and signals that are empty are treated alike: the whole block is
    // left out, heading included, and m_signals is not assigned.
    if (strategy.marktsignale && !strategy.marktsignale->isEmpty()) {
        auto *block = new QWidget(this);
        block->setObjectName(QStringLiteral("marketSignals"));
        auto *signalColumn = new QVBoxLayout(block);
        signalColumn->setContentsMargins(0, 0, 0, 0);
        signalColumn->setSpacing(4);
        signalColumn->addWidget(CardFrames::label(QStringLiteral("Marktsignale (echt, via opencli)"),
                                                  Style::font(TextStyle::Caption, QFont::DemiBold),
                                                  Style::foreground(Emphasis::Secondary), block));
        m_signals = wrapped(*strategy.marktsignale, Style::font(TextStyle::Caption), Style::foreground(Emphasis::Tertiary), block);
        signalColumn->addWidget(m_signals);
        column->addWidget(block);
    }
}

// Finds only headers whose direct parent is this view, so a section header has to be created with
// `this` to be listed. The market signals have a plain label as their heading and do not appear
// here.
QStringList MarketingView::sections() const
{
    QStringList titles;
    for (const SectionHeader *header : findChildren<SectionHeader *>(Qt::FindDirectChildrenOnly))
        titles.append(header->title());
    return titles;
}

} // namespace tolvar
