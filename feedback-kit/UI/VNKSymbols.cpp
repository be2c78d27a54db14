/*
 * Draws named symbols as glyphs of an icon font found on the system. A name is looked up in a
 * fixed table, the font is loaded on first use, and paint() combines the two or draws a circle
 * when either is missing. The pixmaps and icons go through paint() as well, so they share that
 * fallback.
 */
#include "UI/VNKSymbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace vnk::Symbols {

namespace {

struct Entry {
    const char *name;
    char32_t code; // in materialdesignicons-webfont
};

// Only the symbols the kit's screens show.
constexpr Entry kTable[] = {
    {"checkmark.circle.fill", 0xF5E0}, // check-circle
    {"eurosign.circle", 0xF1AD},       // currency-eur
    {"paperplane", 0xF48A},            // send
    {"star", 0xF4D2},                  // star-outline
    {"star.fill", 0xF4CE},             // star
    {"megaphone.fill", 0xF0E6},        // bullhorn
    {"xmark", 0xF156},                 // close
    {"ladybug", 0xF0E4},               // bug
    {"bubble.left", 0xF365},           // message-outline
    {"chart.bar", 0xF128},             // chart-bar
    {"stop.circle", 0xF667},           // stop-circle-outline
    {"mic.fill", 0xF36C},              // microphone
    {"waveform", 0xF430},              // pulse
    {"stop.fill", 0xF4DB},             // stop
    {"chevron.left", 0xF141},          // chevron-left
    {"chevron.right", 0xF142},         // chevron-right
};

const char *const kFontFile = "fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

QString fontPath()
{
    // Searches the user's and the system's data directories first; the fixed path below helps when
    // the environment's list leaves out /usr/share.
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(kFontFile));
    if (!found.isEmpty())
        return found;
    const QString system = QStringLiteral("/usr/share/") + QString::fromLatin1(kFontFile);
    return QFile::exists(system) ? system : QString();
}

// The family once the font is loaded; empty when it cannot be.
const QString &family()
{
    // Runs once, on the first call, and keeps the outcome for the life of the process, a failure
    // included: a font installed later is not noticed until a restart. The font database needs the
    // application object, so that first call must come after it exists.
    static const QString loaded = [] {
        const QString path = fontPath();
        const int id = path.isEmpty() ? -1 : QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return loaded;
}

const char *const kTagProperty = "vnkSymbol";

} // namespace

std::optional<char32_t> codePoint(const QString &name)
{
    // An exact, case-sensitive match; a linear search is enough for so short a table.
    const auto *it = std::find_if(std::begin(kTable), std::end(kTable), [&](const Entry &e) { return name == QLatin1String(e.name); });
    if (it == std::end(kTable))
        return std::nullopt;
    return it->code;
}

bool fontAvailable()
{
    return !family().isEmpty();
}

QFont font(int pixels)
{
    QFont f(family());
    f.setPixelSize(std::max(1, pixels));
    // Stops Qt from borrowing a glyph from another font when this one lacks the code, which could
    // show an unrelated character.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal pixels)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const std::optional<char32_t> code = codePoint(name);
    if (code && fontAvailable()) {
        painter.setFont(font(qRound(pixels)));
        painter.setPen(color);
        // The codes lie in the font's private range and mean nothing in a text font, so they are
        // drawn only once the icon font is known to be there.
        const char32_t glyph = *code;
        painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    } else {
        // At 16 pixels this gives a circle 12.8 across with a line about 1.3 thick; from 12 pixels
        // down the line stays at 1.
        const qreal d = pixels * 0.8;
        QRectF circle(0, 0, d, d);
        circle.moveCenter(rect.center());
        painter.setPen(QPen(color, std::max<qreal>(1.0, pixels / 12.0)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    painter.restore();
}

QPixmap pixmap(const QString &name, const QColor &color, int pixels, qreal devicePixelRatio)
{
    // The buffer is in device pixels while painting stays in logical ones: 16 pixels at a ratio of
    // 2 gives a 32 by 32 buffer still drawn as 16 by 16.
    QPixmap picture(QSize(pixels, pixels) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap holds undefined content, so it is cleared before the glyph is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter, QRectF(0, 0, pixels, pixels), name, color, pixels);
    return picture;
}

QIcon icon(const QString &name, const QColor &color, int pixels)
{
    QIcon result;
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    result.addPixmap(pixmap(name, color, pixels, ratio), QIcon::Normal);
    QColor faded = color;
    // The disabled picture keeps 40 % of the colour's own alpha, so a colour that is already
    // translucent fades further.
    faded.setAlphaF(color.alphaF() * 0.4f);
    result.addPixmap(pixmap(name, faded, pixels, ratio), QIcon::Disabled);
    return result;
}

void tag(QWidget *widget, const QString &name)
{
    widget->setProperty(kTagProperty, name);
}

QString tagOf(const QWidget *widget)
{
    // An untagged widget gives an empty string, which paint() would draw as the circle.
    return widget->property(kTagProperty).toString();
}

} // namespace vnk::Symbols
