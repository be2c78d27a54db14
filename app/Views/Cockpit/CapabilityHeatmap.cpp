/*
 * Shows tags as a treemap, with area for the number of capabilities and colour for the number of
 * projects. One function turns the stats into placed, coloured tiles, and painting, cursor, clicks
 * and tooltips all call it afresh, so they agree on the layout at the current size and nothing is
 * cached. The layout itself is a free function that knows only ids, values and a rectangle. A
 * click hands the tag to the callback given at construction, which may delete the widget.
 */
#include "Views/Cockpit/CapabilityHeatmap.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Views/Kit/DesignKit.h"

namespace tolvar {

namespace HeatColor {

QColor cool()
{
    return QColor::fromRgbF(0.27f, 0.31f, 0.42f);
}

QColor hot()
{
    return QColor::fromRgbF(0.95f, 0.46f, 0.15f);
}

// Blends from cool() at 0 to hot() at 1. The start values and differences are written out here, so
// a change to either end colour must be made here too: red runs from 0.27 to 0.27 + 0.68 = 0.95.
QColor at(double t)
{
    return QColor::fromRgbF(float(0.27 + 0.68 * t), float(0.31 + 0.15 * t), float(0.42 - 0.27 * t));
}

} // namespace HeatColor

namespace {

// The worst aspect ratio among the tiles if `row` fills a strip along `side`; 1 is a square. Only
// the largest and smallest areas can be the extreme. Areas must be above zero, as the smallest is
// a divisor.
double worst(const QList<double> &row, double side)
{
    if (row.isEmpty())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (double area : row)
        sum += area;
    const double largest = *std::max_element(row.begin(), row.end());
    const double smallest = *std::min_element(row.begin(), row.end());
    const double side2 = side * side;
    return std::max(side2 * largest / (sum * sum), (sum * sum) / (side2 * smallest));
}

} // namespace

// Lays strips along the shorter side of the free space, adding items to a strip while its worst
// ratio doesn't rise. For 6, 6, 4, 3, 2, 2, 1 in 6×4 the side is 4: one 6 gives 2.67, two give
// 1.5, adding the 4 gives 4. So the two sixes form a strip 3 wide, each 2 high, and the rest goes
// into the remaining 3×4. Items keep their order; nothing is sorted here.
QList<TreemapTile> squarify(const QList<QPair<QString, double>> &items, const QRectF &rect)
{
    double total = 0;
    for (const auto &item : items)
        total += item.second;
    if (items.isEmpty() || total <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return {};
    // Turns values into areas that together fill the rectangle exactly.
    const double scale = rect.width() * rect.height() / total;
    QList<double> areas;
    for (const auto &item : items)
        areas.append(item.second * scale);

    QList<TreemapTile> tiles;
    double x = rect.x(), y = rect.y(), width = rect.width(), height = rect.height();
    qsizetype next = 0;
    while (next < areas.size()) {
        const double side = height < width ? height : width;
        QList<double> row;
        qsizetype end = next;
        while (end < areas.size()) {
            QList<double> tried = row;
            tried.append(areas.at(end));
            // The first item is always taken, so every round of the outer loop moves on and the
            // loop ends.
            if (row.isEmpty() || worst(tried, side) <= worst(row, side)) {
                row = tried;
                ++end;
            } else {
                break;
            }
        }
        double rowArea = 0;
        for (double area : row)
            rowArea += area;
        const double thickness = side > 0 ? rowArea / side : 0;
        // In a wide space the strip is a column at the left, otherwise a row at the top; either
        // way it spans the shorter side used above.
        if (width >= height) {
            double top = y;
            for (qsizetype i = next; i < end; ++i) {
                const double h = thickness > 0 ? areas.at(i) / thickness : 0;
                tiles.append({items.at(i).first, QRectF(x, top, thickness, h)});
                top += h;
            }
            x += thickness;
            // Rounding could take the rest slightly below zero.
            width = std::max(0.0, width - thickness);
        } else {
            double left = x;
            for (qsizetype i = next; i < end; ++i) {
                const double w = thickness > 0 ? areas.at(i) / thickness : 0;
                tiles.append({items.at(i).first, QRectF(left, y, w, thickness)});
                left += w;
            }
            y += thickness;
            height = std::max(0.0, height - thickness);
        }
        next = end;
    }
    return tiles;
}

CapabilityHeatmap::CapabilityHeatmap(QList<TagStat> stats, OnSelect onSelect, QWidget *parent)
    : QWidget(parent), m_stats(std::move(stats)), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("heatmap"));
    // Without it, move events come only while a button is held, and the cursor wouldn't change on
    // hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapabilityHeatmap::setStats(QList<TagStat> stats)
{
    if (stats == m_stats)
        return;
    m_stats = std::move(stats);
    // A repaint is enough, because the tiles are computed from the stats each time.
    update();
}

QString CapabilityHeatmap::tooltip(const TagStat &stat)
{
    return stat.tag + QStringLiteral(": ") + QString::number(stat.count) + QStringLiteral(" Fähigkeiten in ")
           + QString::number(stat.projectCount) + QStringLiteral(" Projekt")
           + (stat.projectCount == 1 ? QString() : QStringLiteral("en"));
}

// Places the count between the lowest and highest in `stats`. With counts from 1 to 5, a tag in 2
// projects gets (2 - 1) / (5 - 1) = 0.25.
QColor CapabilityHeatmap::heatColor(int projectCount, const QList<TagStat> &stats)
{
    int lo = 0, hi = 1;
    if (!stats.isEmpty()) {
        lo = hi = stats.first().projectCount;
        for (const TagStat &stat : stats) {
            lo = std::min(lo, stat.projectCount);
            hi = std::max(hi, stat.projectCount);
        }
    }
    // With equal counts there is no range to divide by, so all tags get the middle colour.
    double t = 0.5;
    if (lo < hi)
        t = std::clamp(double(projectCount - lo) / double(hi - lo), 0.0, 1.0);
    return HeatColor::at(t);
}

QList<CapabilityHeatmap::Tile> CapabilityHeatmap::tiles() const
{
    QList<QPair<QString, double>> items;
    // A count of zero still weighs 1, so that the tag keeps a tile and no area is zero.
    for (const TagStat &stat : m_stats)
        items.append({stat.tag, double(std::max(stat.count, 1))});
    QList<Tile> result;
    for (const TreemapTile &laid : squarify(items, QRectF(0, 0, width(), height()))) {
        const auto row = std::find_if(m_stats.begin(), m_stats.end(),
                                      [&laid](const TagStat &stat) { return stat.tag == laid.id; });
        if (row == m_stats.end())
            continue;
        // Small tiles carry colour only. The tag's size follows the height: a tile 34 high gets
        // 10, and from 51 on the limit of 15 holds.
        Tile tile{*row, laid.rect, heatColor(row->projectCount, m_stats),
                  laid.rect.width() > 46 && laid.rect.height() > 26, std::min(laid.rect.height() / 3.4, 15.0),
                  tooltip(*row)};
        result.append(tile);
    }
    return result;
}

QString CapabilityHeatmap::tagAt(const QPointF &point) const
{
    // QRectF includes its edges, so on a shared edge the earlier tile wins.
    for (const Tile &tile : tiles()) {
        if (tile.rect.contains(point))
            return tile.stat.tag;
    }
    return QString();
}

// Rounds down to whole sizes, and never below 1.
QFont CapabilityHeatmap::tagFont(const QFont &base, qreal points)
{
    QFont f = base;
    Style::setDesignSize(f, std::max<qreal>(1, std::floor(points)));
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont CapabilityHeatmap::countFont(const QFont &base)
{
    QFont f = base;
    Style::setDesignSize(f, 10);
    return f;
}

void CapabilityHeatmap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounds the corners of the whole map, cutting the tiles that lie there.
    painter.setClipPath(DesignKit::continuousRoundedRect(QRectF(rect()), 12));
    for (const Tile &tile : tiles()) {
        // Insets each tile by 1 on every side, which leaves a gap of 2 between neighbours. Tiny
        // tiles keep a width and height of at least 1, centred in their place.
        const QRectF inner(tile.rect.center().x() - std::max(tile.rect.width() - 2, 1.0) / 2,
                           tile.rect.center().y() - std::max(tile.rect.height() - 2, 1.0) / 2,
                           std::max(tile.rect.width() - 2, 1.0), std::max(tile.rect.height() - 2, 1.0));
        const QPainterPath shape = DesignKit::continuousRoundedRect(inner, 5);
        painter.fillPath(shape, tile.color);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.22f), 0.5));
        painter.drawPath(shape);
        if (!tile.labelled)
            continue;
        const QRectF text = inner.adjusted(3, 3, -3, -3);
        QFont tagFont = CapabilityHeatmap::tagFont(font(), tile.tagPoints);
        // Shrinks to 0.55 of its size before the end is cut.
        for (qreal points = tile.tagPoints; points >= tile.tagPoints * 0.55; points -= 0.5) {
            // From 12, the sizes tried run in half steps down to 7, as 6.6 is the limit. If none
            // fits, the last one stays and elidedText() shortens the tag.
            tagFont = CapabilityHeatmap::tagFont(font(), points);
            if (QFontMetricsF(tagFont).horizontalAdvance(tile.stat.tag) <= text.width())
                break;
        }
        const QFont countFont = CapabilityHeatmap::countFont(font());
        const QFontMetricsF tagMetrics(tagFont);
        const QFontMetricsF countMetrics(countFont);
        // Tag, a gap of 1 and count are centred together as one block.
        const qreal block = tagMetrics.height() + 1 + countMetrics.height();
        const qreal top = text.center().y() - block / 2;
        painter.setPen(Qt::white);
        painter.setFont(tagFont);
        painter.drawText(QRectF(text.left(), top, text.width(), tagMetrics.height()), Qt::AlignCenter,
                         tagMetrics.elidedText(tile.stat.tag, Qt::ElideRight, text.width()));
        painter.setFont(countFont);
        QColor faded = Qt::white;
        faded.setAlphaF(0.85f);
        painter.setPen(faded);
        painter.drawText(QRectF(text.left(), top + tagMetrics.height() + 1, text.width(), countMetrics.height()),
                         Qt::AlignCenter, QString::number(tile.stat.count));
    }
}

void CapabilityHeatmap::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(tagAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void CapabilityHeatmap::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QString tag = tagAt(event->position());
        // tagAt() returns a null string where no tile lies; such clicks go on to the base class.
        if (!tag.isNull() && m_onSelect) {
            // A copy: the handler may replace (and so delete) this map.
            const OnSelect select = m_onSelect;
            select(tag);
            // Leaves at once, since this object may be gone and even the base class call would
            // touch it.
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

bool CapabilityHeatmap::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (const Tile &tile : tiles()) {
            if (tile.rect.contains(help->pos())) {
                // Passing the tile's rectangle makes the tip vanish once the mouse leaves that
                // tile.
                QToolTip::showText(help->globalPos(), tile.tip, this, tile.rect.toAlignedRect());
                return true;
            }
        }
        // Between tiles, or on an empty map, a tip still showing is taken down.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tolvar
