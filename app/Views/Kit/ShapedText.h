#pragma once

#include <QRect>
#include <QString>

class QPainter;

// One line of text drawn as QPainter::drawText(rect, flags, text) draws it,
// pixel for pixel, but shaped once per text, font and screen:
// tables and cards draw the same few hundred texts at every repaint, and
// shaping them is most of what a repaint costs. GUI thread only; the kept
// shapes are forgotten when many pile up.
//
// Only the plain case is kept: a text without line breaks, tabs or length
// variants, horizontally aligned left, right or centred, vertically
// centred, left to right, in a font without decorations, that fits its
// rect (else the painter would clip it). Anything else is handed to the painter as it is.
namespace tolvar::ShapedText {

void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text);

} // namespace tolvar::ShapedText
