#include "Views/Cockpit/ScoreBar.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Views/Cockpit/CardRules.h"
#include "Views/Kit/DesignKit.h"

namespace tolvar {

using Style::TextStyle;

ScoreBar::ScoreBar(ScoreDimension dimension, qreal labelWidth, QWidget *parent)
    : QWidget(parent), m_dimension(std::move(dimension)), m_labelWidth(labelWidth)
{
    setFont(Style::font(TextStyle::Caption));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor ScoreBar::color() const
{
    return colorFromHex(m_dimension.color, palette());
}

qreal ScoreBar::trackWidth() const
{
    return std::max<qreal>(0, width() - m_labelWidth - valueWidth() - 2 * spacing());
}

qreal ScoreBar::fillWidth() const
{
    return CardRules::scoreFillWidth(m_dimension.value, trackWidth());
}

QString ScoreBar::shownLabel() const
{
    return QFontMetricsF(font()).elidedText(m_dimension.label, Qt::ElideRight, m_labelWidth);
}

QSize ScoreBar::sizeHint() const
{
    const int height = std::max(QFontMetricsF(font()).height(), trackHeight());
    return {int(m_labelWidth + valueWidth() + 2 * spacing() + 120), height};
}

QSize ScoreBar::minimumSizeHint() const
{
    return {int(m_labelWidth + valueWidth() + 2 * spacing()), sizeHint().height()};
}

void ScoreBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, 0, m_labelWidth, h), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());

    const qreal x = m_labelWidth + spacing();
    const QRectF track(x, (h - trackHeight()) / 2, trackWidth(), trackHeight());
    painter.fillPath(DesignKit::continuousRoundedRect(track, 3), Style::foreground(Style::Emphasis::Quaternary, palette()));
    const qreal fill = fillWidth();
    if (fill > 0)
        painter.fillPath(DesignKit::continuousRoundedRect(QRectF(track.topLeft(), QSizeF(fill, trackHeight())), 3), color());

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(width() - valueWidth(), 0, valueWidth(), h), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(m_dimension.value));
}

} // namespace tolvar
