#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

#include "Models/AnalysisRecords.h"
#include "Models/Json.h"
#include "Models/ReportParts.h"

namespace tolvar {

// The schema of every analysis answer of a coding agent about one project,
// and the latest analysis as the project record keeps it. Different
// analyses fill different fields, so every field is optional and a report
// with only a few of them is normal; a default-made report is the empty one.
// An empty list is present, not absent.
struct ReEntryReport {
    // The fast card's thirteen scalar fields.
    std::optional<qint64> overallGemScore;
    std::optional<qint64> recency;
    std::optional<qint64> progress;
    std::optional<qint64> impact;
    std::optional<qint64> effortToComplete;
    std::optional<QString> aiNote;
    std::optional<QString> aiSuggestion;
    std::optional<qint64> resumptionEase;
    std::optional<QString> reEntryAction; // addresses the weakest dimension
    std::optional<QString> reEntryWhy;
    std::optional<QString> reEntryEffort;
    std::optional<QString> vision;
    std::optional<QString> accent; // hex colour text such as "#bf5af2"

    // The structured parts.
    std::optional<QList<ScoreDimension>> scoreBreakdown;
    std::optional<QList<CommitState>> lastState;
    std::optional<QList<OpenThread>> threads;
    std::optional<QList<ArchLayer>> architecture;
    std::optional<QList<ArchEdge>> edges;
    std::optional<QList<StackItem>> stack;
    std::optional<QList<RoadmapItem>> roadmap;
    std::optional<QStringList> history;
    std::optional<QList<Capability>> capabilities;
    std::optional<DemandVerdict> demand;
    std::optional<QList<DimensionScore>> dimensions; // by DimensionScore::standardKeys
    std::optional<PotentialAssessment> potential;
    std::optional<ImplementationAudit> implementation;
    std::optional<MarketingStrategy> marketing;
    std::optional<SetupCheck> setupCheck;

    // This stored report with a fast card's scalar fields laid over it; the
    // structured parts stay the stored ones. While the stored report has
    // maturity dimensions, its re-entry action and reason stay as well, so
    // they keep naming the weakest of those dimensions.
    ReEntryReport merged(const ReEntryReport &card) const;

    bool operator==(const ReEntryReport &) const = default;

    static auto jsonFields()
    {
        using R = ReEntryReport;
        return std::tuple{json::field("overall_gem_score", &R::overallGemScore),
                          json::field("recency", &R::recency),
                          json::field("progress", &R::progress),
                          json::field("impact", &R::impact),
                          json::field("effort_to_complete", &R::effortToComplete),
                          json::field("ai_note", &R::aiNote),
                          json::field("ai_suggestion", &R::aiSuggestion),
                          json::field("resumption_ease", &R::resumptionEase),
                          json::field("re_entry_action", &R::reEntryAction),
                          json::field("re_entry_why", &R::reEntryWhy),
                          json::field("re_entry_effort", &R::reEntryEffort),
                          json::field("vision", &R::vision),
                          json::field("accent", &R::accent),
                          json::field("score_breakdown", &R::scoreBreakdown),
                          json::field("last_state", &R::lastState),
                          json::field("threads", &R::threads),
                          json::field("architecture", &R::architecture),
                          json::field("edges", &R::edges),
                          json::field("stack", &R::stack),
                          json::field("roadmap", &R::roadmap),
                          json::field("history", &R::history),
                          json::field("capabilities", &R::capabilities),
                          json::field("demand", &R::demand),
                          json::field("dimensions", &R::dimensions),
                          json::field("potential", &R::potential),
                          json::field("implementation", &R::implementation),
                          json::field("marketing", &R::marketing),
                          // The one key in camel case.
                          json::field("setupCheck", &R::setupCheck)};
    }
};

} // namespace tolvar
