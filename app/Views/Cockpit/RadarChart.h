#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "Models/AnalysisRecords.h"

namespace tolvar {

// A spider chart of scored dimensions in a square of at most 240 points:
// rings at a quarter, half, three quarters and the whole radius, spokes,
// the value polygon (accent, filled at 25 %), a dot per value (the
// highlighted one larger and orange) and the short labels at 1.2 radius.
// Fewer than three charted dimensions draw nothing. Values are charted as
// they are, also beyond the outer ring or the centre.
class RadarChart : public QWidget
{
    Q_OBJECT
public:
    RadarChart(QList<DimensionScore> dimensions, QColor accent, std::optional<QString> weakestKey,
               std::optional<QStringList> order, QWidget *parent = nullptr);

    QList<DimensionScore> ordered() const;
    // The indexes of the highlighted axes.
    QList<int> highlighted() const;
    // The side of the drawn square and the vertices and label centres in
    // it; empty when nothing is drawn.
    qreal chartSide() const;
    QList<QPointF> vertices() const;
    QList<QPointF> labelPoints() const;
    QColor accent() const { return m_accent; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int maximumSide() { return 240; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DimensionScore> m_dimensions;
    QColor m_accent;
    std::optional<QString> m_weakestKey;
    std::optional<QStringList> m_order;
};

} // namespace tolvar
