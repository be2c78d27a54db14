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

namespace {

// A layout asks a height-for-width item at its own width, the column's
// and the minimum one's; a few more than that cover a resize.
constexpr qsizetype kMeasuredWidths = 4;

} // namespace

void ClampedLabel::forgetLines()
{
    m_layout.reset();
    m_measured.clear();
    m_natural = -1;
}

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetLines();
    updateGeometry();
    update();
}

QStringList ClampedLabel::linesFor(int width) const
{
    if (m_text.isEmpty() || width <= 0)
        return {};
    for (qsizetype i = 0; i < m_measured.size(); ++i) {
        if (m_measured.at(i).width == width) {
            if (i > 0)
                m_measured.move(i, 0);
            return m_measured.constFirst().lines;
        }
    }
    QStringList lines = breakLines(width);
    m_measured.prepend({width, lines});
    if (m_measured.size() > kMeasuredWidths)
        m_measured.removeLast();
    return lines;
}

QStringList ClampedLabel::breakLines(int width) const
{
    QStringList lines;
    const QFontMetrics metrics(font());
    if (!m_layout) {
        QString text = m_text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        m_layout = std::make_unique<QTextLayout>(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
    }
    QTextLayout &layout = *m_layout;
    const QString &text = layout.text();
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
    const int count = std::max<qsizetype>(1, linesFor(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    if (m_natural < 0)
        m_natural = QFontMetrics(font()).horizontalAdvance(m_text);
    const int width = std::min(m_natural, 320);
    return {width, heightForWidth(width)};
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
        forgetLines();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace tolvar
