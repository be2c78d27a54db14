/*
 * Turns a project's optional record into what the cockpit shows: tab names and symbols, a verdict,
 * a tint, an accent and a checked web address. The tint builds on the verdict, and tint, accent
 * and hasDeep ask hasReport first, so the report is dereferenced only when it exists. No project
 * state is kept between calls; isAnalyzing is the one function that asks the store instead of the
 * record.
 */
#include "Views/Cockpit/CockpitModel.h"

#include <QUrl>

#include "Services/Store/TolvarStore.h"
#include "Views/Cockpit/CockpitTexts.h"
#include "Views/Kit/DesignKit.h"

namespace tolvar::CockpitModel {

namespace {

// An absent list and an empty one count alike; the short circuit keeps an absent one from being
// dereferenced.
template<typename T>
bool filled(const std::optional<QList<T>> &list)
{
    return list && !list->isEmpty();
}

} // namespace

const QList<DetailTab> &allTabs()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. tabFromLabel searches this list, so a tab left out here could not be found by its
    // label.
    static const QList<DetailTab> tabs{DetailTab::Overview, DetailTab::Potenzial, DetailTab::Technik,
                                       DetailTab::Markt, DetailTab::Vermarktung};
    return tabs;
}

QString label(DetailTab tab)
{
    // There is no default, so a compiler with switch warnings reports a new tab without a label.
    // The empty string below is reached only by a value outside the enum.
    switch (tab) {
    case DetailTab::Overview:
        return QStringLiteral("Überblick");
    case DetailTab::Potenzial:
        return QStringLiteral("Potenzial");
    case DetailTab::Technik:
        return QStringLiteral("Technik");
    case DetailTab::Markt:
        return QStringLiteral("Business");
    case DetailTab::Vermarktung:
        return QStringLiteral("Launch");
    }
    return QString();
}

QString symbol(DetailTab tab)
{
    switch (tab) {
    case DetailTab::Overview:
        return QStringLiteral("rectangle.3.group");
    case DetailTab::Potenzial:
        return QStringLiteral("star.leadinghalf.filled");
    case DetailTab::Technik:
        return QStringLiteral("wrench.and.screwdriver");
    case DetailTab::Markt:
        return QStringLiteral("briefcase");
    case DetailTab::Vermarktung:
        return QStringLiteral("megaphone");
    }
    return QString();
}

std::optional<DetailTab> tabFromLabel(const QString &text)
{
    for (const DetailTab tab : allTabs()) {
        // An exact, case-sensitive match on the shown text, not the enumerator's name: "Business"
        // gives Markt, while "Markt" gives nothing.
        if (label(tab) == text)
            return tab;
    }
    return std::nullopt;
}

ReEntryRecommendation recommendation(const std::optional<TolvarData> &data)
{
    // Stands first so that a retired project stays neutral even with a score of 80.
    if (data && data->retired.value_or(false))
        return ReEntryRecommendation::Neutral;
    // Only the report's score counts here, not the fast pass's scoring.
    const qint64 gem = data && data->report ? data->report->overallGemScore.value_or(0) : 0;
    const std::optional<qint64> stale = data ? data->git.staleDays : std::nullopt;
    // Both bounds are strict: 29 with 121 days archives, 30 or 120 days does not. An unknown
    // resting time never archives.
    if (gem < 30 && stale && *stale > 120)
        return ReEntryRecommendation::Archive;
    if (gem > 64)
        return ReEntryRecommendation::Resume;
    return ReEntryRecommendation::Neutral;
}

QString recommendationName(ReEntryRecommendation rec)
{
    switch (rec) {
    case ReEntryRecommendation::Resume:
        return QStringLiteral("resume");
    case ReEntryRecommendation::Archive:
        return QStringLiteral("archive");
    case ReEntryRecommendation::Neutral:
        return QStringLiteral("neutral");
    }
    return QString();
}

std::optional<Style::SystemColor> tint(const std::optional<TolvarData> &data)
{
    // Without this check a project with no report would score 0 and turn orange after 121 resting
    // days.
    if (!hasReport(data))
        return std::nullopt;
    switch (recommendation(data)) {
    case ReEntryRecommendation::Resume:
        return Style::SystemColor::Green;
    case ReEntryRecommendation::Archive:
        return Style::SystemColor::Orange;
    case ReEntryRecommendation::Neutral:
        break;
    }
    return Style::SystemColor::Gray;
}

QString tintName(const std::optional<Style::SystemColor> &tint)
{
    if (!tint)
        return QString();
    // Colours not listed read as gray; only a missing one gives an empty text.
    switch (*tint) {
    case Style::SystemColor::Green:
        return QStringLiteral("green");
    case Style::SystemColor::Orange:
        return QStringLiteral("orange");
    case Style::SystemColor::Red:
        return QStringLiteral("red");
    default:
        return QStringLiteral("gray");
    }
}

bool hasReport(const std::optional<TolvarData> &data)
{
    return data && data->report;
}

bool hasDeep(const std::optional<TolvarData> &data)
{
    if (!hasReport(data))
        return false;
    const ReEntryReport &report = *data->report;
    return filled(report.roadmap) || filled(report.architecture) || filled(report.threads)
           || filled(report.dimensions);
}

bool isAnalyzing(const TolvarStore &store, const QUuid &id)
{
    return store.deepAnalyzingIds().contains(id) || store.fullAnalysisIds().contains(id);
}

QColor accent(const std::optional<TolvarData> &data)
{
    // Stays empty both without a report and with a report that names no accent, so one fallback
    // serves both.
    std::optional<QString> hex;
    if (hasReport(data))
        hex = data->report->accent;
    return colorFromHex(hex.value_or(CockpitTexts::defaultAccent()));
}

std::optional<QUrl> githubPage(const std::optional<TolvarData> &data)
{
    if (!data || !data->git.githubUrl)
        return std::nullopt;
    // Trimmed first, because strict parsing would reject an address over a stray space at its
    // ends.
    const QUrl url(data->git.githubUrl->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace tolvar::CockpitModel
