/*
 * Fills a panel from a report, top to bottom: heading, large score with its "/100", then one bar
 * per breakdown entry. All of it happens in the constructor, so a changed report needs a new
 * panel.
 */
#include "Views/Cockpit/HealthPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Cockpit/ScoreBar.h"

namespace tolvar {

using Style::TextStyle;

HealthPanel::HealthPanel(const ReEntryReport &report, QWidget *parent)
    : Panel(parent), m_score(report.overallGemScore.value_or(0))
{
    addWidget(CardFrames::label(CardTexts::healthScore(), Style::font(TextStyle::Headline)));

    auto *scoreRow = new QHBoxLayout;
    scoreRow->setSpacing(0);
    QFont big = Style::font(TextStyle::Title);
    Style::setDesignSize(big, 40);
    big.setWeight(QFont::Bold);
    auto *number = CardFrames::label(QString::number(m_score), big);
    number->setObjectName(QStringLiteral("healthScore"));
    auto *of = CardFrames::label(CardTexts::outOfHundred(), Style::font(TextStyle::Title2),
                                 Style::foreground(Style::Emphasis::Secondary, palette()));
    // Both texts sit on one baseline: the smaller one drops by the
    // difference of their descents.
    const int drop = QFontMetrics(big).descent() - QFontMetrics(of->font()).descent();
    // Both labels are aligned at the bottom, so a bottom margin lifts the smaller text. With
    // descents of 10 and 5 the margin is 5; a negative difference is cut to 0.
    of->setContentsMargins(0, 0, 0, std::max(0, drop));
    scoreRow->addWidget(number, 0, Qt::AlignBottom);
    scoreRow->addWidget(of, 0, Qt::AlignBottom);
    scoreRow->addStretch(1);
    addLayout(scoreRow);

    if (report.scoreBreakdown) {
        auto *barColumn = new QVBoxLayout;
        barColumn->setSpacing(6);
        QList<ScoreBar *> bars;
        for (const ScoreDimension &entry : *report.scoreBreakdown) {
            auto *bar = new ScoreBar(entry, labelWidth());
            barColumn->addWidget(bar);
            bars.append(bar);
        }
        addLayout(barColumn);
        // Set only inside this branch, so an empty breakdown gives an empty list while a missing
        // one leaves m_bars without a value.
        m_bars = bars;
    }
    // Takes up spare height, so the content stays at the top of a taller panel.
    column()->addStretch(1);
}

} // namespace tolvar
