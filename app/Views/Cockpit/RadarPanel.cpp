/*
 * Builds a card with a heading, a radar chart and a side column of gap box and score bars. The
 * weakest dimension is found first, from the full list, and its key then steers the chart's
 * highlight and the bar colours. The bars take their order from the finished chart, so the chart
 * must be created before them. Everything is built in the constructor; gap() later reads the texts
 * back from the labels.
 */
#include "Views/Cockpit/RadarPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Models/ReportOperations.h"
#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardRules.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Cockpit/RadarChart.h"
#include "Views/Cockpit/ScoreBar.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {
// The side column's Ignored policy disregards its size hint, so this explicit minimum is what
// stops it from being squeezed away.
constexpr int kMinSideWidth = 120;
} // namespace

// The qualified tolvar::weakest is needed because the member function of that name hides the free
// one here. The list is not moved, as the chart still needs it below.
RadarPanel::RadarPanel(QList<DimensionScore> dimensions, QColor accent, QString title, QString icon,
                       std::optional<QStringList> order, std::optional<QString> weakestNote, QWidget *parent)
    : Panel(parent), m_title(std::move(title)), m_icon(std::move(icon)), m_weakest(tolvar::weakest(dimensions))
{
    const QColor orange = Style::color(SystemColor::Orange, palette());
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new SymbolLabel(m_icon, 13, orange));
    auto *titleLabel = CardFrames::label(m_title, Style::font(TextStyle::Headline));
    titleLabel->setWordWrap(true);
    heading->addWidget(titleLabel, 1);
    addLayout(heading);

    auto *body = new QHBoxLayout;
    body->setSpacing(18);
    const std::optional<QString> weakestKey = m_weakest ? std::optional(m_weakest->key) : std::nullopt;
    m_chart = new RadarChart(dimensions, accent, weakestKey, order);
    m_chart->setObjectName(QStringLiteral("radarChart"));
    body->addWidget(m_chart, 0, Qt::AlignTop);

    // The column beside the chart takes the room the chart leaves: its texts
    // wrap there and never push the chart smaller or the card wider.
    auto *sideColumn = new QWidget(this);
    sideColumn->setObjectName(QStringLiteral("radarSide"));
    QSizePolicy sidePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Wrapped labels grow taller as the column narrows, so its height has to be asked for by
    // width.
    sidePolicy.setHeightForWidth(true);
    sideColumn->setSizePolicy(sidePolicy);
    sideColumn->setMinimumWidth(kMinSideWidth);
    auto *side = new QVBoxLayout(sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(10);
    // Without a weakest dimension the three label pointers stay null and a given weakestNote is
    // not shown.
    if (m_weakest) {
        auto *box = new TintedFrame(12, 0.08, 0, this);
        box->setObjectName(QStringLiteral("gapBox"));
        box->setTint(orange);
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(4);
        m_gapTitle = CardFrames::label(CardTexts::gapTitle(m_weakest->label, m_weakest->value),
                                       Style::font(TextStyle::Caption, QFont::DemiBold), orange);
        m_gapTitle->setWordWrap(true);
        m_gapText = CardFrames::label(m_weakest->gap, Style::font(TextStyle::Callout));
        m_gapText->setWordWrap(true);
        lines->addWidget(m_gapTitle);
        lines->addWidget(m_gapText);
        if (weakestNote) {
            m_gapNote = CardFrames::label(*weakestNote, Style::font(TextStyle::Caption),
                                          Style::foreground(Emphasis::Tertiary, palette()));
            m_gapNote->setWordWrap(true);
            lines->addWidget(m_gapNote);
        }
        side->addWidget(box);
    }
    auto *barColumn = new QVBoxLayout;
    barColumn->setSpacing(6);
    // Bars appear even when the chart stays blank: two charted dimensions give two bars but no
    // polygon. If the weakest one is not charted, no bar turns orange although the gap box names
    // it.
    for (const DimensionScore &d : m_chart->ordered()) {
        const bool isWeakest = weakestKey && d.key == *weakestKey;
        auto *bar = new ScoreBar({d.label, d.value, isWeakest ? QStringLiteral("#ff9f0a") : QStringLiteral("#8e8e93")},
                                 labelWidth());
        barColumn->addWidget(bar);
        m_bars.append(bar);
    }
    side->addLayout(barColumn);
    side->addStretch(1);
    body->addWidget(sideColumn, 1);
    addLayout(body);
}

// Title and text labels are created together, so testing the title covers both; the note is
// optional and tested separately.
std::optional<RadarPanel::Gap> RadarPanel::gap() const
{
    if (!m_gapTitle)
        return std::nullopt;
    Gap g{m_gapTitle->text(), m_gapText->text(), std::nullopt};
    if (m_gapNote)
        g.note = m_gapNote->text();
    return g;
}

} // namespace tolvar
