/*
 * Drives a VantelKit against a loopback HTTP server and checks what is sent, what is stored and
 * which errors come back. KitClientRig supplies the server, the storage and a clock that moves
 * only when a test advances it. Most tests store a sign-in, script the answers of a route, run
 * calls to their end with blockingWait() and then read the recorded requests. Answers of a route
 * are used in order and the last one repeats, which the retry tests rely on; routing the same path
 * again replaces them. Calls that must overlap are spawned and watched through a Pending object.
 */
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "TempHome.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
const QByteArray kAuth = "/auth/tester/anonymous";
const QByteArray kSessions = "/v1/testers/sessions";
const QByteArray kReports = "/v1/testers/me/bug-reports";
const QByteArray kReportAnswer = R"({"id":"b1","status":"new"})";

// A kit signed in from its stored record, with no request sent.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig, std::optional<QString> base = std::nullopt)
{
    // The record has to be stored before the kit starts. Its key ends in the project and tester
    // code, and the kit is started with that same code, C1, so bootstrap finds it.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit(QStringLiteral("C1"), base);
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// Frequency is left unset on purpose for the header test, which checks that an unset field is
// missing from the body.
BugReportInput input()
{
    BugReportInput in;
    in.title = QStringLiteral("Absturz");
    in.description = QStringLiteral("beim Speichern");
    in.currentScreen = QStringLiteral("Liste");
    in.type = BugReportType::Crash;
    in.severity = BugSeverity::High;
    in.category = BugCategory::Ui;
    return in;
}

// Runs a call that is expected to fail and returns its error as a value, so that tests can compare
// it. Only VantelKitError is caught; an exception of another type leaves the function and fails
// the test.
template<typename T>
VantelKitError kitError(QCoro::Task<T> task)
{
    try {
        blockingWait(std::move(task));
    } catch (const VantelKitError &e) {
        return e;
    }
    // qFail() marks the test as failed but does not leave the function, so an error must still be
    // returned. No caller expects this one, so the comparison at the call fails as well.
    QTest::qFail("the call did not fail with a kit error", __FILE__, __LINE__);
    return VantelKitError::invalidHTTPResponse();
}
} // namespace

// Each slot builds its own rig, so kits, routes and clocks are not carried from one slot to the
// next; the temporary home is what they share.
class TestKitClientCalls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void slashesAndBasePath();
    void headersOfEachForm();
    void answerRules();
    void refusedAddresses_data();
    void refusedAddresses();
    void hostileIdsAreEncoded();
    void unauthorizedDropsOnlyTheTokenItWasSentWith();
    void unauthorizedRaceWithLogin();
    void startTwiceReplacesSession();
    void endSessionBodyAndFailure();
    void restoreDoesNotStartClock();
    void paidClockExample();
    void immediateReportsCarryTwoKeys();
    void durableRowKeepsItsKey_data();
    void durableRowKeepsItsKey();
    void rejectedDeliveryWaitsForANewSignIn();
    void screenshotRoadDropsAttachmentFailure();
    void standaloneAttachment();
    void drainLoopAndReconnect();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientCalls::slashesAndBasePath()
{
    // No sign-in is stored here, so bootstrap has to send one, and its path shows how the base
    // address is joined. The base "/api///" loses its trailing slashes and yields
    // "/api/auth/tester/anonymous". The 404 lets bootstrap end, whereas a 500 would leave it
    // waiting for a retry.
    KitClientRig rig;
    rig.server.route("POST", "/api/auth/tester/anonymous", {LoopbackHttpServer::answer(404)});
    auto kit = rig.startKit(QStringLiteral("C1"), rig.server.baseUrl() + QStringLiteral("/api///"));
    blockingWait(kit->awaitBootstrap());
    QCOMPARE(rig.server.requestsTo("POST", "/api/auth/tester/anonymous").size(), 1);
}

void TestKitClientCalls::headersOfEachForm()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(200, kReportAnswer)});
    rig.server.route("POST", "/v1/attachments", {LoopbackHttpServer::answer(200, R"({"id":"a","fileName":"f","fileType":"image","fileSize":1})")});
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(404)});

    blockingWait(kit->startSession());
    blockingWait(kit->submitBugReport(input()));
    // The file has four bytes, 89 50 4E 47, which become "iVBORw==" in base64. The expected
    // fileSize of 4 therefore counts the raw bytes, not the eight characters sent. Having no MIME
    // type, it must produce a body without that key.
    AttachmentInput file{QStringLiteral("f.png"), AttachmentFileType::Image, std::nullopt, QByteArray("\x89PNG")};
    blockingWait(kit->uploadAttachmentStandalone(file));
    // A refused sign-in returns false rather than throwing. The kit still holds "tok" at this
    // point, so the missing authorization header checked at the end is a property of the request,
    // not of an empty kit.
    QVERIFY(!blockingWait(kit->loginAnonymous(QStringLiteral("X"))));

    const auto session = rig.server.requestsTo("POST", kSessions).first();
    QCOMPARE(session.headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(session.headers.value("content-type"), QByteArray("application/json"));
    // Comparing whole objects ignores the order of keys but fails on an extra one, so a newly sent
    // field has to be added here.
    QCOMPARE(json::parse(session.body).toObject(),
             (QJsonObject{{"project_id", "p1"}, {"device_info", QJsonObject{{"platform", "linux"}}}, {"app_version", "1.2"},
                          {"sdk_version", "vantelkit-qt/0.4.0"}}));
    const auto report = rig.server.requestsTo("POST", kReports).first();
    QCOMPARE(report.headers.value("authorization"), QByteArray("Bearer tok"));
    // The key has the 36-character UUID form in lower case and without braces; QUuid's default
    // text, with braces, would not match.
    QVERIFY(QRegularExpression("^[0-9a-f-]{36}$").match(QString::fromLatin1(report.headers.value("x-idempotency-key"))).hasMatch());
    const QJsonObject body = json::parse(report.body).toObject();
    QCOMPARE(body.value("sessionId").toString(), QStringLiteral("s1"));
    QCOMPARE(body.value("type").toString(), QStringLiteral("crash"));
    QVERIFY(!body.contains("frequency"));
    const auto attachment = rig.server.requestsTo("POST", "/v1/attachments").first();
    QCOMPARE(attachment.headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(json::parse(attachment.body).toObject(),
             (QJsonObject{{"fileName", "f.png"}, {"fileData", "iVBORw=="}, {"fileType", "image"}, {"fileSize", 4}}));
    const auto login = rig.server.requestsTo("POST", kAuth).first();
    QVERIFY(!login.headers.contains("authorization"));
    QVERIFY(!login.headers.contains("x-idempotency-key"));
}

void TestKitClientCalls::answerRules()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kSessions,
                     {LoopbackHttpServer::answer(204), LoopbackHttpServer::answer(404, "kein Zugang"),
                      LoopbackHttpServer::answer(404, QByteArray("\xff\xfe", 2))});
    // 204 is a success status, but it brings no body from which a session could be read, so the
    // call fails in decoding and not with an HTTP status error.
    QVERIFY_THROWS_EXCEPTION(DecodeError, blockingWait(kit->startSession()));
    QCOMPARE(kitError(kit->startSession()), VantelKitError::httpStatus(404, QStringLiteral("kein Zugang")));
    // The bytes FF FE are not valid UTF-8. The error then carries an empty text instead of
    // replacement characters.
    QCOMPARE(kitError(kit->startSession()), VantelKitError::httpStatus(404, QString()));
    // None of the failures opened a session or started the clock.
    QCOMPARE(kit->currentSessionId(), std::nullopt);
    QCOMPARE(kit->rawMetrics().totalSessions, 0);
    // A 404 leaves the sign-in alone; the 401 cases are tested further down.
    QVERIFY(kit->isAuthenticated());
}

void TestKitClientCalls::refusedAddresses_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("plain http to a public host") << QStringLiteral("http://example.com");
    // A private address is still not loopback, so plain http is refused here too.
    QTest::newRow("plain http to a private address") << QStringLiteral("http://10.0.0.7:8080");
    // The text begins like the loopback address, but the host is a name under example.com. A check
    // by prefix would let it pass.
    QTest::newRow("loopback look-alike") << QStringLiteral("http://127.0.0.1.example.com");
    // Here the host is loopback and the scheme alone is the reason for the refusal.
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/");
    QTest::newRow("no host") << QStringLiteral("https:///v1");
    QTest::newRow("not a URL") << QStringLiteral("http://[bad");
}

void TestKitClientCalls::refusedAddresses()
{
    QFETCH(QString, base);
    KitClientRig rig;
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit(QStringLiteral("C1"), base);
    // The address is judged when a request is made, not at the start: with a stored sign-in the
    // kit starts and bootstrap ends even with a refused base.
    blockingWait(kit->awaitBootstrap());
    QCOMPARE(kitError(kit->startSession()), VantelKitError::invalidURL());
    QCOMPARE(kitError(kit->uploadAttachmentStandalone(AttachmentInput{})), VantelKitError::invalidURL());
    // A durable report is accepted although it cannot be delivered, and after the flush its row
    // still has a status, so it was not discarded.
    const auto id = blockingWait(kit->submitBugReportDurable(input()));
    blockingWait(kit->flushOutbox());
    QVERIFY(blockingWait(kit->bugReportStatus(*id)).has_value());
    QVERIFY(!blockingWait(kit->loginAnonymous(QStringLiteral("X"))));
    // None of the addresses points to the rig's server, so an empty list shows that the kit did
    // not fall back to it.
    QVERIFY(rig.server.requests().isEmpty());
}

void TestKitClientCalls::hostileIdsAreEncoded()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.setFallback(LoopbackHttpServer::answer(200, R"({"id":"a","fileName":"f","fileType":"image","fileSize":0})"));
    // The id must remain one path segment: "/" becomes %2F, "?" %3F, "=" %3D and "#" %23. The dots
    // stay as they are, which is harmless next to an encoded slash, since they no longer form a
    // segment of their own.
    blockingWait(kit->uploadAttachment(QStringLiteral("../../admin?x=1#y"), AttachmentInput{}));
    // Letters, digits and the marks - _ ~ . are unreserved in URLs and must pass unchanged.
    blockingWait(kit->uploadAttachment(QStringLiteral("b-1_~.Z"), AttachmentInput{}));
    QCOMPARE(rig.server.requests().at(0).path, QByteArray("/v1/testers/me/bug-reports/..%2F..%2Fadmin%3Fx%3D1%23y/attachments"));
    QCOMPARE(rig.server.requests().at(1).path, QByteArray("/v1/testers/me/bug-reports/b-1_~.Z/attachments"));
    // Encoding cannot help with these: an empty id leaves a hole in the path, and a dot segment is
    // resolved away. They are refused before anything is sent.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
        QCOMPARE(kitError(kit->uploadAttachment(bad, AttachmentInput{})), VantelKitError::invalidURL());

    // An id that came from the server gets the same check as one given by the caller.
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer(".."))});
    blockingWait(kit->startSession());
    QCOMPARE(kitError(kit->endSession(EndSessionReason::Completed, {}, {}, {})), VantelKitError::invalidURL());
    // Two uploads and the session start make three; the three refused uploads and the refused end
    // sent nothing.
    QCOMPARE(rig.server.requests().size(), 3);
}

void TestKitClientCalls::unauthorizedDropsOnlyTheTokenItWasSentWith()
{
    // A call that held the token: the token and the record go, the tester stays.
    {
        KitClientRig rig;
        auto kit = signedIn(rig);
        rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(401, "expired")});
        QCOMPARE(kitError(kit->startSession()), VantelKitError::httpStatus(401, QStringLiteral("expired")));
        QVERIFY(!kit->isAuthenticated());
        QVERIFY(kit->tester());
        QVERIFY(!rig.stored("auth.p1.C1"));
    }
    // A call that waited for the gate goes with the token of the sign-in
    // that opened it; a 401 to it drops that token.
    {
        KitClientRig rig;
        // The 500 goes to the sign-in of bootstrap, the 200 to the typed sign-in below.
        rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(200, KitClientRig::authAnswer("typed"))});
        rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(401)});
        auto kit = rig.startKit();
        // One pending wait means that bootstrap sleeps before its retry. The clock is not advanced
        // in this block, so the gate stays closed until the typed sign-in.
        QTRY_COMPARE(rig.time->pendingWaits(), 1);
        auto session = std::make_shared<Pending<TesterSession>>();
        // blockingWait() would never return here, because the call waits for a sign-in that this
        // same function makes later. The shared Pending object receives the result whenever it
        // comes.
        spawn(kit->startSession(), session);
        // Gives a request that ignored the gate real time to reach the server, so the empty list
        // below has some weight.
        QTest::qWait(50);
        QVERIFY(rig.server.requestsTo("POST", kSessions).isEmpty());
        QVERIFY(blockingWait(kit->loginAnonymous(QStringLiteral("C1"))));
        QTRY_VERIFY(session->done);
        QVERIFY(session->error);
        QCOMPARE(rig.server.requestsTo("POST", kSessions).first().headers.value("authorization"), QByteArray("Bearer typed"));
        QVERIFY(!kit->isAuthenticated());
        QVERIFY(!rig.stored("auth.p1.C1"));
    }
}

void TestKitClientCalls::unauthorizedRaceWithLogin()
{
    KitClientRig rig;
    // The 404 ends bootstrap without a token, so the session request leaves unauthenticated; the
    // 200 answers the typed sign-in.
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(404), LoopbackHttpServer::answer(200, KitClientRig::authAnswer("new"))});
    auto late = LoopbackHttpServer::answer(401, "who?");
    // Holds the 401 back for 400 ms, so that the sign-in can finish while the session request is
    // still under way.
    late.delayMs = 400;
    rig.server.route("POST", kSessions, {late});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QVERIFY(!kit->isAuthenticated());

    auto session = std::make_shared<Pending<TesterSession>>();
    spawn(kit->startSession(), session);
    // The sign-in must not begin before the request has arrived. Otherwise the request might carry
    // the new token and the race would not take place.
    QTRY_COMPARE(rig.server.requestsTo("POST", kSessions).size(), 1);
    QVERIFY(!rig.server.requestsTo("POST", kSessions).first().headers.contains("authorization"));
    QVERIFY(blockingWait(kit->loginAnonymous(QStringLiteral("C1"))));
    QTRY_VERIFY(session->done);
    QVERIFY(session->error);
    // The 401 was for a request without a token: the typed sign-in stays.
    QCOMPARE(VantelKitTestAccess::token(*kit), std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(rig.storedJson("auth.p1.C1").value("accessToken").toString(), QStringLiteral("new"));
}

void TestKitClientCalls::startTwiceReplacesSession()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kSessions,
                     {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1")),
                      LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s2"))});
    blockingWait(kit->startSession());
    rig.time->advance(5000);
    // 5000 ms on the clock give 5 whole seconds for the first session.
    QCOMPARE(kit->foregroundSeconds(), 5);
    const TesterSession second = blockingWait(kit->startSession());
    QCOMPARE(second.id, QStringLiteral("s2"));
    QCOMPARE(kit->currentSessionId(), std::optional<QString>(QStringLiteral("s2")));
    // The running span restarts without being folded in.
    QCOMPARE(kit->foregroundSeconds(), 0);
    QCOMPARE(rig.storedJson("session.p1.C1"),
             (QJsonObject{{"id", "s2"}, {"projectId", "p1"}, {"testerId", "t1"}, {"startedAt", "2026-03-02T09:00:00.000Z"}}));
    // Both starts count, although the second replaced the first.
    QCOMPARE(rig.storedJson("metrics_raw").value("totalSessions").toInt(), 2);
    // Replacing a session is a local matter: the kit does not tell the server that s1 has ended.
    QVERIFY(rig.server.requestsTo("PUT", "/v1/testers/sessions/s1").isEmpty());
}

void TestKitClientCalls::endSessionBodyAndFailure()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // Without an open session the call fails before any request; the route for ending one is not
    // even set up yet.
    QCOMPARE(kitError(kit->endSession(EndSessionReason::Completed, {}, {}, {})), VantelKitError::missingActiveSession());
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    rig.server.route("PUT", "/v1/testers/sessions/s1", {LoopbackHttpServer::answer(500, "later"), LoopbackHttpServer::answer(204)});
    blockingWait(kit->startSession());
    // 1234 ms show two roundings: ended_at keeps the milliseconds (.234), while the foreground
    // time drops to 1 second.
    rig.time->advance(1234);

    // The 2 is sent as bugs_found and the 61 as foreground_seconds. The caller's 61 goes out as
    // given, though the kit's own clock stands at 1.
    QCOMPARE(kitError(kit->endSession(EndSessionReason::LifecycleFlush, 2, {}, 61)), VantelKitError::httpStatus(500, QStringLiteral("later")));
    // A failed end changes nothing: the session, its stored record and its clock remain, so the
    // same call can be repeated.
    QCOMPARE(kit->currentSessionId(), std::optional<QString>(QStringLiteral("s1")));
    QVERIFY(rig.stored("session.p1.C1"));
    QCOMPARE(kit->foregroundSeconds(), 1);

    blockingWait(kit->endSession(EndSessionReason::Completed, {}, {}, {}));
    QCOMPARE(kit->currentSessionId(), std::nullopt);
    QVERIFY(!rig.stored("session.p1.C1"));
    const auto ends = rig.server.requestsTo("PUT", "/v1/testers/sessions/s1");
    QCOMPARE(json::parse(ends.at(0).body).toObject(),
             (QJsonObject{{"ended_at", "2026-03-02T09:00:01.234Z"}, {"end_reason", "lifecycle_flush"}, {"bugs_found", 2}, {"foreground_seconds", 61}}));
    // Values that were not given are left out, and the kit does not fill in foreground_seconds
    // from its clock. The time is the same as before because the clock has not moved between the
    // two calls.
    QCOMPARE(json::parse(ends.at(1).body).toObject(), (QJsonObject{{"ended_at", "2026-03-02T09:00:01.234Z"}, {"end_reason", "completed"}}));
    QCOMPARE(ends.at(1).headers.value("authorization"), QByteArray("Bearer tok"));
}

void TestKitClientCalls::restoreDoesNotStartClock()
{
    KitClientRig rig;
    blockingWait(rig.storage->setData(R"({"id":"s7","projectId":"p1","startedAt":"2026-03-01T08:00:00.000Z"})", "session.p1.C1"));
    blockingWait(rig.storage->setData(R"({"totalSessions":4,"foregroundSeconds":300,"totalScreenViews":9,"screenNames":["a","b","a"],"taps":5,"tasksStarted":0,"tasksCompleted":1,"crashes":0,"errors":2,"feedbackCount":1,"feedbackLengthTotal":10})",
                                      "metrics_raw"));
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(404)});
    auto kit = rig.startKit();
    // The stored session is current as soon as the kit has started, without waiting for bootstrap.
    QCOMPARE(kit->currentSessionId(), std::optional<QString>(QStringLiteral("s7")));
    rig.time->advance(60000);
    // A minute passes and the running clock still shows 0, since a restored session does not count
    // until something starts its clock. The 300 seconds in the snapshot below come from the stored
    // metrics.
    QCOMPARE(kit->foregroundSeconds(), 0);
    const auto snapshot = kit->sessionSnapshot();
    QCOMPARE(snapshot.startedAt, std::optional<QString>(QStringLiteral("2026-03-01T08:00:00.000Z")));
    QCOMPARE(snapshot.foregroundSeconds, 300);
    // The stored names a, b, a are counted once each, which gives 2, independent of the 9 screen
    // views.
    QCOMPARE(snapshot.uniqueScreens, 2);
    QCOMPARE(snapshot.errors, 2);

    // An unreadable record is none.
    KitClientRig other;
    // The id is a number instead of a string, which is enough to discard the whole record.
    blockingWait(other.storage->setData("{\"id\":1}", "session.p1.C1"));
    other.server.route("POST", kAuth, {LoopbackHttpServer::answer(404)});
    QCOMPARE(other.startKit()->currentSessionId(), std::nullopt);
}

void TestKitClientCalls::paidClockExample()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    blockingWait(kit->startSession());
    const QDateTime opened = rig.time->now();
    // Moves the clock to a point measured from the session start instead of by a step. A point
    // already passed advances it by 0, so time never runs backwards.
    auto at = [&](qint64 ms) { rig.time->advance(rig.time->elapsedMs(opened) > ms ? 0 : ms - rig.time->elapsedMs(opened)); };
    at(90700);
    // A pause returns the whole seconds of the span it closes: 90.7 s give 90. A second pause has
    // no running span and returns 0.
    QCOMPARE(VantelKitTestAccess::pauseClock(*kit), 90);
    QCOMPARE(VantelKitTestAccess::pauseClock(*kit), 0);
    at(100000);
    VantelKitTestAccess::resumeClock(*kit);
    at(130200);
    // The clock was resumed at 100 s, so the running span is 30.2 s. The 90 seconds already closed
    // and 30 give 120; the break of 9.3 s does not count.
    QCOMPARE(kit->foregroundSeconds(), 120);
    at(161900);
    // The second span lasts from 100 s to 161.9 s and is cut to 61. The total is 90 + 61 = 151, as
    // each span is rounded down by itself; adding first and rounding later would give 152.
    QCOMPARE(VantelKitTestAccess::pauseClock(*kit), 61);
    QCOMPARE(kit->foregroundSeconds(), 151);
}

void TestKitClientCalls::immediateReportsCarryTwoKeys()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // An immediate report needs an open session, unlike a durable one, which is accepted without.
    QCOMPARE(kitError(kit->submitBugReport(input())), VantelKitError::missingActiveSession());
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(201, R"({"id":"b1","status":"new","deduplicated":false})")});
    blockingWait(kit->startSession());
    QCOMPARE(blockingWait(kit->submitBugReport(input())).id, QStringLiteral("b1"));
    blockingWait(kit->submitBugReport(input()));
    const auto sent = rig.server.requestsTo("POST", kReports);
    QCOMPARE(sent.size(), 2);
    // The same input sent twice counts as two reports, so a server that compares keys does not
    // merge them.
    QVERIFY(sent.at(0).headers.value("x-idempotency-key") != sent.at(1).headers.value("x-idempotency-key"));
}

void TestKitClientCalls::durableRowKeepsItsKey_data()
{
    QTest::addColumn<int>("status");
    // The number of flushes after which the row has reached its final state. The test makes two
    // more, which must send nothing.
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("sends"); // over passes + 2 flushes
    // The seventh failed attempt turns the row to failed: nine flushes, seven requests.
    QTest::newRow("503 seven times") << 503 << 7 << QStringLiteral("failed") << 7;
    // A 422 is final at once, so three flushes send one request.
    QTest::newRow("422") << 422 << 1 << QStringLiteral("failed") << 1;
    // The rejected token is not offered again until a new sign-in.
    QTest::newRow("401") << 401 << 3 << QStringLiteral("pending") << 1;
}

void TestKitClientCalls::durableRowKeepsItsKey()
{
    QFETCH(int, status);
    QFETCH(int, passes);
    QFETCH(QString, state);
    QFETCH(int, sends);
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(status, "no")});
    const std::optional<QString> id = blockingWait(kit->submitBugReportDurable(input()));
    QVERIFY(id);
    QCOMPARE(blockingWait(kit->bugReportStatus(*id)), std::optional(OutboxItemStatus::Pending));
    for (int i = 0; i < passes + 2; ++i)
        blockingWait(kit->flushOutbox());
    const auto sent = rig.server.requestsTo("POST", kReports);
    QCOMPARE(sent.size(), sends);
    for (const auto &request : sent) {
        // The id of the row doubles as the idempotency key, so each retry carries the same one and
        // the server can recognise a report it has already taken.
        QCOMPARE(request.headers.value("x-idempotency-key"), id->toUtf8());
        // No session was opened, so the report carries no session id; toString() gives an empty
        // string for a missing key.
        QCOMPARE(json::parse(request.body).toObject().value("sessionId").toString(), QString());
    }
    QCOMPARE(rawValue(*blockingWait(kit->bugReportStatus(*id))), state);
    if (status == 401) {
        // The report waits for the next sign-in; the kit keeps its token.
        QVERIFY(!rig.stored("auth.p1.C1"));
        // This differs from a 401 to startSession(), after which the kit no longer counts as
        // authenticated.
        QVERIFY(kit->isAuthenticated());
        QCOMPARE(sent.first().headers.value("authorization"), QByteArray("Bearer tok"));
    }
}

void TestKitClientCalls::rejectedDeliveryWaitsForANewSignIn()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(401, "expired"), LoopbackHttpServer::answer(201, kReportAnswer)});
    const std::optional<QString> first = blockingWait(kit->submitBugReportDurable(input()));
    const std::optional<QString> second = blockingWait(kit->submitBugReportDurable(input()));
    QVERIFY(first && second);
    // One 401 ends the pass and every later one until a sign-in succeeds.
    for (int pass = 0; pass < 3; ++pass)
        blockingWait(kit->flushOutbox());
    // Two rows and three passes produce one request: the second row is not tried with the token
    // just rejected.
    QCOMPARE(rig.server.requestsTo("POST", kReports).size(), 1);
    QCOMPARE(blockingWait(kit->bugReportStatus(*first)), std::optional(OutboxItemStatus::Pending));
    QCOMPARE(blockingWait(kit->bugReportStatus(*second)), std::optional(OutboxItemStatus::Pending));

    // A failed sign-in changes nothing; a successful one sends both.
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(200, KitClientRig::authAnswer("fresh"))});
    QVERIFY(!blockingWait(kit->loginAnonymous(QStringLiteral("C1"))));
    blockingWait(kit->flushOutbox());
    QCOMPARE(rig.server.requestsTo("POST", kReports).size(), 1);
    QVERIFY(blockingWait(kit->loginAnonymous(QStringLiteral("C1"))));
    blockingWait(kit->flushOutbox());
    const auto sent = rig.server.requestsTo("POST", kReports);
    // One rejected request and one delivery for each of the two rows make three.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).headers.value("authorization"), QByteArray("Bearer fresh"));
    QCOMPARE(sent.at(2).headers.value("authorization"), QByteArray("Bearer fresh"));
    // Delivered rows leave the outbox instead of staying in it with a final status.
    QVERIFY(rig.outboxRows().isEmpty());
}

void TestKitClientCalls::screenshotRoadDropsAttachmentFailure()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(200, kReportAnswer)});
    rig.server.route("POST", "/v1/testers/me/bug-reports/b1/attachments", {LoopbackHttpServer::answer(500, "full")});
    blockingWait(kit->startSession());
    // The report goes first, because its answer supplies the id b1 that the upload path needs. The
    // upload then fails with 500, yet the caller gets the report's answer and no error.
    const BugReportResponse answer = blockingWait(kit->submitBugReportWithScreenshot(input(), QByteArray("PNGDATA"), QStringLiteral("shot.png")));
    QCOMPARE(answer.id, QStringLiteral("b1"));
    const auto uploads = rig.server.requestsTo("POST", "/v1/testers/me/bug-reports/b1/attachments");
    QCOMPARE(uploads.size(), 1);
    // "PNGDATA" has 7 bytes, and fileSize counts those. The caller passes neither file type nor
    // MIME type; the kit adds both.
    QCOMPARE(json::parse(uploads.first().body).toObject(),
             (QJsonObject{{"fileName", "shot.png"}, {"fileData", "UE5HREFUQQ=="}, {"fileType", "screenshot"}, {"fileSize", 7},
                          {"mimeType", "image/png"}}));
    // The upload is sent without a key, unlike the report before it.
    QVERIFY(!uploads.first().headers.contains("x-idempotency-key"));

    // A failed report uploads nothing.
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(500)});
    QCOMPARE(kitError(kit->submitBugReportWithScreenshot(input(), "x", QStringLiteral("s.png"))), VantelKitError::httpStatus(500, QString()));
    // The count is still 1, from the first report, so the failed one did not reach its upload.
    QCOMPARE(rig.server.requestsTo("POST", "/v1/testers/me/bug-reports/b1/attachments").size(), 1);
}

void TestKitClientCalls::standaloneAttachment()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    rig.server.route("POST", "/v1/attachments",
                     {LoopbackHttpServer::answer(200, R"({"id":"a1","fileName":"v.m4a","fileType":"voice_note","fileSize":3,"mimeType":"audio/mp4"})"),
                      LoopbackHttpServer::answer(401)});
    const AttachmentInput voice{QStringLiteral("v.m4a"), AttachmentFileType::VoiceNote, QStringLiteral("audio/mp4"), QByteArray("abc")};
    // No session was started in this test; a standalone upload does not need one.
    const AttachmentResponse answer = blockingWait(kit->uploadAttachmentStandalone(voice));
    QCOMPARE(answer.id, QStringLiteral("a1"));
    QCOMPARE(answer.mimeType, std::optional<QString>(QStringLiteral("audio/mp4")));
    // A plain request keeps the token on 401.
    QCOMPARE(kitError(kit->uploadAttachmentStandalone(voice)).statusCode(), 401);
    QVERIFY(kit->isAuthenticated());
    QVERIFY(rig.stored("auth.p1.C1"));
}

void TestKitClientCalls::drainLoopAndReconnect()
{
    KitClientRig rig;
    // Points into the source that the kit owns. It is set when the kit calls the factory below and
    // may be used only while the kit lives.
    ScriptedPathSource *path = nullptr;
    VantelKit::Seams seams;
    seams.pathSource = [&path] {
        // The two states are delivered one per step(), first the loss of the connection and then
        // its return.
        auto source = std::make_unique<ScriptedPathSource>(QList<PathStatus>{PathStatus::Unsatisfied, PathStatus::Satisfied});
        path = source.get();
        return source;
    };
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    // The 503 repeats for the whole test. The row is sent four times, below the seven attempts
    // that would make it fail, so each pass still finds it pending.
    rig.server.route("POST", kReports, {LoopbackHttpServer::answer(503)});
    auto kit = rig.startKit(QStringLiteral("C1"), std::nullopt, seams);
    blockingWait(kit->awaitBootstrap());
    QVERIFY(path);
    blockingWait(kit->submitBugReportDurable(input()));

    // The loop sleeps for 30 s: at 29999 ms nothing has been sent, and one millisecond more starts
    // the first pass.
    rig.time->advance(29999);
    QCOMPARE(rig.server.requestsTo("POST", kReports).size(), 0);
    rig.time->advance(1);
    QTRY_COMPARE(rig.server.requestsTo("POST", kReports).size(), 1);
    // The loop must be asleep again before the clock moves; an advance made earlier would pass
    // before the new wait began and not count towards it.
    QTRY_COMPARE(rig.time->pendingWaits(), 1);
    rig.time->advance(30000);
    QTRY_COMPARE(rig.server.requestsTo("POST", kReports).size(), 2);

    // A reconnect flushes at once (once the loop's pass is over: a pass
    // that finds another running returns at once).
    QTRY_VERIFY(!kit->outbox().isDraining());
    QVERIFY(path->step());
    // This second step brings the connection back. The third request follows although the clock
    // stands still, so it cannot come from the loop's timer.
    QVERIFY(path->step());
    QTRY_COMPARE(rig.server.requestsTo("POST", kReports).size(), 3);
    QTRY_VERIFY(!kit->outbox().isDraining());

    // A cancelled sleep still ends in one more pass, then the loop ends.
    QTRY_COMPARE(rig.time->pendingWaits(), 1);
    VantelKitTestAccess::cancelDrainer(*kit);
    QTRY_COMPARE(rig.server.requestsTo("POST", kReports).size(), 4);
    // 120 s would be four more rounds of a living loop. The short real wait after it gives a late
    // request time to arrive before the count is checked.
    rig.time->advance(120000);
    QTest::qWait(100);
    QCOMPARE(rig.server.requestsTo("POST", kReports).size(), 4);
    // With no wait pending, nothing is left that a later advance of the clock could wake.
    QCOMPARE(rig.time->pendingWaits(), 0);
}

QTEST_MAIN(TestKitClientCalls)
#include "TestKitClientCalls.moc"
