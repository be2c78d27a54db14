// The kit's badges: staleness and gem score.

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "Views/Kit/DesignKit.h"
#include "Views/Kit/RoundedFill.h"

namespace tolvar {

using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// The parent owns the label. Plain text format keeps markup in a string from being rendered.
QLabel *badgeLabel(const QFont &font, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QHBoxLayout *badgeRow(QWidget *badge, int spacing)
{
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(spacing);
    return row;
}

// A style change counts too, because it can bring another palette. The labels and the dot hold
// colours already worked out from the old one, so both badges must compute them again.
bool isColorChange(const QEvent *event)
{
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
}

} // namespace

// -- StaleBadge -----------------------------------------------------------------

StaleBadge::StaleBadge(int days, QWidget *parent) : QWidget(parent), m_days(days)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    QHBoxLayout *row = badgeRow(this, 4);
    m_dot = new RoundedFill(3, this);
    m_dot->setObjectName(QStringLiteral("dot"));
    m_dot->setFixedSize(6, 6);
    m_text = badgeLabel(Style::font(TextStyle::Caption), QStringLiteral("text"), this);
    m_text->setText(DesignKitTexts::staleDays(days));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    // Must come last: it writes to the dot and the label, which have to exist by now.
    applyColors();
}

void StaleBadge::setDays(int days)
{
    // Equal days leave both text and colours as they are, so repeated calls cost nothing.
    if (days == m_days)
        return;
    m_days = days;
    m_text->setText(DesignKitTexts::staleDays(days));
    applyColors();
}

// Both limits are whole days: 13 is still green, 14 to 59 are orange, and 60 starts red. Negative
// counts also come out green.
SystemColor StaleBadge::staleColor(int days)
{
    if (days <= 13)
        return SystemColor::Green;
    if (days < 60)
        return SystemColor::Orange;
    return SystemColor::Red;
}

// Reads back the colour the dot currently holds instead of deriving it from the days again.
QColor StaleBadge::dotColor() const
{
    return m_dot->fill();
}

void StaleBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule's colour is looked up at each painting, so it follows the palette without
    // applyColors(), and it does not depend on the days.
    painter.fillPath(DesignKit::capsule(QRectF(rect())), Style::foreground(Emphasis::Quaternary, palette()));
}

void StaleBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isColorChange(event))
        applyColors();
}

void StaleBadge::applyColors()
{
    m_dot->setFill(Style::color(staleColor(m_days), palette()));
    Style::setTextColor(m_text, Style::foreground(Emphasis::Secondary, palette()));
}

// -- GemBadge -------------------------------------------------------------------

GemBadge::GemBadge(int score, QWidget *parent) : QWidget(parent), m_score(score)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    QHBoxLayout *row = badgeRow(this, 3);
    m_number = badgeLabel(Style::font(TextStyle::Callout, QFont::Bold), QStringLiteral("score"), this);
    m_word = badgeLabel(Style::font(TextStyle::Caption2), QStringLiteral("word"), this);
    m_word->setText(DesignKitTexts::gemWord());
    row->addWidget(m_number, 0, Qt::AlignVCenter);
    row->addWidget(m_word, 0, Qt::AlignVCenter);
    m_number->setText(QString::number(score));
    // Number and word are separate labels, so the badge itself carries one name for both.
    // setScore() has to renew it with the number.
    setAccessibleName(DesignKitTexts::gemLabel(score));
    applyColors();
}

void GemBadge::setScore(int score)
{
    if (score == m_score)
        return;
    m_score = score;
    m_number->setText(QString::number(score));
    setAccessibleName(DesignKitTexts::gemLabel(score));
    applyColors();
    // The background is tinted with color() at painting time, and changing the labels repaints
    // only them. Without this the tile could keep its old tint.
    update();
}

// The limits are inclusive: 80 gives orange, 79 and 60 give blue, 59 and below the secondary text
// colour. Scores are not clamped, so 120 is orange as well.
QColor GemBadge::scoreColor(int score, const QPalette &palette)
{
    if (score >= 80)
        return Style::color(SystemColor::Orange, palette);
    if (score >= 60)
        return Style::color(SystemColor::Blue, palette);
    return Style::foreground(Emphasis::Secondary, palette);
}

void GemBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same colour as the labels at 12% opacity, so text and tile match.
    painter.fillPath(DesignKit::continuousRoundedRect(QRectF(rect()), 6), Style::withOpacity(color(), 0.12));
}

void GemBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isColorChange(event))
        applyColors();
}

void GemBadge::applyColors()
{
    const QColor c = color();
    Style::setTextColor(m_number, c);
    Style::setTextColor(m_word, c);
}

} // namespace tolvar
