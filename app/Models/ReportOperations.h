#pragma once

// Operations on the agents' report and its parts. ReEntryReport::merged and
// DimensionScore::shortLabel are members; equality is each record's
// operator==, which tells an absent list from a present empty one.

#include <QList>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Models/ReEntryReport.h"
#include "Models/TolvarScore.h"

namespace tolvar {

// The dimension with the lowest value. Equal values go to the key that comes
// first in DimensionScore::standardKeys; keys outside it rank after all of
// those, and otherwise equal dimensions keep their list order. Nothing for
// an empty list.
std::optional<DimensionScore> weakest(const QList<DimensionScore> &dimensions);

// The score card inside an agent's report: its gem score, recency, progress,
// impact, effort, note and suggestion, each absent where the report has none.
TolvarScore scoreOf(const ReEntryReport &report);

} // namespace tolvar
