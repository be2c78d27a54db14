#pragma once

// Small building blocks the cockpit's cards share: the tinted frame of the
// cards that carry a verdict, the rounded chip of a text, and a symbol as a
// button icon.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvar {

// A rounded rectangle with continuous corners behind the children, filled
// with the tint at `fillOpacity` and, when `strokeOpacity` is above 0,
// outlined 1 point wide with the tint at that opacity.
class TintedFrame : public QWidget
{
    Q_OBJECT
public:
    TintedFrame(qreal radius, qreal fillOpacity, qreal strokeOpacity, QWidget *parent = nullptr);

    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    qreal m_fillOpacity;
    qreal m_strokeOpacity;
    QColor m_tint = Qt::gray;
};

// A text on a filled rounded rectangle with continuous corners, at its own
// size; the text is plain. Given less room, the text is elided and the
// tooltip shows it whole.
class Chip : public QWidget
{
    Q_OBJECT
public:
    Chip(const QString &text, const QFont &font, QMargins insets, qreal radius, QColor fill,
         QWidget *parent = nullptr);

    QString text() const;
    QColor fill() const { return m_fill; }
    // Never wider than the card it stands in.
    QSize sizeHint() const override;
    QLabel *label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    qreal m_radius;
    QColor m_fill;
};

namespace CardFrames {
// A label of plain text in a text style and colour (invalid: the palette's).
QLabel *label(const QString &text, const QFont &font, const QColor &color = QColor(), QWidget *parent = nullptr);
// The symbol drawn at `points` in `color`, as a button icon.
QIcon symbolIcon(const QString &name, const QColor &color, qreal points);
// A button's look: filled with `tint` and white text (prominent), or the
// text in `tint` (bordered), as far as it reads on the button's face.
// Returns the text's colour, for the button's symbol.
QColor tintButton(QPushButton *button, const QColor &tint, bool prominent);
} // namespace CardFrames

} // namespace tolvar
