/*
 * Tests the tester screens in-process: the dashboard, its lists, the session details, the floating
 * overlay and the voice report. Most tests start a signed-in kit against a loopback server, show a
 * view, wait until it is loaded, then compare visible labels, button states and the exact requests
 * sent. Held answers freeze a view halfway so that its loading and busy states can be checked. The
 * voice tests replace the recorder through a static factory and follow it through a shared log.
 * The test without a kit has to run first, because it requires that no shared kit exists yet.
 */
#include <algorithm>
#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

#include "Core/BlockingWait.h"
#include "KitArtefacts.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "TempHome.h"
#include "UI/VNKFloatingFeedbackButton.h"
#include "UI/VNKSheet.h"
#include "UI/VNKSymbols.h"
#include "UI/VNKTesterDashboardView.h"
#include "UI/VNKTesterViews.h"
#include "UI/VNKText.h"
#include "UI/VNKVoiceBugInput.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {

// A view loads over the loopback server, each call in turn: on a busy machine
// that may take longer than the default five seconds of a QTRY wait.
constexpr int kLoadMs = 30000;

using Reply = LoopbackHttpServer::Reply;

const QByteArray kPoints = "/v1/testers/me/points";
// The query string is part of the route and of the compared paths, so a changed limit or offset
// makes a test fail.
const QByteArray kSubmissions = "/v1/submissions?limit=10&offset=0";
const QByteArray kBugs = "/v1/testers/me/bug-reports?limit=50";
const QByteArray kNotifications = "/v1/testers/me/notifications?limit=50&unread_only=false";
const QByteArray kRead = "/v1/testers/me/notifications/read";
const QByteArray kRetests = "/v1/testers/me/retests";
const QByteArray kTasks = "/v1/testers/tasks";
const QByteArray kVoice = "/v1/testers/me/bug-reports/voice-extract";

// Signs in by storing the credentials instead of calling the server, so tests can compare the
// whole request list without an authentication call in it. The views are not handed the kit, which
// is why most callers drop the result.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig)
{
    // Stored before the kit starts, and the wait for bootstrap comes last, so that a view shown
    // afterwards finds the tester signed in.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// Every shown label's text under `root`, in no particular order.
QStringList shownTexts(const QWidget *root)
{
    QStringList texts;
    // Visibility is judged relative to `root`, so a label counts even if `root` itself is not on
    // screen, but not if a widget between them is hidden.
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

// Widgets that a view adds while it is shown become visible at the event
// loop's next turn, which on a busy machine may come after the answer that
// made them: waits until every expected text shows.
bool showsAll(const QWidget *root, const QStringList &expected)
{
    // Gives false only once kLoadMs has passed with a text still missing. Callers then print the
    // texts that did show.
    return QTest::qWaitFor(
        [&] {
            const QStringList texts = shownTexts(root);
            return std::all_of(expected.begin(), expected.end(), [&](const QString &t) { return texts.contains(t); });
        },
        kLoadMs);
}

// Unlike shownTexts, this keeps hidden and empty labels. A comparison with {"Alt"} therefore
// proves that the row has no second label at all, not just an invisible one.
QStringList rowTexts(QWidget *row)
{
    QStringList texts;
    for (const QLabel *label : row->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Looks the button up anew on each call, so that a check after a reload sees the current row and
// not a pointer to an earlier widget. The row index must exist; an unknown name gives null.
QPushButton *rowButton(VNKTesterList &list, int row, const QString &name)
{
    return list.rowWidgets().at(row)->findChild<QPushButton *>(name);
}

// Joins method and path in the order of arrival, for example "GET /v1/testers/tasks", so one
// comparison covers order, number and kind of the calls.
QList<QByteArray> pathsOf(const LoopbackHttpServer &server)
{
    QList<QByteArray> paths;
    for (const LoopbackHttpServer::Request &r : server.requests())
        paths.append(r.method + ' ' + r.path);
    return paths;
}

// A failed save marks the running test as failed, but the check returns only from this helper, so
// the caller carries on.
void shot(QWidget *w, const QString &file)
{
    QVERIFY(w->grab().save(kitArtefact(file)));
}

// A bare JSON array, with titles made from the ids: "r1" becomes "Bug r1". Every entry names
// version 1.4, so each row carries the question about the fix.
QByteArray retestsAnswer(const QStringList &ids)
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(QJsonObject{{"id", id}, {"title", "Bug " + id}, {"status", "fixed"}, {"createdAt", "2026-03-01T10:00:00Z"}, {"projectId", "p1"},
                                {"fixedInVersion", "1.4"}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// A missing payout leaves its key out, while 0.0 writes it. The tests need that difference: a
// payout of zero is shown as "€0.00", no payout shows no amount. The period always ends on
// 2026-03-08; only its start can be chosen.
QByteArray report(const QString &id, const QString &status, std::optional<double> actual, std::optional<double> estimated,
                  const QString &start = QStringLiteral("2026-03-02T00:00:00Z"))
{
    QJsonObject o{{"id", id},
                  {"projectId", "p1"},
                  {"testerId", "t1"},
                  {"deviceId", "d1"},
                  {"periodStart", start},
                  {"periodEnd", "2026-03-08T23:59:59Z"},
                  {"integrityHash", "h"},
                  {"status", status},
                  {"createdAt", "2026-03-09T00:00:00Z"},
                  {"updatedAt", "2026-03-09T00:00:00Z"}};
    if (actual)
        o.insert("actualPayout", *actual);
    if (estimated)
        o.insert("estimatedPayout", *estimated);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A recorder that records nothing: once stopped, the file holds `bytes`,
// unless it is told never to finish. Like Qt's recorder it writes to the
// path with its container's suffix appended when the path lacks it, in a
// file it makes with the umask's mode.
class FakeRecorder : public VoiceRecorder
{
public:
    // Shared by the test and the recorder, so that calls and paths can still be read after the
    // view has destroyed its recorder. A later recording overwrites the paths but appends to
    // `calls`.
    struct Log {
        QStringList calls;
        QString path;
        // Where the recording went: `path`, or `path` + "." + suffix.
        QString written;
        // The recording file's mode when recording began.
        int modeAtRecord = -1;
        // Set before recording: the container's suffix, and a file the
        // written name is made a link to (none: a plain file).
        QString suffix = QStringLiteral("m4a");
        QString linkTo;
    };
    // With `finishes` false, stop() is noted but `stopped` is never emitted, which leaves the view
    // to its own timeout.
    FakeRecorder(QByteArray bytes, std::shared_ptr<Log> log, bool finishes) : m_bytes(std::move(bytes)), m_log(std::move(log)), m_finishes(finishes) {}

    void record(const QString &filePath) override
    {
        m_log->calls.append(QStringLiteral("record"));
        m_log->path = filePath;
        // With suffix "mp4" a path ending in ".m4a" becomes "….m4a.mp4"; with "m4a" it stays as it
        // is and both names mean the same file.
        m_log->written = filePath.endsWith(m_log->suffix) ? filePath : filePath + QLatin1Char('.') + m_log->suffix;
        struct stat info {};
        // lstat looks at the name itself and does not follow a link. The mode is taken before
        // anything is written here, so a value other than -1 proves that the view had already made
        // a regular file.
        if (::lstat(QFile::encodeName(filePath).constData(), &info) == 0 && S_ISREG(info.st_mode))
            m_log->modeAtRecord = int(info.st_mode & 07777);
        // Places a link at the written name. Without one, an empty file is made there if the
        // suffix changed the name, as a real recorder would leave a second file beside the first.
        if (!m_log->linkTo.isEmpty())
            QFile::link(m_log->linkTo, m_log->written);
        else if (m_log->written != filePath)
            QFile(m_log->written).open(QIODevice::WriteOnly);
        m_recording = true;
    }
    void stop() override
    {
        m_log->calls.append(QStringLiteral("stop"));
        m_recording = false;
        // No signal and no bytes: the file stays as it was when recording began.
        if (!m_finishes)
            return;
        bool ok = true;
        // With a link in place nothing is written, because opening the name would follow the link
        // and truncate its target. `ok` stays true, so the recorder reports success and it is up
        // to the view to refuse the file.
        if (m_log->linkTo.isEmpty()) {
            QFile file(m_log->written);
            ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(m_bytes) == m_bytes.size();
        }
        // Emitted from the event loop, so the view hears of it after stop() has returned. With the
        // recorder as context, the call is dropped if the recorder is destroyed first.
        QTimer::singleShot(0, this, [this, ok] { Q_EMIT stopped(ok); });
    }
    bool isRecording() const override { return m_recording; }
    QString actualLocation() const override { return m_log->written; }

private:
    QByteArray m_bytes;
    std::shared_ptr<FakeRecorder::Log> m_log;
    bool m_finishes;
    bool m_recording = false;
};

// The factory is static and stays in place for later views until it is replaced. All recorders it
// makes write to the same log, so `calls` runs on across several views of one test.
std::shared_ptr<FakeRecorder::Log> useFakeRecorder(const QByteArray &bytes, bool finishes = true)
{
    auto log = std::make_shared<FakeRecorder::Log>();
    VNKVoiceBugInputView::setRecorderFactory([bytes, log, finishes] { return std::make_unique<FakeRecorder>(bytes, log, finishes); });
    return log;
}

// A widget that does not exist and one that is hidden both count as not shown.
bool shows(const QWidget *root, const QString &name)
{
    const QWidget *w = root->findChild<QWidget *>(name);
    return w && w->isVisibleTo(root);
}

// Presses and releases the overlay's button with the pointer moved by
// `by` in between, in screen coordinates that stay put while it moves.
void pointerDrag(VNKFeedbackOverlay &overlay, QPointF by)
{
    QWidget *button = overlay.mainButton();
    const QPointF start = button->mapToGlobal(QPointF(26, 26));
    auto send = [button](QEvent::Type type, QPointF global, Qt::MouseButton which, Qt::MouseButtons held) {
        // The overlay moves under the pointer, so the local position is worked out again from the
        // screen position for each event. Local coordinates fixed in advance would add the
        // button's own movement to the drag.
        QMouseEvent event(type, button->mapFromGlobal(global), button->window()->mapFromGlobal(global), global, which, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Two moves, both measured from the start: a drag by (100,50) passes (50,25) first. An overlay
    // that summed these offsets would end at 150 instead of 100. Moves name no button but report
    // the left one as held.
    send(QEvent::MouseMove, start + by / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + by, Qt::LeftButton, Qt::NoButton);
}

} // namespace

// Qt Test runs the slots in the order declared and calls each one once per row of its "_data"
// partner. The recorder factory and the stop timeout are static, so what one test sets is still
// there for the next.
class TestKitTesterViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before any kit is started in this process.
    void withoutKitEveryViewShowsItsEmptyState();
    void capitalizedStatuses_data();
    void capitalizedStatuses();
    void paidTime_data();
    void paidTime();
    void dashboardFillsInOrder();
    void dashboardPayoutsAndRanks_data();
    void dashboardPayoutsAndRanks();
    void dashboardLinksOpenFreshListsAndComeBack();
    void listsFetchTheirPaths_data();
    void listsFetchTheirPaths();
    void notificationsMarkedReadOnlyAfterAGoodFetch_data();
    void notificationsMarkedReadOnlyAfterAGoodFetch();
    void worksNowVerifiesThenReloads();
    void rowsInFlightStayDisabled();
    void tasksHeaderAndButtonsFollowTheAnswer();
    void sessionDetailsWithKit();
    void overlayDragsAndClicks();
    void overlayItemsOpenTheirSheets_data();
    void overlayItemsOpenTheirSheets();
    void voiceRecordsExtractsAndQueues();
    void voiceFailures_data();
    void voiceFailures();
    void voiceCancelAndDestroyStopTheRecorder();
    void voiceReadsTheFileTheRecorderWrote_data();
    void voiceReadsTheFileTheRecorderWrote();

private:
    TempHome m_home;
};

void TestKitTesterViews::withoutKitEveryViewShowsItsEmptyState()
{
    // Guards the premise of this test: with a shared kit present, the views would load data
    // instead of showing their empty states.
    QVERIFY(!VantelKit::shared());
    {
        VNKTesterDashboardView dashboard({});
        dashboard.show();
        // Loading has to finish even with nobody to ask; otherwise the view would wait for ever
        // and never show its empty texts.
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.isLoaded(), kLoadMs);
        QTRY_VERIFY(shownTexts(&dashboard).contains("No active session"));
        const QStringList texts = shownTexts(&dashboard);
        QVERIFY(texts.contains("Points appear once the team confirms your first find."));
        QVERIFY(texts.contains("No reports yet — they are created automatically once a week."));
        shot(&dashboard, "dashboard-no-kit.png");
    }
    VNKMyBugsView bugs;
    VNKNotificationsView notifications;
    VNKRetestQueueView retests;
    VNKTaskTrackingPanel tasks;
    const QList<QPair<VNKTesterList *, QString>> lists{
        {&bugs, "No bug reports yet"}, {&notifications, "No notifications"}, {&retests, "Nothing to re-check"}, {&tasks, "No tasks assigned"}};
    for (const auto &[list, empty] : lists) {
        // Before the first load a list has no empty text, so "nothing loaded yet" can be told from
        // "loaded and empty". The text appears only once isLoaded() holds.
        QCOMPARE(list->emptyText(), std::nullopt);
        list->show();
        QTRY_VERIFY_WITH_TIMEOUT(list->isLoaded(), kLoadMs);
        QCOMPARE(list->emptyText(), std::optional<QString>(empty));
        QVERIFY(list->rowWidgets().isEmpty());
    }
    // No answer means no counts, so there is no header at all rather than "0 of 0 done".
    QCOMPARE(tasks.headerText(), std::nullopt);
    shot(&tasks, "tasks-no-kit.png");

    VNKSessionDetailsView details;
    details.show();
    // A fixed wait, because the expected result is that nothing appears and there is no change to
    // wait for.
    QTest::qWait(50);
    QVERIFY(details.sections().isEmpty());
    QVERIFY(shownTexts(&details).isEmpty());

    // Recorded, but with no kit to turn it into a report.
    auto log = useFakeRecorder("AUDIO");
    VNKVoiceBugInputView voice({});
    voice.show();
    voice.findChild<QPushButton *>("record")->click();
    voice.findChild<QPushButton *>("stop")->click();
    QTRY_COMPARE(voice.phase(), VNKVoiceBugInputView::Phase::Failed);
    // The recording is removed on failure too, not just after a report was made from it.
    QVERIFY(!QFile::exists(log->path));
}

// White space alone separates words: each word's first letter is raised and the rest lowered, so
// "ACCEPTED" gives "Accepted" and "in_progress" stays one word, "In_progress". The white space
// itself is kept unchanged.
void TestKitTesterViews::capitalizedStatuses_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two words") << "pending review" << "Pending Review";
    QTest::newRow("underscore is no break") << "in_progress" << "In_progress";
    QTest::newRow("upper case lowered") << "ACCEPTED" << "Accepted";
    QTest::newRow("tab and double space kept") << "a\tb  c" << "A\tB  C";
    QTest::newRow("empty") << "" << "";
}

void TestKitTesterViews::capitalizedStatuses()
{
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QCOMPARE(capitalized(status), shown);
}

// Minutes are whole sixties and never roll over into hours: 125 gives 2 × 60 + 5, "2 min 5 s", and
// 3600 gives "60 min 0 s".
void TestKitTesterViews::paidTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 min 0 s";
    QTest::newRow("59") << qint64(59) << "0 min 59 s";
    QTest::newRow("125") << qint64(125) << "2 min 5 s";
    QTest::newRow("3600") << qint64(3600) << "60 min 0 s";
}

void TestKitTesterViews::paidTime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(VNKSessionDetailsView::paidTime(seconds), text);
}

void TestKitTesterViews::dashboardFillsInOrder()
{
    KitClientRig rig;
    signedIn(rig);
    // Holding the points call freezes the load at its first step, which makes the order of the two
    // calls visible.
    rig.server.route("GET", kPoints, {LoopbackHttpServer::hold()});
    // The first report has only an estimate and shows it, "€12.50". The second has an actual
    // payout of 0.0, which counts as present and wins over the estimate of 9.99.
    const QByteArray reports = "[" + report("w1", "pending review", std::nullopt, 12.5) + "," + report("w2", "paid", 0.0, 9.99) + "]";
    rig.server.route("GET", kSubmissions, {LoopbackHttpServer::answer(200, reports)});
    VNKTesterDashboardView dashboard({});
    dashboard.resize(460, 600);
    dashboard.show();
    // The snapshot is there at once; points and reports show nothing,
    // not even their empty texts, while the points call is out.
    QTRY_COMPARE(rig.server.heldCount(), 1);
    QStringList texts = shownTexts(&dashboard);
    QVERIFY(!texts.contains("No active session"));
    QVERIFY(texts.contains("Paid time"));
    QVERIFY(!texts.contains("Points appear once the team confirms your first find."));
    QVERIFY(!texts.contains("No reports yet — they are created automatically once a week."));
    // The calls run one after the other: submissions are not asked for until points are answered.
    QVERIFY(rig.server.requestsTo("GET", kSubmissions).isEmpty());
    shot(&dashboard, "dashboard-loading.png");

    rig.server.release(LoopbackHttpServer::answer(200, R"({"total_points":120,"rank":3,"total_ranked_testers":41})"));
    QTRY_VERIFY_WITH_TIMEOUT(dashboard.isLoaded(), kLoadMs);
    const QStringList loaded{"120", "#3 of 41", "€12.50", "€0.00", "Pending Review", "Paid", "2026-03-02 – 2026-03-08"};
    QVERIFY2(showsAll(&dashboard, loaded), qPrintable(shownTexts(&dashboard).join(" | ")));
    texts = shownTexts(&dashboard);
    QVERIFY(!texts.contains("€9.99"));
    // An exact list: one call each, in order, and no sign-in request.
    QCOMPARE(pathsOf(rig.server), (QList<QByteArray>{"GET " + kPoints, "GET " + kSubmissions}));
    shot(&dashboard, "dashboard.png");

    // Shown again: one more pass, in the same order.
    dashboard.hide();
    // Replaces the held route before the view is shown again, so the second pass gets a failure
    // for points at once.
    rig.server.route("GET", kPoints, {LoopbackHttpServer::answer(500)});
    dashboard.show();
    QTRY_COMPARE(rig.server.requests().size(), 4);
    QCOMPARE(pathsOf(rig.server).mid(2), (QList<QByteArray>{"GET " + kPoints, "GET " + kSubmissions}));
    // The failed points call does not stop the pass, which still asked for submissions. The
    // earlier total gives way to the empty text instead of staying on as a stale number.
    QTRY_VERIFY(shownTexts(&dashboard).contains("Points appear once the team confirms your first find."));
}

void TestKitTesterViews::dashboardPayoutsAndRanks_data()
{
    QTest::addColumn<QByteArray>("points");
    QTest::addColumn<QByteArray>("reports");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("absent");
    // clang-format off
    QTest::newRow("rank alone")
        << QByteArray(R"({"total_points":5,"rank":7,"percentile":12.5})") << QByteArray("[]")
        << QStringList{"#7", "No reports yet — they are created automatically once a week."} << QStringList{"12.5", "Rank 12.5"};
    // With neither payout present no amount may appear; "€0.00" would claim a payout of nothing.
    // Without a rank, its label is left out too.
    QTest::newRow("no rank, no payout")
        << QByteArray(R"({"total_points":5})") << "[" + report("w", "ACCEPTED", std::nullopt, std::nullopt) + "]"
        << QStringList{"Total points", "Accepted"} << QStringList{"Rank", "€0.00"};
    // The period end "2026-03-08T23:59:59Z" is cut to its date, while a start shorter than a full
    // date is shown whole.
    QTest::newRow("short period start")
        << QByteArray(R"({"total_points":0})") << "[" + report("w", "paid", 1.005, std::nullopt, "2026-3") + "]"
        << QStringList{"2026-3 – 2026-03-08"} << QStringList{};
    // A good status with a body that is not JSON. The reports fall back to their empty text and
    // the points already fetched stay.
    QTest::newRow("reports fail, points stand")
        << QByteArray(R"({"total_points":9})") << QByteArray("{")
        << QStringList{"9", "No reports yet — they are created automatically once a week."} << QStringList{};
    // clang-format on
}

void TestKitTesterViews::dashboardPayoutsAndRanks()
{
    QFETCH(QByteArray, points);
    QFETCH(QByteArray, reports);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("GET", kPoints, {LoopbackHttpServer::answer(200, points)});
    rig.server.route("GET", kSubmissions, {LoopbackHttpServer::answer(200, reports)});
    VNKTesterDashboardView dashboard({});
    dashboard.show();
    QTRY_VERIFY_WITH_TIMEOUT(dashboard.isLoaded(), kLoadMs);
    QVERIFY2(showsAll(&dashboard, shown), qPrintable(shownTexts(&dashboard).join(" | ")));
    const QStringList texts = shownTexts(&dashboard);
    // Checked only after the expected texts are up; earlier, a text might be absent just because
    // the view had not filled yet.
    for (const QString &t : absent)
        QVERIFY2(!texts.contains(t), qPrintable(t));
    // Two decimals with a point and no grouping of thousands.
    QCOMPARE(VNKTesterDashboardView::payoutText(1234.5), QStringLiteral("€1234.50"));
}

void TestKitTesterViews::dashboardLinksOpenFreshListsAndComeBack()
{
    KitClientRig rig;
    signedIn(rig);
    // Answers the paths without a route of their own: submissions, bug reports and retests, which
    // all come as arrays. Tasks and notifications are objects and need their own routes below.
    rig.server.setFallback(LoopbackHttpServer::answer(200, "[]"));
    // A failing points call must not keep the overview from counting as loaded, or the links could
    // not be tried.
    rig.server.route("GET", kPoints, {LoopbackHttpServer::answer(404)});
    rig.server.route("GET", kTasks, {LoopbackHttpServer::answer(200, R"({"tasks":[],"total":0,"completed":0})")});
    rig.server.route("GET", kNotifications, {LoopbackHttpServer::answer(200, R"({"notifications":[],"unreadCount":0})")});
    int closed = 0;
    VNKTesterDashboardView dashboard([&closed] { ++closed; });
    dashboard.show();
    QTRY_VERIFY_WITH_TIMEOUT(dashboard.isLoaded(), kLoadMs);
    QCOMPARE(dashboard.pageName(), QStringLiteral("dashboard"));
    QVERIFY(!shows(&dashboard, "back"));
    const QList<QPair<QString, QString>> links{{"link-bugs", "my-bugs"},
                                               {"link-notifications", "notifications"},
                                               {"link-retests", "retests"},
                                               {"link-tasks", "tasks"},
                                               {"link-session", "session-details"}};
    for (const auto &[link, page] : links) {
        const qsizetype before = rig.server.requests().size();
        dashboard.findChild<QPushButton *>(link)->click();
        QCOMPARE(dashboard.pageName(), page);
        QVERIFY(dashboard.openPage() && dashboard.openPage()->isVisible());
        // The session details are not a list and have no load to wait for, so the cast skips them.
        if (auto *list = qobject_cast<VNKTesterList *>(dashboard.openPage()))
            QTRY_VERIFY_WITH_TIMEOUT(list->isLoaded(), kLoadMs);
        shot(&dashboard, "dashboard-" + page + ".png");
        // Becomes null when the page is deleted. Going back has to destroy the page and not just
        // hide it, so that each opening starts with a fresh list.
        QPointer<QWidget> opened = dashboard.openPage();
        dashboard.findChild<QPushButton *>("back")->click();
        QCOMPARE(dashboard.pageName(), QStringLiteral("dashboard"));
        QTRY_VERIFY(!opened);
        // Back on the overview: it loads again.
        QTRY_VERIFY(rig.server.requests().size() >= before + 2);
    }
    // Going back five times has not called the callback; only the close button does, and just
    // once.
    dashboard.findChild<QPushButton *>("close")->click();
    QCOMPARE(closed, 1);
}

void TestKitTesterViews::listsFetchTheirPaths_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("empty");
    const QByteArray bug = R"([{"id":"b1","title":"Absturz","status":"in review","createdAt":"2026-03-01T10:00:00Z"}])";
    // An empty version and a missing one differ: the first still shows the question, with two
    // spaces where the version would be, while the second row has only its title.
    const QByteArray retests =
        R"([{"id":"r1","title":"Leer","status":"fixed","createdAt":"x","projectId":"p1","fixedInVersion":""},)"
        R"({"id":"r2","title":"Ohne","status":"fixed","createdAt":"x","projectId":"p1"}])";
    // clang-format off
    QTest::newRow("bugs")          << "bugs" << kBugs << 200 << bug << QList<QStringList>{{"Absturz", "In Review"}} << QString();
    QTest::newRow("bugs fail")     << "bugs" << kBugs << 500 << QByteArray() << QList<QStringList>{} << "No bug reports yet";
    QTest::newRow("retests")       << "retests" << kRetests << 200 << retests
                                   << QList<QStringList>{{"Leer", "Fixed in  — does it work for you now?"}, {"Ohne"}} << QString();
    QTest::newRow("retests empty") << "retests" << kRetests << 200 << QByteArray("[]") << QList<QStringList>{} << "Nothing to re-check";
    QTest::newRow("tasks fail")    << "tasks" << kTasks << 401 << QByteArray() << QList<QStringList>{} << "No tasks assigned";
    // clang-format on
}

void TestKitTesterViews::listsFetchTheirPaths()
{
    QFETCH(QString, view);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, empty);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("GET", path, {LoopbackHttpServer::answer(status, answer)});
    std::unique_ptr<VNKTesterList> list;
    if (view == "bugs")
        list = std::make_unique<VNKMyBugsView>();
    else if (view == "retests")
        list = std::make_unique<VNKRetestQueueView>();
    else
        list = std::make_unique<VNKTaskTrackingPanel>();
    list->show();
    QTRY_VERIFY_WITH_TIMEOUT(list->isLoaded(), kLoadMs);
    // Exactly one request: showing a list loads it once.
    QCOMPARE(pathsOf(rig.server), QList<QByteArray>{"GET " + path});
    QCOMPARE(list->rowWidgets().size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(rowTexts(list->rowWidgets().at(i)), rows.at(i));
    QCOMPARE(list->emptyText(), empty.isEmpty() ? std::nullopt : std::optional<QString>(empty));
    // Server text is shown as it is, never as markup.
    for (const QLabel *label : list->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // The row's tag makes the file name, so that the pictures of different rows do not overwrite
    // each other: "bugs fail" becomes "list-bugs-fail.png".
    shot(list.get(), "list-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".png");
}

void TestKitTesterViews::notificationsMarkedReadOnlyAfterAGoodFetch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("marks");
    QTest::newRow("good fetch") << 200 << 1;
    QTest::newRow("failed fetch") << 503 << 0;
}

// Both rows send the same body and differ only in status. With 503 the view has to ignore the
// readable notifications in it and must not mark anything as read.
void TestKitTesterViews::notificationsMarkedReadOnlyAfterAGoodFetch()
{
    QFETCH(int, status);
    QFETCH(int, marks);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("GET", kNotifications,
                     {LoopbackHttpServer::answer(status, R"({"notifications":[{"id":"n1","type":"t","title":"Neu","body":"Text","isRead":false},)"
                                                         R"({"id":"n2","type":"t","title":"Alt","body":"","isRead":true}],"unreadCount":1})")});
    rig.server.route("POST", kRead, {LoopbackHttpServer::answer(200, "1")});
    VNKNotificationsView view;
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), kLoadMs);
    // Not waited for: by the time the view reports itself loaded, the read mark must already have
    // reached the server.
    QCOMPARE(rig.server.requestsTo("POST", kRead).size(), marks);
    if (marks) {
        QCOMPARE(rig.server.requestsTo("POST", kRead).first().body, QByteArray("{}"));
        // The read mark follows the fetch.
        QCOMPARE(pathsOf(rig.server), (QList<QByteArray>{"GET " + kNotifications, "POST " + kRead}));
        QCOMPARE(view.rowWidgets().size(), 2);
        // The row keeps the state that was fetched. It stays bold although the mark has been sent,
        // so the tester can still see which notification was new.
        QVERIFY(view.rowWidgets().at(0)->property("bold").toBool());
        QCOMPARE(view.rowWidgets().at(0)->findChild<QLabel *>()->font().weight(), QFont::DemiBold);
        QVERIFY(!view.rowWidgets().at(1)->property("bold").toBool());
        QCOMPARE(rowTexts(view.rowWidgets().at(0)), (QStringList{"Neu", "Text"}));
        // An empty body gets no label of its own.
        QCOMPARE(rowTexts(view.rowWidgets().at(1)), QStringList{"Alt"});
        QCOMPARE(view.emptyText(), std::nullopt);
        shot(&view, "notifications.png");
    } else {
        QCOMPARE(view.emptyText(), std::optional<QString>("No notifications"));
    }
}

void TestKitTesterViews::worksNowVerifiesThenReloads()
{
    KitClientRig rig;
    signedIn(rig);
    // The answers are used in turn: the first GET fills the list, the second is the reload and
    // stays held so that the busy row can be looked at.
    rig.server.route("GET", kRetests, {LoopbackHttpServer::answer(200, retestsAnswer({"r1", "r2"})), LoopbackHttpServer::hold()});
    rig.server.route("POST", "/v1/testers/me/retests/r1/verify", {LoopbackHttpServer::answer(200, "{}")});
    VNKRetestQueueView view;
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), kLoadMs);
    QCOMPARE(rowTexts(view.rowWidgets().at(0)), (QStringList{"Bug r1", "Fixed in 1.4 — does it work for you now?"}));
    shot(&view, "retests.png");
    rowButton(view, 0, "verify")->click();
    // Checked straight after the click, without a wait: both buttons of the row must be off before
    // the call is answered, so that a second click cannot send another. Other rows stay usable.
    QVERIFY(!rowButton(view, 0, "verify")->isEnabled());
    QVERIFY(!rowButton(view, 0, "reopen")->isEnabled());
    QVERIFY(rowButton(view, 1, "verify")->isEnabled());
    // Verified, then the reload is out: the row is still busy.
    QTRY_COMPARE(rig.server.heldCount(), 1);
    const QList<LoopbackHttpServer::Request> verify = rig.server.requestsTo("POST", "/v1/testers/me/retests/r1/verify");
    QCOMPARE(verify.size(), 1);
    QCOMPARE(verify.first().body, QByteArray("{}"));
    // The verify call is answered, but the row stays locked until the reload ends. Enabled now, it
    // would let the tester act again on a retest that is about to leave the list.
    QVERIFY(!rowButton(view, 0, "verify")->isEnabled());
    shot(&view, "retests-busy.png");
    rig.server.release(LoopbackHttpServer::answer(200, retestsAnswer({"r2"})));
    QTRY_COMPARE(view.rowWidgets().size(), 1);
    // Busy rows are tracked by id and not by position: index 0 now belongs to r2, which has to be
    // usable.
    QTRY_VERIFY(!view.isBusy("r1"));
    QCOMPARE(view.rowWidgets().at(0)->property("rowId").toString(), QStringLiteral("r2"));
    QVERIFY(rowButton(view, 0, "verify")->isEnabled());
}

void TestKitTesterViews::rowsInFlightStayDisabled()
{
    KitClientRig rig;
    signedIn(rig);
    // This one answer serves the first load and every reload, so all three rows stay at the same
    // index throughout.
    rig.server.route("GET", kRetests, {LoopbackHttpServer::answer(200, retestsAnswer({"r1", "r2", "r3"}))});
    rig.server.route("POST", "/v1/testers/me/retests/r1/verify", {LoopbackHttpServer::hold()});
    rig.server.route("POST", "/v1/testers/me/retests/r2/reopen", {LoopbackHttpServer::answer(200, "{}")});
    VNKRetestQueueView view;
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), kLoadMs);
    rowButton(view, 0, "verify")->click();
    QTRY_COMPARE(rig.server.heldCount(), 1);
    rowButton(view, 1, "reopen")->click();
    // The second row's answer and its reload end while the first is held.
    QTRY_COMPARE(rig.server.requestsTo("GET", kRetests).size(), 2);
    QTRY_VERIFY(!view.isBusy("r2"));
    QCOMPARE(rig.server.requestsTo("POST", "/v1/testers/me/retests/r2/reopen").first().body, QByteArray("{}"));
    // The list has been reloaded meanwhile, yet r1 is still locked. Busy state has to survive a
    // reload caused by another row, because r1's own call is not answered.
    QVERIFY(!rowButton(view, 0, "verify")->isEnabled());
    QVERIFY(!rowButton(view, 0, "reopen")->isEnabled());
    QVERIFY(rowButton(view, 1, "reopen")->isEnabled());
    QVERIFY(rowButton(view, 2, "verify")->isEnabled());
    rig.server.release(LoopbackHttpServer::answer(200, "{}"));
    QTRY_VERIFY(!view.isBusy("r1"));
    // The retest is still in the answer, so its row comes back enabled once its own call and
    // reload are over.
    QVERIFY(rowButton(view, 0, "verify")->isEnabled());
}

void TestKitTesterViews::tasksHeaderAndButtonsFollowTheAnswer()
{
    KitClientRig rig;
    signedIn(rig);
    // Only the exact lower-case statuses "assigned" and "in_progress" bring a button. "Assigned",
    // "IN_PROGRESS" and "done" get none, although the first two differ from a match only in case.
    const QByteArray tasks = R"({"tasks":[)"
                             R"({"assignmentId":"a1","taskPresetId":"p","status":"assigned","name":"Anmelden"},)"
                             R"({"assignmentId":"a2","taskPresetId":"p","status":"in_progress","name":"Suchen"},)"
                             R"({"assignmentId":"a3","taskPresetId":"p","status":"Assigned","name":"Gross"},)"
                             R"({"assignmentId":"a4","taskPresetId":"p","status":"IN_PROGRESS","name":"Laut"},)"
                             R"({"assignmentId":"a5","taskPresetId":"p","status":"done","name":"Fertig"}],"total":9,"completed":4})";
    // The second answer is for the reload after the click. Its different counts show that the
    // header is taken from the new answer.
    rig.server.route("GET", kTasks,
                     {LoopbackHttpServer::answer(200, tasks), LoopbackHttpServer::answer(200, R"({"tasks":[],"total":3,"completed":1})")});
    rig.server.route("PUT", "/v1/testers/tasks/a1/start", {LoopbackHttpServer::answer(500)});
    VNKTaskTrackingPanel panel;
    panel.resize(420, 420);
    panel.show();
    QTRY_VERIFY_WITH_TIMEOUT(panel.isLoaded(), kLoadMs);
    // The counts are the answer's, not the rows'.
    QCOMPARE(panel.headerText(), std::optional<QString>("4 of 9 done"));
    QCOMPARE(rowTexts(panel.rowWidgets().at(1)), (QStringList{"Suchen", "In_progress"}));
    QStringList buttons;
    for (QWidget *row : panel.rowWidgets()) {
        QPushButton *b = row->findChild<QPushButton *>();
        // A row without a button is written as "-", which keeps the list aligned with the rows.
        buttons.append(b ? b->objectName() + ":" + b->text() : QStringLiteral("-"));
    }
    QCOMPARE(buttons, (QStringList{"task-start:Start", "task-done:Done", "-", "-", "-"}));
    shot(&panel, "tasks.png");

    // A failed start is ignored and the list reloaded: empty, with the
    // header and the empty text together.
    rowButton(panel, 0, "task-start")->click();
    // Only the clicked row is locked, at once; the other task can still be finished.
    QVERIFY(!rowButton(panel, 0, "task-start")->isEnabled());
    QVERIFY(rowButton(panel, 1, "task-done")->isEnabled());
    // The new header is the sign that the reload has arrived. The checks on rows and empty text
    // rely on it and need no wait of their own.
    QTRY_COMPARE(panel.headerText(), std::optional<QString>("1 of 3 done"));
    QCOMPARE(rig.server.requestsTo("PUT", "/v1/testers/tasks/a1/start").first().body, QByteArray("{}"));
    QVERIFY(panel.rowWidgets().isEmpty());
    QCOMPARE(panel.emptyText(), std::optional<QString>("No tasks assigned"));
    QTRY_VERIFY(!panel.isBusy("a1"));
    shot(&panel, "tasks-empty.png");
}

void TestKitTesterViews::sessionDetailsWithKit()
{
    KitClientRig rig;
    signedIn(rig);
    VNKSessionDetailsView details;
    details.show();
    // Read directly after show(), with no wait: the sections are built at once, and only the
    // visibility of their labels needs a turn of the event loop.
    const QList<VNKSessionDetailsView::Section> sections = details.sections();
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections.at(0).title, QStringLiteral("Session"));
    QCOMPARE(sections.at(0).rows.at(0), (QPair<QString, QString>("Session id", "not started")));
    QCOMPARE(sections.at(1).title, QStringLiteral("This period"));
    QStringList labels;
    for (const auto &row : sections.at(1).rows)
        labels.append(row.first);
    QCOMPARE(labels, (QStringList{"Screen views", "Unique screens", "Taps", "Errors", "Crashes", "Tasks completed", "Feedback sent"}));
    QTRY_VERIFY(shownTexts(&details).contains("Feedback sent"));
    // The numbers come from the kit's own state; opening this screen sends nothing.
    QVERIFY(rig.server.requests().isEmpty());
    shot(&details, "session-details.png");
}

void TestKitTesterViews::overlayDragsAndClicks()
{
    QWidget content;
    content.resize(520, 400);
    VNKFeedbackOverlay *overlay = vnkFeedbackOverlay(&content);
    content.show();
    // The drags below map between button and screen coordinates, so the window has to be in place
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QCOMPARE(overlay->position(), QPointF(40, 120));
    QCOMPARE(overlay->buttonCentre(), QPointF(40, 120));
    QVERIFY(!overlay->isExpanded());
    QCOMPARE(overlay->mainButton()->accessibleName(), QStringLiteral("Open VantelKit menu"));
    QCOMPARE(Symbols::tagOf(overlay->mainButton()), QStringLiteral("megaphone.fill"));
    shot(&content, "overlay.png");

    pointerDrag(*overlay, QPointF(100, 50));
    // (40,120) plus (100,50). Folded, the button's centre and the overlay's position are the same
    // point.
    QCOMPARE(overlay->position(), QPointF(140, 170));
    QCOMPARE(overlay->buttonCentre(), QPointF(140, 170));
    pointerDrag(*overlay, QPointF(-200, 0));
    // Partly off the content, uncorrected; a drag never toggles the menu.
    QCOMPARE(overlay->position(), QPointF(-60, 170));
    QCOMPARE(overlay->buttonCentre(), QPointF(-60, 170));
    QVERIFY(!overlay->isExpanded());

    // Five pixels still count as a click: the menu opens and the position does not take on the
    // small move.
    pointerDrag(*overlay, QPointF(5, 0));
    QVERIFY(overlay->isExpanded());
    QCOMPARE(overlay->position(), QPointF(-60, 170));
    QCOMPARE(overlay->mainButton()->accessibleName(), QStringLiteral("Close VantelKit menu"));
    QCOMPARE(Symbols::tagOf(overlay->mainButton()), QStringLiteral("xmark"));
    // Unfolded, the stack keeps its centre and the button moves down.
    QVERIFY(overlay->buttonCentre().y() > 170);
    QCOMPARE(overlay->buttonCentre().x(), -60.0);

    pointerDrag(*overlay, QPointF(250, 0));
    // -60 + 250 = 190. Dragging works on the open menu too and leaves it open.
    QCOMPARE(overlay->position(), QPointF(190, 170));
    QVERIFY(overlay->isExpanded());
    shot(&content, "overlay-expanded.png");
    overlay->mainButton()->click();
    QVERIFY(!overlay->isExpanded());
    // Folding brings the button back to the stored position, so the downward shift of the open
    // stack is not kept.
    QCOMPARE(overlay->buttonCentre(), QPointF(190, 170));
}

void TestKitTesterViews::overlayItemsOpenTheirSheets_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("way"); // the screen's own way out
    QTest::newRow("bug") << "item-bug" << "cancel";
    QTest::newRow("feedback") << "item-feedback" << "cancel";
    QTest::newRow("dashboard") << "item-dashboard" << "close";
    QTest::newRow("end") << "item-end" << "keepTesting";
}

void TestKitTesterViews::overlayItemsOpenTheirSheets()
{
    QFETCH(QString, item);
    QFETCH(QString, way);
    QWidget content;
    content.resize(560, 460);
    VNKFeedbackOverlay *overlay = vnkFeedbackOverlay(&content);
    content.show();
    overlay->mainButton()->click();
    auto *entry = overlay->findChild<QAbstractButton *>(item);
    QVERIFY(entry && entry->isVisible());
    QCOMPARE(entry->accessibleName(), entry->text());
    entry->click();
    QVERIFY(!overlay->isExpanded());
    SheetDialog *open = nullptr;
    // Each sheet has its own presenter, and only the one whose sheet is open has a dialog.
    for (SheetPresenter *p : overlay->presenters())
        if (p->dialog())
            open = p->dialog();
    QVERIFY(open);
    QTRY_VERIFY(open->isVisible());
    if (item == "item-dashboard") {
        QVERIFY(qobject_cast<VNKTesterDashboardView *>(open->view()));
        QVERIFY(overlay->dashboardBinding()->value());
    }
    QVERIFY(QTest::qWaitForWindowExposed(open));
    shot(open, "overlay-sheet-" + item + ".png");
    // Becomes null once the dialog is deleted. Closing must destroy the sheet, not only hide it,
    // and must also reset its binding, or the item could not open it again.
    QPointer<SheetDialog> guard(open);
    open->findChild<QPushButton *>(way)->click();
    QTRY_VERIFY(!guard);
    for (SheetBinding *b : {overlay->bugReportBinding(), overlay->feedbackBinding(), overlay->dashboardBinding(), overlay->sessionEndBinding()})
        QVERIFY(!b->value());
    QVERIFY(!overlay->isExpanded());
    QCOMPARE(Symbols::tagOf(overlay->mainButton()), QStringLiteral("megaphone.fill"));
}

void TestKitTesterViews::voiceRecordsExtractsAndQueues()
{
    KitClientRig rig;
    signedIn(rig);
    // The title is left empty on purpose, so that the review starts with Send disabled while the
    // description is already filled in.
    rig.server.route("POST", kVoice,
                     {LoopbackHttpServer::answer(200, R"({"transcript":"t","title":"","description":"Es stürzt ab","expectedBehavior":"e",)"
                                                      R"("actualBehavior":"a","frequency":"f","sourceLanguage":"de"})")});
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end. The bytes are not valid text either, so they show that the audio passes
    // through unchanged.
    const QByteArray audio("\x00\x01m4a-bytes\xff", 13);
    auto log = useFakeRecorder(audio);
    QWidget host;
    host.resize(520, 380);
    host.show();
    SheetBinding binding(false);
    SheetPresenter *presenter = vnkVoiceBugSheet(&host, &binding);
    // The presenter follows the binding: setting it to true opens the sheet, and the sheet sets it
    // back to false when it closes.
    binding.set(true);
    QTRY_VERIFY(presenter->dialog());
    auto *view = qobject_cast<VNKVoiceBugInputView *>(presenter->dialog()->view());
    QVERIFY(view);
    QTRY_VERIFY(presenter->dialog()->isVisible());
    shot(presenter->dialog(), "voice-idle.png");
    QVERIFY(!shows(view, "send"));

    view->findChild<QPushButton *>("record")->click();
    QCOMPARE(view->phase(), VNKVoiceBugInputView::Phase::Recording);
    QCOMPARE(log->calls, QStringList{"record"});
    const QFileInfo file(log->path);
    QCOMPARE(file.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // A random identifier in the name keeps recordings apart: groups of 8, 4, 4, 4 and 12
    // upper-case hex digits.
    QVERIFY(QRegularExpression("^vnk-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$").match(file.fileName()).hasMatch());
    // The file existed before recording began and only its owner could read or write it. A
    // recorder left to create it would use the umask's mode, which is often wider.
    QCOMPARE(log->modeAtRecord, 0600);
    shot(presenter->dialog(), "voice-recording.png");

    view->findChild<QPushButton *>("stop")->click();
    QTRY_COMPARE(view->phase(), VNKVoiceBugInputView::Phase::Review);
    QCOMPARE(log->calls, (QStringList{"record", "stop"}));
    // The audio is deleted once it has been read, before the report is sent.
    QVERIFY(!QFile::exists(log->path));
    const QList<LoopbackHttpServer::Request> sent = rig.server.requestsTo("POST", kVoice);
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
    // QJsonObject sorts its keys, so the expected list is alphabetical. It also shows that no
    // further field is sent.
    QCOMPARE(body.keys(), (QStringList{"audio_base64", "mime_type", "project_id"}));
    QCOMPARE(QByteArray::fromBase64(body.value("audio_base64").toString().toLatin1()), audio);
    QCOMPARE(body.value("mime_type").toString(), QStringLiteral("audio/mp4"));
    QCOMPARE(body.value("project_id").toString(), QStringLiteral("p1"));

    // An empty title keeps Send disabled, blanks too; Return does nothing.
    auto *send = view->findChild<QPushButton *>("send");
    auto *title = view->findChild<QLineEdit *>("title");
    QCOMPARE(view->findChild<QPlainTextEdit *>("details")->toPlainText(), QStringLiteral("Es stürzt ab"));
    QVERIFY(send->isVisible() && !send->isEnabled());
    title->setText(" \t ");
    QVERIFY(!send->isEnabled());
    QTest::keyClick(title, Qt::Key_Return);
    QVERIFY(rig.outboxRows().isEmpty());
    // Blanks are ignored only when deciding whether the title is empty. The queued report below
    // keeps them as typed.
    title->setText("  Absturz beim Speichern ");
    QVERIFY(send->isEnabled());
    shot(presenter->dialog(), "voice-review.png");
    QTest::keyClick(title, Qt::Key_Return);
    // Checked right after Return: the button changes within the key press, so a second Return
    // cannot queue the report twice.
    QCOMPARE(send->text(), QStringLiteral("Sending…"));
    QVERIFY(!send->isEnabled());
    QTRY_VERIFY(shows(view, "thanks"));
    shot(presenter->dialog(), "voice-thanks.png");
    const QList<OutboxRow> rows = rig.outboxRows();
    QCOMPARE(rows.size(), 1);
    const QJsonObject queued = json::parse(rows.first().payload).toObject();
    QCOMPARE(queued.value("title").toString(), QStringLiteral("  Absturz beim Speichern "));
    QCOMPARE(queued.value("currentScreen").toString(), QStringLiteral("VoiceBugInput"));
    QCOMPARE(queued.value("type").toString(), QStringLiteral("bug"));
    QCOMPARE(queued.value("severity").toString(), QStringLiteral("medium"));
    QCOMPARE(queued.value("category").toString(), QStringLiteral("functional"));
    // Nobody clicks here: after the thanks the sheet closes by itself, and the longest wait
    // allowed for that is three seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!binding.value(), 3000);
    QTRY_VERIFY(!presenter->dialog());
}

void TestKitTesterViews::voiceFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("no input device") << "no-recorder" << 200;
    // The status plays no part in this row, because no audio is sent when the recorder does not
    // finish.
    QTest::newRow("recorder never finishes") << "never-stops" << 200;
    QTest::newRow("extraction refused") << "fake" << 500;
    // A good status, but the body holds nothing except a title, which is not enough for an
    // extraction.
    QTest::newRow("undecodable answer") << "fake" << 200;
}

void TestKitTesterViews::voiceFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("POST", kVoice, {LoopbackHttpServer::answer(status, R"({"title":"only"})")});
    std::shared_ptr<FakeRecorder::Log> log;
    if (kind == "no-recorder")
        VNKVoiceBugInputView::setRecorderFactory([] { return std::unique_ptr<VoiceRecorder>(); });
    else
        log = useFakeRecorder("AUDIO", kind != "never-stops");
    // Lets the recorder that never finishes run into the timeout well within the default wait of
    // five seconds. The setting is static, so it is put back at the end of the test.
    VNKVoiceBugInputView::setStopTimeout(std::chrono::milliseconds(300));
    VNKVoiceBugInputView view({});
    view.show();
    view.findChild<QPushButton *>("record")->click();
    if (kind == "no-recorder") {
        // Never the recording state, and no file left behind.
        QCOMPARE(view.phase(), VNKVoiceBugInputView::Phase::Failed);
        // Without a recorder there is no recording path, and the pattern check on the temporary
        // directory confirms that no file was made and forgotten.
        QCOMPARE(view.recordingPath(), std::nullopt);
        QVERIFY(QDir(QDir::tempPath()).entryList({"vnk-voice-*"}).isEmpty());
        shot(&view, "voice-failed.png");
    } else {
        view.findChild<QPushButton *>("stop")->click();
        QTRY_COMPARE(view.phase(), VNKVoiceBugInputView::Phase::Failed);
        QVERIFY(!QFile::exists(log->path));
        // A timeout ends the attempt before anything is sent; in the other two rows one request
        // went out and its answer failed.
        QCOMPARE(rig.server.requestsTo("POST", kVoice).size(), kind == "never-stops" ? 0 : 1);
    }
    QVERIFY(shows(&view, "failure"));
    QCOMPARE(view.findChild<QLabel *>("failure")->text(), QStringLiteral("Recording or transcription didn't work. You can type the report instead."));
    // The failure text stands alone: no form to send and no button to record again in this view.
    QVERIFY(!shows(&view, "send") && !shows(&view, "title") && !shows(&view, "record"));
    VNKVoiceBugInputView::setStopTimeout(std::chrono::milliseconds(10000));
}

void TestKitTesterViews::voiceCancelAndDestroyStopTheRecorder()
{
    auto log = useFakeRecorder("AUDIO");
    int closed = 0;
    {
        VNKVoiceBugInputView view([&closed] { ++closed; });
        view.show();
        view.findChild<QPushButton *>("record")->click();
        QVERIFY(QFile::exists(log->path));
        view.findChild<QPushButton *>("cancel")->click();
        // Cancel does its work within the click: the callback has run, the recorder is stopped and
        // the file is gone, with no wait before the checks.
        QCOMPARE(closed, 1);
        QCOMPARE(log->calls, (QStringList{"record", "stop"}));
        QVERIFY(!QFile::exists(log->path));
        // Cancelling closes the view without moving it to another phase, so it does not pass
        // through Failed or start an extraction.
        QCOMPARE(view.phase(), VNKVoiceBugInputView::Phase::Recording);
    }
    // Kept because the next recording overwrites the path in the shared log; the two have to
    // differ.
    const QString first = log->path;
    {
        auto *view = new VNKVoiceBugInputView({});
        view->show();
        view->findChild<QPushButton *>("record")->click();
        QVERIFY(log->path != first);
        QVERIFY(QFile::exists(log->path));
        // Deleted in the middle of a recording, with no cancel before it: the destructor itself
        // has to stop the recorder and remove the file.
        delete view;
    }
    QCOMPARE(log->calls, (QStringList{"record", "stop", "record", "stop"}));
    QVERIFY(!QFile::exists(log->path));
    // Esc in a sheet is "Cancel".
    QWidget host;
    host.show();
    // Starts as true, so the sheet opens without a later set().
    SheetBinding binding(true);
    SheetPresenter *presenter = vnkVoiceBugSheet(&host, &binding);
    QTRY_VERIFY(presenter->dialog());
    presenter->dialog()->view()->findChild<QPushButton *>("record")->click();
    QTest::keyClick(presenter->dialog(), Qt::Key_Escape);
    QTRY_VERIFY(!binding.value());
    // Three recordings of two calls each. The log is shared by all three views, and none of them
    // stopped its recorder twice.
    QCOMPARE(log->calls.size(), 6);
    QCOMPARE(log->calls.last(), QStringLiteral("stop"));
    QVERIFY(!QFile::exists(log->path));
}

void TestKitTesterViews::voiceReadsTheFileTheRecorderWrote_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("link");
    // clang-format off
    QTest::newRow("container of the path")      << QStringLiteral("m4a") << false;
    // The recorder writes to "….m4a.mp4", so the file the view made stays empty. The view has to
    // ask the recorder for the actual location to get the audio.
    QTest::newRow("recorder appends its suffix") << QStringLiteral("mp4") << false;
    QTest::newRow("link at the written name")    << QStringLiteral("mp4") << true;
    // clang-format on
}

void TestKitTesterViews::voiceReadsTheFileTheRecorderWrote()
{
    QFETCH(QString, suffix);
    QFETCH(bool, link);
    KitClientRig rig;
    signedIn(rig);
    rig.server.route("POST", kVoice,
                     {LoopbackHttpServer::answer(200, R"({"transcript":"t","title":"T","description":"D","expectedBehavior":"e",)"
                                                      R"("actualBehavior":"a","frequency":"f","sourceLanguage":"de"})")});
    QTemporaryDir own;
    const QString secret = own.filePath(QStringLiteral("secret.txt"));
    {
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SECRET");
        // Readable by group and others on purpose: if the view narrowed the permissions through
        // the link, the check at the end would notice.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    const QByteArray audio("recorded-audio");
    auto log = useFakeRecorder(audio);
    // Set before the click, because the fake recorder reads the suffix and the link target when
    // recording begins.
    log->suffix = suffix;
    if (link)
        log->linkTo = secret;
    VNKVoiceBugInputView view({});
    view.show();
    QTest::mouseClick(view.findChild<QPushButton *>("record"), Qt::LeftButton);
    QCOMPARE(view.phase(), VNKVoiceBugInputView::Phase::Recording);
    QTest::mouseClick(view.findChild<QPushButton *>("stop"), Qt::LeftButton);
    if (link) {
        // Nothing is read through the link; the link goes, its target stays.
        QTRY_COMPARE(view.phase(), VNKVoiceBugInputView::Phase::Failed);
        QVERIFY(rig.server.requestsTo("POST", kVoice).isEmpty());
        // isSymLink looks at the name itself, so this shows that the link is gone whatever became
        // of its target.
        QVERIFY(!QFileInfo(log->written).isSymLink());
        QFile target(secret);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("SECRET"));
        // Both read bits must still be set, so neither the content nor the mode of the target was
        // touched.
        QCOMPARE(int(QFileInfo(secret).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)),
                 int(QFileDevice::ReadOther | QFileDevice::ReadGroup));
    } else {
        QTRY_COMPARE(view.phase(), VNKVoiceBugInputView::Phase::Review);
        const QList<LoopbackHttpServer::Request> sent = rig.server.requestsTo("POST", kVoice);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
        // The audio was written only to the recorder's actual location, so matching bytes prove
        // that this file was read.
        QCOMPARE(QByteArray::fromBase64(body.value("audio_base64").toString().toLatin1()), audio);
    }
    // Neither the file made for the recorder nor the one it wrote is left.
    QVERIFY(!QFileInfo::exists(log->path));
    // Both checks are needed: exists() follows a link and is false for one whose target is gone,
    // while isSymLink() still finds it.
    QVERIFY(!QFileInfo(log->written).exists() && !QFileInfo(log->written).isSymLink());
}

QTEST_MAIN(TestKitTesterViews)
#include "TestKitTesterViews.moc"
