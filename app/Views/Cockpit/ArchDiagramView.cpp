/*
 * Builds a card with a title, a stack of layer bands and, if there are no edges, a hint. Qt's
 * layouts place the bands; the arrows are no widgets but are worked out from the bands' current
 * frames whenever they are painted or asked for. That path runs from the band widgets over
 * labelled frames to a lookup by label, which each edge's two ends go through. The layers and the
 * band widgets are parallel lists and must keep the same order and length.
 */
#include "Views/Cockpit/ArchDiagramView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Cockpit/CardFrames.h"
#include "Views/Cockpit/CardTexts.h"
#include "Views/Kit/FlowLayout.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

// The area under the bands: paints the arrows before its children (the
// bands) paint over them.
class ArchDiagramArea : public QWidget
{
public:
    // The view is both parent and source of the arrows; the area keeps no copy of them, so there
    // is nothing to refresh after a resize.
    ArchDiagramArea(ArchDiagramView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        setObjectName(QStringLiteral("archDiagram"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QList<ArchDiagramView::Arrow> arrows = m_view->arrows();
        if (arrows.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Style::withOpacity(Style::color(Style::SystemColor::Gray, palette()), 0.45), 1.5, Qt::SolidLine,
                 Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const ArchDiagramView::Arrow &a : arrows) {
            // Both control points lie at half height, each straight below or above its end, so the
            // curve leaves and arrives vertically. From y 62 to y 76 they are at 69.
            const qreal middle = (a.start.y() + a.end.y()) * 0.5;
            QPainterPath curve(a.start);
            curve.cubicTo(QPointF(a.start.x(), middle), QPointF(a.end.x(), middle), a.end);
            painter.drawPath(curve);
            // Two strokes of 5 points across and 5 up meet at the arrow's end. They suit a
            // downward arrival only, which arrows() ensures by dropping other edges.
            QPainterPath head(a.end + QPointF(-5, -5));
            head.lineTo(a.end);
            head.lineTo(a.end + QPointF(5, -5));
            painter.drawPath(head);
        }
    }

private:
    ArchDiagramView *m_view;
};

namespace {

// One layer: its label over a flow of module chips, on a rounded band.
class LayerBand : public TintedFrame
{
public:
    LayerBand(const ArchLayer &layer, const QColor &accent, QWidget *parent) : TintedFrame(12, 0.35, 0, parent)
    {
        setObjectName(QStringLiteral("archBand"));
        setTint(Style::foreground(Emphasis::Quaternary, palette()));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        auto *label = CardFrames::label(layer.label, Style::font(TextStyle::Caption, QFont::DemiBold),
                                        Style::foreground(Emphasis::Secondary, palette()));
        label->setWordWrap(true);
        column->addWidget(label);
        auto *flow = new FlowLayout(4);
        for (const QString &module : layer.modules)
            flow->addWidget(new Chip(module, Style::font(TextStyle::Caption), QMargins(6, 2, 6, 2), 6,
                                     Style::withOpacity(accent, 0.12)));
        column->addLayout(flow);
    }
};

} // namespace

ArchDiagramView::ArchDiagramView(QList<ArchLayer> layers, QList<ArchEdge> edges, QColor accent, QWidget *parent)
    : Panel(parent), m_layers(std::move(layers)), m_edges(std::move(edges))
{
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(new SymbolLabel(QStringLiteral("square.stack.3d.up"), 13, accent));
    title->addWidget(CardFrames::label(CardTexts::archMap(), Style::font(TextStyle::Headline)));
    title->addStretch(1);
    addLayout(title);

    // The bands become children of this area, so their geometry() is in the coordinates the arrows
    // are painted in.
    m_area = new ArchDiagramArea(this, this);
    auto *stack = new QVBoxLayout(m_area);
    stack->setContentsMargins(0, 0, 0, 0);
    // This gap is the room an arrow has between neighbouring bands: less 2 points at either end,
    // 14 of the 18 remain.
    stack->setSpacing(18);
    // The members are read here and below, as the parameters have been moved from.
    for (const ArchLayer &layer : m_layers) {
        auto *band = new LayerBand(layer, accent, m_area);
        stack->addWidget(band);
        m_bandWidgets.append(band);
    }
    addWidget(m_area);

    // Goes by the edges given, not the arrows drawn: an edge that names an unknown layer still
    // keeps the hint away.
    if (m_edges.isEmpty()) {
        m_hint = CardFrames::label(CardTexts::archMapHint(), Style::font(TextStyle::Caption),
                                   Style::foreground(Emphasis::Tertiary, palette()));
        m_hint->setWordWrap(true);
        addWidget(m_hint);
    }
    setAccessibleName(CardTexts::archMapName(m_layers.size(), m_edges.size()));
}

// Pairs each band widget with its layer by index. Before the layout has run, the frames aren't the
// final ones.
QList<ArchDiagramView::Band> ArchDiagramView::bands() const
{
    QList<Band> result;
    for (int i = 0; i < m_bandWidgets.size(); ++i)
        result.append({m_layers.at(i).label, QRectF(m_bandWidgets.at(i)->geometry())});
    return result;
}

QHash<QString, QRectF> ArchDiagramView::frames() const
{
    // Later bands replace earlier ones of the same label.
    QHash<QString, QRectF> map;
    for (const Band &band : bands())
        map.insert(band.label, band.frame);
    return map;
}

QList<ArchDiagramView::Arrow> ArchDiagramView::arrows() const
{
    QList<Arrow> result;
    const QHash<QString, QRectF> map = frames();
    for (const ArchEdge &edge : m_edges) {
        const auto from = map.constFind(edge.from);
        const auto to = map.constFind(edge.to);
        // An edge with an end that names no layer is left out.
        if (from == map.constEnd() || to == map.constEnd())
            continue;
        // Real-valued edges: a QRect's bottom() is one short of y + height.
        const QPointF start(from->x() + from->width() / 2, from->y() + from->height() + 2);
        // Both ends stay 2 points clear of the bands. With one band from 0 to 60 and the next from
        // 78, the arrow runs from 62 to 76.
        const QPointF end(to->x() + to->width() / 2, to->y() - 2);
        // Drops edges that point upwards or from a band to itself, where the start lies below the
        // end.
        if (start.y() >= end.y())
            continue;
        result.append({edge.from, edge.to, start, end});
    }
    return result;
}

} // namespace tolvar
