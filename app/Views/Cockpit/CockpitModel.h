#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "Models/TolvarData.h"
#include "Views/Kit/Style.h"

namespace tolvar {

class TolvarStore;

// The cockpit's verdict on a project, shown by the page tint.
enum class ReEntryRecommendation { Resume, Archive, Neutral };

// The pure rules of the cockpit: what it recommends, how the page is
// tinted, whether deep results exist. They read only the project's record.
namespace CockpitModel {

// The five tabs of the dashboard, in their order.
enum class DetailTab { Overview, Potenzial, Technik, Markt, Vermarktung };

const QList<DetailTab> &allTabs();
QString label(DetailTab tab);  // "Überblick", "Potenzial", "Technik", "Business", "Launch"
QString symbol(DetailTab tab); // "rectangle.3.group", …
// Exactly one of the five labels gives its tab.
std::optional<DetailTab> tabFromLabel(const QString &label);

// Retired: neutral. A gem score (the report's only, 0 without one) below 30
// with more than 120 days of rest: archive. Above 64: resume. Else neutral.
ReEntryRecommendation recommendation(const std::optional<TolvarData> &data);
QString recommendationName(ReEntryRecommendation rec); // "resume", "archive", "neutral"

// The page tint's colour: none (clear) without a report, else green, orange
// or gray by the recommendation.
std::optional<Style::SystemColor> tint(const std::optional<TolvarData> &data);
QString tintName(const std::optional<Style::SystemColor> &tint); // "green", "orange", "red", "gray"

// A report with at least one of roadmap, architecture, threads or
// dimensions non-empty.
bool hasDeep(const std::optional<TolvarData> &data);
bool hasReport(const std::optional<TolvarData> &data);
// A deep or a full analysis of the project runs.
bool isAnalyzing(const TolvarStore &store, const QUuid &id);

// The project's accent: its report's hex text, else "#bf5af2" (a text that
// is no colour gives the kit's fallback purple).
QColor accent(const std::optional<TolvarData> &data);

// The web address of the project's GitHub page, only when it is http or
// https with a host: a record may carry any text there (a clone's `file:`).
std::optional<QUrl> githubPage(const std::optional<TolvarData> &data);

} // namespace CockpitModel

} // namespace tolvar
