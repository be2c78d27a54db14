/*
 * Puts one deletion question through the confirmation seam and checks who answers it: the real
 * dialog, driven by clicks and keys, or an installed answerer. ask() returns at once, and its
 * callback stores the answer in a local variable that the test then waits for. The answerer and
 * the record of asked questions are static, shared state, so init() clears both before each test
 * function and each data row.
 */
#include <QTest>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "TempHome.h"
#include "Views/Kit/Confirmations.h"

using namespace tolvar;

// The confirmation seam: the desktop dialog with its buttons in the given
// order, and the answerer tests and the probe put in its place.
class TestConfirmations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<testing::TempHome>(); }
    void init()
    {
        // An empty answerer brings the real dialog back, which dialogAnswers() depends on.
        Confirmations::setAnswerer({});
        Confirmations::clearAsked();
    }
    void dialogAnswers_data();
    void dialogAnswers();
    void answererRunsLaterAndRecords();
    void goneParentGetsNoAnswer();

private:
    // Builds an equal question on each call, so a test can compare the recorded one with a new
    // copy. Button 0 deletes and button 1 cancels; answers report these indices.
    static Confirmations::Question deletion()
    {
        return {QStringLiteral("„me/omega“ UNWIDERRUFLICH löschen?"), QStringLiteral("Tippe den Repo-Namen."),
                {QStringLiteral("Endgültig löschen"), QStringLiteral("Abbrechen")}, QStringLiteral("omega"),
                Confirmations::Severity::Critical, std::nullopt};
    }
    std::unique_ptr<testing::TempHome> m_home;
};

void TestConfirmations::dialogAnswers_data()
{
    QTest::addColumn<int>("press"); // -1: Escape
    QTest::addColumn<int>("button");
    QTest::newRow("first button") << 0 << 0;
    QTest::newRow("second button") << 1 << 1;
    QTest::newRow("escape") << -1 << -1;
}

void TestConfirmations::dialogAnswers()
{
    QFETCH(int, press);
    QFETCH(int, button);
    QWidget window;
    window.resize(400, 300);
    window.show();
    std::optional<Confirmations::Answer> answer;
    Confirmations::ask(&window, deletion(), [&](Confirmations::Answer a) { answer = a; });
    // Can be looked up here because ask() doesn't wait for the answer.
    auto *dialog = window.findChild<QDialog *>(QStringLiteral("confirmation"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("„me/omega“ UNWIDERRUFLICH löschen?"));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmationTitle"))->text(), dialog->windowTitle());
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>(QStringLiteral("confirmationButton"));
    QStringList titles;
    for (QPushButton *b : buttons)
        titles.append(b->text());
    QCOMPARE(titles, (QStringList{"Endgültig löschen", "Abbrechen"}));
    QVERIFY(buttons.at(0)->isDefault());
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("confirmationField"));
    QCOMPARE(field->placeholderText(), QStringLiteral("omega"));
    QCOMPARE(field->size(), QSize(220, 24));
    // Typed before the dialog is closed, so the Escape row too must hand the text back, along with
    // button -1.
    QTest::keyClicks(field, QStringLiteral("omega"));
    if (press < 0)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        buttons.at(press)->click();
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->button, button);
    QCOMPARE(answer->text, QStringLiteral("omega"));
    QCOMPARE(Confirmations::asked(), QList<Confirmations::Question>{deletion()});
}

void TestConfirmations::answererRunsLaterAndRecords()
{
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{0, "typed"}; });
    QWidget window;
    std::optional<Confirmations::Answer> answer;
    Confirmations::ask(&window, deletion(), [&](Confirmations::Answer a) { answer = a; });
    QVERIFY(!answer); // never inside ask()
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->button, 0);
    QCOMPARE(answer->text, QStringLiteral("typed"));
    // A question is recorded when an answerer replies as well, not just when the dialog is shown.
    QCOMPARE(Confirmations::asked().size(), 1);
}

void TestConfirmations::goneParentGetsNoAnswer()
{
    Confirmations::setAnswerer([](const Confirmations::Question &) { return Confirmations::Answer{0, {}}; });
    bool answered = false;
    auto window = std::make_unique<QWidget>();
    Confirmations::ask(window.get(), deletion(), [&](Confirmations::Answer) { answered = true; });
    // The parent goes before the event loop has run, while the answer is still pending.
    window.reset();
    // Gives a pending answer time to arrive; without the wait the check below would pass too early
    // to mean anything.
    QTest::qWait(20);
    QVERIFY(!answered);
}

QTEST_MAIN(TestConfirmations)
#include "TestConfirmations.moc"
