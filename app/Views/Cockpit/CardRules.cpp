/*
 * Turns report values into the order, positions, words and colour roles that the cards draw. The
 * functions keep no state and can be called in any order; what they show depends on their
 * arguments and on the fixed wording from CardTexts. For a radar, ordered() picks the dimensions
 * first, and its result feeds both the accessible name and the axis count that radarPoint() needs.
 * Colours travel as Tint roles and become real colours in tintColor(), which takes the accent and
 * palette from its caller.
 */
#include "Views/Cockpit/CardRules.h"

#include <QPalette>
#include <cmath>
#include <numbers>

#include "Views/Cockpit/CardTexts.h"

namespace tolvar::CardRules {

QString tintName(Tint tint)
{
    switch (tint) {
    case Tint::Green:
        return QStringLiteral("green");
    case Tint::Orange:
        return QStringLiteral("orange");
    case Tint::Red:
        return QStringLiteral("red");
    case Tint::Gray:
        return QStringLiteral("gray");
    case Tint::Accent:
        return QStringLiteral("accent");
    case Tint::Secondary:
        return QStringLiteral("secondary");
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return QStringLiteral("gray");
}

QColor tintColor(Tint tint, const QColor &accent, const QPalette &palette)
{
    switch (tint) {
    case Tint::Green:
        return Style::color(Style::SystemColor::Green, palette);
    case Tint::Orange:
        return Style::color(Style::SystemColor::Orange, palette);
    case Tint::Red:
        return Style::color(Style::SystemColor::Red, palette);
    case Tint::Gray:
        return Style::color(Style::SystemColor::Gray, palette);
    case Tint::Accent:
        return accent;
    case Tint::Secondary:
        return Style::foreground(Style::Emphasis::Secondary, palette);
    }
    return accent;
}

// The order drives the result: a key without a dimension is skipped, and a dimension whose key is
// not listed is dropped. The order {b, x, a} over dimensions a, b, c gives b, a. An order that is
// present but empty gives an empty list, not the standard keys.
QList<DimensionScore> ordered(const QList<DimensionScore> &dimensions, const std::optional<QStringList> &order)
{
    QList<DimensionScore> result;
    for (const QString &key : order.value_or(DimensionScore::standardKeys)) {
        for (const DimensionScore &d : dimensions) {
            if (d.key == key) {
                result.append(d);
                // Stops at the first match, so a second dimension with the same key is not
                // charted.
                break;
            }
        }
    }
    return result;
}

QString radarAccessibleName(const QList<DimensionScore> &ordered)
{
    QStringList items;
    for (const DimensionScore &d : ordered)
        items.append(CardTexts::radarItem(d.label, d.value));
    return CardTexts::radarPrefix() + items.join(QStringLiteral(", "));
}

qreal radarRadius(QSizeF size)
{
    return std::min(size.width(), size.height()) * 0.5 * 0.64;
}

QPointF radarPoint(int index, int count, qreal fraction, QSizeF size)
{
    // The count must be above 0, or the step is infinite and the point is no usable number. With 4
    // axes the step is 90 degrees, and axis 1 lands at 90 - 90 = 0, pointing right; in a 200 by
    // 200 size its radius is 64, so fraction 0.5 gives (132, 100).
    const qreal step = 360.0 / count;
    const qreal theta = (index * step - 90.0) * std::numbers::pi / 180.0;
    const qreal r = radarRadius(size);
    return {size.width() / 2 + fraction * r * std::cos(theta), size.height() / 2 + fraction * r * std::sin(theta)};
}

QString easeWord(std::optional<qint64> resumptionEase)
{
    // Must come before the comparisons, which read the value. The bounds themselves fall to the
    // lower word: 70 is medium, 45 is expensive.
    if (!resumptionEase)
        return CardTexts::medium();
    if (*resumptionEase > 70)
        return CardTexts::easy();
    if (*resumptionEase > 45)
        return CardTexts::medium();
    return CardTexts::expensive();
}

qreal scoreFillWidth(qint64 value, qreal trackWidth)
{
    const qreal width = trackWidth * qreal(value) / 100.0;
    // std::clamp needs its upper bound no smaller than its lower one, so a negative track width
    // counts as 0. A value of 150 on a track of 80 gives 120, cut to 80.
    return std::clamp(width, 0.0, std::max(trackWidth, 0.0));
}

SetupLight setupLight(const QString &status)
{
    if (status == QLatin1String("green"))
        return {QStringLiteral("\U0001F7E2"), Tint::Green};
    if (status == QLatin1String("yellow"))
        return {QStringLiteral("\U0001F7E1"), Tint::Orange};
    // The fallback for every other status, so an unknown word or "Green" with a capital shows red.
    return {QStringLiteral("\U0001F534"), Tint::Red};
}

// Builds four to six rows in a fixed order. A missing branch or commit message keeps its row and
// shows a dash, while a missing author or commit total drops the row.
QList<GitRow> gitRows(const TolvarData::GitSummary &git)
{
    QList<GitRow> rows;
    rows.append({QStringLiteral("arrow.triangle.branch"), CardTexts::branch(), git.currentBranch.value_or(CardTexts::dash())});
    rows.append({QStringLiteral("text.bubble"), CardTexts::lastCommit(), git.lastCommitMessage.value_or(CardTexts::dash())});
    if (git.lastCommitAuthor)
        rows.append({QStringLiteral("person"), CardTexts::author(), *git.lastCommitAuthor});
    rows.append({QStringLiteral("clock"), CardTexts::dormantSince(), CardTexts::days(git.staleDays.value_or(0))});
    if (git.totalCommits)
        rows.append({QStringLiteral("number"), CardTexts::commits(), QString::number(*git.totalCommits)});
    if (git.hasUncommittedChanges)
        rows.append({QStringLiteral("exclamationmark.triangle.fill"), CardTexts::uncommitted(),
                     CardTexts::filesChanged(git.uncommittedFilesCount.value_or(0))});
    else
        rows.append({QStringLiteral("checkmark.circle.fill"), CardTexts::workingTree(), CardTexts::clean()});
    return rows;
}

DecisionLook decisionLook(ReEntryRecommendation rec, bool retired)
{
    DecisionLook look;
    switch (rec) {
    case ReEntryRecommendation::Resume:
        look = {QStringLiteral("play.circle.fill"), CardTexts::resumeHeadline(), CardTexts::resumeAssessment(),
                Tint::Green, Tint::Accent, Tint::Secondary};
        break;
    case ReEntryRecommendation::Archive:
        look = {QStringLiteral("archivebox.circle.fill"), CardTexts::archiveHeadline(), CardTexts::archiveAssessment(),
                Tint::Orange, Tint::Gray, Tint::Orange};
        break;
    case ReEntryRecommendation::Neutral:
        look = {QStringLiteral("questionmark.circle"), CardTexts::neutralHeadline(), CardTexts::neutralAssessment(),
                Tint::Gray, Tint::Accent, Tint::Secondary};
        break;
    }
    // Comes after the switch so that it wins over each recommendation's assessment. The symbol,
    // headline and tints still follow the recommendation.
    if (retired)
        look.assessment = CardTexts::retiredAssessment();
    return look;
}

} // namespace tolvar::CardRules
