#pragma once

#include <QColor>
#include <QWidget>

#include "Models/ReportParts.h"
#include "Views/Kit/PaintedText.h"

namespace tolvar {

// One labelled bar: the label (caption, one line, elided at its end, the
// whole label then its tooltip) in a column `labelWidth` wide, the track (6
// high, radius 3) with the fill in the colour of the dimension's hex text,
// and the value (caption) at the trailing edge of a 30-point column, 8
// points between the three. Both columns grow with a desktop font larger
// than the design size, so the same labels fit at 15 pt as at 13. The fill
// stays on the track: a value above 100 fills it, one below 0 leaves it
// empty; the number is shown as given.
class ScoreBar : public QWidget, public PaintsText
{
    Q_OBJECT
public:
    ScoreBar(ScoreDimension dimension, qreal labelWidth, QWidget *parent = nullptr);

    const ScoreDimension &dimension() const { return m_dimension; }
    QColor color() const;
    // The bar area and the fill at the current width.
    qreal trackWidth() const;
    qreal fillWidth() const;
    QString shownLabel() const;
    // The columns' widths at the current font.
    qreal labelColumn() const;
    qreal valueColumn() const;
    QList<PaintedText> paintedTexts() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal spacing() { return 8; }
    static constexpr qreal valueWidth() { return 30; }
    static constexpr qreal trackHeight() { return 6; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateTip();

    ScoreDimension m_dimension;
    qreal m_labelWidth;
};

} // namespace tolvar
