/*
 * Draws a short white text on a translucent capsule with a light rim. A child label holds the text
 * and serves text(), while paintEvent() adds the capsule behind it.
 */
#include "Views/Cockpit/GlassChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"

namespace tolvar {

GlassChip::GlassChip(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(Style::font(Style::TextStyle::Caption, QFont::Medium));
    Style::setTextColor(m_text, Qt::white);
    row->addWidget(m_text);
    // Fixed in both directions, so a layout keeps the chip at the size of its text plus the
    // margins.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString GlassChip::text() const
{
    return m_text->text();
}

void GlassChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the rim, which is stroked centred on the path.
    const QPainterPath shape = DesignKit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(shape, QColor::fromRgbF(0.27f, 0.31f, 0.42f, 0.78f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 0.5));
    painter.drawPath(shape);
}

} // namespace tolvar
