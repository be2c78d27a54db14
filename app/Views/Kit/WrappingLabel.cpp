#include "Views/Kit/WrappingLabel.h"

#include <QEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QtMath>
#include <QTextLayout>
#include <algorithm>

namespace tolvar {

namespace {

// Narrower than this a wrapped text is no longer readable.
constexpr int kMinimumCharacters = 12;
// The widths whose heights are kept at once.
constexpr qsizetype kKeptHeights = 8;

} // namespace

bool WrappingLabel::breaksWords(int width) const
{
    if (!wordWrap() || textFormat() != Qt::PlainText || text().isEmpty())
        return false;
    const int room = width - contentsMargins().left() - contentsMargins().right() - 2 * margin();
    return longestWord() > room;
}

void WrappingLabel::checkMeasure() const
{
    Measure now{text(),        font(),        textFormat(),      alignment(), wordWrap(), margin(), indent(),
                frameWidth(),  contentsMargins(), minimumSize(), maximumSize(), layoutDirection(), buddy()};
    if (m_measured && now == m_measure)
        return;
    m_measure = std::move(now);
    m_measured = true;
    m_longestWord = -1;
    m_heights.clear();
}

int WrappingLabel::longestWord() const
{
    // A layout asks at many widths; the words stay the same between its
    // questions, so they are measured once per text and font.
    checkMeasure();
    if (m_longestWord < 0) {
        const QFontMetrics metrics = fontMetrics();
        int longest = 0;
        for (const QString &word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longest = std::max(longest, metrics.horizontalAdvance(word));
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
    // Each answer shapes the whole text, and a page asks every label again
    // at each of its layout passes, mostly at the same few widths: an answer
    // is kept until the label reads otherwise (text, font, margins, limits).
    checkMeasure();
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    int height = 0;
    if (!breaksWords(width)) {
        height = QLabel::heightForWidth(width);
    } else {
        const QMargins margins = contentsMargins();
        height = layOut(width - margins.left() - margins.right() - 2 * margin()) + margins.top() + margins.bottom()
                 + 2 * margin();
    }
    // A window dragged wider and narrower asks at every width on the way.
    if (m_heights.size() >= kKeptHeights)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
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

bool WrappingLabel::event(QEvent *event)
{
    // The same font may measure otherwise on another screen or style.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        m_measured = false;
        break;
    default:
        break;
    }
    return QLabel::event(event);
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
