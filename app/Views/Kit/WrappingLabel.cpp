#include "Views/Kit/WrappingLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QtMath>
#include <QTextLayout>
#include <algorithm>

namespace tolvar {

namespace {

// Narrower than this a wrapped text is no longer readable.
constexpr int kMinimumCharacters = 12;

} // namespace

bool WrappingLabel::breaksWords(int width) const
{
    if (!wordWrap() || textFormat() != Qt::PlainText || text().isEmpty())
        return false;
    const int room = width - contentsMargins().left() - contentsMargins().right() - 2 * margin();
    return longestWord() > room;
}

int WrappingLabel::longestWord() const
{
    // A layout asks at many widths; the words stay the same between its
    // questions, so they are measured once per text and font.
    if (m_measuredText != text() || m_measuredFont != font()) {
        const QFontMetrics metrics = fontMetrics();
        int longest = 0;
        for (const QString &word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longest = std::max(longest, metrics.horizontalAdvance(word));
        m_measuredText = text();
        m_measuredFont = font();
        m_longestWord = longest;
    }
    return m_longestWord;
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QSize own = QLabel::minimumSizeHint();
    if (!wordWrap() || textFormat() != Qt::PlainText)
        return own;
    const QMargins margins = contentsMargins();
    const int least = fontMetrics().averageCharWidth() * kMinimumCharacters + margins.left() + margins.right()
                      + 2 * margin();
    return {std::min(own.width(), least), own.height()};
}

int WrappingLabel::heightForWidth(int width) const
{
    if (!breaksWords(width))
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    return layOut(width - margins.left() - margins.right() - 2 * margin()) + margins.top() + margins.bottom()
           + 2 * margin();
}

int WrappingLabel::layOut(int width, QPainter *painter, QPoint origin) const
{
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics = fontMetrics();
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += metrics.lineSpacing();
    }
    layout.endLayout();
    if (painter) {
        painter->setPen(palette().color(foregroundRole()));
        layout.draw(painter, origin);
    }
    return qCeil(height);
}

void WrappingLabel::paintEvent(QPaintEvent *event)
{
    if (!breaksWords(width())) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    layOut(area.width(), &painter, area.topLeft());
}

} // namespace tolvar
