#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

class QWidget;

// Contrast as the user sees it: measured on painted pixels (a widget's
// grab() or render()), not on the colours a widget holds.
namespace tolvar::uicheck {

// The relative luminance (0…1) of an opaque colour and the contrast ratio
// (1…21) of two, as the web's accessibility guidelines define them: 4.5 is
// the least for text, 3 for symbols and pictures.
qreal relativeLuminance(const QColor &color);
qreal contrastRatio(const QColor &a, const QColor &b);

// The colour most pixels of `rect` in `image` have: the drawn background.
// `rect` is in the image's pixels.
QColor dominantColor(const QImage &image, const QRect &rect);
// The darkest and the lightest pixel of `rect`, and the one that contrasts
// most with `background`: the ink of text or a glyph drawn there.
QColor darkestInk(const QImage &image, const QRect &rect);
QColor lightestInk(const QImage &image, const QRect &rect);
QColor strongestInk(const QImage &image, const QRect &rect, const QColor &background);
// The contrast of the ink in `rect` with the background drawn there.
qreal paintedContrast(const QImage &image, const QRect &rect);

// How a focus indicator shows: the number of pixels of `area` (in the
// images' pixels) that the focus changed by at least `minimum` contrast,
// each pixel of `focused` against the same pixel of `unfocused`. Two
// pictures of one place, without and with the focus; a ring that can be
// seen changes about a line of pixels all round the control.
int focusChangedPixels(const QImage &unfocused, const QImage &focused, const QRect &area, qreal minimum = 3.0);

// The focus indicator of `control`, which has the focus: its window's
// picture at the control (and 8 points round it, where the box of a
// frameless field draws its ring) with the focus, and again
// once the focus has left it (the control keeps none afterwards). It shows
// when the pixels it changes by 3:1 or more add up to at least a line all
// round the control.
struct FocusIndicator {
    int changed = 0;   // pixels changed by at least 3:1
    int perimeter = 0; // pixels of a one-pixel line round the control
    bool shows() const { return perimeter > 0 && changed >= perimeter; }
};
FocusIndicator focusIndicator(QWidget *control);

// The dark colour scheme Debian's qt6ct ships ("darker.conf" in
// /usr/share/qt6ct/colors/), as a palette: white text on a near-black
// window, a deep blue highlight.
QPalette darkSchemePalette();
// The dark palette people give the Fusion style by hand (grey #353535
// window, #2a2a2a fields, #424242 alternate rows, a #2a82da highlight).
QPalette fusionDarkPalette();

} // namespace tolvar::uicheck
