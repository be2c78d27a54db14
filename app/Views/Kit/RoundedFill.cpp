/*
 * Paints a rounded rectangle in one stored colour, without an outline; setting a different colour
 * schedules a repaint, while setting the same one again costs nothing.
 */
#include "Views/Kit/RoundedFill.h"

#include <QPainter>

namespace tolvar {

RoundedFill::RoundedFill(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void RoundedFill::setFill(const QColor &color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    update();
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
