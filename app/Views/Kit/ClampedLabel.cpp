#include "Views/Kit/ClampedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace tolvar {

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ClampedLabel::~ClampedLabel() = default;

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetMeasures();
    updateGeometry();
    update();
}

QStringList ClampedLabel::linesFor(int width) const
{
    if (const auto known = m_lines.constFind(width); known != m_lines.cend())
        return *known;
    const QStringList lines = wrapped(width);
    // A window dragged wider asks at every width on the way.
    if (m_lines.size() >= 16)
        m_lines.clear();
    m_lines.insert(width, lines);
    return lines;
}

void ClampedLabel::forgetMeasures()
{
    m_lines.clear();
    m_counts.clear();
    m_natural = -1;
    m_shaped.reset();
}

QTextLayout &ClampedLabel::shaped() const
{
    if (!m_shaped) {
        // Shaped on the first width; each further width only breaks lines.
        QString text = m_text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        m_shaped = std::make_unique<QTextLayout>(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_shaped->setTextOption(option);
    }
    return *m_shaped;
}

int ClampedLabel::lineCount(int width) const
{
    if (m_text.isEmpty() || width <= 0)
        return 0;
    if (const auto known = m_counts.constFind(width); known != m_counts.cend())
        return *known;
    // The lines broken as wrapped() breaks them; the last one allowed is
    // counted once it exists, as its cut rest is drawn whatever it holds.
    int count = 0;
    QTextLayout &layout = shaped();
    layout.beginLayout();
    while (count < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        ++count;
        if (count < m_maxLines)
            line.setLineWidth(width);
    }
    layout.endLayout();
    if (m_counts.size() >= 16)
        m_counts.clear();
    m_counts.insert(width, count);
    return count;
}

QStringList ClampedLabel::wrapped(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    QTextLayout &layout = shaped();
    const QString text = layout.text();
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis.
            const QString rest = text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const
{
    // Only the count matters here: the layouts ask at several widths, and
    // cutting the last line is work for the one width drawn.
    const int count = std::max(1, lineCount(width));
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    if (m_natural < 0)
        m_natural = QFontMetrics(font()).horizontalAdvance(m_text);
    return {std::min(m_natural, 320), heightForWidth(std::min(m_natural, 320))};
}

QSize ClampedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString &line : linesFor(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ClampedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        forgetMeasures();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace tolvar
