#pragma once

// The pure rules of the cockpit's report cards: which dimensions a radar
// charts and where, the words and marks derived from report values, the
// rows of the git card and the looks of the decision card. Widgets draw
// what these return; tests check them without a window.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Models/TolvarData.h"
#include "Views/Cockpit/CockpitModel.h"
#include "Views/Kit/Style.h"

namespace tolvar {

namespace CardRules {

// The colour roles the cards tint with, named as the probe reports them.
enum class Tint { Green, Orange, Red, Gray, Accent, Secondary };
QString tintName(Tint tint);
// Accent and Secondary need the caller's accent and palette.
QColor tintColor(Tint tint, const QColor &accent, const QPalette &palette);

// -- radar -------------------------------------------------------------------

// For each key of `order` (none: the standard keys) the first dimension with
// that key; a key twice in the order charts its dimension twice.
QList<DimensionScore> ordered(const QList<DimensionScore> &dimensions, const std::optional<QStringList> &order);
// "Reifegrad-Radar: " and "LABEL V von 100" per ordered dimension, ", "
// between them.
QString radarAccessibleName(const QList<DimensionScore> &ordered);
// The radius of the chart drawn into `size`: 32 % of the shorter side.
qreal radarRadius(QSizeF size);
// The point at `fraction` of axis `index` of `count` axes: axis 0 points up,
// the others follow clockwise; y grows downwards. Nothing is clamped.
QPointF radarPoint(int index, int count, qreal fraction, QSizeF size);

// -- small words -------------------------------------------------------------

// "leicht" above 70, "mittel" above 45 and when absent, "teuer" otherwise.
QString easeWord(std::optional<qint64> resumptionEase);
// The width of a score bar's fill in a track `trackWidth` wide, kept on the
// track: from 0 to the whole track.
qreal scoreFillWidth(qint64 value, qreal trackWidth);

// The setup check's traffic light, by exact comparison of its status.
struct SetupLight {
    QString mark; // one emoji
    Tint tint;
};
SetupLight setupLight(const QString &status);

// -- git card ----------------------------------------------------------------

struct GitRow {
    QString symbol;
    QString label;
    QString value;
    bool operator==(const GitRow &) const = default;
};
QList<GitRow> gitRows(const TolvarData::GitSummary &git);

// -- decision card -----------------------------------------------------------

struct DecisionLook {
    QString symbol;
    QString headline;
    QString assessment;
    Tint tint;
    Tint resumeTint;
    Tint retireTint;
};
DecisionLook decisionLook(ReEntryRecommendation rec, bool retired);

} // namespace CardRules

} // namespace tolvar
