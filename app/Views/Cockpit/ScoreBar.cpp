/*
 * Draws a labelled score bar by hand, with no child widgets. The widths build on one another: the
 * font sets the two text columns, the track takes what they and the gaps leave, and the fill is a
 * share of the track. Painting and the text report both go through paintedTexts(), so the reported
 * frames are the ones drawn. A font change has to refresh the tooltip and the size hints, since
 * both are measured with the current font.
 */
#include "Views/Cockpit/ScoreBar.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "Views/Cockpit/CardRules.h"
#include "Views/Kit/DesignKit.h"
#include "Views/Kit/Style.h"

namespace tolvar {

using Style::TextStyle;

ScoreBar::ScoreBar(ScoreDimension dimension, qreal labelWidth, QWidget *parent)
    : QWidget(parent), m_dimension(std::move(dimension)), m_labelWidth(labelWidth)
{
    setFont(Style::font(TextStyle::Caption));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateTip();
}

// QFontInfo gives a size in points even for a font set in pixels, where QFont itself returns -1.
// At one and a half times the design size, a labelWidth of 80 becomes 120.
qreal ScoreBar::labelColumn() const
{
    // The caption's size over its design size; never below the design
    // widths, which fit the usual labels at the default font.
    const qreal scale = std::max<qreal>(1.0, QFontInfo(font()).pointSizeF() / Style::spec(TextStyle::Caption).points);
    return m_labelWidth * scale;
}

qreal ScoreBar::valueColumn() const
{
    const qreal scale = std::max<qreal>(1.0, QFontInfo(font()).pointSizeF() / Style::spec(TextStyle::Caption).points);
    // A number wider than the scaled column widens it, so its digits are not cut; the track gives
    // up that width.
    return std::max(valueWidth() * scale, QFontMetricsF(font()).horizontalAdvance(QString::number(m_dimension.value)));
}

void ScoreBar::updateTip()
{
    setToolTip(shownLabel() == m_dimension.label ? QString() : m_dimension.label);
}

void ScoreBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Whether the label is elided depends on the font, not on the widget's width, so a resize
    // needs no new tooltip.
    if (event->type() == QEvent::FontChange) {
        updateTip();
        updateGeometry();
    }
}

QList<PaintedText> ScoreBar::paintedTexts() const
{
    const qreal h = height();
    // The order matters: paintEvent() takes the label at index 0 and the value at index 1.
    return {PaintedText{m_dimension.label, shownLabel(), QRectF(0, 0, labelColumn(), h), font(),
                        Qt::AlignLeft | Qt::AlignVCenter},
            PaintedText{QString::number(m_dimension.value), QString::number(m_dimension.value),
                        QRectF(width() - valueColumn(), 0, valueColumn(), h), font(),
                        Qt::AlignRight | Qt::AlignVCenter}};
}

QColor ScoreBar::color() const
{
    return colorFromHex(m_dimension.color, palette());
}

qreal ScoreBar::trackWidth() const
{
    // With columns of 80 and 30 in a width of 300, the track gets 300 - 80 - 30 - 16 = 174. A
    // widget too narrow for its columns gets 0, not a negative width.
    return std::max<qreal>(0, width() - labelColumn() - valueColumn() - 2 * spacing());
}

qreal ScoreBar::fillWidth() const
{
    return CardRules::scoreFillWidth(m_dimension.value, trackWidth());
}

QString ScoreBar::shownLabel() const
{
    return QFontMetricsF(font()).elidedText(m_dimension.label, Qt::ElideRight, labelColumn());
}

QSize ScoreBar::sizeHint() const
{
    const int height = std::max(QFontMetricsF(font()).height(), trackHeight());
    // The 120 is the preferred track length; minimumSizeHint() leaves it out, so at that minimum
    // the track may shrink to nothing.
    return {int(labelColumn() + valueColumn() + 2 * spacing() + 120), height};
}

QSize ScoreBar::minimumSizeHint() const
{
    return {int(labelColumn() + valueColumn() + 2 * spacing()), sizeHint().height()};
}

void ScoreBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    painter.setFont(font());
    const QList<PaintedText> texts = paintedTexts();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(texts.at(0).frame, int(texts.at(0).alignment), texts.at(0).shown);

    const qreal x = labelColumn() + spacing();
    const QRectF track(x, (h - trackHeight()) / 2, trackWidth(), trackHeight());
    painter.fillPath(DesignKit::continuousRoundedRect(track, 3), Style::foreground(Style::Emphasis::Quaternary, palette()));
    const qreal fill = fillWidth();
    if (fill > 0)
        painter.fillPath(DesignKit::continuousRoundedRect(QRectF(track.topLeft(), QSizeF(fill, trackHeight())), 3), color());

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(texts.at(1).frame, int(texts.at(1).alignment), texts.at(1).shown);
}

} // namespace tolvar
