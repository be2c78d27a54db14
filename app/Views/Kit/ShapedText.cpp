#include "Views/Kit/ShapedText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>

#include "Views/Kit/FontTextKey.h"

namespace tolvar::ShapedText {

namespace {

constexpr qsizetype kKeptShapes = 2048;

// A text laid out as the painter lays it out for one line: no wrapping
// width, trailing spaces kept, aligned by offset rather than by option.
struct Shape {
    QTextLayout layout;
    qreal width = 0;
    qreal height = 0;
    qreal advance = 0;
};

std::unique_ptr<Shape> shape(const FontTextKey &key)
{
    auto out = std::make_unique<Shape>();
    QTextLayout &layout = out->layout;
    layout.setText(key.text);
    layout.setFont(key.font);
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        // Unrounded, as the painter centres by it.
        out->height = line.ascent() + line.descent();
        out->width = line.naturalTextWidth();
        out->advance = line.horizontalAdvance();
    }
    // One line only: a second would mean the text was not a plain line.
    const bool single = !layout.createLine().isValid();
    layout.endLayout();
    if (!single || layout.lineCount() != 1)
        return nullptr;
    return out;
}

bool plain(const QPainter &painter, int flags, const QString &text)
{
    constexpr int kHandled = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    if (text.isEmpty() || (flags & ~kHandled) || !(flags & Qt::AlignVCenter))
        return false;
    const QFont &font = painter.font();
    if (font.underline() || font.overline() || font.strikeOut())
        return false;
    // Right to left, the painter mirrors the alignment.
    if (painter.layoutDirection() != Qt::LeftToRight)
        return false;
    // Spaces at the ends move a line that is not left-aligned by rules of
    // their own.
    const bool left = !(flags & (Qt::AlignRight | Qt::AlignHCenter));
    if (!left && (text.front().isSpace() || text.back().isSpace()))
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x9C || u == QChar::LineSeparator
            || u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

} // namespace

void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (!onAppThread() || !plain(painter, flags, text) || !painter.device()) {
        painter.drawText(rect, flags, text);
        return;
    }
    static auto *kept = new QHash<FontTextKey, std::shared_ptr<Shape>>;
    const FontTextKey key{painter.font(), text, painter.device()->logicalDpiY()};
    const std::shared_ptr<Shape> shaped =
        keptOrMade(*kept, kKeptShapes, key, [&key] { return std::shared_ptr<Shape>(shape(key)); });
    if (!shaped) {
        painter.drawText(rect, flags, text);
        return;
    }
    const qreal yoff = (rect.height() - shaped->height) / 2;
    qreal boundsOff = 0;
    if (flags & Qt::AlignRight)
        boundsOff = rect.width() - shaped->width;
    else if (flags & Qt::AlignHCenter)
        boundsOff = (rect.width() - shaped->width) / 2;
    // The painter clips a text that leaves its rect; that case is its own.
    if (!rect.contains(QRectF(rect.x() + boundsOff, rect.y() + yoff, shaped->width, shaped->height))) {
        painter.drawText(rect, flags, text);
        return;
    }
    qreal xoff = 0;
    if (flags & Qt::AlignRight)
        xoff = rect.width() - shaped->advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (rect.width() - shaped->advance) / 2;
    shaped->layout.draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
}

} // namespace tolvar::ShapedText
