#include "Views/Kit/ShapedLabel.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QThread>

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

bool guiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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
           && layoutDirection() == Qt::LeftToRight && guiThread();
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
    const FontTextKey key{font(), text(), logicalDpiY()};
    QHash<FontTextKey, Measure> &measures = kept();
    if (const auto found = measures.constFind(key); found != measures.cend())
        return *found;
    if (measures.size() >= kKeptMeasures)
        measures.clear();
    // QLabel's own answers, asked once for this text in this font.
    const Measure measured{QLabel::sizeHint(), QLabel::minimumSizeHint()};
    measures.insert(key, measured);
    return measured;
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
