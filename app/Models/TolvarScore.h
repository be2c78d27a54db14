#pragma once

#include <QString>
#include <optional>
#include <tuple>

#include "Models/Json.h"

namespace tolvar {

// The numbers and the two short German texts by which a project is ranked
// and greeted. Stored under "scoring" in the project record and replaced as
// a whole by each new analysis. The numbers are kept exactly as the agent
// gave them: no range check, no clamping.
struct TolvarScore {
    std::optional<qint64> overallGemScore;
    std::optional<qint64> recency;
    std::optional<qint64> progress;
    std::optional<qint64> impact;
    std::optional<qint64> effortToComplete;
    std::optional<QString> aiNote;
    std::optional<QString> aiSuggestion;

    bool operator==(const TolvarScore &) const = default;

    static auto jsonFields()
    {
        return std::tuple{json::field("overall_gem_score", &TolvarScore::overallGemScore),
                          json::field("recency", &TolvarScore::recency),
                          json::field("progress", &TolvarScore::progress),
                          json::field("impact", &TolvarScore::impact),
                          json::field("effort_to_complete", &TolvarScore::effortToComplete),
                          json::field("ai_note", &TolvarScore::aiNote),
                          json::field("ai_suggestion", &TolvarScore::aiSuggestion)};
    }
};

} // namespace tolvar
