#pragma once

// The kit's own small symbol table: symbol names (such as
// "checkmark.circle.fill") to glyphs of the Material Design Icons font the
// system provides. The kit looks the font up itself; without it, or for a
// name it does not know, a symbol is drawn as a plain circle.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;
class QRectF;
class QWidget;

namespace vnk::Symbols {

std::optional<char32_t> codePoint(const QString &name);
bool fontAvailable();
// The icon font at `pixels`.
QFont font(int pixels);

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal pixels);
QPixmap pixmap(const QString &name, const QColor &color, int pixels, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int pixels);

// The symbol a widget shows, kept on the widget so tests and the probe can
// read it back.
void tag(QWidget *widget, const QString &name);
QString tagOf(const QWidget *widget);

} // namespace vnk::Symbols
