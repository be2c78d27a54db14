/*
 * Turns the kit's text styles and colour roles into concrete fonts and colours, and builds the
 * shared labels, buttons and boxes from them. Fonts are computed from the application font at the
 * moment of the call, colours from the palette passed in or the application's. A widget therefore
 * keeps what it was given unless it reapplies it, as the symbol label does for its colour when the
 * application palette changes.
 */
#include "UI/VNKStyle.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "UI/VNKSymbols.h"

namespace vnk::Style {

namespace {

struct Spec {
    int points; // at the platform's default body size of 13
    QFont::Weight weight;
};

Spec spec(Font style)
{
    switch (style) {
    case Font::Headline:
        return {13, QFont::DemiBold};
    case Font::Caption:
        return {11, QFont::Normal};
    case Font::Callout:
        return {12, QFont::Normal};
    case Font::Title3:
        return {15, QFont::Normal};
    case Font::Body:
        return {13, QFont::Normal};
    }
    return {13, QFont::Normal};
}

bool isDark(const QPalette &palette)
{
    // The window background decides: below half lightness counts as dark, exactly half as light.
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor pick(const QPalette &palette, QRgb light, QRgb dark)
{
    return QColor::fromRgba(isDark(palette) ? dark : light);
}

QColor faded(const QPalette &palette, float alpha)
{
    // The alpha replaces the text colour's own, so the result blends with whatever lies behind the
    // text and suits light and dark palettes alike.
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(alpha);
    return c;
}

} // namespace

QFont font(Font style, std::optional<QFont::Weight> weight)
{
    const Spec s = spec(style);
    // The sizes are points at the platform's default body size of 13,
    // scaled by the application font like the stock controls.
    constexpr qreal kDefaultBody = 13;
    QFont f = QApplication::font();
    // A font set in pixels reports a point size of -1, hence the second branch, which keeps at
    // least one pixel. With a 10 pt application font a Caption becomes 11 * 10 / 13, about 8.5 pt.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(s.points * f.pointSizeF() / kDefaultBody);
    else
        f.setPixelSize(std::max(1, qRound(s.points * f.pixelSize() / kDefaultBody)));
    f.setWeight(weight.value_or(s.weight));
    return f;
}

QColor color(Color role, const QPalette &palette)
{
    switch (role) {
    case Color::Primary:
        return faded(palette, 0.85f);
    case Color::Secondary:
        return faded(palette, 0.55f);
    case Color::Quaternary:
        return faded(palette, 0.1f);
    case Color::Accent:
        return palette.color(QPalette::Highlight);
    case Color::Green:
        return pick(palette, 0xff28cd41, 0xff32d74b);
    case Color::Red:
        return pick(palette, 0xffff3b30, 0xffff453a);
    case Color::Yellow:
        return pick(palette, 0xffffcc00, 0xffffd60a);
    }
    return palette.color(QPalette::WindowText);
}

QColor color(Color role)
{
    return color(role, QApplication::palette());
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Changes a copy of the current palette, so the other roles stay. Labels draw with WindowText,
    // editors with Text and buttons with ButtonText, which is why all three are set.
    QPalette p = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, color);
    widget->setPalette(p);
}

QLabel *label(const QString &text, Font style, std::optional<Color> color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font(style));
    if (color)
        setTextColor(l, Style::color(*color, l->palette()));
    return l;
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // Inside a dialog a push button is auto-default unless told otherwise and would then react to
    // Return.
    b->setAutoDefault(false);
    return b;
}

QPushButton *addSendRow(QBoxLayout *layout, QWidget *thanks, const QString &cancelText, QPushButton *send, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    thanks->setObjectName(QStringLiteral("thanks"));
    row->addWidget(thanks);
    row->addStretch(1);
    // Left unconnected here; the form connects the returned button to its own way out.
    QPushButton *cancel = button(cancelText, QStringLiteral("cancel"), parent);
    row->addWidget(cancel);
    row->addWidget(send);
    layout->addLayout(row);
    return cancel;
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, Font style, Color color, QWidget *parent)
    : QLabel(text, parent), m_color(color)
{
    setTextFormat(Qt::PlainText);
    setFont(Style::font(style));
    Symbols::tag(this, symbol);
    // Reserves room on the left for the glyph plus a 5 px gap, so a 16 px symbol moves the text by
    // 21 px. It must follow setFont(), since symbolSize() measures the label's font.
    setContentsMargins(symbolSize() + 5, 0, 0, 0);
    applyColor();
}

QString SymbolLabel::symbol() const
{
    return Symbols::tagOf(this);
}

int SymbolLabel::symbolSize() const
{
    return qRound(QFontMetricsF(font()).height());
}

void SymbolLabel::applyColor()
{
    // Starts from the application palette because the label's own text roles already hold the
    // colour set last time.
    setTextColor(this, color(m_color, QApplication::palette()));
}

void SymbolLabel::changeEvent(QEvent *event)
{
    // Setting the label's palette raises PaletteChange, a different event, so applyColor() does
    // not trigger itself here.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColor();
    QLabel::changeEvent(event);
}

void SymbolLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    const int size = symbolSize();
    // Centred vertically in the label and flush left, inside the margin the constructor reserved.
    // Its height is the font's line height, so it grows with the text.
    const QRectF box(0, (height() - size) / 2.0, size, size);
    Symbols::paint(painter, box, symbol(), palette().color(QPalette::WindowText), size);
}

EditorBox::EditorBox(const QString &editorName, int minHeight, QWidget *parent) : QWidget(parent), m_editor(new QPlainTextEdit(this))
{
    m_editor->setObjectName(editorName);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setTabChangesFocus(true);
    // The viewport and the editor both stay transparent so that the rounded background drawn by
    // paintEvent() shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_editor);
    setMinimumHeight(minHeight);
    // Giving focus to the box puts the cursor in the editor.
    setFocusProxy(m_editor);
}

void EditorBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1 px pen inside the widget; on the bare rectangle half of
    // the line would be cut off at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(color(Color::Quaternary, palette()), 1));
    painter.drawPath(path);
}

} // namespace vnk::Style
