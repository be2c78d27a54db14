#include "Views/Kit/ShapedLabel.h"

#include <QHash>
#include <QPainter>

#include "Views/Kit/FontTextKey.h"
#include "Views/Kit/ShapedText.h"

namespace tolvar {

namespace {

constexpr qsizetype kKeptMeasures = 2048;

QHash<FontTextKey, ShapedLabel::Measure> &kept()
{
    static auto *measures = new QHash<FontTextKey, ShapedLabel::Measure>;
    return *measures;
}

} // namespace

ShapedLabel::ShapedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

bool ShapedLabel::plain() const
{
    return textFormat() == Qt::PlainText && !wordWrap() && margin() == 0 && indent() < 0 && frameWidth() == 0
           && !buddy() && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && contentsMargins().isNull()
           && minimumSize().isNull() && !text().isRightToLeft()
           && layoutDirection() == Qt::LeftToRight && onAppThread();
}

QSize ShapedLabel::sizeHint() const
{
    return plain() ? measure().hint : QLabel::sizeHint();
}

QSize ShapedLabel::minimumSizeHint() const
{
    return plain() ? measure().least : QLabel::minimumSizeHint();
}

ShapedLabel::Measure ShapedLabel::measure() const
{
    // Polished first, as QLabel measures: the style may set the font.
    ensurePolished();
    // QLabel's own answers, asked once for this text in this font.
    return keptOrMade(kept(), kKeptMeasures, {font(), text(), logicalDpiY()},
                      [this] { return Measure{QLabel::sizeHint(), QLabel::minimumSizeHint()}; });
}

void ShapedLabel::paintEvent(QPaintEvent *event)
{
    if (!plain() || !isEnabled() || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    // As the style draws a label's text: the foreground's brush as the
    // pen, the contents as the rect, aligned as the label is.
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    ShapedText::draw(painter, QRectF(contentsRect()), int(Qt::AlignLeft | Qt::AlignVCenter), text());
}

} // namespace tolvar
