#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Views/Kit/KeyboardHabits.h"
#include "Views/Kit/PanelButton.h"

using namespace tolvar;

// Return and Enter press the focused button in every window, as Space
// does; buttons that answer Return themselves are left to it.
class TestKeyboardHabits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void returnOpensAButtonsMenu();
    void dialogDefaultButtonClicksOnce();
};

namespace {

// Tab from the window's field until `target` has the focus.
bool tabTo(QWidget &window, QLineEdit *start, QWidget *target)
{
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    QTest::mouseClick(start, Qt::LeftButton, Qt::NoModifier, start->rect().center());
    for (int step = 0; step < 10 && QApplication::focusWidget() != target; ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace

void TestKeyboardHabits::initTestCase()
{
    KeyboardHabits::install();
    KeyboardHabits::install();
    QVERIFY(KeyboardHabits::isInstalled());
}

void TestKeyboardHabits::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("clicks");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << none << 1;
    QTest::newRow("push button, keypad Enter") << "push" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1;
    QTest::newRow("tool button, Return") << "tool" << int(Qt::Key_Return) << none << 1;
    QTest::newRow("panel row, keypad Enter") << "panel" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1;
    QTest::newRow("Space as before") << "push" << int(Qt::Key_Space) << none << 1;
    QTest::newRow("Ctrl+Return is no press") << "push" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
    // A check box keeps Space only, so in a dialog Return still reaches
    // the default button.
    QTest::newRow("check box not ticked by Return") << "check" << int(Qt::Key_Return) << none << 0;
}

void TestKeyboardHabits::returnPressesTheFocusedButton()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, clicks);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    QAbstractButton *button = nullptr;
    if (control == QLatin1String("push")) {
        button = new QPushButton(QStringLiteral("Weiter"), &window);
    } else if (control == QLatin1String("tool")) {
        auto *tool = new QToolButton(&window);
        tool->setText(QStringLiteral("Neu"));
        tool->setFocusPolicy(Qt::StrongFocus);
        button = tool;
    } else if (control == QLatin1String("panel")) {
        auto *row = new PanelButton(false, &window);
        row->content()->addWidget(new QLabel(QStringLiteral("Einstellungen…"), row));
        button = row;
    } else {
        button = new QCheckBox(QStringLiteral("Archivierte zeigen"), &window);
    }
    layout->addWidget(button);
    QVERIFY(tabTo(window, field, button));

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::keyClick(button, Qt::Key(key), modifiers);
    QCOMPARE(clicked.count(), clicks);
    QVERIFY(!button->isDown());
    if (auto *check = qobject_cast<QCheckBox *>(button))
        QVERIFY(!check->isChecked());
}

// The "⋯" button of the rows and cards: Return opens its menu as Space
// does, and the next keys go to the menu.
void TestKeyboardHabits::returnOpensAButtonsMenu()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    auto *menu = new QMenu;
    QAction *open = menu->addAction(QStringLiteral("Öffnen"));
    QAction *copy = menu->addAction(QStringLiteral("Link kopieren"));
    QToolButton *button = PanelPieces::actionMenuButton(menu, &window);
    button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(button);
    QVERIFY(tabTo(window, field, button));

    QSignalSpy opened(open, &QAction::triggered);
    QSignalSpy copied(copy, &QAction::triggered);
    QPointer<QWidget> shown;
    // The menu runs its own loop: the keys after Return reach it there.
    QTimer::singleShot(0, &window, [&]() {
        shown = QApplication::activePopupWidget();
        if (shown != menu) {
            menu->close();
            return;
        }
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(shown.data(), static_cast<QWidget *>(menu));
    QTRY_VERIFY(!menu->isVisible());
    // Down and Return chose one entry (which one depends on whether the
    // menu opens with its first entry marked).
    QCOMPARE(opened.count() + copied.count(), 1);
}

// A dialog's default button answers Return itself: once, not twice.
void TestKeyboardHabits::dialogDefaultButtonClicksOnce()
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit(&dialog);
    layout->addWidget(field);
    auto *ok = new QPushButton(QStringLiteral("Archivieren"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    QVERIFY(tabTo(dialog, field, ok));
    QSignalSpy clicked(ok, &QAbstractButton::clicked);
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestKeyboardHabits)
#include "TestKeyboardHabits.moc"
