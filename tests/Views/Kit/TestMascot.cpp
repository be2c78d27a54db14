/*
 * Checks the mascot widget, the symbol table it falls back on and the colours taken from a
 * palette. Slots with a partner ending in _data run once per row of it, with QFETCH reading the
 * columns. Most mascot cases hand the widget a lookup function built around a generated SVG, so
 * the picture of one mood can be withheld and the fallback symbol provoked; others load the
 * bundled pictures. Results are judged by sizes, by counting pixels in drawn images and by reading
 * the log file. The home object made in initTestCase stays alive for all later slots.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"
#include "Views/Kit/Mascot.h"
#include "Views/Kit/Style.h"
#include "Views/Kit/Symbols.h"

using namespace tolvar;

// Test columns are stored as QVariant values, which need the type known to Qt's meta-type system.
// The macro must stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(tolvar::Style::SystemColor)

class TestMascot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void moods_data();
    void moods();
    void fromRawIsExact_data();
    void fromRawIsExact();
    void renderedPixelSize_data();
    void renderedPixelSize();
    void rendersPictureAtTwoPixelsPerPoint_data();
    void rendersPictureAtTwoPixelsPerPoint();
    void missingPictureShowsSymbol_data();
    void missingPictureShowsSymbol();
    void bundledPicturesDraw();
    void symbolTableMatchesFontStyleSheet();
    void unknownSymbolFallsBackAndLogsOnce();
    void foregroundFollowsPalette();
    void savesPictures();

private:
    // Owned by the test object, so it lasts until the last slot has run and is destroyed together
    // with the test.
    std::unique_ptr<testing::TempHome> m_home;
};

namespace {

// Builds a picture of one flat colour whose viewBox equals its size, so the rectangle fills it to
// the edges. The sizes are strings and reach the SVG as written, "0.5" for example. Text that does
// not parse gives null, so callers test the result before using it.
std::shared_ptr<QSvgRenderer> svg(const QString &width, const QString &height)
{
    const QString text = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2" viewBox="0 0 %1 %2">)"
                                        R"(<rect width="%1" height="%2" fill="#3366cc"/></svg>)")
                             .arg(width, height);
    auto renderer = std::make_shared<QSvgRenderer>(text.toUtf8());
    return renderer->isValid() ? renderer : nullptr;
}

// Every mood has the same picture, except `missing`, which has none.
MascotAssets assetsWithout(const QString &missing, std::shared_ptr<QSvgRenderer> picture)
{
    // The lambda holds its own copy of the shared pointer, which keeps the renderer alive as long
    // as any widget keeps the function.
    return [missing, picture](const QString &name) { return name == missing ? nullptr : picture; };
}

// Pixels whose colour is close to `target` (ignoring faint edge pixels).
int pixelsNear(const QImage &image, const QColor &target)
{
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            // Each channel may differ by at most 23: for a pure red target, (232, 23, 23) counts
            // and (231, 0, 0) does not. Nearly transparent edge pixels drop out through the alpha
            // limit.
            if (c.alpha() > 200 && qAbs(c.red() - target.red()) < 24 && qAbs(c.green() - target.green()) < 24
                && qAbs(c.blue() - target.blue()) < 24)
                ++count;
        }
    }
    return count;
}

QByteArray logContent()
{
    // Flushed before reading, so that messages logged just before are counted too. A file that
    // cannot be opened reads as empty, which makes a check for exactly one message fail.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestMascot::initTestCase()
{
    // Qt Test calls this slot once before the others, so the home exists before the first widget
    // is made or the log is read.
    m_home = std::make_unique<testing::TempHome>();
}

void TestMascot::moods_data()
{
    // The mood travels as its plain number, which moods() also uses as an index into allCases();
    // the values must therefore match the positions in that list.
    QTest::addColumn<int>("mood");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<Style::SystemColor>("color");
    // clang-format off
    QTest::newRow("sleeping") << int(MascotMood::Sleeping) << "kobold-sleeping" << "moon.zzz.fill"      << Style::SystemColor::Orange;
    QTest::newRow("waving")   << int(MascotMood::Waving)   << "kobold-waving"   << "hand.wave.fill"     << Style::SystemColor::Orange;
    QTest::newRow("idea")     << int(MascotMood::Idea)     << "kobold-idea"     << "lightbulb.fill"     << Style::SystemColor::Yellow;
    QTest::newRow("thumbsup") << int(MascotMood::Thumbsup) << "kobold-thumbsup" << "hand.thumbsup.fill" << Style::SystemColor::Orange;
    // clang-format on
}

void TestMascot::moods()
{
    QFETCH(int, mood);
    QFETCH(QString, raw);
    QFETCH(QString, symbol);
    QFETCH(Style::SystemColor, color);
    const MascotMood m(static_cast<MascotMood::Value>(mood));
    QCOMPARE(m.rawValue(), raw);
    QCOMPARE(MascotMood::fromRaw(raw), std::optional<MascotMood>(m));
    QCOMPARE(m.fallbackSymbol(), symbol);
    QVERIFY(m.symbolColor() == color);
    // The fallback symbol has to be in the symbol table, since Symbols::glyph answers an unlisted
    // name with the general fallback glyph instead.
    QVERIFY(Symbols::codePoint(symbol).has_value());
    QCOMPARE(MascotMood::allCases().at(mood), m);
    // Equal moods hash alike; all four are distinct.
    QCOMPARE(qHash(m), qHash(*MascotMood::fromRaw(raw)));
    // The list is kept in a variable because both iterators must come from the same container. A
    // set drops equal entries, so a size of four means four different moods; adding a mood means
    // changing that number and adding a row.
    const QList<MascotMood> cases = MascotMood::allCases();
    const QSet<MascotMood> all(cases.cbegin(), cases.cend());
    QCOMPARE(all.size(), 4);
}

void TestMascot::fromRawIsExact_data()
{
    // Near misses of "kobold-idea", the spelling that moods() shows to be accepted. Each differs
    // in case, a blank or a missing prefix, and each must be refused.
    QTest::addColumn<QString>("text");
    QTest::newRow("capital first letter") << "Kobold-idea";
    QTest::newRow("capital mood") << "kobold-Idea";
    QTest::newRow("all capitals") << "KOBOLD-IDEA";
    QTest::newRow("surrounding blank") << " kobold-idea";
    QTest::newRow("case name") << "idea";
    QTest::newRow("empty") << "";
}

void TestMascot::fromRawIsExact()
{
    QFETCH(QString, text);
    QVERIFY(!MascotMood::fromRaw(text).has_value());
}

void TestMascot::renderedPixelSize_data()
{
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QSize>("pixels"); // invalid: shown unchanged
    // clang-format off
    QTest::newRow("square at 18")       << QSizeF(64, 64)   << 18.0  << QSize(36, 36);
    QTest::newRow("300x200 at 10")      << QSizeF(300, 200) << 10.0  << QSize(30, 20);
    // A picture height below 1 counts as 1: 10 points are 20 pixels, so the width becomes 100 * 20
    // / 1 = 2000, not 4000 as a height of 0.5 would give.
    QTest::newRow("flat picture at 10") << QSizeF(100, 0.5) << 10.0  << QSize(2000, 20);
    QTest::newRow("height 1 counts 1")  << QSizeF(3, 1)     << 10.0  << QSize(60, 20);
    // Fractions are cut off, not rounded: 7.25 points give 14.5 pixels of height and 3 / 2 * 14.5
    // = 21.75 of width, expected as 14 and 21.
    QTest::newRow("odd half pixels")    << QSizeF(3, 2)     << 7.25  << QSize(21, 14);
    QTest::newRow("size 0.25")          << QSizeF(64, 64)   << 0.25  << QSize();
    QTest::newRow("size 0")             << QSizeF(64, 64)   << 0.0   << QSize();
    QTest::newRow("negative size")      << QSizeF(64, 64)   << -5.0  << QSize();
    // The width would be 1 / 64 * 20, about 0.3 pixels. A side that comes to no whole pixel gives
    // no size at all, just as a height of 0.25 points does.
    QTest::newRow("too narrow")         << QSizeF(1, 64)    << 10.0  << QSize();
    // clang-format on
}

void TestMascot::renderedPixelSize()
{
    QFETCH(QSizeF, picture);
    QFETCH(qreal, height);
    QFETCH(QSize, pixels);
    // QSize() is -1 by -1, so it can stand for "no value" without being mistaken for a returned
    // size of 0 by 0.
    QCOMPARE(Mascot::renderedPixelSize(picture, height).value_or(QSize()), pixels);
}

void TestMascot::rendersPictureAtTwoPixelsPerPoint_data()
{
    // Width and height are text because they are pasted into the SVG. The shown size is the pixel
    // size divided by the ratio, for example 36 / 2 = 18.
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("shown");
    // clang-format off
    QTest::newRow("square at 18")  << "64"  << "64"  << 18.0 << QSize(36, 36)   << 2.0 << QSize(18, 18);
    QTest::newRow("300x200 at 10") << "300" << "200" << 10.0 << QSize(30, 20)   << 2.0 << QSize(15, 10);
    QTest::newRow("flat at 10")    << "100" << "0.5" << 10.0 << QSize(2000, 20) << 2.0 << QSize(1000, 10);
    // 0.25 points would be half a pixel high, so the picture keeps its own 300 by 200 at ratio 1.
    // Size 0 in the next row ends the same way.
    QTest::newRow("unchanged")     << "300" << "200" << 0.25 << QSize(300, 200) << 1.0 << QSize(300, 200);
    QTest::newRow("zero size")     << "40"  << "30"  << 0.0  << QSize(40, 30)   << 1.0 << QSize(40, 30);
    // clang-format on
}

void TestMascot::rendersPictureAtTwoPixelsPerPoint()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(qreal, size);
    QFETCH(QSize, pixels);
    QFETCH(qreal, ratio);
    QFETCH(QSize, shown);
    const auto picture = svg(width, height);
    QVERIFY(picture);
    const QImage image = Mascot::rendered(*picture, size);
    QCOMPARE(image.size(), pixels);
    QCOMPARE(image.devicePixelRatio(), ratio);
    // The picture's own colours fill the bitmap; nothing is tinted.
    QCOMPARE(image.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(0x33, 0x66, 0xcc));

    // None of the mood names is empty, so nothing is withheld here and the widget must take the
    // picture.
    Mascot view(MascotMood::Waving, size, assetsWithout(QString(), picture));
    QVERIFY(!view.showsFallback());
    QCOMPARE(view.sizeHint(), shown);
}

void TestMascot::missingPictureShowsSymbol_data()
{
    QTest::addColumn<int>("mood");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<Style::SystemColor>("color");
    QTest::addColumn<qreal>("points");
    // Both rows expect the symbol at 0.68 of the mascot's size: 25 * 0.68 = 17 and 50 * 0.68 = 34.
    QTest::newRow("idea at 25") << int(MascotMood::Idea) << 25.0 << "lightbulb.fill" << Style::SystemColor::Yellow
                                << 17.0;
    QTest::newRow("sleeping at 50") << int(MascotMood::Sleeping) << 50.0 << "moon.zzz.fill"
                                    << Style::SystemColor::Orange << 34.0;
}

void TestMascot::missingPictureShowsSymbol()
{
    QFETCH(int, mood);
    QFETCH(qreal, size);
    QFETCH(QString, symbol);
    QFETCH(Style::SystemColor, color);
    QFETCH(qreal, points);
    const MascotMood m(static_cast<MascotMood::Value>(mood));
    // Only this mood's picture is withheld; the lookup still answers the other names, so the
    // fallback must come from the mood asked for.
    Mascot view(m, size, assetsWithout(m.rawValue(), svg(QStringLiteral("10"), QStringLiteral("10"))));
    QVERIFY(view.showsFallback());
    QCOMPARE(view.fallbackSymbol(), symbol);
    QCOMPARE(view.fallbackColor(), Style::color(color, view.palette()));
    QCOMPARE(view.fallbackPoints(), points);

    // Another mood with a picture is unaffected.
    const MascotMood other = m == MascotMood::Idea ? MascotMood::Waving : MascotMood::Idea;
    QVERIFY(!Mascot(other, size, assetsWithout(m.rawValue(), svg(QStringLiteral("10"), QStringLiteral("10"))))
                 .showsFallback());

    // Skipped only here, because the checks above need no glyphs. Counting coloured pixels does
    // need the icon font.
    if (!Symbols::fontAvailable())
        QSKIP("icon font not installed");
    // The widget is never shown or laid out, so it has to be given its size before it is grabbed.
    view.resize(view.sizeHint());
    const QImage drawn = view.grab().toImage();
    QVERIFY2(pixelsNear(drawn, view.fallbackColor()) > 10, "the symbol is drawn in the mood's colour");
}

void TestMascot::bundledPicturesDraw()
{
    for (const MascotMood mood : MascotMood::allCases()) {
        const auto picture = Mascot::bundledAssets()(mood.rawValue());
        // Must come before the picture is dereferenced: a failed QVERIFY leaves the slot at once.
        QVERIFY2(picture, qPrintable(mood.rawValue()));
        QCOMPARE(Mascot::pointSize(*picture), QSizeF(64, 64));
        Mascot view(mood, 18);
        QVERIFY(!view.showsFallback());
        QCOMPARE(view.sizeHint(), QSize(18, 18));
        // Readable at menu-bar size: a good part of the bitmap is painted.
        const QImage image = Mascot::rendered(*picture, 18);
        // 18 points make a bitmap of 36 by 36, or 1296 pixels. More than a quarter of them, 324,
        // must have an alpha above 128.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(opaque > 36 * 36 / 4, qPrintable(mood.rawValue()));
    }
    // A name without a bundled picture has to give null, which is what sends the widget to its
    // symbol.
    QVERIFY(!Mascot::bundledAssets()(QStringLiteral("kobold-dancing")));
}

void TestMascot::symbolTableMatchesFontStyleSheet()
{
    QFile css(QStringLiteral("/usr/share/fonts-materialdesignicons-webfont/css/materialdesignicons.css"));
    if (!css.open(QIODevice::ReadOnly))
        QSKIP("the icon font's style sheet is not installed");
    const QString sheet = QString::fromUtf8(css.readAll());
    QHash<QString, char32_t> codes;
    // Captures the icon name and the hexadecimal code of one rule: .mdi-name:before { content:
    // "\F0001" } gives "name" and 0xF0001.
    static const QRegularExpression rule(QStringLiteral(R"re(\.mdi-([a-z0-9-]+):before\s*\{\s*content:\s*"\\([0-9A-Fa-f]+)")re"));
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        codes.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
    }
    // Guards the pattern itself: if the sheet were laid out differently, few rules would match and
    // every later lookup would blame the table.
    QVERIFY(codes.size() > 1000);
    QVERIFY(Symbols::fontAvailable());
    // A raw font is one physical font. Asking it avoids Qt's font merging, where another installed
    // font could supply a missing character and hide the gap.
    const QRawFont font = QRawFont::fromFont(Symbols::font(16));
    QString previous;
    for (const Symbols::Entry &e : Symbols::table()) {
        const QString name = QString::fromLatin1(e.name);
        // Names must rise strictly, which rules out duplicates as well as disorder. Starting from
        // an empty string also refuses an empty first name. New entries go in at their sorted
        // place.
        QVERIFY2(name > previous, qPrintable(name));
        previous = name;
        QVERIFY2(codes.contains(QString::fromLatin1(e.mdiName)), e.mdiName);
        QCOMPARE(e.code, codes.value(QString::fromLatin1(e.mdiName)));
        QVERIFY2(font.supportsCharacter(uint(e.code)), e.mdiName);
    }
    QVERIFY(font.supportsCharacter(uint(Symbols::fallbackGlyph())));
    QCOMPARE(Symbols::fallbackGlyph(), codes.value(QStringLiteral("help-circle-outline")));
}

void TestMascot::unknownSymbolFallsBackAndLogsOnce()
{
    // A known symbol is looked up first, so the count of zero at the end shows that a successful
    // lookup logs nothing.
    QCOMPARE(Symbols::glyph(QStringLiteral("checkmark.circle.fill")), Symbols::codePoint(QStringLiteral("checkmark.circle.fill")).value());
    QVERIFY(!Symbols::codePoint(QStringLiteral("no.such.symbol")));
    QCOMPARE(Symbols::glyph(QStringLiteral("no.such.symbol")), Symbols::fallbackGlyph());
    // Asked a second time on purpose: the glyph must be the same, while the log still holds a
    // single message.
    QCOMPARE(Symbols::glyph(QStringLiteral("no.such.symbol")), Symbols::fallbackGlyph());
    // Drawing it (as a label does) logs nothing more.
    SymbolLabel label(QStringLiteral("no.such.symbol"), 20, Qt::red);
    label.resize(label.sizeHint());
    const QImage drawn = label.grab().toImage();
    QVERIFY(pixelsNear(drawn, Qt::red) > 5);
    QCOMPARE(logContent().count("unknown symbol \"no.such.symbol\""), 1);
    QCOMPARE(logContent().count("unknown symbol \"checkmark.circle.fill\""), 0);
}

void TestMascot::foregroundFollowsPalette()
{
    // Both palettes are set by hand, so the result does not depend on the desktop theme of the
    // machine running the test.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, Qt::white);
    QVERIFY(!Style::isDark(light));
    QVERIFY(Style::isDark(dark));
    const QColor secondaryLight = Style::foreground(Style::Emphasis::Secondary, light);
    const QColor secondaryDark = Style::foreground(Style::Emphasis::Secondary, dark);
    // rgb() reports full opacity whatever the alpha is, so these two lines compare the hue alone.
    // The alpha has its own check below.
    QCOMPARE(secondaryLight.rgb(), QColor(Qt::black).rgb());
    QCOMPARE(secondaryDark.rgb(), QColor(Qt::white).rgb());
    QVERIFY(Style::alpha(Style::Emphasis::Primary) > Style::alpha(Style::Emphasis::Secondary));
    QVERIFY(Style::alpha(Style::Emphasis::Secondary) > Style::alpha(Style::Emphasis::Tertiary));
    QVERIFY(Style::alpha(Style::Emphasis::Tertiary) > Style::alpha(Style::Emphasis::Quaternary));
    QCOMPARE(secondaryLight.alpha(), qRound(255 * Style::alpha(Style::Emphasis::Secondary)));
    QVERIFY(Style::color(Style::SystemColor::Blue, light) != Style::color(Style::SystemColor::Blue, dark));
    // withOpacity must scale the alpha already there, not replace it: 0.2 at 0.5 would become 0.1.
    // The tolerance absorbs the rounding of a stored colour.
    QVERIFY(qAbs(Style::withOpacity(Style::foreground(Style::Emphasis::Quaternary, light), 0.5).alphaF()
                 - Style::alpha(Style::Emphasis::Quaternary) * 0.5)
            < 0.001);
}

void TestMascot::savesPictures()
{
    // Written below the working directory, so the place depends on where the test is started.
    // Existing pictures are overwritten.
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    for (const qreal size : {64.0, 18.0}) {
        // The row lives on the stack and owns its layout and mascots, so each size starts with a
        // fresh set and nothing needs deleting.
        QWidget row;
        row.setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);
        for (const MascotMood mood : MascotMood::allCases())
            layout->addWidget(new Mascot(mood, size, &row));
        // Without a window being shown, the row has to be sized from its layout by hand. Four
        // mascots of 18, three gaps of 12 and the margins come to 132 by 42.
        row.adjustSize();
        const QString file = folder + QStringLiteral("/mascot-%1.png").arg(int(size));
        QVERIFY(row.grab().save(file, "PNG"));
        QVERIFY(QFile::exists(file));
    }
}

// Supplies main() with the application object that widgets and fonts need. The generated moc code
// is included afterwards because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMascot)
#include "TestMascot.moc"
