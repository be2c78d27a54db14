#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Views/Kit/DesignKit.h"

class QLabel;

namespace tolvar {

class RadarChart;
class ScoreBar;

// A titled card of scored dimensions: the chart beside a column with the
// gap box of the weakest of all dimensions (also one the chart does not
// show) and one bar per charted dimension, the weakest orange, the others
// gray.
class RadarPanel : public Panel
{
    Q_OBJECT
public:
    RadarPanel(QList<DimensionScore> dimensions, QColor accent, QString title, QString icon,
               std::optional<QStringList> order, std::optional<QString> weakestNote, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    RadarChart *chart() const { return m_chart; }
    std::optional<DimensionScore> weakest() const { return m_weakest; }
    // The gap box's three lines; none without a weakest dimension, no note
    // without one.
    struct Gap {
        QString title;
        QString gap;
        std::optional<QString> note;
    };
    std::optional<Gap> gap() const;
    const QList<ScoreBar *> &bars() const { return m_bars; }

    static constexpr qreal labelWidth() { return 104; }

private:
    QString m_title;
    QString m_icon;
    RadarChart *m_chart;
    std::optional<DimensionScore> m_weakest;
    QLabel *m_gapTitle = nullptr;
    QLabel *m_gapText = nullptr;
    QLabel *m_gapNote = nullptr;
    QList<ScoreBar *> m_bars;
};

} // namespace tolvar
