#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "Models/AnalysisRecords.h"
#include "Views/Kit/PaintedText.h"

namespace tolvar {

// A spider chart of scored dimensions in a square of at most 240 points:
// rings at a quarter, half, three quarters and the whole radius, spokes,
// the value polygon (accent, filled at 25 %), a dot per value (the
// highlighted one larger and orange) and the short labels at 1.2 radius
// (kept inside the widget), readable on the card it stands on.
// Fewer than three charted dimensions draw nothing. Values are charted as
// they are, also beyond the outer ring or the centre.
class RadarChart : public QWidget, public PaintsText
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
    // The short labels as drawn: centred at 1.2 radius, moved inward where
    // the font is large enough to take them over the widget's edge.
    QList<PaintedText> paintedTexts() const override;
    // The labels' ink on `ground` (what is drawn behind the chart): the
    // secondary text colour, the weakest axis in orange, each moved as far
    // as it takes to read there.
    static QColor labelInk(bool highlight, const QPalette &palette, const QColor &ground);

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
