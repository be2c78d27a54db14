/*
 * Measures contrast on pictures of what was really painted, and builds the two dark palettes to
 * paint with. The colour finders visit a picture's pixels through one helper: the commonest colour
 * counts as the background, the darkest and lightest as candidates for the ink, and the ratio of
 * ink to background is the result. The focus functions compare two pictures of one place pixel by
 * pixel instead. Luminance underlies both kinds of measurement, and rectangles are in picture
 * pixels, not widget points.
 */
#include "Views/Check/PaintedContrast.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tolvar::uicheck {

namespace {

// Undoes the sRGB curve of one channel (0…1), since luminance adds up light, not stored values.
// Near black the curve is a straight line, hence the two cases.
qreal linear(qreal channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The pixels of `rect` (clipped to the image) as opaque colours.
template<typename Visit>
void eachPixel(const QImage &image, const QRect &rect, Visit visit)
{
    // One fixed 32-bit format lets the rows below be read as QRgb, whatever format the picture
    // came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A rectangle wholly outside the picture becomes empty, so `visit` never runs; the callers
    // have to cope with that.
    const QRect area = rect.intersected(rgb.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            visit(QColor::fromRgb(line[x]));
    }
}

} // namespace

qreal relativeLuminance(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The order of the colours doesn't matter, as the lighter one goes on top. White on black gives
// 1.05 / 0.05 = 21, equal colours give 1.
qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = relativeLuminance(a);
    const qreal lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor dominantColor(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    eachPixel(image, rect, [&](const QColor &c) { ++counts[c.rgb()]; });
    QRgb best = 0;
    // Below any count, so the first colour is taken. Without pixels the result stays opaque black,
    // not an invalid colour; between equal counts the hash's order decides.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QColor darkestInk(const QImage &image, const QRect &rect)
{
    QColor darkest;
    // Above the largest luminance, 1, so the first pixel always sets the colour. Without pixels it
    // stays invalid, which strongestInk() tests for.
    qreal low = 2;
    eachPixel(image, rect, [&](const QColor &c) {
        if (const qreal l = relativeLuminance(c); l < low) {
            low = l;
            darkest = c;
        }
    });
    return darkest;
}

QColor lightestInk(const QImage &image, const QRect &rect)
{
    QColor lightest;
    qreal high = -1;
    eachPixel(image, rect, [&](const QColor &c) {
        if (const qreal l = relativeLuminance(c); l > high) {
            high = l;
            lightest = c;
        }
    });
    return lightest;
}

// The two extremes are enough, because contrast grows with the distance in luminance on either
// side of the background. On a background of luminance 0.2, white gives 1.05 / 0.25 = 4.2 and
// black 0.25 / 0.05 = 5, so black is the ink.
QColor strongestInk(const QImage &image, const QRect &rect, const QColor &background)
{
    const QColor dark = darkestInk(image, rect);
    const QColor light = lightestInk(image, rect);
    if (!dark.isValid())
        return {};
    return contrastRatio(dark, background) >= contrastRatio(light, background) ? dark : light;
}

qreal paintedContrast(const QImage &image, const QRect &rect)
{
    const QColor background = dominantColor(image, rect);
    const QColor ink = strongestInk(image, rect, background);
    // A rectangle without pixels counts as no contrast. One painted in a single colour gives 1
    // too, its ink being its background.
    return ink.isValid() ? contrastRatio(ink, background) : 1.0;
}

int focusChangedPixels(const QImage &unfocused, const QImage &focused, const QRect &area, qreal minimum)
{
    const QImage before = unfocused.convertToFormat(QImage::Format_RGB32);
    const QImage after = focused.convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes are compared only where both have pixels, which keeps the row
    // reads in bounds.
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    int changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *was = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *now = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The plain comparison comes first: it spares equal pixels the costly ratio, and keeps
            // them uncounted even with a `minimum` of 1 or less.
            if (was[x] != now[x] && contrastRatio(QColor::fromRgb(was[x]), QColor::fromRgb(now[x])) >= minimum)
                ++changed;
        }
    }
    return changed;
}

FocusIndicator focusIndicator(QWidget *control)
{
    QWidget *window = control->window();
    const QRect area = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-8, -8, 8, 8);
    const QImage focused = window->grab(area).toImage();
    // The focused picture must be taken before this line, since the focus isn't given back.
    control->clearFocus();
    const QImage unfocused = window->grab(area).toImage();
    const qreal ratio = focused.devicePixelRatio();
    FocusIndicator out;
    // Both pictures hold only the grabbed area, so the whole picture is compared, not `area`,
    // which is in window coordinates.
    out.changed = focusChangedPixels(unfocused, focused, focused.rect());
    // Scaled to device pixels, as `changed` counts those: a control of 100×30 points at ratio 2
    // needs 2 × 130 × 2 = 520.
    out.perimeter = qRound(2 * (control->width() + control->height()) * ratio);
    return out;
}

QPalette darkSchemePalette()
{
    // The scheme's active colours in the order of QPalette's colour roles.
    static const QStringList active = QStringLiteral(
        "#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, #ffffffff, "
        "#ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, "
        "#ff3f3f36, #ffffffff, #80ffffff").split(QStringLiteral(", "));
    static const QStringList disabled = QStringLiteral(
        "#ff808080, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ff808080, #ffffffff, #ff808080, "
        "#ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #ff808080, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, "
        "#ff3f3f36, #ffffffff, #80ffffff").split(QStringLiteral(", "));
    QPalette palette;
    for (int role = 0; role < active.size(); ++role) {
        // The list has an entry for this role too, so that its positions match the role numbers;
        // it is skipped because the role holds no colour.
        if (role == QPalette::NoRole)
            continue;
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(QPalette::Active, r, QColor::fromString(active.at(role)));
        palette.setColor(QPalette::Inactive, r, QColor::fromString(active.at(role)));
        palette.setColor(QPalette::Disabled, r, QColor::fromString(disabled.at(role)));
    }
    return palette;
}

QPalette fusionDarkPalette()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor grey(0x7f, 0x7f, 0x7f);
    QPalette palette(Qt::white, window, window.lighter(150), window.darker(200), window.darker(150), Qt::white,
                     Qt::white, QColor(0x2a, 0x2a, 0x2a), window);
    palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, grey);
    palette.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    // The disabled colours come last: a setColor() without a group sets all groups and would
    // overwrite them.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

} // namespace tolvar::uicheck
