#pragma once

#include <QList>

#include "Models/ReEntryReport.h"
#include "Views/Kit/DesignKit.h"

class QLabel;

namespace tolvar {

class ScoreBar;

// "Health-Score", the gem score (40 points, bold; 0 without one) with
// "/100", and, when the report has a breakdown, one bar per entry with a
// label column of 60 points.
class HealthPanel : public Panel
{
    Q_OBJECT
public:
    explicit HealthPanel(const ReEntryReport &report, QWidget *parent = nullptr);

    qint64 score() const { return m_score; }
    // None when the report has no breakdown.
    std::optional<QList<ScoreBar *>> bars() const { return m_bars; }

    static constexpr qreal labelWidth() { return 60; }

private:
    qint64 m_score;
    std::optional<QList<ScoreBar *>> m_bars;
};

} // namespace tolvar
