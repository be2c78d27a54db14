#include <QTest>

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

#include "Views/Kit/ClampedLabel.h"

using namespace tolvar;

namespace {

// Rows of the drawn label that hold any ink.
int inkedRows(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0 && image.pixel(x, y) != image.pixel(0, 0)) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

const QString kLong = QStringLiteral("Ein langer Satz über die Vision des Projekts, der bei schmaler Breite über "
                                     "mehrere Zeilen laufen würde und deshalb nach zwei Zeilen gekürzt wird.");

} // namespace

// The label remembers its lines per width; what it shows and how tall it is
// must still follow every change of its text, width and font.
class TestClampedLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTextWidthAndFont();
    void heightHoldsTheLinesDrawn_data();
    void heightHoldsTheLinesDrawn();
    void naturalWidthFollowsTextAndFont();
};

void TestClampedLabel::followsTextWidthAndFont()
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new ClampedLabel(kLong, 2, &window);
    column->addWidget(label);
    column->addStretch(1);
    window.resize(220, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int lineHeight = QFontMetrics(label->font()).lineSpacing();

    // Cut to two lines, the second ending in "…".
    QCOMPARE(label->shownLines().size(), 2);
    QVERIFY(label->shownLines().last().endsWith(QStringLiteral("…")));
    QCOMPARE(label->height(), 2 * lineHeight);

    // A short text at the same width: one whole line, and the label shrinks.
    label->setText(QStringLiteral("Kurz"));
    QApplication::processEvents();
    QCOMPARE(label->shownLines(), QStringList{QStringLiteral("Kurz")});
    QCOMPARE(label->heightForWidth(label->width()), lineHeight);
    QTRY_COMPARE(label->height(), lineHeight);

    // The long text again, then wider: everything fits on one line.
    label->setText(kLong);
    QApplication::processEvents();
    QCOMPARE(label->shownLines().size(), 2);
    window.resize(2400, 200);
    QApplication::processEvents();
    QCOMPARE(label->shownLines().size(), 1);
    QVERIFY(!label->shownLines().first().endsWith(QStringLiteral("…")));
    QTRY_COMPARE(label->height(), lineHeight);

    // Narrow again at a much larger font: two lines again, of the new height.
    window.resize(220, 400);
    QFont large = label->font();
    large.setPointSizeF(large.pointSizeF() * 3);
    label->setFont(large);
    QApplication::processEvents();
    const int largeLine = QFontMetrics(large).lineSpacing();
    QCOMPARE(label->heightForWidth(label->width()), 2 * largeLine);
    QTRY_COMPARE(label->height(), 2 * largeLine);
    QVERIFY(label->shownLines().last().endsWith(QStringLiteral("…")));
    // And drawn so: ink over more than one line's height.
    QVERIFY(inkedRows(*label) > largeLine);
}

void TestClampedLabel::heightHoldsTheLinesDrawn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addRow("long, two lines") << kLong << 2;
    QTest::addRow("long, one line") << kLong << 1;
    QTest::addRow("long, three lines") << kLong << 3;
    QTest::addRow("line breaks") << QStringLiteral("Erste Zeile\nzweite\n\ndritte nach einer leeren") << 3;
    QTest::addRow("one long word") << QString(160, QLatin1Char('w')) << 2;
    QTest::addRow("short") << QStringLiteral("Kurz") << 2;
    QTest::addRow("empty") << QString() << 2;
}

// Measured for the layout and drawn: the height the label asks for at a
// width holds exactly the lines it draws there, at every width.
void TestClampedLabel::heightHoldsTheLinesDrawn()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QWidget window;
    auto *label = new ClampedLabel(text, maxLines, &window);
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int lineHeight = QFontMetrics(label->font()).lineSpacing();
    for (const int width : {40, 90, 150, 220, 320, 480, 900, 150}) {
        // Measured before it is drawn at this width, as a layout does.
        const int asked = label->heightForWidth(width);
        label->resize(width, asked);
        const QStringList lines = label->shownLines();
        QVERIFY2(lines.size() <= maxLines, qPrintable(QString::number(width)));
        QCOMPARE(asked, std::max<int>(1, int(lines.size())) * lineHeight);
        QCOMPARE(label->heightForWidth(width), asked);
    }
    const QSize hint = label->sizeHint();
    QCOMPARE(hint.height(), label->heightForWidth(hint.width()));
}

// The preferred width is the text's own, up to 320, after every change of
// text and font.
void TestClampedLabel::naturalWidthFollowsTextAndFont()
{
    ClampedLabel label(QStringLiteral("Kurz"), 2);
    const auto natural = [&label]() {
        return std::min(QFontMetrics(label.font()).horizontalAdvance(label.text()), 320);
    };
    QCOMPARE(label.sizeHint().width(), natural());
    label.setText(QStringLiteral("Etwas länger"));
    QCOMPARE(label.sizeHint().width(), natural());
    const int before = label.sizeHint().width();
    QFont large = label.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    label.setFont(large);
    QCOMPARE(label.sizeHint().width(), natural());
    QVERIFY(label.sizeHint().width() > before);
    label.setText(kLong);
    QCOMPARE(label.sizeHint().width(), 320);
    QCOMPARE(label.sizeHint().height(), label.heightForWidth(320));
}

QTEST_MAIN(TestClampedLabel)
#include "TestClampedLabel.moc"
