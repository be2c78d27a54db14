/*
 * Turns symbol names into glyphs of an icon font and draws them, with a circle outline standing in
 * when that font cannot be loaded. Painting looks up the code point first, then asks whether the
 * font is there, then draws one character or the circle. The name index, the sorted table and the
 * font state are each built once, on first use, so the first question about the font needs a
 * running application. Sizes arrive as design points and become pixels through one shared
 * conversion, so the label's size hint and its drawing agree.
 */
#include "Views/Kit/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "Services/Core/TolvarLogger.h"
#include "Views/Kit/FontTextKey.h"
#include "Views/Kit/ShapedText.h"
#include "Views/Kit/Style.h"

namespace tolvar::Symbols {

namespace {

// Symbol name, icon name in materialdesignicons.css, its code point there.
const Entry kTable[] = {
    {"archivebox", "archive", 0xF03C},
    {"archivebox.circle.fill", "archive", 0xF03C},
    {"archivebox.fill", "archive", 0xF03C},
    {"arrow.clockwise", "refresh", 0xF450},
    {"arrow.clockwise.circle", "autorenew", 0xF06A},
    {"arrow.down.circle", "arrow-down-bold-circle-outline", 0xF048},
    {"arrow.right.circle", "arrow-right-bold-circle-outline", 0xF057},
    {"arrow.triangle.2.circlepath", "sync", 0xF4E6},
    {"arrow.triangle.branch", "source-branch", 0xF62C},
    {"arrow.triangle.merge", "call-merge", 0xF0F8},
    {"arrow.up.forward.circle.fill", "open-in-new", 0xF3CC},
    {"arrow.uturn.backward", "undo", 0xF54C},
    {"bell", "bell", 0xF09A},
    {"bolt.horizontal.circle", "flash", 0xF241},
    {"brain", "lightbulb-outline", 0xF336},
    {"brain.head.profile", "face-profile", 0xF644},
    {"briefcase", "briefcase", 0xF0D6},
    {"bubble.left.and.text.bubble.right", "forum", 0xF28C},
    {"building.2", "domain", 0xF1D7},
    {"building.2.fill", "domain", 0xF1D7},
    {"camera.viewfinder", "camera", 0xF100},
    {"chart.bar", "chart-bar", 0xF128},
    {"chart.bar.doc.horizontal", "chart-bar", 0xF128},
    {"checkmark.circle", "check-circle-outline", 0xF5E1},
    {"checkmark.circle.fill", "check-circle", 0xF5E0},
    {"checkmark.seal.fill", "seal", 0xF47A},
    {"checkmark.square", "checkbox-marked-outline", 0xF135},
    {"checkmark.square.fill", "checkbox-marked", 0xF132},
    {"chevron.left", "chevron-left", 0xF141},
    {"chevron.left.forwardslash.chevron.right", "code-tags", 0xF174},
    {"chevron.right", "chevron-right", 0xF142},
    {"circle.fill", "checkbox-blank-circle", 0xF12F},
    {"circle.hexagongrid", "hexagon-outline", 0xF2D9},
    {"clock", "clock", 0xF150},
    {"doc.on.doc", "content-copy", 0xF18F},
    {"doc.text", "file-document", 0xF219},
    {"ellipsis.circle", "dots-horizontal", 0xF1D8},
    {"eurosign.circle", "currency-eur", 0xF1AD},
    {"exclamationmark.bubble", "comment-alert", 0xF17D},
    {"exclamationmark.triangle.fill", "alert", 0xF026},
    {"eye.slash", "eye-off", 0xF209},
    {"flag.checkered", "flag-checkered", 0xF23C},
    {"flame.fill", "fire", 0xF238},
    {"folder", "folder-outline", 0xF256},
    {"folder.badge.questionmark", "folder-outline", 0xF256},
    {"folder.fill", "folder", 0xF24B},
    {"folder.slash", "folder-remove", 0xF258},
    {"gearshape", "settings", 0xF493},
    {"globe", "earth", 0xF1E7},
    {"hand.thumbsup.fill", "thumb-up", 0xF513},
    {"hand.wave.fill", "human-greeting", 0xF64A},
    {"hexagon", "hexagon-outline", 0xF2D9},
    {"icloud", "cloud-outline", 0xF163},
    {"icloud.and.arrow.down", "cloud-download", 0xF162},
    {"info.circle", "information-outline", 0xF2FD},
    {"ladybug", "bug", 0xF0E4},
    {"lightbulb", "lightbulb-outline", 0xF336},
    {"lightbulb.fill", "lightbulb", 0xF335},
    {"link", "link", 0xF337},
    {"list.bullet.rectangle", "format-list-bulleted", 0xF279},
    {"list.number", "format-list-numbers", 0xF27B},
    {"lock.fill", "lock", 0xF33E},
    {"magnifyingglass", "magnify", 0xF349},
    {"megaphone", "bullhorn", 0xF0E6},
    {"megaphone.fill", "bullhorn", 0xF0E6},
    {"mic.fill", "microphone", 0xF36C},
    {"moon.zzz.fill", "weather-night", 0xF594},
    {"number", "pound", 0xF423},
    {"paperplane", "send", 0xF48A},
    {"paperplane.fill", "send", 0xF48A},
    {"pause.circle.fill", "pause-circle", 0xF3E5},
    {"pencil.and.outline", "pencil-box-outline", 0xF3ED},
    {"pencil.and.scribble", "pencil", 0xF3EB},
    {"person", "account-outline", 0xF013},
    {"person.2", "account-multiple", 0xF00E},
    {"person.fill", "account", 0xF004},
    {"pin", "pin", 0xF403},
    {"play.circle", "play-circle-outline", 0xF40D},
    {"play.circle.fill", "play-circle", 0xF40C},
    {"play.fill", "play", 0xF40A},
    {"plus", "plus", 0xF415},
    {"power", "power", 0xF425},
    {"questionmark", "help", 0xF2D6},
    {"questionmark.circle", "help-circle", 0xF2D7},
    {"questionmark.folder", "folder-outline", 0xF256},
    {"rectangle.3.group", "view-dashboard", 0xF56E},
    {"rocket", "rocket", 0xF463},
    {"safari", "compass", 0xF18B},
    {"scope", "target", 0xF4FE},
    {"sparkles", "auto-fix", 0xF068},
    {"sparkles.rectangle.stack", "auto-fix", 0xF068},
    {"square", "checkbox-blank-outline", 0xF131},
    {"square.on.square", "content-duplicate", 0xF191},
    {"square.stack.3d.up", "layers", 0xF328},
    {"star", "star-outline", 0xF4D2},
    {"star.fill", "star", 0xF4CE},
    {"star.leadinghalf.filled", "star-half", 0xF4D0},
    {"stop.fill", "stop", 0xF4DB},
    {"terminal", "console", 0xF18D},
    {"testtube.2", "test-tube", 0xF668},
    {"text.bubble", "message-text", 0xF369},
    {"trash", "delete", 0xF1C0},
    {"tray", "inbox", 0xF2FB},
    {"tray.full", "inbox", 0xF2FB},
    {"waveform", "pulse", 0xF430},
    {"wrench.and.screwdriver", "wrench", 0xF5B7},
    {"xmark.circle", "close-circle-outline", 0xF15A},
    {"xmark.circle.fill", "close-circle", 0xF159},
};

// No row of the table has this code, so a drawn fallback cannot be mistaken for a known symbol.
constexpr char32_t kFallback = 0xF625; // help-circle-outline

// Relative to a data folder and without a leading slash, because it is both handed to the path
// search and appended to "/usr/share/".
const char *const kFontFile = "fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

// Name lookup in constant time. The static is filled by the first caller, and the language makes
// other threads wait for that. Should two rows share a name, the later one wins, since insert
// replaces the value.
const QHash<QString, char32_t> &index()
{
    static const QHash<QString, char32_t> byName = [] {
        QHash<QString, char32_t> h;
        for (const Entry &e : kTable)
            h.insert(QString::fromLatin1(e.name), e.code);
        return h;
    }();
    return byName;
}

// The family stays empty unless the font was loaded.
struct FontState {
    bool loaded = false;
    QString family;
};

// One attempt per process: a failure is kept as well, so a font installed later is not picked up
// until a restart, and the warning appears once. Qt's font database needs the application object
// to exist before the first call.
const FontState &fontState()
{
    static const FontState state = [] {
        FontState s;
        const QString path = fontPath();
        // Qt reports a failed load as -1, so a missing file takes the same way as an unreadable
        // one: no families, a warning, and loaded stays false. With no file found, the parentheses
        // in the warning are empty.
        const int id = path.isEmpty() ? -1 : QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            TolvarLogger::warn(QStringLiteral("Symbols: icon font not loadable (") + path
                               + QStringLiteral("), symbols drawn as circles"));
            return s;
        }
        s.loaded = true;
        s.family = families.first();
        return s;
    }();
    return state;
}

} // namespace

// A sorted copy, so rows may be added to kTable in any place. The order is by bytes: "archivebox"
// comes before "archivebox.fill", because a name that is the start of another sorts first.
const QList<Entry> &table()
{
    static const QList<Entry> entries = [] {
        QList<Entry> list(std::begin(kTable), std::end(kTable));
        std::sort(list.begin(), list.end(),
                  [](const Entry &a, const Entry &b) { return qstrcmp(a.name, b.name) < 0; });
        return list;
    }();
    return entries;
}

// A silent lookup: an unknown name gives nullopt and leaves no trace in the log, unlike glyph.
std::optional<char32_t> codePoint(const QString &name)
{
    const auto it = index().constFind(name);
    if (it == index().constEnd())
        return std::nullopt;
    return *it;
}

char32_t glyph(const QString &name)
{
    if (const auto code = codePoint(name))
        return *code;
    // The set of reported names is shared by all callers and may be reached from several threads,
    // hence the lock. A known name has returned by now and does not pay for it.
    static QMutex mutex;
    static QSet<QString> reported;
    bool first = false;
    {
        QMutexLocker lock(&mutex);
        if (!reported.contains(name)) {
            reported.insert(name);
            first = true;
        }
    }
    // Logged after the lock is released, so a slow log write does not hold up another thread's
    // lookup.
    if (first)
        TolvarLogger::warn(QStringLiteral("Symbols: unknown symbol \"") + name + QStringLiteral("\", fallback drawn"));
    return kFallback;
}

char32_t fallbackGlyph()
{
    return kFallback;
}

QString fontPath()
{
    // The search covers the user's data folder as well as the system ones, and the first match
    // wins.
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(kFontFile));
    if (!found.isEmpty())
        return found;
    // The search follows the environment's list of data folders, which may lack /usr/share, so
    // that place is tried by its full path. When it fails too, the empty string tells fontState
    // that there is nothing to load.
    const QString debian = QStringLiteral("/usr/share/") + QString::fromLatin1(kFontFile);
    return QFile::exists(debian) ? debian : QString();
}

bool fontAvailable()
{
    return fontState().loaded;
}

namespace {

// Logical pixels per design point: one at the default body size of 13,
// scaled by the application font as the text styles are.
qreal pixelsPerPoint()
{
    const QFont application = QApplication::font();
    // A font set in points reports -1 here and one set in pixels reports -1 as its point size, so
    // just one of the two measures is usable.
    qreal pixels = application.pixelSize();
    if (application.pointSizeF() > 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Points are 1/72 inch. A 10 point font at 96 dpi is 10 * 96 / 72 = 13.33 pixels, which
        // the division by 13 below turns into a factor of about 1.026. Without a screen 96 dpi is
        // assumed.
        pixels = application.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
    }
    // The result is above zero in every case, which pointsForSide relies on when it divides by it.
    return pixels > 0 ? pixels / Style::kDefaultBodyPoints : 1.0;
}

} // namespace

// Rounded to whole pixels and at least 1, so zero or negative points still give a valid font size.
// With a factor of 1.026, 20 points become 20.5 and then 21 pixels.
int side(qreal points)
{
    return std::max(1, qRound(points * pixelsPerPoint()));
}

// The inverse of side before its rounding: with a 10 point font at 96 dpi, 40 pixels give 39
// points, and side(39) is 40 again.
qreal pointsForSide(qreal pixels)
{
    return pixels / pixelsPerPoint();
}

QFont font(qreal points)
{
    const int pixels = side(points);
    const auto make = [pixels] {
        QFont f(fontState().family);
        // A pixel size, because side has already applied the screen's dpi; a point size would
        // apply it a second time.
        f.setPixelSize(pixels);
        // Without merging, a glyph the icon font lacks is not borrowed from some other font.
        f.setStyleStrategy(QFont::NoFontMerging);
        return f;
    };
    // One font per pixel size for the GUI thread, which draws every cell:
    // a fresh QFont per symbol resolves its engine again each time. A font
    // keeps per-thread engine state, so other threads get a fresh one; the
    // cache is never destroyed, so no font is released after the font
    // database has gone at exit.
    if (!onAppThread())
        return make();
    // The hash has no lock and relies on the thread check above. Keyed by pixels, it needs no
    // clearing when the application font changes: the new size is a new key, and sizes that round
    // to the same pixels share one font.
    static auto *fonts = new QHash<int, QFont>;
    auto found = fonts->constFind(pixels);
    if (found == fonts->constEnd())
        found = fonts->insert(pixels, make());
    return *found;
}

// The caller's painter comes back with its pen, brush, font and hints as they were.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal points)
{
    // Looked up before the font is checked, so an unknown name is reported even when circles are
    // drawn.
    const char32_t code = glyph(name);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (fontAvailable()) {
        painter.setFont(font(points));
        painter.setPen(color);
        ShapedText::draw(painter, rect, Qt::AlignCenter, QString::fromUcs4(&code, 1));
    } else {
        // The circle takes 80 percent of the symbol's square, 16 of 20 pixels, which leaves room
        // for the outline. The line is a twelfth of the points wide, 2 for 24 points, and no
        // thinner than 1.
        const qreal d = side(points) * 0.8;
        QRectF circle(0, 0, d, d);
        circle.moveCenter(rect.center());
        painter.setPen(QPen(color, std::max<qreal>(1.0, points / 12.0)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    painter.restore();
}

} // namespace tolvar::Symbols

namespace tolvar {

// The name is not checked here; an unknown one shows up at the first paint as the fallback glyph.
SymbolLabel::SymbolLabel(QString name, qreal points, QColor color, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_points(points), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

// A repaint is enough, as the size depends on the points and not on which symbol is shown.
void SymbolLabel::setSymbol(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolLabel::setPoints(qreal points)
{
    // Differences the size of rounding errors do not start a new layout.
    if (qFuzzyCompare(points, m_points))
        return;
    m_points = points;
    // The layout must ask for the size hint again. The repaint is requested as well, because the
    // layout may leave the widget at its old size.
    updateGeometry();
    update();
}

QColor SymbolLabel::color() const
{
    // Resolved at each call, not stored, so a label without a colour of its own follows a change
    // of palette.
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

void SymbolLabel::setColor(const QColor &color)
{
    // Compares the stored colour, not the resolved one: setting the palette's own text colour
    // explicitly still pins it.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// Computed from the application font at each call and not cached. The fixed size policy makes this
// the size a layout gives the label.
QSize SymbolLabel::sizeHint() const
{
    const int length = Symbols::side(m_points);
    return {length, length};
}

void SymbolLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Symbols::paint(painter, rect(), m_name, color(), m_points);
}

} // namespace tolvar
