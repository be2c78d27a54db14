#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

#include "Services/Store/CapabilityIndex.h"

namespace tolvar {

// The two end colours of the tag map's heat scale (sRGB, opaque).
namespace HeatColor {
QColor cool(); // 0.27, 0.31, 0.42
QColor hot();  // 0.95, 0.46, 0.15
// The straight mix from cool (t = 0) to hot (t = 1).
QColor at(double t);
} // namespace HeatColor

// One laid-out item of a treemap.
struct TreemapTile {
    QString id;
    QRectF rect;
};

// The squarified treemap (Bruls, Huizing, van Wijk) without sorting: the
// items keep their input order. Empty for no items, a sum of 0 or less, or
// a rectangle without area.
QList<TreemapTile> squarify(const QList<QPair<QString, double>> &items, const QRectF &rect);

// The tag map: one tile per row, its area after the row's count (at least
// 1), its colour from cool (fewest projects) to hot (most projects). A tile
// wider than 46 and taller than 26 points shows its tag and count; every
// tile has a tooltip and calls onSelect with its tag when clicked. Lays
// itself out in whatever size it is given.
class CapabilityHeatmap : public QWidget
{
    Q_OBJECT
public:
    using OnSelect = std::function<void(const QString &tag)>;
    CapabilityHeatmap(QList<TagStat> stats, OnSelect onSelect, QWidget *parent = nullptr);

    const QList<TagStat> &stats() const { return m_stats; }
    void setStats(QList<TagStat> stats);

    // The tiles for the current size, each with its row.
    struct Tile {
        TagStat stat;
        QRectF rect;     // as laid out, before the 2-point gap
        QColor color;
        bool labelled;   // the tag and count are drawn
        qreal tagPoints; // the tag's font size
        QString tip;
    };
    QList<Tile> tiles() const;
    // The tag of the tile at `point`; empty when none.
    QString tagAt(const QPointF &point) const;

    static QString tooltip(const TagStat &stat);
    // The fonts of a tile's tag at `points` and of its count, sized like the
    // text styles: they grow with the application font.
    static QFont tagFont(const QFont &base, qreal points);
    static QFont countFont(const QFont &base);
    // The heat colour of `projectCount` against the rows' bounds.
    static QColor heatColor(int projectCount, const QList<TagStat> &stats);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QList<TagStat> m_stats;
    OnSelect m_onSelect;
};

} // namespace tolvar
