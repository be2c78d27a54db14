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

QTEST_MAIN(TestClampedLabel)
#include "TestClampedLabel.moc"
