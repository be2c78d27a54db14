#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>

#include "Models/ReportParts.h"
#include "Views/Kit/DesignKit.h"

class QLabel;

namespace tolvar {

// The architecture map: one band per layer (its label over chips of its
// modules), stacked 18 points apart, and beneath them the arrows of the
// edges between layers. The arrows are drawn from the bands' frames as
// they are at paint time, so every resize moves them; only downward edges
// between two different bands are drawn (a cubic curve ending in an open
// chevron), and a label held by two bands names the later one.
class ArchDiagramView : public Panel
{
    Q_OBJECT
public:
    ArchDiagramView(QList<ArchLayer> layers, QList<ArchEdge> edges, QColor accent, QWidget *parent = nullptr);

    struct Band {
        QString label;
        QRectF frame; // in the diagram area
    };
    struct Arrow {
        QString from;
        QString to;
        QPointF start;
        QPointF end;
    };

    // The diagram area, in whose coordinates frames and arrows are given.
    QWidget *area() const { return m_area; }
    QList<Band> bands() const;
    // The arrows as the next paint draws them, in edge order.
    QList<Arrow> arrows() const;
    // The hint line below the diagram; none when there are edges.
    QLabel *hint() const { return m_hint; }
    const QList<ArchLayer> &layers() const { return m_layers; }

private:
    QHash<QString, QRectF> frames() const;

    QList<ArchLayer> m_layers;
    QList<ArchEdge> m_edges;
    QWidget *m_area;
    QList<QWidget *> m_bandWidgets;
    QLabel *m_hint = nullptr;

    friend class ArchDiagramArea;
};

} // namespace tolvar
