/*
 * Drives the feedback form and the tester inbox as real widgets and lets the form send its reports
 * over HTTP to a loopback server that answers with canned JSON. The temporary home, the server and
 * the started kit are built once and shared by the tests, so request counts are compared with a
 * value taken earlier in the same test. Before each test the reports route goes back to an
 * immediate answer, and after each one both windows are closed and their deferred deletes run. A
 * test that wants a screenshot shows and activates a plain window before it opens the form; one
 * that wants a failing send passes in a service that was never started. Expected wording comes
 * from a JSON fixture.
 */
#include <QTest>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include "LoopbackHttpServer.h"
#include "Services/Integration/FeedbackSettings.h"
#include "Services/Core/Async.h"
#include "Services/Integration/VantelKitService.h"
#include "TempHome.h"
#include "UI/VNKScreenshotAnnotationEditor.h"
#include "UI/VNKSheet.h"
#include "UI/VNKTesterDashboardView.h"
#include "UI/VNKTesterViews.h"
#include "Views/Feedback/BugReportView.h"
#include "Views/Feedback/BugReportWindowManager.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "Views/Kit/PanelButton.h"
#include "Views/Shell/LastActiveWindow.h"
#include "Views/Shell/PanelHost.h"
#include "Views/TesterInbox/TesterInboxView.h"
#include "Views/TesterInbox/TesterInboxWindow.h"

using namespace tolvar;
using namespace tolvar::testing;

// The feedback window and the tester inbox offscreen, the form sending
// through a feedback kit service started against a loopback service.
class TestFeedbackWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void formShowsItsParts();
    void sendNeedsATitle_data();
    void sendNeedsATitle();
    void showAgainKeepsTheForm();
    void failureLetsTheUserTryAgain();
    void successClosesTheWindowAfterAWhile();
    void lateSuccessLeavesANewerWindowOpen();
    void annotationSheet();
    void inboxTabs();
    void inboxClosesWithEscape();
    void screenshots();
    void screenshotOfTheWindowTheUserWasIn();
    void keyboard();
    void buildWithoutServiceSaysSo();

private:
    // A visible window for the form's screenshot to show.
    void showBehind();
    // Goes through the window manager, so a form that is still open comes back as it is; a test
    // that wants a fresh one closes the old one first.
    BugReportView *openForm(VantelKitService &service);
    // Searches all descendants by object name and returns null when there is none, which some
    // checks use to prove that a button does not exist.
    static QAbstractButton *button(QWidget *root, const char *name);
    static QStringList texts(QWidget *root) { return PanelPieces::visibleTexts(root); }
    void shot(QWidget *window, const QString &name);
    QJsonObject fixture() const;

    // Members are destroyed in reverse order: the kit goes before the server it talks to, and the
    // temporary home goes last.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<VantelKitService> m_kit;
    // Null unless a test called showBehind(); cleanup() drops it, so that no test inherits another
    // one's window.
    std::unique_ptr<QWidget> m_behind;
};

namespace {

// The two paths belong together: the "b1" in the attachments path is the id that reportAnswer()
// gives out. Change one without the other and the screenshot upload no longer meets its route.
const QByteArray kReports = "/v1/testers/me/bug-reports";
const QByteArray kAttachments = "/v1/testers/me/bug-reports/b1/attachments";

// A value that is not an array gives an empty list, and an entry that is not a string gives an
// empty string, so a missing fixture key shows up as a failed comparison and not as a crash.
QStringList strings(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &v : list.toArray())
        out.append(v.toString());
    return out;
}

LoopbackHttpServer::Reply reportAnswer()
{
    return LoopbackHttpServer::answer(200, R"({"id":"b1","status":"new"})");
}

} // namespace

void TestFeedbackWindows::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    m_server = std::make_unique<LoopbackHttpServer>();
    // The address is known only once the server exists, and the kit created further down is to use
    // it, so the variable is set between the two.
    qputenv("TOLVAR_FEEDBACK_BASE_URL", m_server->baseUrl().toUtf8());
    // Routes are registered before the kit starts, so that a sign-in or session request made
    // during the start already finds its answer.
    m_server->route("POST", "/auth/tester/anonymous",
                    {LoopbackHttpServer::answer(200, R"({"accessToken":"tok","refreshToken":"r","userType":"anonymous","tester":{"id":"t1","code":"C","projectId":"p"}})")});
    m_server->route("POST", "/v1/testers/sessions",
                    {LoopbackHttpServer::answer(200, R"({"session":{"id":"s1","project_id":"p","tester_id":"t1","started_at":"2026-03-02T09:00:00.000Z"}})")});
    m_server->route("POST", kAttachments,
                    {LoopbackHttpServer::answer(200, R"({"id":"a","fileName":"screenshot.png","fileType":"screenshot","fileSize":12})")});
    // As the app does at start.
    LastActiveWindow::track();
    m_kit = std::make_unique<VantelKitService>();
    // Runs a nested event loop until the start coroutine has finished, so the tests begin with a
    // kit that is ready.
    QCoro::waitFor(m_kit->start());
    // When a check in initTestCase() fails, Qt Test runs none of the test functions, so a kit that
    // did not start gives one clear failure.
    QVERIFY(m_kit->isStarted());
}

void TestFeedbackWindows::init()
{
    // Some tests replace this route with one that holds the request; setting it again here keeps
    // that from leaking into the next test.
    m_server->route("POST", kReports, {reportAnswer()});
}

void TestFeedbackWindows::cleanup()
{
    BugReportWindowManager::close();
    TesterInboxWindow::close();
    m_behind.reset();
    // Dropped windows go with the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Plain processEvents() does not carry out deferred deletes when no event loop is running,
    // hence the explicit call before it; this one handles whatever those deletions posted.
    QApplication::processEvents();
}

// Reads the file anew on each call. Without the fixture no expectation could be trusted, so a file
// that cannot be opened aborts the whole run.
QJsonObject TestFeedbackWindows::fixture() const
{
    QFile file(QStringLiteral(TOLVAR_TEST_DATA_DIR "/feedback-window/texts.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestFeedbackWindows::showBehind()
{
    m_behind = std::make_unique<QWidget>();
    m_behind->setWindowTitle(QStringLiteral("behind"));
    m_behind->resize(300, 200);
    // A flat colour makes the capture recognisable: screenshotOfTheWindowTheUserWasIn() looks for
    // this very value in the middle of the picture.
    m_behind->setStyleSheet(QStringLiteral("background: #3478f6;"));
    m_behind->show();
    // The form captures the window that was active last, so being visible is not enough.
    m_behind->activateWindow();
    // A failed check in a helper returns from the helper alone; the calling test is marked as
    // failed but runs on.
    QVERIFY(QTest::qWaitForWindowExposed(m_behind.get()));
}

BugReportView *TestFeedbackWindows::openForm(VantelKitService &service)
{
    BugReportWindowManager::show(service);
    // Lets the new window handle its pending show and layout events before a test reads sizes or
    // visible texts.
    QApplication::processEvents();
    return BugReportWindowManager::view();
}

QAbstractButton *TestFeedbackWindows::button(QWidget *root, const char *name)
{
    return root->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

// Saves pictures for a person to look at; nothing compares them. The test fails only if the folder
// or the file cannot be written, and a later run replaces files of the same name.
void TestFeedbackWindows::shot(QWidget *window, const QString &name)
{
    const QString folder = QDir::currentPath() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(folder));
    // Rows shown a moment ago get their place first.
    QApplication::processEvents();
    QVERIFY(window->grab().save(folder + QLatin1Char('/') + name));
}

void TestFeedbackWindows::formShowsItsParts()
{
    const QJsonObject fx = fixture();
    // No window to capture: no screenshot row.
    BugReportView *view = openForm(*m_kit);
    QVERIFY(view);
    QWidget *window = BugReportWindowManager::window();
    QCOMPARE(window->windowTitle(), fx.value("title").toString());
    QCOMPARE(window->size(), QSize(460, 380));
    // Equal minimum and maximum sizes mean that the user cannot resize the form.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!view->snapshot());
    QCOMPARE(texts(window), strings(fx.value("form")));
    QCOMPARE(view->findChild<QLineEdit *>(QStringLiteral("title"))->placeholderText(), fx.value("placeholder").toString());
    QVERIFY(qobject_cast<QPushButton *>(button(view, "send"))->isDefault());
    // Without a picture the button is not created under the form at all, rather than being there
    // but hidden.
    QVERIFY(!button(view, "annotate"));
    BugReportWindowManager::close();

    // With a window to capture: the row and its button.
    showBehind();
    view = openForm(*m_kit);
    QVERIFY(view->snapshot());
    // Naming the format makes the check strict: bytes that are not a PNG give a null image.
    QVERIFY(!QImage::fromData(*view->snapshot(), "PNG").isNull());
    const QStringList shown = texts(BugReportWindowManager::window());
    QVERIFY2(shown.contains(fx.value("screenshot").toString()), qPrintable(shown.join(" | ")));
    QVERIFY(shown.contains(fx.value("annotate").toString()));
}

void TestFeedbackWindows::sendNeedsATitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("enabled");
    // clang-format off
    QTest::newRow("empty")            << ""        << false;
    // Spaces and a tab have a length but no visible character, so a mere test for an empty string
    // would wrongly enable the button.
    QTest::newRow("blanks only")      << "  \t "   << false;
    QTest::newRow("one letter")       << "x"       << true;
    // Blanks around a word do not matter for enabling; successClosesTheWindowAfterAWhile() shows
    // that they are also kept in what is sent.
    QTest::newRow("blanks around")    << "  Bug  " << true;
    // clang-format on
}

void TestFeedbackWindows::sendNeedsATitle()
{
    QFETCH(QString, title);
    QFETCH(bool, enabled);
    BugReportView *view = openForm(*m_kit);
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(title);
    QCOMPARE(button(view, "send")->isEnabled(), enabled);
    // Return in the title field acts as the button would.
    QTest::keyClick(view->findChild<QLineEdit *>(QStringLiteral("title")), Qt::Key_Return);
    // For "x" Return starts a send and the status leaves Editing within the key press, so true
    // meets true. For "  \t " the status stays Editing, so false meets false.
    QCOMPARE(view->status() != BugReportView::SubmitStatus::Editing, enabled);
}

void TestFeedbackWindows::showAgainKeepsTheForm()
{
    showBehind();
    BugReportView *view = openForm(*m_kit);
    QWidget *window = BugReportWindowManager::window();
    const QByteArray first = view->snapshot().value();
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("Absturz"));
    view->findChild<QPlainTextEdit *>(QStringLiteral("details"))->setPlainText(QStringLiteral("beim Öffnen"));
    // The window behind changes: a new capture would differ.
    m_behind->setStyleSheet(QStringLiteral("background: #ff2d55;"));
    // Colour and size both change, from 300x200 to 320x240, so that the PNG bytes of a second
    // capture could not match the first by chance.
    m_behind->resize(320, 240);

    BugReportWindowManager::show(*m_kit);
    QCOMPARE(BugReportWindowManager::window(), window);
    QCOMPARE(BugReportWindowManager::view(), view);
    QCOMPARE(view->findChild<QLineEdit *>(QStringLiteral("title"))->text(), QStringLiteral("Absturz"));
    QCOMPARE(view->findChild<QPlainTextEdit *>(QStringLiteral("details"))->toPlainText(), QStringLiteral("beim Öffnen"));
    // Identical bytes prove that the second show took no new picture; the one from the first
    // opening is kept with the typed text.
    QCOMPARE(view->snapshot().value(), first);

    // Closed, the next show starts afresh.
    window->close();
    view = openForm(*m_kit);
    QVERIFY(view->findChild<QLineEdit *>(QStringLiteral("title"))->text().isEmpty());
    // The new form captures the changed window, which also shows that the old picture is not
    // cached beyond the life of its form.
    QVERIFY(view->snapshot().value() != first);
}

void TestFeedbackWindows::failureLetsTheUserTryAgain()
{
    const QJsonObject fx = fixture();
    // Sending through a service that was not started fails within the click itself, so the status
    // can be compared right afterwards without waiting for the event loop.
    VantelKitService notStarted;
    BugReportView *view = openForm(notStarted);
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("Titel"));
    view->findChild<QPlainTextEdit *>(QStringLiteral("details"))->setPlainText(QStringLiteral("Text"));
    QTest::mouseClick(button(view, "send"), Qt::LeftButton);
    QCOMPARE(view->status(), BugReportView::SubmitStatus::Failed);
    auto *status = view->findChild<QLabel *>(QStringLiteral("status"));
    // Asks whether the label is shown as far as the form is concerned, independent of the state of
    // the window around it.
    QVERIFY(status->isVisibleTo(view));
    QCOMPARE(status->text(), fx.value("failed").toString());
    QVERIFY(button(view, "send")->isEnabled());
    QCOMPARE(button(view, "send")->text(), fx.value("send").toString());
    QCOMPARE(view->findChild<QLineEdit *>(QStringLiteral("title"))->text(), QStringLiteral("Titel"));
    QCOMPARE(view->findChild<QPlainTextEdit *>(QStringLiteral("details"))->toPlainText(), QStringLiteral("Text"));
    // A failure must not close the window, or the typed report would be lost.
    QVERIFY(BugReportWindowManager::isOpen());
    // Sending again passes through "sending" once more.
    QSignalSpy changes(view, &BugReportView::statusChanged);
    QTest::mouseClick(button(view, "send"), Qt::LeftButton);
    // The spy is created after the first failure, so it sees the second attempt alone: change 0 is
    // Sending, change 1 is the return to Failed. A form that skipped Sending would give one
    // change.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).value<BugReportView::SubmitStatus>(), BugReportView::SubmitStatus::Sending);
    QCOMPARE(view->status(), BugReportView::SubmitStatus::Failed);
}

void TestFeedbackWindows::successClosesTheWindowAfterAWhile()
{
    const QJsonObject fx = fixture();
    // A held request gets no answer until release(), which keeps the form in Sending long enough
    // to check its label and its disabled button.
    m_server->route("POST", kReports, {LoopbackHttpServer::hold()});
    showBehind();
    BugReportView *view = openForm(*m_kit);
    QWidget *window = BugReportWindowManager::window();
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("  Titel  "));
    // Earlier tests have uploaded to the same server, so the final check asks for exactly one more
    // than this count.
    const int before = m_server->requestsTo("POST", kAttachments).size();
    QTest::mouseClick(button(view, "send"), Qt::LeftButton);
    QCOMPARE(view->status(), BugReportView::SubmitStatus::Sending);
    QCOMPARE(button(view, "send")->text(), fx.value("sending").toString());
    QVERIFY(!button(view, "send")->isEnabled());
    // The click only starts the request; the event loop has to run until the server has it in
    // hand, or there would be nothing to release.
    QTRY_COMPARE(m_server->heldCount(), 1);
    m_server->release(reportAnswer());

    QTRY_COMPARE(view->status(), BugReportView::SubmitStatus::Sent);
    // Started after the status was seen to be Sent, so the measured time can be slightly shorter
    // than the real delay.
    QElapsedTimer sinceSent;
    sinceSent.start();
    QCOMPARE(view->findChild<QLabel *>(QStringLiteral("status"))->text(), fx.value("sent").toString());
    QVERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 4000);
    // Together with the timeout above, this accepts a close from 1000 ms up to about 4000 ms after
    // the success. A window gone after 300 ms fails here, since the user could hardly read the
    // message; a changed close delay has to stay within these limits.
    QVERIFY2(sinceSent.elapsed() >= 1000, qPrintable(QString::number(sinceSent.elapsed())));
    // The title went as typed, with the screenshot.
    const auto sent = m_server->requestsTo("POST", kReports);
    // The server keeps the reports of earlier tests too, so the last one is the one sent here.
    QCOMPARE(QJsonDocument::fromJson(sent.last().body).object().value(QStringLiteral("title")).toString(),
             QStringLiteral("  Titel  "));
    QCOMPARE(m_server->requestsTo("POST", kAttachments).size(), before + 1);
}

void TestFeedbackWindows::lateSuccessLeavesANewerWindowOpen()
{
    m_server->route("POST", kReports, {LoopbackHttpServer::hold()});
    showBehind();
    BugReportView *first = openForm(*m_kit);
    first->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("alt"));
    const int before = m_server->requestsTo("POST", kAttachments).size();
    QTest::mouseClick(button(first, "send"), Qt::LeftButton);
    QTRY_COMPARE(m_server->heldCount(), 1);
    // Closes the form while its request is still held, so the answer will arrive after a newer
    // form has taken its place.
    BugReportWindowManager::window()->close();

    BugReportView *second = openForm(*m_kit);
    QWidget *newer = BugReportWindowManager::window();
    // From here on the first form is used only as an address to compare with, as it may be deleted
    // at any turn of the loop.
    QVERIFY(second != first);
    second->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("neu"));
    m_server->release(reportAnswer());
    // The closed form's report still goes out.
    QTRY_COMPARE(m_server->requestsTo("POST", kAttachments).size(), before + 1);
    // Waits past the moment at which the first form's delayed close would fire, with 400 ms to
    // spare; a close aimed at whichever window is open would have hit the newer one by then.
    QTest::qWait(BugReportView::kCloseDelayMs + 400);
    QVERIFY(newer->isVisible());
    QCOMPARE(BugReportWindowManager::view(), second);
    // The success belongs to the first form's report and must not change the status of the second.
    QCOMPARE(second->status(), BugReportView::SubmitStatus::Editing);
    QCOMPARE(second->findChild<QLineEdit *>(QStringLiteral("title"))->text(), QStringLiteral("neu"));
}

void TestFeedbackWindows::annotationSheet()
{
    const QJsonObject fx = fixture();
    showBehind();
    BugReportView *view = openForm(*m_kit);
    const QByteArray first = view->snapshot().value();
    QTest::mouseClick(button(view, "annotate"), Qt::LeftButton);
    // The binding is true while the sheet is open and goes back to false on cancel as well as on
    // done.
    QVERIFY(view->annotationBinding()->value());
    // The sheet may be destroyed once it is dismissed; a QPointer turns null then instead of
    // dangling.
    QPointer<vnk::SheetDialog> dialog = view->annotationSheet()->dialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    auto *editor = qobject_cast<vnk::VNKScreenshotAnnotationEditor *>(dialog->view());
    QVERIFY(editor);

    // Cancel changes nothing.
    QTest::mouseClick(button(editor, "cancel"), Qt::LeftButton);
    QVERIFY(!view->annotationBinding()->value());
    QVERIFY(!view->annotatedSnapshot());
    QVERIFY(texts(view).contains(fx.value("screenshot").toString()));

    // Done keeps the marked-up picture, which the next send takes.
    QTest::mouseClick(button(view, "annotate"), Qt::LeftButton);
    // Each opening has to look the editor up again, because the pointer from the cancelled sheet
    // is no longer valid to use.
    editor = qobject_cast<vnk::VNKScreenshotAnnotationEditor *>(view->annotationSheet()->dialog()->view());
    QVERIFY(editor);
    const QByteArray marked = vnk::VNKScreenshotAnnotationEditor::composite(first, {{QPointF(2, 2), QPointF(40, 30)}}, 1.0);
    // If the stroke from (2, 2) to (40, 30) left the bytes unchanged, the checks below could not
    // tell the marked-up picture from the capture.
    QVERIFY(marked != first);
    // Calls the editor's callback directly with the finished picture, so the test does not depend
    // on drawing with simulated mouse moves.
    editor->onDone()(marked);
    QVERIFY(!view->annotationBinding()->value());
    QCOMPARE(view->annotatedSnapshot().value(), marked);
    // The marked-up picture takes precedence over the plain capture once there is one.
    QCOMPARE(view->screenshotToSend().value(), marked);
    QVERIFY(texts(view).contains(fx.value("annotated").toString()));
    QVERIFY(!texts(view).contains(fx.value("screenshot").toString()));

    // Marking up again starts from the marked-up picture: with no new
    // strokes, "use" hands back what it was given.
    QTest::mouseClick(button(view, "annotate"), Qt::LeftButton);
    editor = qobject_cast<vnk::VNKScreenshotAnnotationEditor *>(view->annotationSheet()->dialog()->view());
    QTest::mouseClick(button(editor, "use"), Qt::LeftButton);
    QCOMPARE(view->annotatedSnapshot().value(), marked);

    // What goes out is the marked-up picture, not the first capture.
    const int before = m_server->requestsTo("POST", kAttachments).size();
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("markiert"));
    QTest::mouseClick(button(view, "send"), Qt::LeftButton);
    QTRY_COMPARE(m_server->requestsTo("POST", kAttachments).size(), before + 1);
    const QByteArray upload = m_server->requestsTo("POST", kAttachments).last().body;
    // The upload carries the picture as base64 in its JSON body.
    QVERIFY(upload.contains(marked.toBase64()));
    // Both directions are needed: finding the marked-up picture alone would not rule out that the
    // unmarked capture went along with it.
    QVERIFY(!upload.contains(first.toBase64()));
}

void TestFeedbackWindows::inboxTabs()
{
    const QJsonObject fx = fixture();
    TesterInboxWindow::show();
    QWidget *window = TesterInboxWindow::window();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), fx.value("inbox").toString());
    QCOMPARE(window->size(), QSize(480, 460));
    // Unlike the feedback form, the inbox can be resized.
    QVERIFY(window->minimumSize() != window->maximumSize());
    QTabWidget *tabs = TesterInboxWindow::view()->tabs();
    QCOMPARE(tabs->minimumSize(), QSize(460, 420));
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i) {
        labels.append(tabs->tabText(i));
        QVERIFY(!tabs->tabIcon(i).isNull());
    }
    QCOMPARE(labels, strings(fx.value("tabs")));
    QCOMPARE(tabs->currentIndex(), 0);
    // The dashboard sits inside the first tab's page and has to be searched for, while the other
    // two pages are the views themselves. This leaves the first page free to show a notice instead
    // when there is no service.
    auto *dashboard = tabs->widget(0)->findChild<vnk::VNKTesterDashboardView *>();
    QVERIFY(dashboard);
    QVERIFY(qobject_cast<vnk::VNKMyBugsView *>(tabs->widget(1)));
    QVERIFY(qobject_cast<vnk::VNKNotificationsView *>(tabs->widget(2)));

    // The dashboard's close does nothing here.
    dashboard->onClose()();
    QApplication::processEvents();
    QVERIFY(window->isVisible());

    // Shown again while open: the same window on the same tab.
    tabs->setCurrentIndex(2);
    TesterInboxWindow::show();
    QCOMPARE(TesterInboxWindow::window(), window);
    QCOMPARE(tabs->currentIndex(), 2);

    // Closed and shown again: fresh views on the first tab.
    window->close();
    TesterInboxWindow::show();
    QCOMPARE(TesterInboxWindow::view()->tabs()->currentIndex(), 0);
}

// Escape closes the inbox as it closes the feedback form, from any tab
// and wherever the focus stands in it.
void TestFeedbackWindows::inboxClosesWithEscape()
{
    TesterInboxWindow::show();
    QPointer<QWidget> window = TesterInboxWindow::window();
    QVERIFY(window);
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // On another tab, with the focus on its controls.
    TesterInboxWindow::view()->tabs()->setCurrentIndex(1);
    // Evaluated anew for each key, because every Tab may move the focus. With no focus widget the
    // key goes to the window itself.
    const auto focused = [&window]() { return QApplication::focusWidget() ? QApplication::focusWidget() : window.data(); };
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Escape);
    // Closing may hide the window or already have destroyed it; the null check comes first so that
    // both count as closed.
    QVERIFY(!window || !window->isVisible());
    QVERIFY(!TesterInboxWindow::isOpen());
}

void TestFeedbackWindows::screenshots()
{
    VantelKitService notStarted;
    BugReportView *view = openForm(notStarted);
    shot(BugReportWindowManager::window(), QStringLiteral("feedback-no-screenshot.png"));
    BugReportWindowManager::close();

    showBehind();
    view = openForm(notStarted);
    QWidget *window = BugReportWindowManager::window();
    // The grab is measured in device pixels, so this also expects a pixel ratio of 1: at a ratio
    // of 2 it would be 920x760.
    QCOMPARE(window->grab().size(), QSize(460, 380));
    shot(window, QStringLiteral("feedback-empty.png"));
    view->findChild<QLineEdit *>(QStringLiteral("title"))->setText(QStringLiteral("Liste springt"));
    view->findChild<QPlainTextEdit *>(QStringLiteral("details"))->setPlainText(QStringLiteral("Beim Filtern springt die Liste nach oben."));
    // The service was not started, so the form already shows its failure when the next picture is
    // taken.
    QTest::mouseClick(button(view, "send"), Qt::LeftButton);
    shot(window, QStringLiteral("feedback-failed.png"));
    QTest::mouseClick(button(view, "annotate"), Qt::LeftButton);
    QWidget *sheet = view->annotationSheet()->dialog();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    shot(sheet, QStringLiteral("feedback-annotation.png"));
    BugReportWindowManager::close();

    TesterInboxWindow::show();
    QApplication::processEvents();
    shot(TesterInboxWindow::window(), QStringLiteral("inbox.png"));
}

// Opened from the panel, the picture is of the window the user was in
// before, not of the panel; with no such window, none, and the form says so.
void TestFeedbackWindows::screenshotOfTheWindowTheUserWasIn()
{
    TolvarConfig().save();
    TolvarStore store(StoreEnvironment::headless());
    PanelHost host(store);
    host.start(false);
    QWidget &panel = host.panel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    showBehind();
    QApplication::setActiveWindow(m_behind.get());
    // Confirms the starting point: if activation did not take effect, the picture checks below
    // would fail for a misleading reason.
    QCOMPARE(QApplication::activeWindow(), m_behind.get());
    // Now into the panel, as a user who opens the feedback from there.
    QApplication::setActiveWindow(&panel);
    QCOMPARE(QApplication::activeWindow(), &panel);
    BugReportView *view = openForm(*m_kit);
    QVERIFY(view->snapshot());
    const QImage picture = QImage::fromData(*view->snapshot(), "PNG");
    QCOMPARE(picture.size() / picture.devicePixelRatio(), m_behind->size());
    // The panel could by chance have the same size, so the colour set in showBehind() settles
    // which window was captured.
    QCOMPARE(picture.pixelColor(picture.rect().center()), QColor(QStringLiteral("#3478f6")));
    QVERIFY(!texts(BugReportWindowManager::window()).contains(fixture().value("noScreenshot").toString()));
    BugReportWindowManager::close();

    // The other window gone, only the panel is left: no picture.
    m_behind.reset();
    QApplication::setActiveWindow(&panel);
    view = openForm(*m_kit);
    // The panel is active and visible here, yet it is not taken as a substitute for the missing
    // window.
    QVERIFY(!view->snapshot());
    const QStringList shown = texts(BugReportWindowManager::window());
    QVERIFY2(shown.contains(fixture().value("noScreenshot").toString()), qPrintable(shown.join(" | ")));
    QVERIFY(!shown.contains(fixture().value("screenshot").toString()));
}

// Escape cancels; Tab leaves the description for the buttons.
void TestFeedbackWindows::keyboard()
{
    BugReportView *view = openForm(*m_kit);
    QWidget *window = BugReportWindowManager::window();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *title = view->findChild<QLineEdit *>(QStringLiteral("title"));
    // A click puts the focus in the title field, so that the Tab below starts from a known place.
    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
    QTest::keyClicks(title, QStringLiteral("Liste"));
    QTest::keyClick(title, Qt::Key_Tab);
    auto *details = view->findChild<QPlainTextEdit *>(QStringLiteral("details"));
    QCOMPARE(QApplication::focusWidget(), details);
    QTest::keyClicks(details, QStringLiteral("springt"));
    QTest::keyClick(details, Qt::Key_Tab);
    // A plain text edit normally takes Tab as text, which would leave "springt" followed by a tab
    // character here.
    QCOMPARE(details->toPlainText(), QStringLiteral("springt"));
    QVERIFY(QApplication::focusWidget() != details);
    // The focus has moved on to another control of the form and has not left it.
    QVERIFY(view->isAncestorOf(QApplication::focusWidget()));

    QVERIFY(window->isVisible());
    const QPointer<QWidget> guard(window);
    // Sent to the control that holds the focus after the Tab, so Escape has to work from there and
    // not just from the text fields.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!guard || !guard->isVisible());
}

void TestFeedbackWindows::buildWithoutServiceSaysSo()
{
    // An address compiled into the build would still apply after the variable is removed, so the
    // state under test could not be reached.
    if (!FeedbackSettings::buildBaseAddress().isEmpty())
        QSKIP("this build has a feedback service address");
    const QJsonObject fx = fixture();
    const QString line = fx.value("noService").toString();
    // The environment belongs to the whole process, so the old value is kept and put back for the
    // last part of this test.
    const QByteArray address = qgetenv("TOLVAR_FEEDBACK_BASE_URL");
    qunsetenv("TOLVAR_FEEDBACK_BASE_URL");
    const qsizetype reportsBefore = m_server->requestsTo("POST", kReports).size();

    // The kit is the same started one as in the other tests; what makes this form differ is the
    // address missing when it is opened.
    BugReportView *view = openForm(*m_kit);
    QWidget *window = BugReportWindowManager::window();
    // Said at once, above the form, whole.
    const QStringList shown = texts(window);
    QVERIFY2(!shown.isEmpty() && shown.first() == line, qPrintable(shown.join(" | ")));
    // Nor is it said, right under that line, that the report goes to the team.
    const QString note = fx.value("form").toArray().first().toString();
    // The first half guards the second: if the fixture's first line were some other text, its
    // absence from the window would prove nothing.
    QVERIFY2(note.startsWith(QStringLiteral("Geht direkt")) && !shown.contains(note), qPrintable(shown.join(" | ")));
    auto *label = view->findChild<QLabel *>(QStringLiteral("noService"));
    QVERIFY(label && label->isVisible());
    auto *title = view->findChild<QLineEdit *>(QStringLiteral("title"));
    // Both points are mapped to window coordinates. A label 40 high at y 12 ends at 52, so the
    // title field must start at 52 or lower down.
    QVERIFY(label->mapTo(window, QPoint(0, label->height())).y() <= title->mapTo(window, QPoint(0, 0)).y());
    // For wrapped text, heightForWidth() is the height needed at the label's present width; a
    // smaller label would cut off its last line.
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(window->rect().contains(label->mapTo(window, label->rect().bottomRight())));
    shot(window, "feedback-no-service.png");

    // A typed report cannot be sent: neither the button nor Return.
    QTest::mouseClick(title, Qt::LeftButton);
    QTest::keyClicks(title, QStringLiteral("Absturz"));
    QAbstractButton *send = button(view, "send");
    QVERIFY(!send->isEnabled());
    QTest::keyClick(title, Qt::Key_Return);
    QTest::mouseClick(send, Qt::LeftButton);
    // Still Editing means that neither Return nor the click began a send; a refused attempt that
    // ended in Failed would be caught here too.
    QCOMPARE(view->status(), BugReportView::SubmitStatus::Editing);
    QVERIFY(!texts(window).contains(fx.value("failed").toString()));
    BugReportWindowManager::close();

    // The inbox says the same in place of the dashboard's empty session.
    TesterInboxWindow::show();
    QTabWidget *tabs = TesterInboxWindow::view()->tabs();
    QCOMPARE(tabs->currentIndex(), 0);
    const QStringList inbox = texts(tabs->widget(0));
    // Compares the complete list, so any other text left on the page would fail the check.
    QCOMPARE(inbox, QStringList{line});
    QVERIFY(!tabs->widget(0)->findChild<vnk::VNKTesterDashboardView *>());
    shot(TesterInboxWindow::window(), "inbox-no-service.png");
    TesterInboxWindow::close();

    // With an address the window is as before.
    qputenv("TOLVAR_FEEDBACK_BASE_URL", address);
    // The earlier form was closed above, so this builds a new one that finds the address again.
    view = openForm(*m_kit);
    QVERIFY(!view->findChild<QLabel *>(QStringLiteral("noService")));
    QCOMPARE(texts(BugReportWindowManager::window()), strings(fx.value("form")));
    title = view->findChild<QLineEdit *>(QStringLiteral("title"));
    QTest::mouseClick(title, Qt::LeftButton);
    QTest::keyClicks(title, QStringLiteral("Absturz"));
    QVERIFY(button(view, "send")->isEnabled());
    // Covers the whole test: the last form's button is checked for being enabled but not pressed,
    // so no report may have been added.
    QCOMPARE(m_server->requestsTo("POST", kReports).size(), reportsBefore);
}

// Supplies main() and runs the private slots in the order of their declaration. As the class is
// declared in a source file, its moc output has to be included below.
QTEST_MAIN(TestFeedbackWindows)
#include "TestFeedbackWindows.moc"
