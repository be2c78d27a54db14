/*
 * Builds the shapes, colours and child labels of the kit's cards, headers, metrics, pills and
 * empty states. Constructors create the children and lay them out once; what changes later is
 * mainly colour. Panel and Pill read the palette at each paint and so follow a theme change by
 * themselves. SectionHeader, Metric and EmptyTabState hand fixed colours to their children
 * instead, so they set them again in changeEvent() when the palette or style changes. The path
 * helpers and the hexadecimal colour parser keep no state.
 */
#include "Views/Kit/DesignKit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "Models/Text.h"
#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/Symbols.h"

namespace tolvar {

using Style::Emphasis;
using Style::TextStyle;

// -- Texts ----------------------------------------------------------------------

namespace DesignKitTexts {
// QString::number ignores the locale, so 1234 is written without a thousands separator.
QString staleDays(int days) { return QStringLiteral("vor ") + QString::number(days) + QStringLiteral(" Tagen"); }
QString rolePrefix() { return QStringLiteral("· "); }
QString ratingButton(int number) { return QString::number(number) + QStringLiteral(" von 5 Strobian vergeben"); }
QString ratingTip() { return QStringLiteral("Deine persönliche Priorität: 1–5 Strobian"); }
QString ratingLabel(int value)
{
    return QStringLiteral("Favoriten-Bewertung ") + QString::number(value) + QStringLiteral(" von 5 Strobian");
}
QString gemWord() { return QStringLiteral("Gem"); }
QString gemLabel(int score) { return QStringLiteral("Gem-Score ") + QString::number(score) + QStringLiteral(" von 100"); }
} // namespace DesignKitTexts

// -- Shapes ---------------------------------------------------------------------

namespace DesignKit {

namespace {

// One corner of a continuous rounded rectangle, in units of the radius:
// (along the incoming edge, along the outgoing edge), both measured from the
// corner. The curve is symmetric about the corner's diagonal.
constexpr qreal kCornerReach = 1.52866483;

// A corner with its own two axes, so one set of curve numbers serves all four corners, whichever
// way they face.
struct Corner {
    QPointF at;
    QPointF in;  // unit vector from the corner back along the incoming edge
    QPointF out; // unit vector from the corner along the outgoing edge
};

// Maps curve units to widget coordinates. With the corner at (100, 0), in = (-1, 0), out = (0, 1)
// and r = 20, the pair (0.5, 0.25) gives (90, 5).
QPointF cornerPoint(const Corner &c, qreal r, qreal a, qreal b)
{
    return c.at + c.in * (a * r) + c.out * (b * r);
}

// Draws the straight edge from the path's current point up to the curve, then the curve itself:
// three cubics joined by two short lines. The second half repeats the first with a and b swapped,
// in reverse order. The outer control points lie on the edges, so the curve meets each edge
// without a kink.
void addCorner(QPainterPath &path, const Corner &c, qreal r)
{
    auto p = [&](qreal a, qreal b) { return cornerPoint(c, r, a, b); };
    path.lineTo(p(kCornerReach, 0));
    path.cubicTo(p(1.08849323, 0), p(0.86840689, 0), p(0.66993427, 0.06549600));
    path.lineTo(p(0.63149399, 0.07491100));
    path.cubicTo(p(0.37282392, 0.16905899), p(0.16906013, 0.37282401), p(0.07491176, 0.63149399));
    path.lineTo(p(0.06549569, 0.66993493));
    path.cubicTo(p(0, 0.86840701), p(0, 1.08849299), p(0, kCornerReach));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal shorter = std::min(rect.width(), rect.height());
    // An empty rectangle or a radius of zero or less gets square corners.
    if (rect.isEmpty() || radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Two curves share each side, so each may reach at most half of the shorter one. Radius 20
    // reaches about 30.6: a height of 50 leaves only 25, so plain arcs of radius 20 are used, and
    // a height of 30 cuts the radius to 15.
    if (radius * kCornerReach > shorter / 2) {
        const qreal r = std::min(radius, shorter / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Clockwise on screen (y grows downwards): top edge left to right first.
    const std::array<Corner, 4> corners{{
        {rect.topRight(), {-1, 0}, {0, 1}},
        {rect.bottomRight(), {0, -1}, {-1, 0}},
        {rect.bottomLeft(), {1, 0}, {0, -1}},
        {rect.topLeft(), {0, 1}, {1, 0}},
    }};
    // Starts where the top-left curve will end, so the last corner in the list leads back to this
    // point. The corners must stay in drawing order, since each one draws the edge leading to it.
    path.moveTo(rect.left() + kCornerReach * radius, rect.top());
    for (const Corner &c : corners)
        addCorner(path, c, radius);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    // A rectangle of 80 × 24 gets a radius of 12, which turns its short ends into half circles.
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace DesignKit

// -- Colour from a hexadecimal text ---------------------------------------------

namespace {

// Takes a whole code point, so letters beyond the 16-bit range are judged as one character and not
// as two surrogates.
bool isAlphanumeric(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Accepts ASCII digits and letters only. Digits of other scripts pass isAlphanumeric() and so
// survive the trimming, but give -1 here.
int hexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

QColor colorFromHex(const QString &text, const QPalette &palette)
{
    const QColor purple = Style::color(Style::SystemColor::Purple, palette);
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    // Trims the ends only: "#bf5af2" becomes "bf5af2", while a "#" in the middle stays and later
    // fails as a digit.
    while (begin < end && !isAlphanumeric(scalars.at(begin)))
        ++begin;
    // The test against begin keeps the index in range when the text holds nothing to keep; the
    // core is then empty.
    while (end > begin && !isAlphanumeric(scalars.at(end - 1)))
        --end;
    const QString core = QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()) + begin, end - begin);
    if (Text::graphemeCount(core) != 6)
        return purple;
    quint32 value = 0;
    for (const QChar ch : core) {
        const int digit = hexDigit(ch);
        if (digit < 0)
            return purple;
        // Each digit shifts the earlier ones up by four bits: "bf" gives 11 × 16 + 15 = 191. Six
        // digits fill exactly 24 bits, so nothing overflows.
        value = value * 16 + quint32(digit);
    }
    // 0xbf5af2 splits into red 191, green 90 and blue 242.
    return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

QColor colorFromHex(const QString &text)
{
    return colorFromHex(text, QGuiApplication::palette());
}

// -- Panel ----------------------------------------------------------------------

namespace {

// The nearest plain look of a translucent material: a light veil over the
// window in light themes, a faint lift in dark ones.
QColor materialColor(const QPalette &palette)
{
    // The last number is the alpha out of 255: about 7 % white in dark themes and 65 % in light
    // ones.
    return Style::isDark(palette) ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 166);
}

} // namespace

QColor DesignKit::cardGround(const QPalette &palette)
{
    // Uses the same materialColor() that Panel paints with, so the colour measured against follows
    // any change to the fill.
    return Style::over(materialColor(palette), Style::over(palette.color(QPalette::Window), Qt::black));
}

Panel::Panel(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    // Only the rounded shape is painted; the area outside its corners shows what lies behind the
    // card.
    setAttribute(Qt::WA_TranslucentBackground);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
}

void Panel::addWidget(QWidget *child)
{
    // Fixed and Maximum policies lack the grow flag and are aligned left at their own width;
    // without an alignment the child fills the column. The policy is read only here, so set it
    // before adding the child.
    const bool grows = child->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    m_column->addWidget(child, 0, grows ? Qt::Alignment() : Qt::AlignLeft);
}

void Panel::addLayout(QLayout *layout)
{
    m_column->addLayout(layout);
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is kept inside the widget, where nothing clips it.
    const QPainterPath shape = DesignKit::continuousRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 20);
    painter.fillPath(shape, materialColor(palette()));
    // The fill goes first: the inner half of this line lies over it.
    QPen pen(Style::foreground(Emphasis::Quaternary, palette()), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
}

// -- SectionHeader --------------------------------------------------------------

namespace {

// A one-line label that reports its whole text as its preferred width but
// may be squeezed (it then elides).
QLabel *squeezableLabel(const QString &text, const QFont &font, const QString &name, QWidget *parent)
{
    auto *label = new OneLineLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setText(text);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// The format is plain so that a text containing something like "<b>" is shown as written and not
// read as markup.
QLabel *plainLabel(const QString &text, const QFont &font, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    return label;
}

// A new style counts as well as a new palette, as the colours derived from either may differ.
bool isColorChange(const QEvent *event)
{
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
}

} // namespace

SectionHeader::SectionHeader(const QString &title, const QString &role, QWidget *parent)
    : QWidget(parent), m_roleText(role)
{
    // Maximum lets the row shrink below its preferred width, where the labels elide, but never
    // stretch beyond it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title = squeezableLabel(title, Style::font(TextStyle::Title3, QFont::DemiBold), QStringLiteral("title"), this);
    m_role = squeezableLabel(DesignKitTexts::rolePrefix() + role, Style::font(TextStyle::Title3), QStringLiteral("role"),
                             this);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addWidget(m_role, 0, Qt::AlignVCenter);
    applyColors();
}

QString SectionHeader::title() const
{
    return m_title->text();
}

QString SectionHeader::role() const
{
    // Returns the role as it was passed in; the label's text also carries the prefix.
    return m_roleText;
}

void SectionHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isColorChange(event))
        applyColors();
}

void SectionHeader::applyColors()
{
    // Only the role gets a colour of its own; the title keeps the inherited text colour.
    Style::setTextColor(m_role, Style::foreground(Emphasis::Tertiary, palette()));
}

// -- Metric ---------------------------------------------------------------------

Metric::Metric(const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
{
    // Fixed to the size hint, which follows the labels, so a longer value makes the metric wider.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_label = plainLabel(label, Style::font(TextStyle::Caption2), QStringLiteral("label"), this);
    m_value = plainLabel(value, Style::font(TextStyle::Subheadline, QFont::Medium), QStringLiteral("value"), this);
    column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addWidget(m_value, 0, Qt::AlignHCenter);
    applyColors();
}

QString Metric::label() const
{
    return m_label->text();
}

QString Metric::value() const
{
    return m_value->text();
}

void Metric::setValue(const QString &value)
{
    m_value->setText(value);
}

void Metric::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isColorChange(event))
        applyColors();
}

void Metric::applyColors()
{
    // The value keeps the inherited text colour, so only the label is set again.
    Style::setTextColor(m_label, Style::foreground(Emphasis::Tertiary, palette()));
}

// -- Pill -----------------------------------------------------------------------

Pill::Pill(const QString &text, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(0);
    m_text = plainLabel(text, Style::font(TextStyle::Caption, QFont::Medium), QStringLiteral("text"), this);
    row->addWidget(m_text);
}

QString Pill::text() const
{
    return m_text->text();
}

void Pill::setText(const QString &text)
{
    m_text->setText(text);
}

void Pill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Decided at each paint, so no colour is stored that a theme change could leave behind.
    const bool dark = Style::isDark(palette());
    // The inset is half the rim's width of 0.5, so the rim's outer edge falls exactly on the
    // widget's edge.
    const QPainterPath shape = DesignKit::capsule(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    painter.fillPath(shape, dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 140));
    // A light rim above a faint shade: the edge of a pane of glass.
    painter.strokePath(shape, QPen(dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 28), 0.5));
}

// -- EmptyTabState --------------------------------------------------------------

EmptyTabState::EmptyTabState(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    // No common spacing, because the two gaps below differ: 10 under the icon and 4 under the
    // title.
    column->setSpacing(0);
    // Created without a valid colour; applyColors() at the end of the constructor supplies it.
    m_icon = new SymbolLabel(icon, 44, QColor(), this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_title = plainLabel(title, Style::font(TextStyle::Title2, QFont::DemiBold), QStringLiteral("title"), this);
    m_subtitle = plainLabel(subtitle, Style::font(TextStyle::Callout), QStringLiteral("subtitle"), this);
    for (QLabel *label : {m_title, m_subtitle}) {
        // The labels are added to the column without an alignment and so take its full width,
        // which the wrapping needs; the text is centred inside each label instead.
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
    }
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(m_title);
    column->addSpacing(4);
    column->addWidget(m_subtitle);
    applyColors();
}

QString EmptyTabState::icon() const
{
    return m_icon->symbol();
}

QString EmptyTabState::title() const
{
    return m_title->text();
}

QString EmptyTabState::subtitle() const
{
    return m_subtitle->text();
}

void EmptyTabState::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (isColorChange(event))
        applyColors();
}

void EmptyTabState::applyColors()
{
    // The icon and the subtitle share this colour; the title stays in the inherited one.
    const QColor secondary = Style::foreground(Emphasis::Secondary, palette());
    m_icon->setColor(secondary);
    Style::setTextColor(m_subtitle, secondary);
}

} // namespace tolvar
