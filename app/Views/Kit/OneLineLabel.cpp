#include "Views/Kit/OneLineLabel.h"

#include <QPainter>

namespace tolvar {

namespace {

bool hasLineBreak(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

QString asOneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

} // namespace

OneLineLabel::OneLineLabel(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

QSize OneLineLabel::sizeHint() const
{
    // QLabel sizes a text with line breaks for all its lines.
    if (!hasLineBreak(text()))
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin();
    // Measured as QLabel measures a text of one line.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine,
                                                    asOneLine(text()));
    return {bounds.width() + margins.left() + margins.right() + extra,
            bounds.height() + margins.top() + margins.bottom() + extra};
}

QSize OneLineLabel::minimumSizeHint() const
{
    return {0, hasLineBreak(text()) ? sizeHint().height() : QLabel::minimumSizeHint().height()};
}

void OneLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(asOneLine(text()), Qt::ElideRight, area.width()));
}

} // namespace tolvar
