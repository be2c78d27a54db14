/*
 * Runs a signed-in kit through its lifecycle hooks against a loopback server and a clock that
 * moves only when the test advances it. In the table-driven test, each row's step prepares the
 * kit, notes how many requests were logged, runs its hook and hands that count back. The shared
 * body then compares the requests logged after it, the foreground clock, the session, the stored
 * counters and the breadcrumb buffer with the row's columns. Two separate tests cover a detach
 * awaited in a nested event loop and the disposal of a kit that is no longer the shared one.
 */
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "Core/BlockingWait.h"
#include "Models/BugReportModels.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "TempHome.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
const QByteArray kSessions = "/v1/testers/sessions";
const QByteArray kSession = "/v1/testers/sessions/s1";
const QByteArray kCrumbs = "/v1/testers/sessions/s1/breadcrumbs";
const QByteArray kEvents = "/v1/testers/sessions/s1/events";
const QByteArray kReports = "/v1/testers/me/bug-reports";
const QByteArray kSubmissions = "/v1/submissions";

// A signed-in kit over a service that takes everything; no session yet.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig)
{
    // The stored sign-in has to be in place before startKit, because no sign-in route is set here
    // and bootstrap must find the tester in storage. The key repeats the project and tester code
    // of the record, p1 and C1.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(201, KitClientRig::sessionAnswer(QStringLiteral("s1")))});
    rig.server.route("PUT", kSession, {LoopbackHttpServer::answer(200)});
    rig.server.route("POST", kCrumbs, {LoopbackHttpServer::answer(200)});
    rig.server.route("POST", kEvents, {LoopbackHttpServer::answer(200)});
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(201)});
    rig.server.route("POST", kSubmissions, {LoopbackHttpServer::answer(201)});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// "METHOD path", and for a session end its reason and seconds.
QString describe(const LoopbackHttpServer::Request &request)
{
    QString text = QString::fromLatin1(request.method + ' ' + request.path);
    if (request.method == "PUT") {
        const QJsonObject body = json::parse(request.body).toObject();
        // A missing or non-integer count reads as -1, so it can't pass for a real 0. A finished
        // line looks like "PUT /v1/testers/sessions/s1 completed 17".
        text += QLatin1Char(' ') + body.value("end_reason").toString() + QLatin1Char(' ') +
                QString::number(body.value("foreground_seconds").toInteger(-1));
    }
    return text;
}

// Treats from as an index into the server's running request log, so everything the set-up sent is
// skipped. When nothing arrived since the mark, from equals the log's size and the list is empty.
QStringList requestsFrom(const KitClientRig &rig, qsizetype from)
{
    QStringList out;
    const auto &all = rig.server.requests();
    for (qsizetype i = from; i < all.size(); ++i)
        out.append(describe(all.at(i)));
    return out;
}

BugReportInput someReport()
{
    BugReportInput input;
    input.title = QStringLiteral("Titel");
    input.description = QStringLiteral("Text");
    return input;
}

// Sets the row up and runs its hook; gives the number of requests before the hook.
using Step = std::function<qsizetype(KitClientRig &, VantelKit &)>;
} // namespace

// Lets the test table store a std::function column and QFETCH read it back by type. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class TestKitClientLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void hooks_data();
    void hooks();
    void detachRoadInANestedLoop();
    void disposeLeavesAnotherSharedKit();

private:
    // Made once before the first test and kept until the test object goes, so all rows and tests
    // run under the same home.
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientLifecycle::hooks_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QStringList>("requests");
    // The live clock straight after the step. storedSeconds further down is the saved copy, and
    // the two may differ: the inactive row expects 10 live and 0 stored.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("session");
    QTest::addColumn<qint64>("storedSeconds");
    QTest::addColumn<qint64>("storedTaps");
    QTest::addColumn<int>("crumbs");
    // Written as "type|message" and compared only when crumbs is above 0, so rows with an empty
    // buffer leave it blank.
    QTest::addColumn<QString>("lastCrumb");
    QTest::addColumn<bool>("shared");

    // clang-format off
    QTest::newRow("resume keeps a running clock")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               blockingWait(kit.startSession());
               // The session start already set the clock going. Resume must neither restart it nor
               // drop the open span, so 20,000 ms still read as 20 seconds afterwards.
               rig.time->advance(20000);
               kit.trackTap();
               const qsizetype mark = rig.server.requests().size();
               blockingWait(kit.onAppResumed());
               return mark;
           })
        // No stamp yet: the weekly check queues and delivers a summary, which zeroes the stored counters.
        << QStringList{"POST /v1/submissions"} << qint64(20) << true << true << qint64(0) << qint64(0) << 1 << "user_action|Tap" << true;
    QTest::newRow("resume opens a session and delivers the outbox")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               // Queuing the report happens before the mark, yet its POST is expected after it:
               // the delivery belongs to the resume, not to this call.
               blockingWait(kit.submitBugReportDurable(someReport()));
               const qsizetype mark = rig.server.requests().size();
               blockingWait(kit.onAppResumed());
               return mark;
           })
        << QStringList{"POST /v1/testers/sessions", "POST /v1/testers/me/bug-reports", "POST /v1/submissions"}
        << qint64(0) << true << true << qint64(0) << qint64(0) << 0 << "" << true;
    QTest::newRow("resume while the service is down")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               // These answers replace the accepting ones from signedIn. A refused session start
               // must not stop the rest of the hook: the clock runs and the outbox is still
               // offered, while the kit has no session id.
               rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(503)});
               rig.server.route("POST", kReports, {LoopbackHttpServer::answer(503)});
               rig.server.route("POST", kSubmissions, {LoopbackHttpServer::answer(503)});
               blockingWait(kit.submitBugReportDurable(someReport()));
               const qsizetype mark = rig.server.requests().size();
               blockingWait(kit.onAppResumed());
               return mark;
           })
        // The summary's own pass offers the kept report again.
        << QStringList{"POST /v1/testers/sessions", "POST /v1/testers/me/bug-reports", "POST /v1/testers/me/bug-reports", "POST /v1/submissions"}
        << qint64(0) << true << false << qint64(0) << qint64(0) << 0 << "" << true;
    QTest::newRow("pause twice folds the span once")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               blockingWait(kit.startSession());
               // 25,500 ms count as 25 whole seconds. The 3,000 ms after the first pause pass with
               // the clock stopped, so the live and stored values both stay at 25.
               rig.time->advance(25500);
               kit.trackTap();
               const qsizetype mark = rig.server.requests().size();
               blockingWait(kit.onAppPaused());
               rig.time->advance(3000);
               // A tap during the pause is still counted and buffered, which gives the second
               // pause a breadcrumb and an event to upload.
               kit.trackTap();
               blockingWait(kit.onAppPaused());
               return mark;
           })
        // The second pause folds in nothing but still saves (two taps stored) and uploads again.
        << QStringList{"POST " + QString::fromLatin1(kCrumbs), "POST " + QString::fromLatin1(kEvents),
                       "POST " + QString::fromLatin1(kCrumbs), "POST " + QString::fromLatin1(kEvents)}
        << qint64(25) << false << true << qint64(25) << qint64(2) << 0 << "" << true;
    QTest::newRow("inactive with 200 breadcrumbs buffered")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               blockingWait(kit.startSession());
               // Messages "0" to "199" fill the breadcrumb buffer. The hook's own lifecycle entry
               // is number 201, so "0" drops out, the size stays at 200 and "1" becomes the
               // oldest, which hooks() checks at its end.
               for (int i = 0; i < 200; ++i)
                   kit.trackError(QString::number(i));
               rig.time->advance(10000);
               const qsizetype mark = rig.server.requests().size();
               // Called without a wait, unlike the other hooks. The row expects no request, no
               // saved counters and a clock that keeps running.
               kit.onAppInactive();
               return mark;
           })
        << QStringList{} << qint64(10) << true << true << qint64(0) << qint64(0) << 200 << "lifecycle|inactive" << true;
    QTest::newRow("detach with no session")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               // Starts the clock directly, since going through startSession or the resume hook
               // would also open a session. Detach then saves 12 seconds and one tap, but the
               // breadcrumb stays buffered because there is no session to send it to.
               VantelKitTestAccess::resumeClock(kit);
               rig.time->advance(12000);
               kit.trackTap();
               const qsizetype mark = rig.server.requests().size();
               blockingWait(kit.onAppDetached());
               return mark;
           })
        << QStringList{} << qint64(12) << false << false << qint64(12) << qint64(1) << 1 << "user_action|Tap" << true;
    QTest::newRow("dispose with the clock running")
        << Step([](KitClientRig &rig, VantelKit &kit) {
               blockingWait(kit.startSession());
               rig.time->advance(17000);
               kit.trackTap();
               const qsizetype mark = rig.server.requests().size();
               // The tap's breadcrumb is discarded, not uploaded: the session end is the sole
               // request and the buffer is empty afterwards. This is also the one row after which
               // the kit is no longer the shared one.
               blockingWait(kit.dispose());
               return mark;
           })
        // The running span goes with the end; the clock and the stored counters stay as they were.
        << QStringList{"PUT /v1/testers/sessions/s1 completed 17"} << qint64(17) << true << false << qint64(0) << qint64(0) << 0 << "" << false;
    // clang-format on
}

void TestKitClientLifecycle::hooks()
{
    // Each fetch must use the name and the type given to addColumn, so a column has to be changed
    // in both places.
    QFETCH(Step, step);
    QFETCH(QStringList, requests);
    QFETCH(qint64, seconds);
    QFETCH(bool, running);
    QFETCH(bool, session);
    QFETCH(qint64, storedSeconds);
    QFETCH(qint64, storedTaps);
    QFETCH(int, crumbs);
    QFETCH(QString, lastCrumb);
    QFETCH(bool, shared);

    KitClientRig rig;
    // Every row gets its own rig and kit, so session, counters and request log start afresh and
    // rows can run in any order.
    auto kit = signedIn(rig);
    const qsizetype mark = step(rig, *kit);

    QCOMPARE(requestsFrom(rig, mark), requests);
    QCOMPARE(kit->foregroundSeconds(), seconds);
    // Moving the time after the first reading shows whether the clock runs: the first row goes
    // from 20 to 25, while the paused one stays at 25.
    rig.time->advance(5000);
    QCOMPARE(kit->foregroundSeconds(), running ? seconds + 5 : seconds);
    QCOMPARE(kit->currentSessionId().has_value(), session);
    const QJsonObject stored = rig.storedJson(QStringLiteral("metrics_raw"));
    // The default of -1 separates a missing record from a saved zero, so a row that expects 0 also
    // demands that metrics_raw exists.
    QCOMPARE(stored.value("foregroundSeconds").toInteger(-1), storedSeconds);
    QCOMPARE(stored.value("taps").toInteger(-1), storedTaps);
    const auto buffered = kit->bufferedBreadcrumbs();
    QCOMPARE(buffered.size(), crumbs);
    if (crumbs > 0)
        QCOMPARE(buffered.last().breadcrumbType + QLatin1Char('|') + buffered.last().message, lastCrumb);
    QCOMPARE(VantelKit::shared() == kit, shared);
    // Applies to the dispose row: the background helpers must be gone and the event buffer emptied
    // as well.
    if (!shared) {
        QVERIFY(!VantelKitTestAccess::hasDrainer(*kit));
        QVERIFY(!VantelKitTestAccess::hasMonitor(*kit));
        QCOMPARE(kit->bufferedEventCount(), 0);
    }
    // The oldest of 200 made room.
    if (crumbs == 200)
        QCOMPARE(buffered.first().message, QStringLiteral("1"));
}

void TestKitClientLifecycle::detachRoadInANestedLoop()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    blockingWait(kit->startSession());
    // 42,700 ms must show up as 42 whole seconds both in the session end and in the stored
    // counters.
    rig.time->advance(42700);
    // One screen view and one tap make two breadcrumbs and two events, and raise one stored
    // counter each. The sizes checked below come from these two calls.
    kit->trackScreenView(QStringLiteral("Liste"));
    kit->trackTap(QStringLiteral("Knopf"));
    const qsizetype mark = rig.server.requests().size();

    // As the host waits at its end: the main thread in a nested loop, at most 2 s.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The result holder is shared with the spawned task, so it doesn't depend on this function's
    // stack if the time limit ends the wait first.
    auto done = std::make_shared<Pending<bool>>();
    QCoro::connect(spawnVoid(kit->onAppDetached(), done), &loop, [&loop] { loop.quit(); });
    limit.start(2000);
    // If the hook finished without suspending, quit() came before exec() and had no effect.
    // Entering the loop anyway would then sit out the full 2 seconds.
    if (!done->done)
        loop.exec();
    // Tells the two ways out of the loop apart: when the timer ended it, done is still false and
    // the test fails here.
    QVERIFY(done->done);
    QVERIFY(!done->error);

    // The trail has to go out before the session end, so the order of the list matters as much as
    // its content.
    QCOMPARE(requestsFrom(rig, mark), (QStringList{"POST " + QString::fromLatin1(kCrumbs), "POST " + QString::fromLatin1(kEvents),
                                                   "PUT /v1/testers/sessions/s1 lifecycle_flush 42"}));
    const auto crumbs = rig.server.requestsTo("POST", kCrumbs);
    QCOMPARE(json::parse(crumbs.last().body).toObject().value("breadcrumbs").toArray().size(), 2);
    const auto events = rig.server.requestsTo("POST", kEvents);
    QCOMPARE(json::parse(events.last().body).toObject().value("events").toArray().size(), 2);
    const QJsonObject end = json::parse(rig.server.requestsTo("PUT", kSession).last().body).toObject();
    // The rig's time hasn't moved since the hook ran, so the end stamp must match it to the
    // millisecond.
    QCOMPARE(end.value("ended_at").toString(), isoMillis(rig.time->now()));
    // Counts that nobody supplied are left out of the body altogether, not sent as null or 0.
    QVERIFY(!end.contains("bugs_found"));
    QVERIFY(!end.contains("tasks_completed"));

    const QJsonObject stored = rig.storedJson(QStringLiteral("metrics_raw"));
    QCOMPARE(stored.value("foregroundSeconds").toInteger(), 42);
    QCOMPARE(stored.value("totalScreenViews").toInteger(), 1);
    QCOMPARE(stored.value("taps").toInteger(), 1);
    // The saved session record must go too, not just the id in memory. Its key ends in the same
    // project and tester code as the sign-in record.
    QVERIFY(!rig.stored(QStringLiteral("session.p1.C1")));
    QVERIFY(!kit->currentSessionId());
    QCOMPARE(kit->bufferedBreadcrumbCount(), 0);
    QCOMPARE(kit->bufferedEventCount(), 0);
}

void TestKitClientLifecycle::disposeLeavesAnotherSharedKit()
{
    KitClientRig first;
    auto older = signedIn(first);
    KitClientRig second;
    // Starting the second kit makes it the shared one. Disposing the older kit may clear the
    // shared slot only if that slot still holds the older kit itself.
    auto newer = signedIn(second);
    QCOMPARE(VantelKit::shared(), newer);
    // Puts one breadcrumb in the buffer, so that the count of 0 after dispose proves it was
    // cleared.
    older->trackTap();
    blockingWait(older->dispose());
    QCOMPARE(VantelKit::shared(), newer);
    QCOMPARE(older->bufferedBreadcrumbCount(), 0);
    // No session: the end is refused locally and nothing is sent.
    QVERIFY(first.server.requestsTo("PUT", kSession).isEmpty());
    // The disposed kit still serves direct calls.
    QCOMPARE(blockingWait(older->startSession()).id, QStringLiteral("s1"));
}

QTEST_MAIN(TestKitClientLifecycle)
#include "TestKitClientLifecycle.moc"
