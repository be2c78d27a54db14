/*
 * Combines stored analysis reports with newer cards and derives small display and ranking values
 * from them. Merging starts from a copy of the stored report and lets the card's present scalar
 * fields win, with the re-entry action and reason guarded separately. Short labels come from a
 * fixed table, and the weakest dimension is found by value and then by position in the standard
 * key list. The functions change neither their arguments nor the object they are called on; the
 * only state kept between calls is the label table.
 */
#include "Models/ReportOperations.h"

#include <QHash>
#include <algorithm>

namespace tolvar {

namespace {

// An absent source leaves the target alone, so a card can overwrite a stored value but never clear
// it. Present is enough to win: a zero or an empty string replaces the stored value too.
template<typename T>
void takeIfPresent(std::optional<T> &target, const std::optional<T> &source)
{
    if (source)
        target = source;
}

const QHash<QString, QString> &shortLabels()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Keys match exactly, including case.
    static const QHash<QString, QString> table{
        {QStringLiteral("funktion"), QStringLiteral("Funktion")},
        {QStringLiteral("code"), QStringLiteral("Code")},
        {QStringLiteral("tests"), QStringLiteral("Tests")},
        {QStringLiteral("doku"), QStringLiteral("Doku")},
        {QStringLiteral("design"), QStringLiteral("Design")},
        {QStringLiteral("release"), QStringLiteral("Release")},
        {QStringLiteral("originalitaet"), QStringLiteral("Original")},
        {QStringLiteral("klarheit"), QStringLiteral("Klarheit")},
        {QStringLiteral("umsetzbarkeit"), QStringLiteral("Machbar")},
        {QStringLiteral("begeisterung"), QStringLiteral("Feuer")},
        {QStringLiteral("timing"), QStringLiteral("Timing")},
        {QStringLiteral("skalierbarkeit"), QStringLiteral("Skalierung")},
        {QStringLiteral("schmerz"), QStringLiteral("Schmerz")},
        {QStringLiteral("haeufigkeit"), QStringLiteral("Häufigkeit")},
        {QStringLiteral("zielgruppe"), QStringLiteral("Zielgruppe")},
        {QStringLiteral("zahlungsbereitschaft"), QStringLiteral("Zahlung")},
        {QStringLiteral("alternativlos"), QStringLiteral("Alternativen")},
        {QStringLiteral("dringlichkeit"), QStringLiteral("Dringlich")},
        {QStringLiteral("monetarisierung"), QStringLiteral("Monetär")},
        {QStringLiteral("marktgroesse"), QStringLiteral("Markt")},
        {QStringLiteral("wettbewerb"), QStringLiteral("Wettbewerb")},
        {QStringLiteral("vertrieb"), QStringLiteral("Vertrieb")},
        {QStringLiteral("moat"), QStringLiteral("Moat")},
        {QStringLiteral("kosten"), QStringLiteral("Kosten")},
        {QStringLiteral("kopplung"), QStringLiteral("Kopplung")},
        {QStringLiteral("kohaesion"), QStringLiteral("Kohäsion")},
        {QStringLiteral("schichtung"), QStringLiteral("Schichtung")},
        {QStringLiteral("komplexitaet"), QStringLiteral("Komplex")},
        {QStringLiteral("testbarkeit"), QStringLiteral("Testbar")},
        {QStringLiteral("konsistenz"), QStringLiteral("Konsistenz")},
        {QStringLiteral("slop"), QStringLiteral("Slop")},
        {QStringLiteral("umfang"), QStringLiteral("Umfang")},
        {QStringLiteral("wartbarkeit"), QStringLiteral("Wartbar")},
        {QStringLiteral("qualitaet"), QStringLiteral("Qualität")},
        {QStringLiteral("redundanz"), QStringLiteral("Redundanz")},
        {QStringLiteral("drift"), QStringLiteral("Drift")},
    };
    return table;
}

// A key outside the list gives index -1, which would sort ahead of the first standard key; 99
// moves it behind them, as long as the list has no more than 99 entries. Unknown keys share that
// rank and so tie with each other.
qsizetype tieRank(const QString &key)
{
    const qsizetype index = DimensionScore::standardKeys.indexOf(key);
    return index < 0 ? 99 : index;
}

} // namespace

ReEntryReport ReEntryReport::merged(const ReEntryReport &card) const
{
    // With a stored progress of 40 and recency of 70, a card holding only progress 55 gives
    // progress 55 and recency 70.
    ReEntryReport result = *this;
    takeIfPresent(result.overallGemScore, card.overallGemScore);
    takeIfPresent(result.recency, card.recency);
    takeIfPresent(result.progress, card.progress);
    takeIfPresent(result.impact, card.impact);
    takeIfPresent(result.effortToComplete, card.effortToComplete);
    takeIfPresent(result.aiNote, card.aiNote);
    takeIfPresent(result.aiSuggestion, card.aiSuggestion);
    takeIfPresent(result.resumptionEase, card.resumptionEase);
    // Effort sits outside the guard below, so it can come from the card while the action and
    // reason stay stored.
    takeIfPresent(result.reEntryEffort, card.reEntryEffort);
    takeIfPresent(result.vision, card.vision);
    takeIfPresent(result.accent, card.accent);
    // A deep analysis chose its action for its weakest dimension; a fast card
    // knows nothing of those dimensions and must not replace that choice,
    // not even where the deep analysis gave no action or reason.
    if (!dimensions) {
        takeIfPresent(result.reEntryAction, card.reEntryAction);
        takeIfPresent(result.reEntryWhy, card.reEntryWhy);
    }
    return result;
}

QString DimensionScore::shortLabel() const
{
    const auto &table = shortLabels();
    const auto it = table.constFind(key);
    // The key "originalitaet" gives "Original"; a key missing from the table gives the dimension's
    // own label.
    return it == table.constEnd() ? label : it.value();
}

std::optional<DimensionScore> weakest(const QList<DimensionScore> &dimensions)
{
    // An empty range would make min_element return the end iterator, which must not be
    // dereferenced.
    if (dimensions.isEmpty())
        return std::nullopt;
    // The first of the smallest elements, which is what a stable sort by
    // (value, rank) puts in front.
    return *std::min_element(dimensions.cbegin(), dimensions.cend(),
                             [](const DimensionScore &a, const DimensionScore &b) {
                                 // Rank counts only between equal values: values 5, 3, 3 with
                                 // ranks 0, 4, 2 select the third entry.
                                 if (a.value != b.value)
                                     return a.value < b.value;
                                 return tieRank(a.key) < tieRank(b.key);
                             });
}

// Called on a merged report, this yields the card's values where the card had them and the stored
// ones elsewhere.
TolvarScore scoreOf(const ReEntryReport &report)
{
    TolvarScore score;
    score.overallGemScore = report.overallGemScore;
    score.recency = report.recency;
    score.progress = report.progress;
    score.impact = report.impact;
    score.effortToComplete = report.effortToComplete;
    score.aiNote = report.aiNote;
    score.aiSuggestion = report.aiSuggestion;
    return score;
}

} // namespace tolvar
