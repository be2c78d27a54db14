#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// The views name their symbols with the platform symbol names the texts use
// ("checkmark.circle.fill", "arrow.triangle.2.circlepath"); this table maps
// each to a glyph of the Material Design Icons font. The code points are
// those of the font's own style sheet (materialdesignicons.css of Debian's
// fonts-materialdesignicons-webfont); a test checks them against it. An
// unknown name draws the fallback glyph and is logged once.
namespace tolvar::Symbols {

struct Entry {
    const char *name;    // the symbol name the views use
    const char *mdiName; // the font's icon name, without "mdi-"
    char32_t code;
};

// Every known symbol, sorted by name.
const QList<Entry> &table();
// The glyph of a known name; none for an unknown one.
std::optional<char32_t> codePoint(const QString &name);
// The glyph to draw: the name's, else the fallback (logged once per name).
char32_t glyph(const QString &name);
// A question mark in a circle.
char32_t fallbackGlyph();

// The font file (found through the data folders, else Debian's place).
QString fontPath();
// Loads the font once; false when it cannot be loaded (logged once).
bool fontAvailable();
// The symbol font at `points` of the style table: like the text styles it
// is scaled by the application font, so symbols grow with the text beside
// them (at the default body size one design point is one logical pixel).
QFont font(qreal points);
// The side of the square a symbol at `points` fills, in logical pixels.
int side(qreal points);
// The design points at which a symbol fills `pixels`, whatever the
// application font: for symbols that stand in for pictures.
qreal pointsForSide(qreal pixels);

// Draws the symbol centred in `rect` at `points` in `color`. Without the
// font a plain circle outline stands in.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal points);

} // namespace tolvar::Symbols

namespace tolvar {

// One symbol as a small widget, sized to the symbol's square.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolLabel(QString name = QString(), qreal points = 13, QColor color = QColor(),
                         QWidget *parent = nullptr);

    const QString &symbol() const { return m_name; }
    void setSymbol(const QString &name);
    qreal points() const { return m_points; }
    void setPoints(qreal points);
    // An invalid colour draws in the palette's text colour.
    QColor color() const;
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_points;
    QColor m_color;
};

} // namespace tolvar
