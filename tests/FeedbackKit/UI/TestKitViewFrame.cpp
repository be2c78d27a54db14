/*
 * Qt Test cases for blank trimming, the Return key's path to a default button, sheets driven by a
 * boolean binding, and symbol drawing. The trimming and Return cases are table-driven: a slot
 * ending in _data fills rows, and the slot of the same name runs once per row. The Return cases
 * share a small form that counts clicks, placed once in a plain window and once in a dialog. The
 * sheet cases hand a builder callback to a presenter, change the binding or call the dismiss
 * function, and then check binding, dialog and view together. Each case builds its own widgets, so
 * the cases share no widget state.
 */
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "TempHome.h"
#include "UI/VNKDefaultButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKStyle.h"
#include "UI/VNKSymbols.h"
#include "UI/VNKText.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {

// A small form: a field, an editor, "Cancel" and a default "OK".
struct Form {
    // Declared first because the initializers below pass it as parent. It starts without a parent
    // and the form never deletes it, so each test has to put it into a window, which then destroys
    // it along with its children.
    QWidget *view = new QWidget;
    QLineEdit *field = new QLineEdit(view);
    QPlainTextEdit *editor = new QPlainTextEdit(view);
    QPushButton *cancel = Style::button(QStringLiteral("Cancel"), QStringLiteral("cancel"), view);
    QPushButton *ok = Style::button(QStringLiteral("OK"), QStringLiteral("ok"), view);
    int oks = 0;
    int cancels = 0;

    // The click handlers capture this, so a form must stay at its address and outlive any click;
    // copying one would leave the counts going to the original.
    Form()
    {
        auto *layout = new QVBoxLayout(view);
        layout->addWidget(field);
        layout->addWidget(editor);
        layout->addWidget(cancel);
        layout->addWidget(ok);
        VNKDefaultButton::install(view, ok);
        QObject::connect(ok, &QPushButton::clicked, view, [this] { ++oks; });
        QObject::connect(cancel, &QPushButton::clicked, view, [this] { ++cancels; });
    }
};

} // namespace

// Qt Test runs the private slots in declaration order. Because Q_OBJECT stands in a .cpp file, the
// moc output has to be included at the end, after the class.
class TestKitViewFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void trimming_data();
    void trimming();
    void returnPressesTheDefaultButton_data();
    void returnPressesTheDefaultButton();
    void returnInsideADialog();
    void sheetFollowsItsBinding();
    void escapeAndCloseRunTheWayOut();
    void sheetOfATrueBindingAndAGoneBinding();
    void symbolsAreTheKitsOwn();

private:
    // Created once before the first test and held until the test object is destroyed, so it covers
    // all the cases.
    std::unique_ptr<TempHome> m_home;
};

void TestKitViewFrame::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spacesAndTabs");
    QTest::addColumn<QString>("spacesAndLineBreaks");
    // clang-format off
    QTest::newRow("spaces and tabs")      << QStringLiteral(" \t a b \t ")            << QStringLiteral("a b")               << QStringLiteral("a b");
    QTest::newRow("other Zs")             << QStringLiteral("\u00A0\u2003x\u3000")     << QStringLiteral("x")                 << QStringLiteral("x");
    // The outermost characters are line feeds, so trimming spaces and tabs stops at once and even
    // the inner spaces stay. With line breaks in the set, both layers go and "x" is left.
    QTest::newRow("line feeds are text")  << QStringLiteral("\n x \n")                << QStringLiteral("\n x \n")           << QStringLiteral("x");
    QTest::newRow("CR, VT, FF, NEL")      << QStringLiteral("\r\x0b\x0c\u0085x\r\n")  << QStringLiteral("\r\x0b\x0c\u0085x\r\n") << QStringLiteral("x");
    QTest::newRow("line, paragraph sep.") << QStringLiteral("\u2028x\u2029")          << QStringLiteral("\u2028x\u2029")     << QStringLiteral("x");
    // A zero width space belongs to neither set, so it counts as content.
    QTest::newRow("zero width stays")     << QStringLiteral("\u200Bx")                << QStringLiteral("\u200Bx")           << QStringLiteral("\u200Bx");
    QTest::newRow("only blanks")          << QStringLiteral(" \t\u00A0")              << QString()                           << QString();
    // With spaces and tabs only, one space goes from each end and the tab between the line feeds
    // stays, since trimming never reaches past the first kept character.
    QTest::newRow("blank lines")          << QStringLiteral(" \n\t\n ")               << QStringLiteral("\n\t\n")            << QString();
    // clang-format on
}

void TestKitViewFrame::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, spacesAndTabs);
    QFETCH(QString, spacesAndLineBreaks);
    QCOMPARE(trimmed(text, BlankSet::SpacesAndTabs), spacesAndTabs);
    QCOMPARE(trimmed(text, BlankSet::SpacesAndLineBreaks), spacesAndLineBreaks);
    // Text is blank exactly when trimming leaves nothing. The "blank lines" row is thus not blank
    // for the first set but blank for the second.
    QCOMPARE(isBlankText(text, BlankSet::SpacesAndTabs), spacesAndTabs.isEmpty());
    QCOMPARE(isBlankText(text, BlankSet::SpacesAndLineBreaks), spacesAndLineBreaks.isEmpty());
}

void TestKitViewFrame::returnPressesTheDefaultButton_data()
{
    QTest::addColumn<QString>("focus");
    // The column holds int, so the rows cast the Qt::Key values; QFETCH needs the fetched type to
    // match the column's type.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("oks");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QString>("editorText");
    // clang-format off
    QTest::newRow("field, Return")        << "field"  << int(Qt::Key_Return) << true  << 1 << 0 << "";
    QTest::newRow("field, Enter")         << "field"  << int(Qt::Key_Enter)  << true  << 1 << 0 << "";
    QTest::newRow("disabled default")     << "field"  << int(Qt::Key_Return) << false << 0 << 0 << "";
    // Focus on Cancel doesn't redirect the key: OK is clicked once and Cancel not at all.
    QTest::newRow("on another button")    << "cancel" << int(Qt::Key_Return) << true  << 1 << 0 << "";
    // The editor consumes Return as a line break, so its text becomes "\n" and the default button
    // isn't pressed.
    QTest::newRow("editor keeps it")      << "editor" << int(Qt::Key_Return) << true  << 0 << 0 << "\n";
    // clang-format on
}

void TestKitViewFrame::returnPressesTheDefaultButton()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, enabled);
    QFETCH(int, oks);
    QFETCH(int, cancels);
    QFETCH(QString, editorText);
    // Embedded in a host's plain window, not in a dialog.
    QWidget window;
    // Declared after the window, so it goes first on return; the window then deletes the view it
    // has adopted.
    Form form;
    form.view->setParent(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(form.view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    form.ok->setEnabled(enabled);
    QWidget *target = focus == QLatin1String("field") ? static_cast<QWidget *>(form.field)
                      : focus == QLatin1String("editor") ? static_cast<QWidget *>(form.editor)
                                                          : static_cast<QWidget *>(form.cancel);
    target->setFocus();
    // Enter is sent with the keypad modifier, as a numeric keypad would send it.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(form.oks, oks);
    QCOMPARE(form.cancels, cancels);
    QCOMPARE(form.editor->toPlainText(), editorText);
}

void TestKitViewFrame::returnInsideADialog()
{
    QDialog dialog;
    Form form;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(form.view);
    int accepted = 0;
    connect(&dialog, &QDialog::accepted, this, [&] { ++accepted; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A disabled default: Return does nothing, also not the dialog's own default handling.
    form.ok->setEnabled(false);
    // A focused push button in a QDialog is normally what Return clicks, so this focus would
    // expose the dialog's own handling through a count in cancels.
    form.cancel->setFocus();
    QTest::keyClick(form.cancel, Qt::Key_Return);
    QCOMPARE(form.oks, 0);
    QCOMPARE(form.cancels, 0);
    QVERIFY(dialog.isVisible());
    form.ok->setEnabled(true);
    // The event is sent straight to the field, so focus needn't move there first. One click in
    // total shows that the form's handling and the dialog's don't both fire.
    QTest::keyClick(form.field, Qt::Key_Return);
    QCOMPARE(form.oks, 1);
    QCOMPARE(accepted, 0);
}

void TestKitViewFrame::sheetFollowsItsBinding()
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    SheetBinding binding(false);
    int made = 0;
    // Guarded pointers turn null when a view is destroyed, which lets the test observe the
    // lifetime of views it doesn't own.
    QList<QPointer<QWidget>> views;
    std::function<void()> lastDismiss;
    SheetPresenter *presenter = vnkSheet(&host, &binding, [&](std::function<void()> dismiss) {
        ++made;
        auto *view = new QLabel(QStringLiteral("view %1").arg(made));
        views.append(view);
        // Kept beyond the builder call so that it can be invoked while the sheet is up and again
        // after it has gone.
        lastDismiss = dismiss;
        return SheetContent{view, [] {}};
    });
    QVERIFY(!presenter->dialog());
    // The builder doesn't run while the binding is false.
    QCOMPARE(made, 0);

    binding.set(true);
    QVERIFY(presenter->dialog());
    QPointer<SheetDialog> first = presenter->dialog();
    QVERIFY(first->isVisible());
    QCOMPARE(first->windowModality(), Qt::WindowModal);
    QCOMPARE(first->parentWidget(), &host);
    QCOMPARE(first->view(), views.at(0).data());

    // The screen's callback closes the sheet through the binding.
    lastDismiss();
    QCOMPARE(binding.value(), false);
    QVERIFY(!presenter->dialog());
    // The presenter drops its dialog at once, but the objects may be destroyed only when the event
    // loop runs, hence the waiting checks. The view has to go with its dialog.
    QTRY_VERIFY(!first);
    QTRY_VERIFY(!views.at(0));
    // A second call (a task that outlived its screen) changes nothing.
    lastDismiss();
    QCOMPARE(binding.value(), false);

    // Each presentation builds a new screen.
    binding.set(true);
    QCOMPARE(made, 2);
    QVERIFY(presenter->dialog() && presenter->dialog()->isVisible());
    QCOMPARE(presenter->dialog()->view(), views.at(1).data());
    // Clearing the binding directly must close the sheet just as the dismiss callback does.
    binding.set(false);
    QVERIFY(!presenter->dialog());
}

void TestKitViewFrame::escapeAndCloseRunTheWayOut()
{
    QWidget host;
    host.show();
    SheetBinding binding(false);
    int wayOuts = 0;
    bool leave = false;
    std::function<void()> dismissNow;
    SheetPresenter *presenter = vnkSheet(&host, &binding, [&](std::function<void()> dismiss) {
        // The way out below runs after the builder has returned, when the dismiss parameter no
        // longer exists, so it calls this copy in the test's scope instead.
        dismissNow = dismiss;
        auto *field = new QLineEdit;
        return SheetContent{field, [&] {
                                ++wayOuts;
                                if (leave)
                                    dismissNow();
                            }};
    });
    binding.set(true);
    SheetDialog *dialog = presenter->dialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The screen refuses to go: the sheet stays, and so does the binding.
    QTest::keyClick(dialog->view(), Qt::Key_Escape);
    QCOMPARE(wayOuts, 1);
    QVERIFY(dialog->isVisible());
    QVERIFY(binding.value());
    // A refused close reports false, and the way out has still been asked, which brings the count
    // to 2.
    QVERIFY(!dialog->close());
    QCOMPARE(wayOuts, 2);
    QVERIFY(dialog->isVisible());
    QVERIFY(binding.value());
    // The screen goes: its way out clears the binding, which closes the sheet.
    leave = true;
    dialog->close();
    // Exactly 3: the closing that follows from the cleared binding doesn't ask the way out a
    // second time. The raw dialog pointer isn't used from here on, as the dialog may be going
    // away.
    QCOMPARE(wayOuts, 3);
    QCOMPARE(binding.value(), false);
    QVERIFY(!presenter->dialog());
}

void TestKitViewFrame::sheetOfATrueBindingAndAGoneBinding()
{
    QWidget host;
    host.show();
    // On the heap so that it can be destroyed while the presenter is still in use.
    auto *binding = new SheetBinding(true);
    SheetPresenter *presenter = vnkSheet(&host, binding, [](std::function<void()>) { return SheetContent{new QLabel(QStringLiteral("x")), {}}; });
    // A binding that starts out true shows its sheet without any set call; the wait allows for
    // that happening through the event loop.
    QTRY_VERIFY(presenter->dialog() && presenter->dialog()->isVisible());
    QPointer<SheetDialog> dialog = presenter->dialog();
    // Destroying the binding counts as closing: the presenter lets go of the dialog immediately,
    // and the dialog itself is destroyed soon after.
    delete binding;
    QVERIFY(!presenter->dialog());
    QTRY_VERIFY(!dialog);
}

void TestKitViewFrame::symbolsAreTheKitsOwn()
{
    for (const char *name : {"checkmark.circle.fill", "paperplane", "eurosign.circle", "star", "star.fill"})
        QVERIFY2(Symbols::codePoint(QString::fromLatin1(name)), name);
    QVERIFY(!Symbols::codePoint(QStringLiteral("no.such.symbol")));
    QVERIFY(Symbols::fontAvailable());
    // The glyph is drawn, not a blank square.
    const QImage star = Symbols::pixmap(QStringLiteral("star.fill"), Qt::black, 24).toImage();
    int inked = 0;
    // Counts pixels more than half opaque, so faint antialiased edges are left out. The count must
    // lie between 41 and 535: an empty image fails the lower bound, and a solid 24 by 24 square,
    // with 576 pixels, fails the upper one.
    for (int y = 0; y < star.height(); ++y)
        for (int x = 0; x < star.width(); ++x)
            inked += qAlpha(star.pixel(x, y)) > 128;
    QVERIFY(inked > 40);
    QVERIFY(inked < 24 * 24 - 40);
    // A label keeps its symbol and its text apart.
    Style::SymbolLabel label(QStringLiteral("paperplane"), QStringLiteral("<b>x</b>"), Style::Font::Caption, Style::Color::Secondary);
    // The markup comes back literally and the format is plain text, so a caller's text is never
    // rendered as rich text; the symbol's name is read from the tag, not from the text.
    QCOMPARE(label.text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QCOMPARE(Symbols::tagOf(&label), QStringLiteral("paperplane"));
}

QTEST_MAIN(TestKitViewFrame)
#include "TestKitViewFrame.moc"
