/*
 * Paints an antialiased, borderless rounded rectangle over the widget's whole area, taking its
 * colour from the palette at each paint.
 */
#include "Views/RoundedFill.h"

#include <QPainter>

namespace tolvar {

RoundedFill::RoundedFill(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

QColor RoundedFill::fill() const
{
    return palette().color(QPalette::Window);
}

void RoundedFill::setFill(const QColor &color)
{
    // Setting an equal colour stops here, which spares the palette change and its repaint.
    if (color == fill())
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace tolvar
