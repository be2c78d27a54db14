#include <QTest>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "Views/Kit/ShapedLabel.h"
#include "Views/Kit/Style.h"

using namespace tolvar;

// A kept measure and shape must give what QLabel gives: each case is set
// up on a ShapedLabel and on a plain QLabel alike, and their size hints and
// drawn pixels compared, drawn twice so the second comes from what was
// kept. A font or text changed after that measures and draws anew.
class TestShapedLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void measuresAndDrawsAsQLabel_data();
    void measuresAndDrawsAsQLabel();
    void followsFontAndText();
};

namespace {

enum class Setup { Plain, Narrow, Disabled, Indented, Wrapped, Mirrored };

void prepare(QLabel &label, const QString &text, const QFont &font, Setup setup)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    label.setFont(font);
    Style::setTextColor(&label, QColor(Qt::white));
    if (setup == Setup::Disabled)
        label.setEnabled(false);
    if (setup == Setup::Indented)
        label.setIndent(7);
    if (setup == Setup::Wrapped)
        label.setWordWrap(true);
    if (setup == Setup::Mirrored)
        label.setLayoutDirection(Qt::RightToLeft);
}

// The label on a dark ground, as a chip shows it.
QImage drawn(QLabel &label, QSize size)
{
    label.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 48, 70));
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int inked(const QImage &image)
{
    const QRgb ground = QColor(40, 48, 70).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != ground ? 1 : 0;
    }
    return count;
}

QFont caption(qreal points)
{
    QFont font = Style::font(Style::TextStyle::Caption, QFont::Medium);
    font.setPointSizeF(points);
    return font;
}

} // namespace

void TestShapedLabel::measuresAndDrawsAsQLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("setup");
    // clang-format off
    QTest::newRow("emoji chip")           << QStringLiteral("🔗 Kalender")              << int(Setup::Plain);
    QTest::newRow("plain word")           << QStringLiteral("Rechnung")                 << int(Setup::Plain);
    QTest::newRow("umlauts and blanks")   << QStringLiteral("  Übersicht für alle ")    << int(Setup::Plain);
    QTest::newRow("right to left")        << QStringLiteral("مشروع")                    << int(Setup::Plain);
    QTest::newRow("ampersand")            << QStringLiteral("Fix & Fertig")             << int(Setup::Plain);
    QTest::newRow("cut by its width")     << QStringLiteral("🔗 Ein recht langer Name") << int(Setup::Narrow);
    QTest::newRow("disabled")             << QStringLiteral("🔗 Notizen")               << int(Setup::Disabled);
    QTest::newRow("indented")             << QStringLiteral("🔗 Notizen")               << int(Setup::Indented);
    QTest::newRow("wrapped")              << QStringLiteral("🔗 Zwei Wörter")           << int(Setup::Wrapped);
    QTest::newRow("right-to-left window") << QStringLiteral("🔗 Notizen")               << int(Setup::Mirrored);
    // clang-format on
}

void TestShapedLabel::measuresAndDrawsAsQLabel()
{
    QFETCH(QString, text);
    QFETCH(int, setup);
    const QFont font = caption(11);
    ShapedLabel shaped(QString(), nullptr);
    QLabel plain;
    prepare(shaped, text, font, Setup(setup));
    prepare(plain, text, font, Setup(setup));
    QCOMPARE(shaped.sizeHint(), plain.sizeHint());
    QCOMPARE(shaped.minimumSizeHint(), plain.minimumSizeHint());
    QSize size = plain.sizeHint() + QSize(6, 4);
    if (Setup(setup) == Setup::Narrow)
        size.setWidth(plain.sizeHint().width() / 2);
    const QImage expected = drawn(plain, size);
    QVERIFY(inked(expected) > 0);
    QCOMPARE(drawn(shaped, size), expected);
    // Again, from what was kept.
    QCOMPARE(shaped.sizeHint(), plain.sizeHint());
    QCOMPARE(drawn(shaped, size), expected);
}

void TestShapedLabel::followsFontAndText()
{
    // Two labels of the same text share what was kept; one of them in a
    // larger font, or with another text, is measured and drawn as QLabel
    // does then, not as the kept one was.
    const QString text = QStringLiteral("🔗 Kalender");
    ShapedLabel first(QString(), nullptr);
    ShapedLabel second(QString(), nullptr);
    prepare(first, text, caption(10), Setup::Plain);
    prepare(second, text, caption(10), Setup::Plain);
    const QSize small = first.sizeHint();
    const QImage smallPicture = drawn(first, small);
    QCOMPARE(second.sizeHint(), small);
    QCOMPARE(drawn(second, small), smallPicture);

    second.setFont(caption(16));
    QLabel larger;
    prepare(larger, text, caption(16), Setup::Plain);
    QVERIFY(larger.sizeHint().width() > small.width());
    QCOMPARE(second.sizeHint(), larger.sizeHint());
    QCOMPARE(drawn(second, larger.sizeHint()), drawn(larger, larger.sizeHint()));
    // The first keeps its own font's measure and look.
    QCOMPARE(first.sizeHint(), small);
    QCOMPARE(drawn(first, small), smallPicture);

    first.setText(QStringLiteral("🔗 Rechnung"));
    QLabel other;
    prepare(other, QStringLiteral("🔗 Rechnung"), caption(10), Setup::Plain);
    QCOMPARE(first.sizeHint(), other.sizeHint());
    QVERIFY(first.sizeHint() != small);
    QCOMPARE(drawn(first, other.sizeHint()), drawn(other, other.sizeHint()));
}

QTEST_MAIN(TestShapedLabel)
#include "TestShapedLabel.moc"
