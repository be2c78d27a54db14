/*
 * Draws scored dimensions as a radar and offers the same geometry to callers. The dimensions pass
 * through ordered() first, so an index means the same axis in the points, the labels and the
 * painting. Points come from CardRules::radarPoint in the coordinates of a centred square;
 * paintedTexts() alone adds the offset to widget coordinates. Nothing is cached, so results follow
 * the current size, and fewer than three axes give empty lists and an empty drawing.
 */
#include "Views/Cockpit/RadarChart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Views/Cockpit/CardRules.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"

namespace tolvar {

using Style::SystemColor;

RadarChart::RadarChart(QList<DimensionScore> dimensions, QColor accent, std::optional<QString> weakestKey,
                       std::optional<QStringList> order, QWidget *parent)
    : QWidget(parent), m_dimensions(std::move(dimensions)), m_accent(std::move(accent)),
      m_weakestKey(std::move(weakestKey)), m_order(std::move(order))
{
    // Width is capped here and height follows from heightForWidth, which a layout consults only if
    // the size policy carries the flag.
    setMaximumWidth(maximumSide());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One element for assistive technology: the chart's values in words.
    setAccessibleName(CardRules::radarAccessibleName(ordered()));
}

QList<DimensionScore> RadarChart::ordered() const
{
    return CardRules::ordered(m_dimensions, m_order);
}

// Empty without a weakest key, and also when the key belongs to a dimension that is not charted.
// Axes sharing the key would each be listed.
QList<int> RadarChart::highlighted() const
{
    QList<int> result;
    const QList<DimensionScore> axes = ordered();
    for (int i = 0; i < axes.size(); ++i) {
        if (m_weakestKey && axes.at(i).key == *m_weakestKey)
            result.append(i);
    }
    return result;
}

// The shorter side wins: a widget of 240 by 200 gives a square of 200, leaving 20 free on the left
// and right.
qreal RadarChart::chartSide() const
{
    return std::min(width(), height());
}

// A score becomes a fraction of the radius, so 80 lies at 0.8 and 100 on the outer ring. The
// points are relative to the square, not the widget.
QList<QPointF> RadarChart::vertices() const
{
    const QList<DimensionScore> axes = ordered();
    QList<QPointF> points;
    if (axes.size() < 3)
        return points;
    const QSizeF square(chartSide(), chartSide());
    for (int i = 0; i < axes.size(); ++i)
        points.append(CardRules::radarPoint(i, int(axes.size()), qreal(axes.at(i).value) / 100.0, square));
    return points;
}

QList<QPointF> RadarChart::labelPoints() const
{
    const QList<DimensionScore> axes = ordered();
    QList<QPointF> points;
    if (axes.size() < 3)
        return points;
    const QSizeF square(chartSide(), chartSide());
    for (int i = 0; i < axes.size(); ++i)
        points.append(CardRules::radarPoint(i, int(axes.size()), 1.2, square));
    return points;
}

// Both the drawing and callers asking for the texts use these frames, so what is reported is what
// is painted. Each frame is centred on its label point after the square's offset is added: at 240
// by 200 that shifts the points by 20 to the right and 0 down.
QList<PaintedText> RadarChart::paintedTexts() const
{
    const QList<DimensionScore> axes = ordered();
    QList<PaintedText> texts;
    if (axes.size() < 3)
        return texts;
    const qreal side = chartSide();
    const QPointF offset((width() - side) / 2, (height() - side) / 2);
    const QFont labelFont = Style::font(Style::TextStyle::Caption2);
    const QFontMetricsF metrics(labelFont);
    const QRectF own(rect());
    const QList<QPointF> points = labelPoints();
    for (int i = 0; i < axes.size(); ++i) {
        const QString text = axes.at(i).shortLabel();
        const QSizeF size(metrics.horizontalAdvance(text) + 2, metrics.height());
        QRectF frame(points.at(i) + offset - QPointF(size.width() / 2, size.height() / 2), size);
        // Inside the widget: a label wider than the room beside the ring
        // moves inward rather than off the edge.
        frame.moveLeft(std::clamp(frame.left(), own.left(), std::max(own.left(), own.right() + 1 - frame.width())));
        // std::clamp requires the lower bound not to exceed the upper one. The inner max
        // guarantees that for a label taller than the widget, which is then pinned to the top
        // edge; the horizontal case works alike.
        frame.moveTop(std::clamp(frame.top(), own.top(), std::max(own.top(), own.bottom() + 1 - frame.height())));
        texts.append(PaintedText{text, text, frame, labelFont, Qt::AlignCenter});
    }
    return texts;
}

QColor RadarChart::labelInk(bool highlight, const QPalette &palette, const QColor &ground)
{
    const QColor ink = highlight ? Style::color(SystemColor::Orange, palette)
                                 : Style::foreground(Style::Emphasis::Secondary, palette);
    // Above the guidelines' 4.5: the labels are small, their antialiased
    // strokes lighter than the ink.
    constexpr qreal kLabelContrast = 7.0;
    return Style::readableOn(ink, ground, kLabelContrast);
}

// Keeps the chart square up to the cap: a width of 180 asks for a height of 180, a width of 300
// for 240.
int RadarChart::heightForWidth(int width) const
{
    return std::min(width, maximumSide());
}

QSize RadarChart::sizeHint() const
{
    return {maximumSide(), maximumSide()};
}

QSize RadarChart::minimumSizeHint() const
{
    return {120, 120};
}

// Later layers cover earlier ones: rings, spokes, value polygon, dots, then labels. The dots must
// follow the polygon, or its outline would run over them.
void RadarChart::paintEvent(QPaintEvent *)
{
    const QList<DimensionScore> axes = ordered();
    const int n = int(axes.size());
    if (n < 3)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square sits centred in the widget.
    const qreal side = chartSide();
    painter.translate((width() - side) / 2, (height() - side) / 2);
    const QSizeF square(side, side);
    const QPalette &pal = palette();
    const QColor gray = Style::color(SystemColor::Gray, pal);
    const QColor orange = Style::color(SystemColor::Orange, pal);

    // Takes a function from axis index to radius fraction, so the same code builds the rings, with
    // one constant fraction, and the value shape, with one fraction per axis. The rings are
    // therefore polygons with n corners, not circles.
    auto polygonAt = [&](auto fractionOf) {
        QPainterPath path;
        for (int i = 0; i < n; ++i) {
            const QPointF p = CardRules::radarPoint(i, n, fractionOf(i), square);
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        path.closeSubpath();
        return path;
    };

    // The exact comparison works because f is taken straight from this list and never computed. It
    // gives the outermost ring the stronger line.
    for (const qreal f : {0.25, 0.5, 0.75, 1.0}) {
        painter.setPen(QPen(Style::withOpacity(gray, f == 1.0 ? 0.35 : 0.18), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(polygonAt([f](int) { return f; }));
    }
    painter.setPen(QPen(Style::withOpacity(gray, 0.18), 1));
    const QPointF centre(side / 2, side / 2);
    for (int i = 0; i < n; ++i)
        painter.drawLine(centre, CardRules::radarPoint(i, n, 1.0, square));

    const QPainterPath values = polygonAt([&](int i) { return qreal(axes.at(i).value) / 100.0; });
    painter.fillPath(values, Style::withOpacity(m_accent, 0.25));
    painter.strokePath(values, QPen(m_accent, 2));

    for (int i = 0; i < n; ++i) {
        const DimensionScore &d = axes.at(i);
        const bool highlight = m_weakestKey && d.key == *m_weakestKey;
        // drawEllipse takes radii, hence the halving below: 4 for the highlighted dot, 2.5 for the
        // others.
        const qreal diameter = highlight ? 8 : 5;
        const QPointF vertex = CardRules::radarPoint(i, n, qreal(d.value) / 100.0, square);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight ? orange : m_accent);
        painter.drawEllipse(vertex, diameter / 2, diameter / 2);
    }
    // The labels in the widget's own coordinates, on the card behind it.
    painter.resetTransform();
    const QColor ground = DesignKit::cardGround(pal);
    // These frames already contain the centring offset, so the painter's translation had to be
    // reset first or the labels would be shifted twice. The list has one entry per axis in the
    // same order, which lets the loop use one index for both.
    const QList<PaintedText> texts = paintedTexts();
    for (int i = 0; i < n; ++i) {
        const bool highlight = m_weakestKey && axes.at(i).key == *m_weakestKey;
        painter.setFont(texts.at(i).font);
        painter.setPen(labelInk(highlight, pal, ground));
        painter.drawText(texts.at(i).frame, int(texts.at(i).alignment), texts.at(i).shown);
    }
}

} // namespace tolvar
