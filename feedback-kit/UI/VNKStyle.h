#pragma once

// Fonts, colours and the few small widgets the kit's screens share. Fonts
// are the application font at the kit's text styles; colours come from the
// palette (dimmed foregrounds as alphas of its text colour) or are the
// system colours in their light or dark variant, as the palette's window is
// light or dark. Text sizes follow the application font; other sizes are in
// logical pixels.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;

class QPalette;
class QPlainTextEdit;
class QPushButton;

namespace vnk::Style {

enum class Font { Headline, Caption, Callout, Title3, Body };
QFont font(Font style, std::optional<QFont::Weight> weight = std::nullopt);

enum class Color { Primary, Secondary, Quaternary, Accent, Green, Red, Yellow };
QColor color(Color role, const QPalette &palette);
QColor color(Color role);

// Sets the widget's text colours (window text, text, button text).
void setTextColor(QWidget *widget, const QColor &color);

// A plain-text label (never read as markup) in a font and colour.
QLabel *label(const QString &text, Font style, std::optional<Color> color = std::nullopt, QWidget *parent = nullptr);

// A push button that never takes Return for itself: Return goes to the
// view's default button (VNKDefaultButton), whatever has the focus.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent = nullptr);

// The bottom row of a sending form, added to `layout`: the thanks line
// (named "thanks") on the left, then a Cancel button (named "cancel",
// returned for the form to wire) and `send` on the right.
QPushButton *addSendRow(QBoxLayout *layout, QWidget *thanks, const QString &cancelText, QPushButton *send, QWidget *parent);

// A label with a leading symbol: the symbol's glyph in the label's colour,
// then the text. The text is plain, the symbol readable through
// Symbols::tagOf.
class SymbolLabel : public QLabel
{
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, Font style, Color color, QWidget *parent = nullptr);
    QString symbol() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    int symbolSize() const;

    Color m_color;
};

// A multi-line editor in a rounded 1 px border of the faintest foreground
// (6 px corners), at least `minHeight` high. The editor keeps Return for
// a line break and moves the focus on with Tab.
class EditorBox : public QWidget
{
    Q_OBJECT
public:
    EditorBox(const QString &editorName, int minHeight, QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return m_editor; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPlainTextEdit *m_editor;
};

} // namespace vnk::Style
