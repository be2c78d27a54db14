#pragma once

#include <QColor>
#include <QFont>

class QPalette;
class QWidget;

// The one style table of the views: named text styles, the system colours
// by role and the foreground colours of falling emphasis. The styles' sizes
// are points at the platform's default body size of 13; they are scaled by
// the application font, so a larger desktop font enlarges every style and
// the stock controls alike.
namespace tolvar::Style {

enum class TextStyle { Caption, Caption2, Footnote, Callout, Subheadline, Body, Headline, Title3, Title2, Title };

struct TextStyleSpec {
    qreal points;
    QFont::Weight weight;
};

TextStyleSpec spec(TextStyle style);
// The application font at the style's size and weight.
QFont font(TextStyle style);
QFont font(TextStyle style, QFont::Weight weight);
// The system's fixed-width font at `points`, regular weight.
QFont monospaced(qreal points);

// The body size the style table's points are given at.
constexpr qreal kDefaultBodyPoints = 13;
// `font` at `points` of the style table, scaled by the application font.
void setDesignSize(QFont &font, qreal points);

// The system colours by role. Each has a light and a dark variant; the one
// that fits the palette's window colour is picked.
enum class SystemColor { Red, Orange, Yellow, Green, Mint, Teal, Cyan, Blue, Indigo, Purple, Pink, Brown, Gray };

QColor color(SystemColor role, const QPalette &palette);
// Against the application's palette.
QColor color(SystemColor role);

// Foreground colours of falling emphasis: the palette's text colour with the
// emphasis' alpha, so they work on light and dark themes alike.
enum class Emphasis { Primary, Secondary, Tertiary, Quaternary };

qreal alpha(Emphasis emphasis);
QColor foreground(Emphasis emphasis, const QPalette &palette);
QColor foreground(Emphasis emphasis);

// `base` with its alpha multiplied by `opacity` (0…1).
QColor withOpacity(QColor base, qreal opacity);

// Whether the palette's window colour is dark.
bool isDark(const QPalette &palette);

// `top` painted over the opaque `bottom`, as an opaque colour.
QColor over(const QColor &top, const QColor &bottom);
// The contrast ratio (1…21) of two opaque colours, by their relative
// luminance in the sense of the web's accessibility guidelines.
qreal contrastRatio(const QColor &a, const QColor &b);
// `ink` where it reads on the opaque `background` at `minimum` contrast
// (4.5 for text, 3 for symbols and pictures); else the least step from it
// towards white or black (whichever the background contrasts more with)
// that does, opaque. A tint keeps its hue as far as the contrast allows.
QColor readableOn(const QColor &ink, const QColor &background, qreal minimum = 4.5);

// Sets the widget's text colour (its WindowText, Text and ButtonText roles),
// made legible first: a colour that would contrast less than 6.5:1 with the
// palette's window is moved towards black (in a dark palette: white) until it
// does, so faint and tinted texts stay readable on the cards too. The two
// faint levels stay apart: the secondary level is moved to 7.5:1, the
// tertiary level (and fainter) to 6:1.
void setTextColor(QWidget *widget, const QColor &color);

// `color` as setTextColor makes it legible on `palette`'s grounds, for
// texts coloured another way (a style sheet, a painter).
QColor legibleText(const QColor &color, const QPalette &palette);
// The contrast ratio (1…21) of `ink` drawn over the opaque `ground`, by the
// relative luminance of the accessibility guidelines.
double inkContrast(const QColor &ink, const QColor &ground);
// `ground` (drawn over `under` where it is translucent) moved towards black
// just far enough that `ink` drawn over it reaches `minimum` contrast, for
// white text on an accent fill; opaque once moved.
QColor deepenedFor(const QColor &ground, const QColor &ink, double minimum, const QColor &under = Qt::white);

} // namespace tolvar::Style
