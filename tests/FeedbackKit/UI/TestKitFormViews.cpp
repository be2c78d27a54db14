/*
 * Checks the kit's four feedback forms, from their texts to the requests and stored rows they lead
 * to. KitClientRig provides storage and a local HTTP server, signedIn starts a kit on it, and
 * Sheet opens a form over a host window through a binding whose value tells whether the form is
 * open. A test then fills fields found by object name, clicks or presses Return, waits for the
 * screen to change and looks at the server's requests or the outbox. Records have to be stored
 * before the kit starts, and routes set before a form sends.
 */
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include "Core/BlockingWait.h"
#include "KitArtefacts.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "TempHome.h"
#include "UI/VNKBugReportView.h"
#include "UI/VNKGeneralFeedbackDialog.h"
#include "UI/VNKOnboarding.h"
#include "UI/VNKSessionEndDialog.h"
#include "UI/VNKSheet.h"
#include "UI/VNKSymbols.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {

// Given to the server as routes before a form sends, and used again afterwards to find the
// requests that arrived.
const QByteArray kFeedback = "/v1/session-feedback";
const QByteArray kAuth = "/auth/tester/anonymous";
const QByteArray kSessions = "/v1/testers/sessions";
const QByteArray kDemand = "/v1/testers/me/demand-signals";

// A kit signed in from its stored record, with no request sent.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig)
{
    // Written and waited for before the kit starts, since bootstrap takes the sign-in from
    // storage. The key carries the record's projectId and testerCode, p1 and C1.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// A form in its sheet over a host window.
struct Sheet {
    // The presenter is given the addresses of host and binding, so a Sheet must stay where it was
    // built.
    QWidget host;
    SheetBinding binding{false};
    SheetPresenter *presenter = nullptr;

    explicit Sheet(SheetPresenter *(*attach)(QWidget *, SheetBinding *))
    {
        host.resize(520, 360);
        host.show();
        // Attached while the binding is still false; setting it to true afterwards is what asks
        // for the dialog. Several tests wait for dialog() before they go on, because find()
        // returns null without one.
        presenter = attach(&host, &binding);
        binding.set(true);
    }
    QWidget *dialog() const { return presenter->dialog(); }
    template<typename T>
    T *find(const QString &name) const
    {
        // A closed sheet and an unknown name both give null, so a caller that uses the result
        // straight away has to be sure of both.
        return presenter->dialog() ? presenter->dialog()->findChild<T *>(name) : nullptr;
    }
    QPushButton *button(const QString &name) const { return find<QPushButton>(name); }
    QLabel *label(const QString &name) const { return find<QLabel>(name); }
    bool shows(const QString &name) const
    {
        QWidget *w = find<QWidget>(name);
        // isVisibleTo asks whether the widget would be seen once the dialog is, so a label on a
        // hidden page counts as not shown, whatever the state of the window itself.
        return w && w->isVisibleTo(presenter->dialog());
    }
    void shot(const QString &file) const { QVERIFY(presenter->dialog()->grab().save(kitArtefact(file))); }
};

// Every text a screen holds, shown or not: labels, button titles and
// accessible names, placeholders.
QStringList allTexts(const QWidget *root)
{
    // Labels and placeholders count even when empty, while a button adds a text just where it has
    // one. A button with both a title and an accessible name gives two entries. Text typed into
    // fields is not collected.
    QStringList texts;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(w))
            texts.append(label->text());
        if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (!button->text().isEmpty())
                texts.append(button->text());
            if (!button->accessibleName().isEmpty())
                texts.append(button->accessibleName());
        }
        if (const auto *field = qobject_cast<const QLineEdit *>(w))
            texts.append(field->placeholderText());
    }
    // Sorted here and in fixtureTexts, so the comparison ignores the order of the layout but still
    // notices a text that is missing, extra or doubled.
    texts.sort();
    return texts;
}

QJsonObject fixture()
{
    QFile file(QStringLiteral(TOLVAR_TEST_DATA_DIR "/kit-views/texts.json"));
    // A missing file gives an empty object and so empty lists, which makes textsAsGiven fail
    // rather than pass unnoticed.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList fixtureTexts(const QString &key)
{
    QStringList texts;
    for (const QJsonValue &v : fixture().value(key).toArray())
        texts.append(v.toString());
    texts.sort();
    return texts;
}

// Replaces the whole text: insert overwrites the selection, as when the bug title goes from three
// blanks to its real text.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    field->insert(text);
}

// The cursor ends up behind the inserted text, which feedbackRatings relies on when it presses
// Return next.
void type(QPlainTextEdit *editor, const QString &text)
{
    editor->setFocus();
    editor->selectAll();
    editor->insertPlainText(text);
}

// A body that is no JSON object gives an empty one, so the value checks that follow fail instead
// of crashing.
QJsonObject bodyOf(const LoopbackHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Qt Test runs the slots in the order of their declaration, so the first one finds no kit and the
// later ones can start theirs. A slot ending in _data supplies the rows for the slot named before
// the suffix.
class TestKitFormViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before any kit is started in this process.
    void withoutKitEachFormReachesItsEnd();
    void textsAsGiven();
    void durationTexts_data();
    void durationTexts();
    void sendFollowsTheBlankRules_data();
    void sendFollowsTheBlankRules();
    void bugReportQueuesOnceAndCloses();
    void feedbackRatings_data();
    void feedbackRatings();
    void cancelWhileSendingClosesTwiceAndSparesTheView();
    void onboardingSignsInWithTheCodeTrimmed();
    void onboardingFailureSurvivesBack();
    void sessionEndAnswers_data();
    void sessionEndAnswers();

private:
    // A plain member, so it is in place before the first slot runs and lasts until the test object
    // goes.
    TempHome m_home;
};

void TestKitFormViews::withoutKitEachFormReachesItsEnd()
{
    // Guards the precondition: with a kit already there, the forms would take their usual path and
    // this test would prove nothing.
    QVERIFY(!VantelKit::shared());
    {
        Sheet sheet(&vnkBugReportSheet);
        type(sheet.find<QLineEdit>(QStringLiteral("title")), QStringLiteral("Kaputt"));
        QTest::keyClick(sheet.find<QLineEdit>(QStringLiteral("title")), Qt::Key_Return);
        // No kit takes the report, yet the form still says thanks and then closes itself after its
        // pause.
        QTRY_VERIFY(sheet.shows(QStringLiteral("thanks")));
        sheet.shot(QStringLiteral("bug-report-sent.png"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 3000);
    }
    {
        Sheet sheet(&vnkGeneralFeedbackSheet);
        type(sheet.find<QPlainTextEdit>(QStringLiteral("content")), QStringLiteral("Schön"));
        sheet.button(QStringLiteral("send"))->click();
        QTRY_VERIFY(sheet.shows(QStringLiteral("thanks")));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 3000);
    }
    {
        Sheet sheet(&vnkOnboardingSheet);
        sheet.button(QStringLiteral("haveCode"))->click();
        type(sheet.find<QLineEdit>(QStringLiteral("code")), QStringLiteral("CODE"));
        sheet.button(QStringLiteral("signIn"))->click();
        // At once, with the kit never asked.
        QVERIFY(sheet.shows(QStringLiteral("failure")));
        QCOMPARE(sheet.button(QStringLiteral("signIn"))->text(), QStringLiteral("Sign in"));
        // A failed sign-in keeps the sheet open, unlike the two forms above, so another code can
        // be tried.
        QVERIFY(sheet.binding.value());
    }
    {
        Sheet sheet(&vnkSessionEndSheet);
        QTRY_VERIFY(sheet.dialog() && sheet.dialog()->isVisible());
        // The label must exist and be hidden. Asking just whether it is shown would also pass if
        // the name were wrong.
        QVERIFY(sheet.label(QStringLiteral("done")) && !sheet.shows(QStringLiteral("done")));
        // The 300 ms below are less than the pause of at least 650 ms that sessionEndAnswers
        // measures, so a form that went through its done screen would fail here.
        sheet.button(QStringLiteral("end"))->click();
        // Closed at once, without the pause.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 300);
    }
}

void TestKitFormViews::textsAsGiven()
{
    // Built directly, without a sheet and with nothing typed or clicked, so the texts compared are
    // those of a form's first state.
    VNKBugReportView bug({});
    QCOMPARE(allTexts(&bug), fixtureTexts(QStringLiteral("bug-report")));
    VNKGeneralFeedbackDialog feedback({});
    QCOMPARE(allTexts(&feedback), fixtureTexts(QStringLiteral("feedback")));
    VNKOnboardingView onboarding({});
    QCOMPARE(allTexts(&onboarding), fixtureTexts(QStringLiteral("onboarding")));
    VNKSessionEndDialog end({});
    end.show();
    QCOMPARE(allTexts(&end), fixtureTexts(QStringLiteral("session-end")));
    // The labels show what they are given as plain text.
    for (QWidget *view : {static_cast<QWidget *>(&bug), static_cast<QWidget *>(&feedback), static_cast<QWidget *>(&onboarding),
                          static_cast<QWidget *>(&end)})
        for (const QLabel *label : view->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestKitFormViews::durationTexts_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("45") << qint64(45) << QStringLiteral("45 s");
    QTest::newRow("59") << qint64(59) << QStringLiteral("59 s");
    // From 60 on the minutes appear, and the seconds stay even when they are 0.
    QTest::newRow("60") << qint64(60) << QStringLiteral("1 min 0 s");
    QTest::newRow("725") << qint64(725) << QStringLiteral("12 min 5 s");
    // There is no unit above minutes: 3725 / 60 gives 62, with 5 seconds left over.
    QTest::newRow("3725") << qint64(3725) << QStringLiteral("62 min 5 s");
}

void TestKitFormViews::durationTexts()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(VNKSessionEndDialog::formatDuration(seconds), text);
}

void TestKitFormViews::sendFollowsTheBlankRules_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // clang-format off
    QTest::newRow("title empty")              << "bug"        << ""                          << false;
    // The no-break space counts as blank, as does the line separator U+2028 in the feedback row; a
    // check for plain spaces, tabs and line breaks would let both through.
    QTest::newRow("title spaces, tabs, NBSP") << "bug"        << " \t\u00A0 "                << false;
    QTest::newRow("title one character")      << "bug"        << "  x "                      << true;
    QTest::newRow("feedback blank lines")     << "feedback"   << " \n\t\r\n \u2028"          << false;
    QTest::newRow("feedback one character")   << "feedback"   << "\n x\n"                    << true;
    QTest::newRow("code spaces")              << "onboarding" << "   "                       << false;
    QTest::newRow("code with spaces")         << "onboarding" << "  CODE "                   << true;
    // clang-format on
}

void TestKitFormViews::sendFollowsTheBlankRules()
{
    QFETCH(QString, form);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    // The row names the form, because the field and the button differ: onboarding has code and
    // signIn where the others have their own field and send. A name other than bug and feedback
    // ends up at onboarding.
    if (form == QLatin1String("bug")) {
        VNKBugReportView view({});
        type(view.findChild<QLineEdit *>(QStringLiteral("title")), text);
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("send"))->isEnabled(), enabled);
    } else if (form == QLatin1String("feedback")) {
        VNKGeneralFeedbackDialog view({});
        type(view.findChild<QPlainTextEdit *>(QStringLiteral("content")), text);
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("send"))->isEnabled(), enabled);
        // Stars alone never make it sendable.
        view.findChild<QToolButton *>(QStringLiteral("star3"))->click();
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("send"))->isEnabled(), enabled);
    } else {
        VNKOnboardingView view({});
        // The code field belongs to the second page, so the test goes there first, as a user
        // would.
        view.findChild<QPushButton *>(QStringLiteral("haveCode"))->click();
        type(view.findChild<QLineEdit *>(QStringLiteral("code")), text);
        QCOMPARE(view.findChild<QPushButton *>(QStringLiteral("signIn"))->isEnabled(), enabled);
    }
}

void TestKitFormViews::bugReportQueuesOnceAndCloses()
{
    KitClientRig rig;
    signedIn(rig);
    Sheet sheet(&vnkBugReportSheet);
    QTRY_VERIFY(sheet.dialog());
    sheet.shot(QStringLiteral("bug-report-empty.png"));
    auto *title = sheet.find<QLineEdit>(QStringLiteral("title"));
    // Return does nothing while the title is blank.
    type(title, QStringLiteral("   "));
    QTest::keyClick(title, Qt::Key_Return);
    QVERIFY(rig.outboxRows().isEmpty());

    type(title, QStringLiteral("  Absturz beim Speichern "));
    type(sheet.find<QPlainTextEdit>(QStringLiteral("details")), QStringLiteral("Zeile eins\nZeile zwei"));
    sheet.shot(QStringLiteral("bug-report-filled.png"));
    // Typing the details moved the focus, so it goes back to the field that gets the Return.
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Return);
    // The second press comes while the first report is still under way. Send is disabled by then,
    // and the outbox must end up with one row, not two.
    QTest::keyClick(title, Qt::Key_Return);
    QPushButton *send = sheet.button(QStringLiteral("send"));
    QVERIFY(!send->isEnabled());
    QTRY_VERIFY(sheet.shows(QStringLiteral("thanks")));
    // Starts when the poll has noticed the label, a little after it came up, so the time measured
    // can be shorter than the real pause. The bounds of 850 and 2000 ms below leave room for that
    // and for a slow machine.
    QElapsedTimer sinceThanks;
    sinceThanks.start();
    QCOMPARE(sheet.label(QStringLiteral("thanks"))->text(), QStringLiteral("Thanks! Sent."));
    QCOMPARE(Symbols::tagOf(sheet.label(QStringLiteral("thanks"))), QStringLiteral("checkmark.circle.fill"));
    sheet.shot(QStringLiteral("bug-report-thanks.png"));

    const QList<OutboxRow> rows = rig.outboxRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().type, QStringLiteral("bug_report"));
    const QJsonObject body = json::parse(rows.first().payload).toObject();
    // The title is stored as typed, with its outer blanks; they matter just for deciding whether
    // there is anything to send.
    QCOMPARE(body.value("title").toString(), QStringLiteral("  Absturz beim Speichern "));
    QCOMPARE(body.value("description").toString(), QStringLiteral("Zeile eins\nZeile zwei"));
    // The test sets none of these four values, so they are what the form fills in by itself.
    QCOMPARE(body.value("currentScreen").toString(), QStringLiteral("BugReport"));
    QCOMPARE(body.value("type").toString(), QStringLiteral("bug"));
    QCOMPARE(body.value("severity").toString(), QStringLiteral("medium"));
    QCOMPARE(body.value("category").toString(), QStringLiteral("functional"));

    QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 3000);
    QVERIFY2(sinceThanks.elapsed() >= 850 && sinceThanks.elapsed() < 2000, qPrintable(QString::number(sinceThanks.elapsed())));
    // With the binding false the dialog is gone, and closing must not have queued the report
    // again.
    QVERIFY(!sheet.dialog());
    QCOMPARE(rig.outboxRows().size(), 1);
}

void TestKitFormViews::feedbackRatings_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("rating"); // empty: no rating key
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("4") << QList<int>{4} << QStringLiteral("4");
    // A second click on the chosen star clears it: 2 replaces 4, the next click on 2 takes it
    // back, and no rating is left. In the row below, 5 replaces 3 without clearing, because it is
    // a different star.
    QTest::newRow("4-2-2") << QList<int>{4, 2, 2} << QString();
    QTest::newRow("3-5") << QList<int>{3, 5} << QStringLiteral("5");
    QTest::newRow("3") << QList<int>{3} << QStringLiteral("3");
}

void TestKitFormViews::feedbackRatings()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, rating);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("POST", kFeedback, {LoopbackHttpServer::answer(200, R"({"id":"f1","status":"received"})")});
    Sheet sheet(&vnkGeneralFeedbackSheet);
    QTRY_VERIFY(sheet.dialog());
    type(sheet.find<QPlainTextEdit>(QStringLiteral("content")), QStringLiteral("  Gute App\n"));
    for (int star : clicks)
        sheet.find<QToolButton>(QStringLiteral("star") + QString::number(star))->click();
    // The stars light up to the rating: for 3, stars 1 to 3 carry the filled symbol and 4 and 5
    // the plain one. Without a rating, none is filled.
    const int lit = rating.isEmpty() ? 0 : rating.toInt();
    for (int i = 1; i <= 5; ++i) {
        auto *star = sheet.find<QToolButton>(QStringLiteral("star") + QString::number(i));
        QCOMPARE(Symbols::tagOf(star), i <= lit ? QStringLiteral("star.fill") : QStringLiteral("star"));
        QCOMPARE(star->accessibleName(), QStringLiteral("Rate %1 of 5").arg(i));
    }
    if (QTest::currentDataTag() == QLatin1String("3"))
        sheet.shot(QStringLiteral("feedback-rated-3.png"));
    // Return in the editor is a line break, not a send.
    QTest::keyClick(sheet.find<QPlainTextEdit>(QStringLiteral("content")), Qt::Key_Return);
    QVERIFY(rig.server.requestsTo("POST", kFeedback).isEmpty());
    sheet.button(QStringLiteral("send"))->click();
    // Read right after the click, with no wait, so the title has to change before the answer
    // arrives.
    QCOMPARE(sheet.button(QStringLiteral("send"))->text(), fixture().value("feedback-sending").toString());
    QTRY_VERIFY(sheet.shows(QStringLiteral("thanks")));
    QElapsedTimer sinceThanks;
    sinceThanks.start();
    const auto posted = rig.server.requestsTo("POST", kFeedback);
    QCOMPARE(posted.size(), 1);
    const QJsonObject body = bodyOf(posted.first());
    // Sent untrimmed: the first line break was typed, the second came from the Return above.
    QCOMPARE(body.value("content").toString(), QStringLiteral("  Gute App\n\n"));
    // No rating means no key at all, not an empty string or a null.
    QCOMPARE(body.contains("rating"), !rating.isEmpty());
    // toString gives an empty string for a JSON number, so this also requires the rating to be
    // sent as text.
    if (!rating.isEmpty())
        QCOMPARE(body.value("rating").toString(), rating);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 3000);
    // Both bounds are 200 ms lower than for the bug report, as this form has a shorter pause.
    QVERIFY2(sinceThanks.elapsed() >= 650 && sinceThanks.elapsed() < 1800, qPrintable(QString::number(sinceThanks.elapsed())));
}

void TestKitFormViews::cancelWhileSendingClosesTwiceAndSparesTheView()
{
    KitClientRig rig;
    signedIn(rig);
    // The server leaves the request unanswered until release(), which lets the test cancel and
    // delete the view in between.
    rig.server.route("POST", kFeedback, {LoopbackHttpServer::hold()});
    int closes = 0;
    // Made without a sheet, so the test counts the close calls itself and decides when the view
    // goes.
    QPointer<VNKGeneralFeedbackDialog> view = new VNKGeneralFeedbackDialog([&closes] { ++closes; });
    view->show();
    type(view->findChild<QPlainTextEdit *>(QStringLiteral("content")), QStringLiteral("Hakt"));
    view->findChild<QPushButton *>(QStringLiteral("send"))->click();
    // Waits until the request has reached the server; cancelling sooner could miss the case of a
    // send under way.
    QTRY_COMPARE(rig.server.heldCount(), 1);
    QCOMPARE(view->findChild<QPushButton *>(QStringLiteral("send"))->text(), QStringLiteral("Sending…"));
    view->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    // Cancel reports the close at once and does not wait for the answer.
    QCOMPARE(closes, 1);
    // The host takes the view away while the send is under way.
    delete view;
    rig.server.release(LoopbackHttpServer::answer(200, R"({"id":"f1","status":"received"})"));
    // The send outlives the view and calls the close callback a second time when it ends. The
    // callback therefore must not touch the view, and what it captures, here closes, has to live
    // longer than the view does.
    QTRY_COMPARE_WITH_TIMEOUT(closes, 2, 3000);
    QCOMPARE(rig.server.requestsTo("POST", kFeedback).size(), 1);
}

void TestKitFormViews::onboardingSignsInWithTheCodeTrimmed()
{
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer(QStringLiteral("tok2"), QStringLiteral("CODE")))});
    // A list rather than a flag, so that a doubled call shows up as a size of 2.
    QList<bool> finished;
    QWidget window;
    // The window is the parent and deletes the view, so the test must not.
    auto *view = new VNKOnboardingView([&finished](bool ok) { finished.append(ok); }, &window);
    window.resize(460, 360);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.grab().save(kitArtefact(QStringLiteral("onboarding-welcome.png"))));
    // Return on the welcome page goes on to the invite page.
    QTest::keyClick(view->findChild<QPushButton *>(QStringLiteral("notNow")), Qt::Key_Return);
    QCOMPARE(view->pageName(), QStringLiteral("invite"));
    auto *code = view->findChild<QLineEdit *>(QStringLiteral("code"));
    // The code is still empty, so Return must send nothing.
    QTest::keyClick(code, Qt::Key_Return);
    QVERIFY(rig.server.requestsTo("POST", kAuth).isEmpty());
    type(code, QStringLiteral("  CODE "));
    QVERIFY(window.grab().save(kitArtefact(QStringLiteral("onboarding-invite.png"))));
    QTest::keyClick(code, Qt::Key_Return);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), true);
    const auto posted = rig.server.requestsTo("POST", kAuth);
    QCOMPARE(posted.size(), 1);
    // The code is sent trimmed, while the bug title and the feedback text go out as typed.
    QCOMPARE(bodyOf(posted.first()).value("code").toString(), QStringLiteral("CODE"));
    // After a success the button stays busy and disabled, so no second sign-in can be started
    // before the host takes the view away.
    QCOMPARE(view->findChild<QPushButton *>(QStringLiteral("signIn"))->text(), QStringLiteral("Signing in…"));
    QVERIFY(!view->findChild<QPushButton *>(QStringLiteral("signIn"))->isEnabled());
    // Gives a late second call time to turn up.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
}

void TestKitFormViews::onboardingFailureSurvivesBack()
{
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(401, "{}")});
    Sheet sheet(&vnkOnboardingSheet);
    QTRY_VERIFY(sheet.dialog());
    sheet.button(QStringLiteral("haveCode"))->click();
    type(sheet.find<QLineEdit>(QStringLiteral("code")), QStringLiteral("FALSCH"));
    sheet.button(QStringLiteral("signIn"))->click();
    QTRY_VERIFY(sheet.shows(QStringLiteral("failure")));
    sheet.shot(QStringLiteral("onboarding-failure.png"));
    QCOMPARE(sheet.button(QStringLiteral("signIn"))->text(), QStringLiteral("Sign in"));
    // Going back hides the message along with its page but does not reset it: on return, both the
    // message and the typed code are still there.
    sheet.button(QStringLiteral("back"))->click();
    QVERIFY(!sheet.shows(QStringLiteral("failure")));
    sheet.button(QStringLiteral("haveCode"))->click();
    QVERIFY(sheet.shows(QStringLiteral("failure")));
    QCOMPARE(sheet.find<QLineEdit>(QStringLiteral("code"))->text(), QStringLiteral("FALSCH"));
    QVERIFY(sheet.binding.value());
    // Esc is "Not now": the sheet goes.
    QTest::keyClick(sheet.find<QLineEdit>(QStringLiteral("code")), Qt::Key_Escape);
    QVERIFY(!sheet.binding.value());
}

void TestKitFormViews::sessionEndAnswers_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("demand");
    // demand tells whether the answers are to be sent, which takes an answer to all three
    // questions. In the last row recommend is left out, so no demand request goes out, in spite of
    // the comment.
    QTest::newRow("three answers, blank comment") << QStringList{"use-yes", "pay-maybe", "recommend-no"} << QStringLiteral("   ") << true;
    // use goes from no to maybe, and the second click on maybe leaves it chosen. The rating stars
    // differ here, as a second click clears them.
    QTest::newRow("three answers, changed") << QStringList{"use-no", "pay-yes", "recommend-yes", "use-maybe", "use-maybe"}
                                            << QStringLiteral(" gern ") << true;
    QTest::newRow("two answers") << QStringList{"use-yes", "pay-no"} << QStringLiteral("egal") << false;
}

void TestKitFormViews::sessionEndAnswers()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, comment);
    QFETCH(bool, demand);
    KitClientRig rig;
    // The id s1 given here has to come back in the path of the PUT and in the body of the demand
    // request.
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(201, KitClientRig::sessionAnswer(QStringLiteral("s1")))});
    rig.server.route("POST", kDemand, {LoopbackHttpServer::answer(200, R"({"ok":true})")});
    rig.server.route("PUT", kSessions + "/s1", {LoopbackHttpServer::answer(200, "{}")});
    // The counters as an earlier run left them: 725 paid seconds.
    blockingWait(rig.storage->setData(R"({"totalSessions":1,"foregroundSeconds":725,"totalScreenViews":0,"screenNames":[],"taps":0,)"
                                      R"("tasksStarted":0,"tasksCompleted":0,"crashes":0,"errors":0,"feedbackCount":0,"feedbackLengthTotal":0})",
                                      "metrics_raw"));
    // Started after the counters are stored, so that the kit can find them.
    auto kit = signedIn(rig);
    blockingWait(kit->startSession());
    // The new session carries the 725 seconds on, which is 12 * 60 + 5 and so gives the 12 min 5 s
    // looked for in the dialog.
    QCOMPARE(kit->sessionSnapshot().foregroundSeconds, 725);

    Sheet sheet(&vnkSessionEndSheet);
    QTRY_VERIFY(sheet.dialog() && sheet.dialog()->isVisible());
    bool durationShown = false;
    for (const QLabel *label : sheet.dialog()->findChildren<QLabel *>())
        durationShown |= label->text().startsWith(QStringLiteral("Tested for 12 min 5 s. Three quick questions"));
    QVERIFY(durationShown);
    for (const QString &name : clicks)
        sheet.button(name)->click();
    // One answer per question, the last one clicked, never none again.
    for (const QString &prefix : {QStringLiteral("use"), QStringLiteral("pay"), QStringLiteral("recommend")}) {
        // Stays empty for a question that was not clicked, such as recommend in the last row, and
        // then none of its three buttons may be checked.
        QString chosen;
        for (const QString &name : clicks)
            if (name.startsWith(prefix + QLatin1Char('-')))
                chosen = name;
        for (const QString &answer : {QStringLiteral("yes"), QStringLiteral("maybe"), QStringLiteral("no")}) {
            const QString name = prefix + QLatin1Char('-') + answer;
            QCOMPARE(sheet.button(name)->isChecked(), name == chosen);
        }
    }
    type(sheet.find<QLineEdit>(QStringLiteral("comment")), comment);
    // True for the first row alone, so the picture is taken once.
    if (demand && comment.trimmed().isEmpty())
        sheet.shot(QStringLiteral("session-end-answered.png"));
    QTest::keyClick(sheet.find<QLineEdit>(QStringLiteral("comment")), Qt::Key_Return);
    QCOMPARE(sheet.button(QStringLiteral("end"))->text(), QStringLiteral("Ending…"));
    QVERIFY(!sheet.button(QStringLiteral("end"))->isEnabled());
    // A second Return while ending does nothing.
    QTest::keyClick(sheet.find<QLineEdit>(QStringLiteral("comment")), Qt::Key_Return);
    QTRY_VERIFY(sheet.shows(QStringLiteral("done")));
    QElapsedTimer sinceDone;
    sinceDone.start();
    QCOMPARE(sheet.button(QStringLiteral("end"))->text(), QStringLiteral("End session"));

    // Keeps the two kinds of request whose order matters, as the server has also seen the session
    // start. The answers have to arrive before the PUT that ends the session they belong to.
    QList<QByteArray> order;
    for (const auto &request : rig.server.requests())
        if (request.path == kDemand || request.method == "PUT")
            order.append(request.method + ' ' + request.path);
    if (demand)
        QCOMPARE(order, (QList<QByteArray>{"POST " + kDemand, "PUT " + kSessions + "/s1"}));
    else
        QCOMPARE(order, QList<QByteArray>{"PUT " + kSessions + "/s1"});
    if (demand) {
        const QJsonObject body = bodyOf(rig.server.requestsTo("POST", kDemand).first());
        QCOMPARE(body.value("session_id").toString(), QStringLiteral("s1"));
        // A comment of nothing but blanks is left out: three spaces give no key, while gern with a
        // space on either side gives one.
        QCOMPARE(body.contains("comment"), !comment.trimmed().isEmpty());
    }
    const QJsonObject end = bodyOf(rig.server.requestsTo("PUT", kSessions + "/s1").first());
    QCOMPARE(end.value("end_reason").toString(), QStringLiteral("completed"));
    // The closing request says why the session ended but does not carry the time shown in the
    // dialog.
    QVERIFY(!end.contains("foreground_seconds"));
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.binding.value(), 3000);
    // The same bounds as for feedback. The pause belongs to the done screen, which is why the form
    // without a kit closes at once.
    QVERIFY2(sinceDone.elapsed() >= 650 && sinceDone.elapsed() < 1800, qPrintable(QString::number(sinceDone.elapsed())));
}

QTEST_MAIN(TestKitFormViews)
#include "TestKitFormViews.moc"
