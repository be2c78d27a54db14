#include <QTest>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QVBoxLayout>

#include "Views/Check/LayoutCheck.h"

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
    void shownLabelFollowsChanges_data();
    void shownLabelFollowsChanges();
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

void TestWrappingLabel::shownLabelFollowsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("font grows") << QStringLiteral("font");
    QTest::newRow("style sheet sets the font") << QStringLiteral("sheet");
    QTest::newRow("text grows") << QStringLiteral("text");
    QTest::newRow("margins grow") << QStringLiteral("margins");
    QTest::newRow("window narrows") << QStringLiteral("width");
    QTest::newRow("long word comes in") << QStringLiteral("word");
}

// A label on screen, in a column, measured and painted once; after the
// change the layout gives it the height a label measured afresh needs, and
// it is drawn as that label is: every line whole, none kept from before.
void TestWrappingLabel::shownLabelFollowsChanges()
{
    QFETCH(QString, change);
    const QString text = QStringLiteral("Ein Befund über mehrere Zeilen, damit die Karte umbricht und Platz braucht");
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *label = new WrappingLabel(&window);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    column->addWidget(label);
    column->addStretch(1);
    window.resize(320, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(label->height() > 0);
    window.grab();
    const int before = label->height();

    if (change == QLatin1String("font")) {
        QFont large = label->font();
        large.setPixelSize(QFontInfo(large).pixelSize() * 2);
        label->setFont(large);
    } else if (change == QLatin1String("sheet")) {
        label->setStyleSheet(QStringLiteral("font-size: 26px;"));
    } else if (change == QLatin1String("text")) {
        label->setText(text + QStringLiteral(" — und noch ein zweiter Satz, der die Zeilen verdoppelt und mehr."));
    } else if (change == QLatin1String("margins")) {
        label->setContentsMargins(0, 20, 90, 20);
    } else if (change == QLatin1String("width")) {
        window.resize(180, 600);
    } else {
        label->setText(QStringLiteral("Kurz Datenbankverbindungsverwaltungsschichtimplementierung"));
    }

    // The same label, never asked before.
    WrappingLabel fresh;
    fresh.setWordWrap(true);
    fresh.setTextFormat(Qt::PlainText);
    fresh.setText(label->text());
    fresh.setFont(label->font());
    fresh.setContentsMargins(label->contentsMargins());
    fresh.setStyleSheet(label->styleSheet());
    const auto need = [&] { return fresh.heightForWidth(label->width()); };
    QTRY_COMPARE(label->height(), need());
    QVERIFY2(label->height() != before, qPrintable(QStringLiteral("still %1 px").arg(before)));
    QVERIFY(label->isVisible());
    QVERIFY(uicheck::LayoutCheck::cutTexts(window).isEmpty());
    // Drawn as the fresh label draws itself at that size, on one ground.
    fresh.resize(label->size());
    const auto drawn = [](QWidget &widget) {
        QImage image(widget.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QCOMPARE(drawn(*label), drawn(fresh));
}

QTEST_MAIN(TestWrappingLabel)
#include "TestWrappingLabel.moc"
