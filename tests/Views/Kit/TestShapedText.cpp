/*
 * Compares ShapedText::draw with QPainter::drawText over many rectangles, alignments, fonts and
 * texts. A single helper draws both ways and differs in that one call, so any unequal pixel comes
 * from the shaping. Each row is drawn once by the painter and twice through ShapedText, the second
 * time to use what the first one kept. A final case keeps the text and changes size, weight and
 * ink in turn, to show that a kept shape is not used for the wrong font or colour.
 */
#include <QTest>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "Views/Kit/ShapedText.h"
#include "Views/Kit/Symbols.h"

using namespace tolvar;

// The kept shapes must draw exactly what the painter draws: every case is
// drawn both ways on the same ground and the pictures compared pixel by
// pixel, then drawn again from the kept shape.
class TestShapedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawsAsThePainter_data();
    void drawsAsThePainter();
    void followsFontAndPen();
};

namespace {

// Everything but the drawing call is the same for both values of shaped. The direction is set on
// the painter because right-to-left turns AlignLeft into the right-hand side.
QImage drawn(const QRectF &rect, int flags, const QString &text, const QFont &font, const QColor &ink, bool shaped,
             Qt::LayoutDirection direction = Qt::LeftToRight)
{
    // Large enough for each rectangle used below; the lowest ends at 56 and the widest at 234. A
    // larger rectangle in a new row needs a larger image, or part of the text goes uncompared.
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(direction);
    painter.setFont(font);
    painter.setPen(ink);
    if (shaped)
        ShapedText::draw(painter, rect, flags, text);
    else
        painter.drawText(rect, flags, text);
    painter.end();
    return image;
}

// Starts from the application's font, so the comparison holds with whatever font the machine has:
// both drawings use the same one.
QFont sized(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Counts each pixel that is not pure white, faint antialiased edges included. It only has to tell
// an empty picture from a drawn one.
int inked(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    }
    return count;
}

} // namespace

void TestShapedText::drawsAsThePainter_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("direction");

    // Only the left flags ask for a single line; centred and right-aligned rows go without it, so
    // both ways of laying out text are covered.
    const int left = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const int centre = Qt::AlignCenter;
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    const QString note = QStringLiteral("Der Export nach PDF ist zur Hälfte fertig – ein Nachmittag sollte genügen.");
    // clang-format off
    QTest::newRow("left, whole")              << QRectF(4, 6, 230, 28) << left << QStringLiteral("projekt-042") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("left, odd rect")           << QRectF(3, 5, 201, 27) << left << QStringLiteral("vor 3 Tagen") << sized(10) << int(Qt::LeftToRight);
    QTest::newRow("left, bold")               << QRectF(2, 4, 230, 30) << left << QStringLiteral("Fundstück 17") << sized(13, QFont::DemiBold) << int(Qt::LeftToRight);
    QTest::newRow("left, trailing space")     << QRectF(2, 4, 230, 30) << left << QStringLiteral("offen ") << sized(12) << int(Qt::LeftToRight);
    // Cut with the metrics of the same 11-point font to 220, which leaves 10 spare in the
    // rectangle, so the ellipsis is drawn whole.
    QTest::newRow("left, elided note")        << QRectF(2, 4, 230, 30) << left << QFontMetricsF(sized(11)).elidedText(note, Qt::ElideRight, 220) << sized(11) << int(Qt::LeftToRight);
    QTest::newRow("left, cut by its rect")    << QRectF(2, 4, 60, 30) << left << note << sized(11) << int(Qt::LeftToRight);
    // The text is taller than its 8-pixel rectangle, so centring it gives a negative offset and it
    // begins above the top edge.
    QTest::newRow("left, lower than its row") << QRectF(2, 4, 230, 8) << left << QStringLiteral("gequetscht") << sized(14) << int(Qt::LeftToRight);
    QTest::newRow("centred")                  << QRectF(10, 10, 36, 36) << centre << QStringLiteral("9") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("centred, fractional")      << QRectF(10.5, 9.25, 35.5, 33.75) << centre << QStringLiteral("Wirkung") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("right")                    << QRectF(0, 0, 120, 40) << right << QStringLiteral("123 Tage") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("right, spaces at the end") << QRectF(0, 0, 120, 40) << right << QStringLiteral("  123  ") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("right to left")            << QRectF(4, 6, 230, 28) << left << QStringLiteral("projekt-042") << sized(12) << int(Qt::RightToLeft);
    // With TextSingleLine the painter treats the line break as a space, so both words must stand
    // on one line.
    QTest::newRow("line break")               << QRectF(4, 6, 230, 50) << left << QStringLiteral("erste\nzweite") << sized(10) << int(Qt::LeftToRight);
    // U+009C separates alternative wordings of one text. The painter turns to the next when the
    // first is too wide, as here in 60 pixels, so the string cannot be shaped as a whole.
    QTest::newRow("length variants")          << QRectF(4, 6, 60, 28) << left << QStringLiteral("eine lange Fassung") + QChar(0x9C) + QStringLiteral("kurz") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("top aligned")              << QRectF(4, 6, 230, 40) << int(Qt::AlignLeft | Qt::AlignTop) << QStringLiteral("oben") << sized(12) << int(Qt::LeftToRight);
    QTest::newRow("emoji beside text")        << QRectF(4, 6, 230, 30) << left << QStringLiteral("🔗 Kalender") << sized(11) << int(Qt::LeftToRight);
    // clang-format on
    if (Symbols::fontAvailable()) {
        // Added only where the icon font is installed; elsewhere the row is simply absent. The
        // glyph goes through fromUcs4 because a code above 0xFFFF takes two QChars.
        QTest::newRow("symbol glyph") << QRectF(20, 10, 22, 22) << centre
                                      << QString::fromUcs4(std::u32string(1, Symbols::glyph(QStringLiteral("folder"))).data(), 1)
                                      << Symbols::font(12) << int(Qt::LeftToRight);
    }
}

void TestShapedText::drawsAsThePainter()
{
    QFETCH(QRectF, rect);
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(int, direction);
    const auto dir = Qt::LayoutDirection(direction);
    const QImage expected = drawn(rect, flags, text, font, QColor(20, 60, 200), false, dir);
    // Two blank pictures would be equal as well, so the reference must show some ink before it is
    // worth comparing.
    QVERIFY(inked(expected) > 0);
    // The first draw shapes and keeps; the second draws the kept shape.
    QCOMPARE(drawn(rect, flags, text, font, QColor(20, 60, 200), true, dir), expected);
    QCOMPARE(drawn(rect, flags, text, font, QColor(20, 60, 200), true, dir), expected);
}

void TestShapedText::followsFontAndPen()
{
    // A kept shape is one text in one font: another size, weight or ink
    // draws as the painter would with those, not as the kept one.
    const QRectF rect(4, 6, 230, 40);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const QString text = QStringLiteral("projekt-007");
    const QColor blue(20, 60, 200);
    // Drawn first at 12 points, so a shape of this text is already kept when the larger size and
    // the bold weight are asked for.
    QCOMPARE(drawn(rect, flags, text, sized(12), blue, true), drawn(rect, flags, text, sized(12), blue, false));
    const QImage larger = drawn(rect, flags, text, sized(16), blue, true);
    QCOMPARE(larger, drawn(rect, flags, text, sized(16), blue, false));
    // Equality with the painter proves little if both sizes look alike; this shows that the change
    // of size is visible.
    QVERIFY(larger != drawn(rect, flags, text, sized(12), blue, false));
    const QImage bold = drawn(rect, flags, text, sized(12, QFont::Bold), blue, true);
    QCOMPARE(bold, drawn(rect, flags, text, sized(12, QFont::Bold), blue, false));
    QVERIFY(bold != drawn(rect, flags, text, sized(12), blue, false));
    // Text and font are those of the first drawing and only the pen differs, so a colour stored
    // with the shape would show up here as blue.
    const QImage red = drawn(rect, flags, text, sized(12), Qt::red, true);
    QCOMPARE(red, drawn(rect, flags, text, sized(12), Qt::red, false));
    QVERIFY(red != drawn(rect, flags, text, sized(12), blue, false));
}

QTEST_MAIN(TestShapedText)
#include "TestShapedText.moc"
