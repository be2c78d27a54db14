#pragma once

// The design kit: small view components with one look, shared by the
// cockpit and the knowledge, resonance and finds windows. Each component is
// built from its parameters, reads nothing else (no store) and starts no
// work; actions are handed in by the caller and called on the main thread.
// Texts the caller passes are shown unchanged. Sizes are in design points
// (one point is one logical pixel, see Style.h).
//
// Components with a fixed shape (badges, pills, icons, the rating, metrics)
// have a fixed size policy: a layout shows them at their own size. The
// wrapping layout for rows of chips is FlowLayout.h; the mascot Mascot.h.

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "Views/Kit/Style.h"

class QFocusEvent;
class QLabel;
class QLayout;
class QPainter;
class QVBoxLayout;

namespace tolvar {

class RoundedFill;
class SymbolLabel;

// The kit's own texts, byte for byte.
namespace DesignKitTexts {
QString staleDays(int days);      // "vor 13 Tagen"
QString rolePrefix();             // "· " (before a section's role)
QString ratingButton(int number); // "3 von 5 Strobian vergeben"
QString ratingTip();              // "Deine persönliche Priorität: 1–5 Strobian"
QString ratingLabel(int value);   // "Favoriten-Bewertung 3 von 5 Strobian"
QString gemWord();                // "Gem"
QString gemLabel(int score);      // "Gem-Score 80 von 100"
} // namespace DesignKitTexts

namespace DesignKit {

// A rounded rectangle with continuous (curvature-smooth) corners: each
// corner's curve starts about 1.53 × radius from the corner. When the rect is
// too small for that, the corners are plain circular arcs of at most half the
// shorter side.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);
// A capsule: ends of half the height (or width, if that is shorter).
QPainterPath capsule(const QRectF &rect);
// The controls' focus ring: shown only when the focus came from the
// keyboard (Tab, Shift+Tab, a shortcut), not when a window hands its first
// control the focus on opening; 2 points in the highlight colour, just
// inside the widget, with corners of `radius`.
bool isKeyboardFocus(const QFocusEvent *event);
void paintFocusRing(QPainter &painter, const QWidget &widget, qreal radius);
// The opaque colour a card (Panel) shows: its translucent fill over the
// palette's window. What a text drawn on a card is measured against.
QColor cardGround(const QPalette &palette);
// A checkable segment of a picker (a filter, a source): while checked it
// stands on the palette's highlight colour in its highlighted-text colour,
// so the chosen one shows in light and dark palettes alike (a style's own
// pressed face differs from the others by a shade that dark themes lose).
void markCheckedSegment(QAbstractButton *segment);
// The ring's colour on `ground`: the palette's highlight, moved as far as
// it takes to stand out 4.5:1 there (a dark theme's deep blue on its
// near-black window would not), so it keeps 3:1 on gradients and at its
// antialiased edges.
QColor focusRingColor(const QPalette &palette, const QColor &ground);
// The same ring over a control its style paints (a push or tool button),
// for controls whose own focus frame hardly shows: a borderless symbol, a
// tinted fill. Drawn by a child that takes no input, shown while the
// keyboard brought the focus. `ink` gives its colour at paint time (by
// default `focusRingColor` on the window colour); `inset` moves it into the
// control, so a ring in the text's colour sits on a fill of its own.
void addFocusRing(QWidget *control, qreal radius, std::function<QColor()> ink = {}, qreal inset = 0);
// Whether `control` draws the ring itself (addFocusRing), so the style
// leaves it out.
bool hasOwnFocusRing(const QWidget *control);
// The ring round `box` while `field` inside it has the focus, however it
// came: a text field's focus is where the typing goes, a click included.
void addFieldFocusRing(QWidget *box, QWidget *field, qreal radius);

} // namespace DesignKit

// The colour of a six-digit hexadecimal text such as "#bf5af2": characters
// that are not letters, marks or digits are trimmed from both ends (a "#",
// blanks, line breaks); exactly six hexadecimal digits (either case) must
// remain, else the result is the system purple. Opacity is always 1.
QColor colorFromHex(const QString &text, const QPalette &palette);
// Against the application's palette (which picks the purple's variant).
QColor colorFromHex(const QString &text);

// A card: the children stand top to bottom, 12 points apart, inside an inset
// of 16 points, on a translucent fill in a rounded rectangle (radius 20,
// continuous corners) outlined 0.5 points wide in the quaternary colour. The
// card's size follows its content and the caller's layout.
class Panel : public QWidget
{
    Q_OBJECT
public:
    explicit Panel(QWidget *parent = nullptr);

    // Adds a child at the bottom, at the leading edge: a child that can grow
    // horizontally (labels, rows) takes the card's inner width and draws its
    // content from the leading edge; a child of fixed width (badges, pills)
    // stands at the leading edge at its own width.
    void addWidget(QWidget *child);
    void addLayout(QLayout *layout);
    // The column itself, for stretches or insertions.
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// A section title: the title (title 3, semibold), then "· " and the role
// (title 3, tertiary colour), in one row at the style's default spacing.
// Either text is elided at its end when the row is too narrow.
class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    SectionHeader(const QString &title, const QString &role, QWidget *parent = nullptr);

    QString title() const;
    QString role() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_title;
    QLabel *m_role;
    QString m_roleText;
};

// A borderless icon button: the symbol at 12 points on a 28 × 24 tile filled
// with the quaternary colour (radius 6, continuous corners); the whole tile
// takes the click. `tip` is its tooltip and accessible name. A disabled icon
// is dimmed and ignores clicks, but still shows its tooltip. Reachable with
// Tab; Space presses it.
class ActionIcon : public QAbstractButton
{
    Q_OBJECT
public:
    ActionIcon(const QString &icon, const QString &tip, bool disabled, std::function<void()> action,
               QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    QString tip() const { return toolTip(); }

    QSize sizeHint() const override { return tileSize(); }
    QSize minimumSizeHint() const override { return tileSize(); }

    static constexpr QSize tileSize() { return {28, 24}; }
    static constexpr qreal symbolPoints() { return 12; }
    static constexpr qreal cornerRadius() { return 6; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_icon;
    std::function<void()> m_action;
    bool m_showsFocus = false;
};

// A capsule "vor N Tagen" (caption, secondary colour) after a 6-point dot in
// the staleness colour, on the quaternary colour; insets 8 × 3 points.
class StaleBadge : public QWidget
{
    Q_OBJECT
public:
    explicit StaleBadge(int days, QWidget *parent = nullptr);

    int days() const { return m_days; }
    void setDays(int days);

    // Green up to 13 days (also 0 and below), orange 14 to 59, red from 60.
    static Style::SystemColor staleColor(int days);
    QColor dotColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    int m_days;
    RoundedFill *m_dot;
    QLabel *m_text;
};

// Five mascot buttons (mood waving, `size` points high, 2 points apart) for
// the numbers 1 to 5. Button n is filled (full colour) when `value` is set
// and n ≤ value; unfilled ones are desaturated by 85 % at 25 % opacity. A
// click (or Space) on button n calls onRate(n), also when n is the current
// value: what that means is the caller's decision. The rating never changes
// its value itself; the caller sets it with setValue().
class FavoriteRating : public QWidget
{
    Q_OBJECT
public:
    FavoriteRating(std::optional<int> value, qreal size, std::function<void(int)> onRate, QWidget *parent = nullptr);

    std::optional<int> value() const { return m_value; }
    void setValue(std::optional<int> value);
    qreal mascotSize() const { return m_size; }

    static bool isFilled(int number, std::optional<int> value);
    // The button for `number` (1 to 5).
    QAbstractButton *button(int number) const;

private:
    void applyValue();

    std::optional<int> m_value;
    qreal m_size;
    std::function<void(int)> m_onRate;
    QList<QAbstractButton *> m_buttons;
};

// A label (caption 2, tertiary colour) over a value (subheadline, medium),
// centred, 1 point apart.
class Metric : public QWidget
{
    Q_OBJECT
public:
    Metric(const QString &label, const QString &value, QWidget *parent = nullptr);

    QString label() const;
    QString value() const;
    void setValue(const QString &value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_label;
    QLabel *m_value;
};

// A text (caption, medium) in a capsule of frosted glass, insets 10 × 4.
// Qt has no glass effect: the capsule is a translucent light fill with a
// hairline rim, so the window shows through.
class Pill : public QWidget
{
    Q_OBJECT
public:
    explicit Pill(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

// The score (callout, bold) and "Gem" (caption 2), 3 points apart, in the
// score colour, on that colour at 12 % opacity (radius 6, continuous
// corners); insets 8 × 3. Accessible name "Gem-Score N von 100".
class GemBadge : public QWidget
{
    Q_OBJECT
public:
    explicit GemBadge(int score, QWidget *parent = nullptr);

    int score() const { return m_score; }
    void setScore(int score);

    // Orange from 80, blue 60 to 79, the secondary colour below 60.
    static QColor scoreColor(int score, const QPalette &palette);
    QColor color() const { return scoreColor(m_score, palette()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    int m_score;
    QLabel *m_number;
    QLabel *m_word;
};

// The placeholder of an empty tab: a large symbol, the title as heading and
// the subtitle as description, centred; takes the full width, with 24 points
// above and below. No button, no action.
class EmptyTabState : public QWidget
{
    Q_OBJECT
public:
    EmptyTabState(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString icon() const;
    QString title() const;
    QString subtitle() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    SymbolLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace tolvar
