#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>

#include "Platform/QtTranslations.h"

using namespace tolvar;

// What Qt draws itself (the standard buttons, the folder chooser of the
// settings window) in German, as the app installs it at start-up. CTest
// runs every test with LANG=C.UTF-8, and the default locale is set to
// English here as well: the system's language plays no part.
class TestQtTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void folderChooser();
};

void TestQtTranslations::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(QtTranslations::install(*qApp), "Qt's German translations are missing (Debian: qt6-translations-l10n)");
}

void TestQtTranslations::standardButtons_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("cancel")  << int(QDialogButtonBox::Cancel)  << QStringLiteral("Abbrechen");
    QTest::newRow("close")   << int(QDialogButtonBox::Close)   << QStringLiteral("Schließen");
    QTest::newRow("save")    << int(QDialogButtonBox::Save)    << QStringLiteral("Speichern");
    QTest::newRow("discard") << int(QDialogButtonBox::Discard) << QStringLiteral("Verwerfen");
    QTest::newRow("yes")     << int(QDialogButtonBox::Yes)     << QStringLiteral("Ja");
    QTest::newRow("no")      << int(QDialogButtonBox::No)      << QStringLiteral("Nein");
    // clang-format on
}

void TestQtTranslations::standardButtons()
{
    QFETCH(int, code);
    const auto button = QDialogButtonBox::StandardButton(code);
    QFETCH(QString, text);
    QDialogButtonBox box(button);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QPushButton *shown = box.button(button);
    QVERIFY(shown && shown->isVisible());
    // Mnemonic markers aside, as drawn.
    QCOMPARE(shown->text().remove(QLatin1Char('&')), text);
}

void TestQtTranslations::folderChooser()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The settings window's chooser is Qt's own dialog, not the desktop's.
    QFileDialog dialog(nullptr, QString(), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Verzeichnis suchen"));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisible())
            labels.append(label->text().remove(QLatin1Char('&')));
    }
    QVERIFY2(labels.contains(QStringLiteral("Suchen in:")), qPrintable(labels.join(QLatin1Char('|'))));
    QVERIFY2(labels.contains(QStringLiteral("Verzeichnis:")), qPrintable(labels.join(QLatin1Char('|'))));
    const auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
    // Nothing English left among the labels Qt drew.
    for (const QString &english : {QStringLiteral("Look in:"), QStringLiteral("Directory:"), QStringLiteral("Files of type:")})
        QVERIFY2(!labels.contains(english), qPrintable(english));
}

QTEST_MAIN(TestQtTranslations)
#include "TestQtTranslations.moc"
