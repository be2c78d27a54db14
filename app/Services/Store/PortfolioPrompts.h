#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Services/Store/ResonanceEngine.h"

namespace tolvar::PortfolioPrompts {

// The prompts of the questions put to the whole portfolio, byte for byte.
// Lines are joined with single line feeds, none after the last.

// A free question answered from the capability hits (or the brief):
// `context` is the block of "- " lines, possibly empty.
QString question(const QString &question, const QString &context);

// The agent's own grouping of every scored, active project: one
// "- NAME: VISION (Gem N, seit Nd ruhend)" line each.
QString resonanceClusters(const QStringList &projectLines);

// The verdict on one cluster: the similarity in whole percent and one line
// per member.
QString clusterVerdict(int similarityPercent, const QStringList &memberLines);

// A merge plan: one "- NAME (Pfad: PATH): VISION" line per member and, when
// there is one, the verdict's reasoning and recommendation.
QString mergePlan(const QStringList &memberLines, const std::optional<ResonanceVerdict> &verdict);

} // namespace tolvar::PortfolioPrompts
