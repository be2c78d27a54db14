#include <QTest>

#include <QApplication>
#include <QFontMetrics>

#include "Views/Kit/WrappingLabel.h"

using namespace tolvar;

namespace {

const QString kShortWords = QStringLiteral("Kurze Wörter passen in jede schmale Karte");
const QString kLongWord = QStringLiteral("Kurz Datenbankverbindungsverwaltungsschicht");

} // namespace

// A layout asks the label at many widths; what it answers and draws must
// still follow every change of its text and font.
class TestWrappingLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTextAndFont_data();
    void followsTextAndFont();
};

void TestWrappingLabel::followsTextAndFont_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("text gets a long word") << QStringLiteral("text");
    QTest::newRow("font grows") << QStringLiteral("font");
}

void TestWrappingLabel::followsTextAndFont()
{
    QFETCH(QString, change);
    WrappingLabel label;
    label.setWordWrap(true);
    label.setTextFormat(Qt::PlainText);
    label.setText(change == QLatin1String("text") ? kShortWords : kLongWord);
    const int width = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("Datenbankverb"));
    if (change == QLatin1String("font")) {
        // At a small font the long word fits the width.
        QFont small = label.font();
        small.setPixelSize(4);
        label.setFont(small);
    }
    // Asked at several widths first, as a layout does.
    for (const int asked : {width * 4, width * 2, width})
        QVERIFY(label.heightForWidth(asked) > 0);
    const QString before = label.text();

    if (change == QLatin1String("text")) {
        label.setText(kLongWord);
    } else {
        QFont large = label.font();
        large.setPixelSize(18);
        label.setFont(large);
    }
    // A word wider than the label breaks inside it: the label takes the
    // height of all the pieces, not of the word on one line.
    const int lineSpacing = QFontMetrics(label.font()).lineSpacing();
    const int lines = label.heightForWidth(width) / lineSpacing;
    const int widest = QFontMetrics(label.font()).horizontalAdvance(QStringLiteral("Datenbankverbindungsverwaltungsschicht"));
    QVERIFY2(lines >= widest / width + 1, qPrintable(QStringLiteral("%1 lines for %2 after %3").arg(lines).arg(label.text(), before)));
}

QTEST_MAIN(TestWrappingLabel)
#include "TestWrappingLabel.moc"
