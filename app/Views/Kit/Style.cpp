#include "Views/Kit/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tolvar::Style {

TextStyleSpec spec(TextStyle style)
{
    switch (style) {
    case TextStyle::Caption:
        return {11, QFont::Normal};
    case TextStyle::Caption2:
        return {10, QFont::Normal};
    case TextStyle::Footnote:
        return {11, QFont::Normal};
    case TextStyle::Callout:
        return {13, QFont::Normal};
    case TextStyle::Subheadline:
        return {12, QFont::Normal};
    case TextStyle::Body:
        return {13, QFont::Normal};
    case TextStyle::Headline:
        return {13, QFont::DemiBold};
    case TextStyle::Title3:
        return {15, QFont::Normal};
    case TextStyle::Title2:
        return {17, QFont::Normal};
    case TextStyle::Title:
        return {22, QFont::Normal};
    }
    return {13, QFont::Normal};
}

QFont font(TextStyle style)
{
    return font(style, spec(style).weight);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont f = QApplication::font();
    setDesignSize(f, spec(style).points);
    f.setWeight(weight);
    return f;
}

void setDesignSize(QFont &font, qreal points)
{
    const QFont application = QApplication::font();
    if (application.pointSizeF() > 0)
        font.setPointSizeF(points * application.pointSizeF() / kDefaultBodyPoints);
    else
        font.setPixelSize(std::max(1, qRound(points * application.pixelSize() / kDefaultBodyPoints)));
}

QFont monospaced(qreal points)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setDesignSize(f, points);
    f.setWeight(QFont::Normal);
    return f;
}

namespace {

struct Pair {
    QRgb light;
    QRgb dark;
};

Pair pair(SystemColor role)
{
    switch (role) {
    case SystemColor::Red:
        return {0xffff3b30, 0xffff453a};
    case SystemColor::Orange:
        return {0xffff9500, 0xffff9f0a};
    case SystemColor::Yellow:
        return {0xffffcc00, 0xffffd60a};
    case SystemColor::Green:
        return {0xff28cd41, 0xff32d74b};
    case SystemColor::Mint:
        return {0xff00c7be, 0xff63e6e2};
    case SystemColor::Teal:
        return {0xff59adc4, 0xff6ac4dc};
    case SystemColor::Cyan:
        return {0xff55bef0, 0xff5ac8f5};
    case SystemColor::Blue:
        return {0xff007aff, 0xff0a84ff};
    case SystemColor::Indigo:
        return {0xff5856d6, 0xff5e5ce6};
    case SystemColor::Purple:
        return {0xffaf52de, 0xffbf5af2};
    case SystemColor::Pink:
        return {0xffff2d55, 0xffff375f};
    case SystemColor::Brown:
        return {0xffa2845e, 0xffac8e68};
    case SystemColor::Gray:
        return {0xff8e8e93, 0xff98989d};
    }
    return {0xff8e8e93, 0xff98989d};
}

} // namespace

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor over(const QColor &top, const QColor &bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

namespace {

qreal linear(qreal channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(float(from.redF() + t * (to.redF() - from.redF())),
                            float(from.greenF() + t * (to.greenF() - from.greenF())),
                            float(from.blueF() + t * (to.blueF() - from.blueF())));
}

// `from` moved towards `pole` just far enough that `enough` holds. Contrast
// grows steadily on the way to a pole, so the step is halved sixteen times.
template<typename Enough>
QColor movedTowards(const QColor &from, const QColor &pole, Enough enough)
{
    qreal low = 0;
    qreal high = 1;
    for (int i = 0; i < 16; ++i) {
        const qreal t = (low + high) / 2;
        (enough(mixed(from, pole, t)) ? high : low) = t;
    }
    return mixed(from, pole, high);
}

} // namespace

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &ink, const QColor &background, qreal minimum)
{
    const QColor ground = over(background, Qt::black);
    const QColor drawn = over(ink, ground);
    // A little above the minimum: the drawn pixels are rounded to 8 bits.
    const qreal target = minimum + 0.05;
    if (contrastRatio(drawn, ground) >= target)
        return ink;
    const QColor pole = contrastRatio(Qt::white, ground) >= contrastRatio(Qt::black, ground) ? QColor(Qt::white)
                                                                                              : QColor(Qt::black);
    return movedTowards(drawn, pole, [&](const QColor &moved) { return contrastRatio(moved, ground) >= target; });
}

QColor color(SystemColor role, const QPalette &palette)
{
    const Pair p = pair(role);
    return QColor::fromRgba(isDark(palette) ? p.dark : p.light);
}

QColor color(SystemColor role)
{
    return color(role, QApplication::palette());
}

qreal alpha(Emphasis emphasis)
{
    switch (emphasis) {
    case Emphasis::Primary:
        return 0.85;
    case Emphasis::Secondary:
        return 0.55;
    case Emphasis::Tertiary:
        return 0.26;
    case Emphasis::Quaternary:
        return 0.1;
    }
    return 1.0;
}

QColor foreground(Emphasis emphasis, const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(alpha(emphasis));
    return c;
}

QColor foreground(Emphasis emphasis)
{
    return foreground(emphasis, QApplication::palette());
}

QColor withOpacity(QColor base, qreal opacity)
{
    base.setAlphaF(base.alphaF() * std::clamp(opacity, 0.0, 1.0));
    return base;
}

namespace {

// The contrast a text colour keeps on the palette's grounds. Well above the 4.5:1
// of the accessibility guidelines, so it still reads on the tinted cards,
// badges and selected rows a little darker (or, in a dark palette, lighter)
// than the window.
constexpr double kTextContrast = 6.5;
// The two faint levels of emphasis stay two: the secondary level keeps
// more, the tertiary level (and fainter) less, both still 4.5:1 on a card a
// shade off the window in light and dark palettes.
constexpr double kSecondaryTextContrast = 7.5;
constexpr double kFaintTextContrast = 6.0;

double targetFor(const QColor &ink)
{
    if (ink.alphaF() <= alpha(Emphasis::Tertiary) + 0.01)
        return kFaintTextContrast;
    if (ink.alphaF() <= alpha(Emphasis::Secondary) + 0.01)
        return kSecondaryTextContrast;
    return kTextContrast;
}

// `ink` as it reads on the palette's grounds: the faint emphasis levels and
// the light system tints (orange, blue, grey) are darkened (in a dark
// palette: lightened) just enough, keeping their hue. An ink meant for a
// fill of its own (white on a tinted button, dark on a yellow badge) lies on
// the other side of the ground and is left alone.
QColor legible(const QColor &ink, const QPalette &palette)
{
    const bool dark = isDark(palette);
    // The ground the text contrasts least with: the darkest of the window,
    // base and button colours in a light palette, the lightest in a dark one.
    QColor ground = palette.color(QPalette::Window);
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button}) {
        const QColor other = palette.color(role);
        if ((luminance(other) > luminance(ground)) == dark)
            ground = other;
    }
    const QColor drawn = over(ink, ground);
    const double target = targetFor(ink);
    if ((luminance(drawn) < luminance(ground)) == dark || contrastRatio(drawn, ground) >= target)
        return ink;
    const QColor pole = dark ? QColor(Qt::white) : QColor(Qt::black);
    return movedTowards(drawn, pole, [&](const QColor &moved) { return contrastRatio(moved, ground) >= target; });
}

} // namespace

void setTextColor(QWidget *widget, const QColor &requested)
{
    const QColor color = legible(requested, widget->palette());
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    // A label inside a button draws with the button's foreground role.
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

QColor legibleText(const QColor &color, const QPalette &palette)
{
    return legible(color, palette);
}

double inkContrast(const QColor &ink, const QColor &ground)
{
    const QColor opaque = over(ground, Qt::black);
    return contrastRatio(over(ink, opaque), opaque);
}

QColor deepenedFor(const QColor &ground, const QColor &ink, double minimum, const QColor &under)
{
    const QColor opaque = over(ground, over(under, Qt::black));
    if (inkContrast(ink, opaque) >= minimum)
        return ground;
    return movedTowards(opaque, Qt::black, [&](const QColor &moved) { return inkContrast(ink, moved) >= minimum; });
}

} // namespace tolvar::Style
