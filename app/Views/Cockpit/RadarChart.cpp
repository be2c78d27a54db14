#include "Views/Cockpit/RadarChart.h"

#include <QPainter>
#include <QPainterPath>

#include "Views/Cockpit/CardRules.h"
#include "Views/Kit/Style.h"

namespace tolvar {

using Style::SystemColor;

RadarChart::RadarChart(QList<DimensionScore> dimensions, QColor accent, std::optional<QString> weakestKey,
                       std::optional<QStringList> order, QWidget *parent)
    : QWidget(parent), m_dimensions(std::move(dimensions)), m_accent(std::move(accent)),
      m_weakestKey(std::move(weakestKey)), m_order(std::move(order))
{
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

qreal RadarChart::chartSide() const
{
    return std::min(width(), height());
}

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

    QFont labelFont = Style::font(Style::TextStyle::Caption2);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);
    for (int i = 0; i < n; ++i) {
        const DimensionScore &d = axes.at(i);
        const bool highlight = m_weakestKey && d.key == *m_weakestKey;
        const qreal diameter = highlight ? 8 : 5;
        const QPointF vertex = CardRules::radarPoint(i, n, qreal(d.value) / 100.0, square);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight ? orange : m_accent);
        painter.drawEllipse(vertex, diameter / 2, diameter / 2);

        const QString text = d.shortLabel();
        const QPointF at = CardRules::radarPoint(i, n, 1.2, square);
        const QSizeF size(metrics.horizontalAdvance(text) + 2, metrics.height());
        painter.setPen(highlight ? orange : Style::foreground(Style::Emphasis::Secondary, pal));
        painter.drawText(QRectF(at - QPointF(size.width() / 2, size.height() / 2), size), Qt::AlignCenter, text);
    }
}

} // namespace tolvar
