/*
 * Compares OneLineLabel with two references: a plain QLabel for its measures and a direct QPainter
 * drawing for its pixels. One helper sets up both labels alike, and two others draw onto images of
 * the same size and ground, so whole images can be compared for equality. Repeated questions and
 * two labels with the same text and font exercise results that were kept earlier. The last case
 * changes one label's font and checks that the other is not affected.
 */
#include <QTest>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "Views/Kit/OneLineLabel.h"
#include "Views/Kit/Style.h"

using namespace tolvar;

// A one-line label measures a text of one line as QLabel does, and draws
// its text cut to its width as the painter draws that: each case against
// a plain QLabel's measure and the painter's own drawing, asked twice so
// the second answer comes from what was kept.
class TestOneLineLabel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void measuresAsQLabel_data();
    void measuresAsQLabel();
    void drawsAsThePainter_data();
    void drawsAsThePainter();
    void followsFont();
};

namespace {

// Ways in which a label's settings can change its measure. Test rows carry them as int, which
// needs no meta-type, and the slots cast them back.
enum class Setup { Plain, Margin, ContentsMargins, Indented, RightAligned };

// Takes a QLabel reference so that the label under test and its reference go through the very same
// calls. The plain-text format is set before the text, so the text is never examined for markup.
void prepare(QLabel &label, const QString &text, const QFont &font, Setup setup)
{
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    label.setFont(font);
    if (setup == Setup::Margin)
        label.setMargin(3);
    if (setup == Setup::ContentsMargins)
        label.setContentsMargins(4, 1, 2, 5);
    if (setup == Setup::Indented)
        label.setIndent(6);
    if (setup == Setup::RightAligned)
        label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Takes family and weight from the app's style but fixes the size, so that followsFont can vary
// the size alone.
QFont headline(qreal points)
{
    QFont font = Style::font(Style::TextStyle::Headline);
    font.setPointSizeF(points);
    return font;
}

const QColor kGround(250, 250, 250);

// The label's text as it drew it before it kept anything: cut to the
// contents' width, then drawn by the painter.
QImage byThePainter(const QLabel &label, const QString &oneLine)
{
    // Size, format and ground colour must match those in drawn(), or the images would differ
    // before any text is drawn.
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(kGround);
    QPainter painter(&image);
    const QRect area = label.contentsRect();
    painter.setFont(label.font());
    painter.setPen(label.palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     label.fontMetrics().elidedText(oneLine, Qt::ElideRight, area.width()));
    painter.end();
    return image;
}

QImage drawn(QLabel &label)
{
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(kGround);
    // DrawChildren without DrawWindowBackground leaves the ground colour in place; the widget's
    // own background would otherwise cover it and break the comparison.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

void TestOneLineLabel::measuresAsQLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("setup");
    // 22 characters repeated 20 times give 440, blank at the end included, for a text far wider
    // than any ordinary label.
    const QString wide = QStringLiteral("Ein sehr langer Titel ").repeated(20);
    // clang-format off
    QTest::newRow("emoji title")      << QStringLiteral("✨ Fundstück 12")  << int(Setup::Plain);
    QTest::newRow("plain")            << QStringLiteral("Rechnung")        << int(Setup::Plain);
    QTest::newRow("empty")            << QString()                         << int(Setup::Plain);
    QTest::newRow("blanks at ends")   << QStringLiteral("  Notizen  ")     << int(Setup::Plain);
    QTest::newRow("ampersand")        << QStringLiteral("Fix & Fertig")    << int(Setup::Plain);
    QTest::newRow("tab")              << QStringLiteral("Spalte\tZwei")    << int(Setup::Plain);
    QTest::newRow("wider than 2000")  << wide                              << int(Setup::Plain);
    QTest::newRow("right to left")    << QStringLiteral("مشروع جديد")      << int(Setup::Plain);
    QTest::newRow("margin")           << QStringLiteral("✨ Kalender")      << int(Setup::Margin);
    QTest::newRow("contents margins") << QStringLiteral("✨ Kalender")      << int(Setup::ContentsMargins);
    QTest::newRow("indented")         << QStringLiteral("✨ Kalender")      << int(Setup::Indented);
    QTest::newRow("right aligned")    << QStringLiteral("✨ Kalender")      << int(Setup::RightAligned);
    // clang-format on
}

void TestOneLineLabel::measuresAsQLabel()
{
    QFETCH(QString, text);
    QFETCH(int, setup);
    OneLineLabel label;
    QLabel plain;
    prepare(label, text, headline(13), Setup(setup));
    prepare(plain, text, headline(13), Setup(setup));
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(label.sizeHint(), plain.sizeHint());
        // The height must be QLabel's, but the least width is 0: a layout may squeeze the label to
        // any width, and the text is then cut.
        QCOMPARE(label.minimumSizeHint(), QSize(0, plain.minimumSizeHint().height()));
    }
}

void TestOneLineLabel::drawsAsThePainter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width"); // -1: its size hint's
    // clang-format off
    QTest::newRow("fits")        << QStringLiteral("✨ Fundstück 12")                 << -1;
    QTest::newRow("room beside") << QStringLiteral("✨ Fundstück 12")                 << 400;
    QTest::newRow("cut")         << QStringLiteral("✨ Ein Titel, der nicht passt")   << 90;
    QTest::newRow("line break")  << QStringLiteral("Erste Zeile\nzweite Zeile")      << 400;
    // clang-format on
}

void TestOneLineLabel::drawsAsThePainter()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    OneLineLabel label;
    prepare(label, text, headline(13), Setup::Plain);
    // A width of -1 means the label's own hint, where the text just fits. The 4 extra pixels of
    // height make the vertical centring count.
    label.resize(width < 0 ? label.sizeHint().width() : width, label.sizeHint().height() + 4);
    // The label is expected to draw a line break as a blank, so the painter is given "Erste Zeile
    // zweite Zeile" for the last row.
    QString oneLine = text;
    oneLine.replace(u'\n', u' ');
    const QImage expected = byThePainter(label, oneLine);
    QVERIFY(expected != QImage(expected.size(), expected.format()));
    QCOMPARE(drawn(label), expected);
    QCOMPARE(drawn(label), expected);
}

void TestOneLineLabel::followsFont()
{
    // Two labels of one text share what was kept, until one of them takes
    // a larger font: it then measures and draws in that font.
    const QString text = QStringLiteral("✨ Werkzeug");
    OneLineLabel first;
    OneLineLabel second;
    prepare(first, text, headline(12), Setup::Plain);
    prepare(second, text, headline(12), Setup::Plain);
    // The small size is measured on both labels before the font changes; otherwise there would be
    // no earlier result that could wrongly be used again.
    QCOMPARE(second.sizeHint(), first.sizeHint());
    second.setFont(headline(20));
    QLabel larger;
    prepare(larger, text, headline(20), Setup::Plain);
    // Makes sure the two sizes really differ in width. If they did not, a stale measure would pass
    // the next comparison.
    QVERIFY(larger.sizeHint().width() > first.sizeHint().width());
    QCOMPARE(second.sizeHint(), larger.sizeHint());
    // At its full hint nothing is cut, so the whole text is compared in the larger font.
    second.resize(second.sizeHint());
    QCOMPARE(drawn(second), byThePainter(second, text));
    QLabel smaller;
    prepare(smaller, text, headline(12), Setup::Plain);
    // The change to the second label must not reach the first, which still measures as a fresh
    // QLabel at 12 points.
    QCOMPARE(first.sizeHint(), smaller.sizeHint());
}

QTEST_MAIN(TestOneLineLabel)
#include "TestOneLineLabel.moc"
