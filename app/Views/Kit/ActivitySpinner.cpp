/*
 * Draws a ring of twelve fading spokes that turns while the widget is shown. A timer advances one
 * step counter, and each repaint derives every spoke's opacity from it.
 */
#include "Views/Kit/ActivitySpinner.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tolvar {

namespace {
constexpr int kSpokes = 12;
}

ActivitySpinner::ActivitySpinner(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // Twelve ticks of 80 ms make one turn in 0.96 s.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ActivitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The step is kept, so the ring resumes where it stopped.
    m_timer.stop();
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(1.0, side / 9.0);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is darkest; the others fade behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = color;
        // At step 2, spoke 5 has age 9 and alpha 0.25 * 0.8 = 0.2; the floor keeps the oldest at
        // 0.12.
        c.setAlphaF(std::max(0.15, 1.0 - age / static_cast<qreal>(kSpokes)) * 0.8);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        painter.setPen(QPen(c, thickness, Qt::SolidLine, Qt::RoundCap));
        // The round cap adds half the thickness, so the line ends that much short of the edge.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2.0));
        painter.restore();
    }
}

} // namespace tolvar
