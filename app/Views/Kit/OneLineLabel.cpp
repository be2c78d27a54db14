#include "Views/Kit/OneLineLabel.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

#include "Views/Kit/FontTextKey.h"
#include "Views/Kit/ShapedText.h"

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

constexpr qsizetype kKeptBounds = 2048;

// The bounds of a text in a font on a screen, measured in `room` with
// `flags`: a list shows the same titles again as the user types and
// scrolls, and a title with an emoji costs a font fallback at every
// measure.
QSize bounds(const QLabel &label, const QString &text, int room, int flags)
{
    const auto measure = [&] { return label.fontMetrics().boundingRect(QRect(0, 0, room, 2000), flags, text).size(); };
    if (!onAppThread())
        return measure();
    static auto *kept = new QHash<FontTextKey, QSize>;
    // One number for the screen, the room and the flags.
    const int extra = int(qHashMulti(0, label.logicalDpiY(), room, flags));
    return keptOrMade(*kept, kKeptBounds, {label.font(), text, extra}, measure);
}

} // namespace

OneLineLabel::OneLineLabel(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

bool OneLineLabel::plain() const
{
    const QString &shown = text();
    // Tabs and other control characters QLabel measures by rules of its own.
    const bool controls = std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() < 0x20; });
    return !shown.isEmpty() && !controls && textFormat() == Qt::PlainText && !wordWrap() && indent() < 0 && frameWidth() == 0
           && !buddy() && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && minimumSize().isNull()
           && !shown.isRightToLeft() && !hasLineBreak(shown);
}

QSize OneLineLabel::sizeHint() const
{
    const bool broken = hasLineBreak(text());
    // QLabel measures a text three times over where a line needs it once.
    if (!broken && !plain())
        return QLabel::sizeHint();
    ensurePolished();
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin();
    // QLabel sizes a text with line breaks for all its lines: such a text
    // is measured as QLabel measures a text of one line.
    const QSize size = broken ? bounds(*this, asOneLine(text()), 2000, Qt::AlignLeft | Qt::TextSingleLine)
                              : bounds(*this, text(), 2000 - extra - margins.left() - margins.right(), Qt::AlignLeft);
    return {size.width() + margins.left() + margins.right() + extra,
            size.height() + margins.top() + margins.bottom() + extra};
}

QSize OneLineLabel::minimumSizeHint() const
{
    // One line high, as QLabel's least height for a line is its height.
    return {0, hasLineBreak(text()) || plain() ? sizeHint().height() : QLabel::minimumSizeHint().height()};
}

void OneLineLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    ShapedText::draw(painter, QRectF(area), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(asOneLine(text()), Qt::ElideRight, area.width()));
}

} // namespace tolvar
