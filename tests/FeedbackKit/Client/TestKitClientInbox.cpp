/*
 * Checks the calls of a signed-in tester against a loopback HTTP server, both what goes over the
 * wire and what comes back decoded. A table supplies each call with its expected request, a canned
 * answer and the expected result, and one test function runs all rows. Stored credentials are
 * written before the kit starts, so its bootstrap finds them and the calls carry a known token.
 * Separate tests cover what does not fit the table: answers that must be rejected, the health
 * probe, the session behind a demand signal, and a login beside the kit's own sign-in.
 */
#include <QJsonObject>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "TempHome.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
// Order matters here: the credentials must be in storage before the kit starts, and the bootstrap
// must be over before a test makes its call. The kit talks to the rig's server, so the caller
// keeps the rig alive for as long as it uses the kit.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig)
{
    // The storage key repeats the project and the tester code from the record, p1 and C1.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// One call of the table; what it gives, as JSON for the comparison.
using Call = std::function<QJsonValue(VantelKit &)>;
} // namespace

// QTest keeps table values by meta type, so Call must be declared before the first addColumn or
// QFETCH that uses it. The macro specializes a Qt template and therefore stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Call)

class TestKitClientInbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void requests_data();
    void requests();
    void markReadNeedsABareInteger();
    void healthProbe();
    void demandSignalNeedsASession();
    void loginKeepsTheKitsToken();

private:
    std::unique_ptr<TempHome> m_home;
};

// Values are matched to the columns by position and exact type, which is why the rows wrap plain
// literals in QByteArray and QJsonValue. Each lambda waits for its call and reduces the answer to
// one value that shows it was decoded.
void TestKitClientInbox::requests_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body"); // "-" for none
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QJsonValue>("result");
    // Shared by two rows. Its id is f1 whatever was asked for, so the row that asks for "f 1"
    // shows that the id comes from the answer and not from the argument.
    const QByteArray file = R"({"id":"f1","fileName":"a.md","content":"x","byteLength":1,"createdAt":"c","updatedAt":"u"})";
    QTest::newRow("notifications")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getMyNotifications(50, false)).unreadCount); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/notifications?limit=50&unread_only=false") << QByteArray("-")
        << QByteArray(R"({"notifications":[{"id":"n","type":"t","title":"T","isRead":false}],"unreadCount":1})") << QJsonValue(1);
    QTest::newRow("unread notifications")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getMyNotifications(5, true)).notifications.size()); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/notifications?limit=5&unread_only=true") << QByteArray("-") << QByteArray(R"({"notifications":[],"unreadCount":0})") << QJsonValue(0);
    // Without an id the body is still an empty JSON object, not an empty body. The answer is a
    // bare number and not an object.
    QTest::newRow("mark all read")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.markNotificationsRead())); }) << QByteArray("POST")
        << QByteArray("/v1/testers/me/notifications/read") << QByteArray("{}") << QByteArray("0") << QJsonValue(0);
    // White space around the number is accepted: " 3 " gives 3.
    QTest::newRow("mark one read")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.markNotificationsRead(QStringLiteral("n1")))); }) << QByteArray("POST")
        << QByteArray("/v1/testers/me/notifications/read") << QByteArray(R"({"id":"n1"})") << QByteArray(" 3 ") << QJsonValue(3);
    QTest::newRow("knowledge files")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.listKnowledgeFiles()).size()); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/projects/p1/knowledge-base") << QByteArray("-") << QByteArray("[]") << QJsonValue(0);
    QTest::newRow("knowledge file")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getKnowledgeFile(QStringLiteral("f1"))).fileName); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/projects/p1/knowledge-base/f1") << QByteArray("-") << file << QJsonValue("a.md");
    // Each path part is encoded by itself. The slash in "p/2" becomes %2F, since a raw one would
    // split the project id into two path segments, and the space in "f 1" becomes %20. The project
    // given here replaces the kit's own p1.
    QTest::newRow("knowledge file of another project")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getKnowledgeFile(QStringLiteral("f 1"), QStringLiteral("p/2"))).id); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/projects/p%2F2/knowledge-base/f%201") << QByteArray("-") << file << QJsonValue("f1");
    QTest::newRow("knowledge question")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.askKnowledgeBase(QStringLiteral("Wie?"))).answer); }) << QByteArray("POST")
        << QByteArray("/v1/testers/me/projects/p1/knowledge-base/query") << QByteArray(R"({"question":"Wie?"})")
        << QByteArray(R"({"answer":"So.","citations":[],"projectId":"p1"})") << QJsonValue("So.");
    // A null rank must not make the decoding fail.
    QTest::newRow("points")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getMyPoints()).totalPoints); }) << QByteArray("GET")
        << QByteArray("/v1/testers/me/points") << QByteArray("-") << QByteArray(R"({"total_points":12,"rank":null})") << QJsonValue(12);
    // The comment is trimmed before it is sent, so " gut \n" arrives as "gut". Passing the session
    // id means that no session has to be started first.
    QTest::newRow("demand signal for a given session")
        << Call([](VantelKit &k) {
               return QJsonValue(blockingWait(k.submitDemandSignal(DemandAnswer::Yes, DemandAnswer::No, DemandAnswer::Maybe, QStringLiteral(" gut \n"), QStringLiteral("s9"))).ok);
           })
        << QByteArray("POST") << QByteArray("/v1/testers/me/demand-signals")
        << QByteArray(R"({"session_id":"s9","would_use":"yes","would_pay":"no","would_recommend":"maybe","comment":"gut"})") << QByteArray(R"({"ok":true})") << QJsonValue(true);
    // A comment with nothing left after trimming is dropped from the body together with its key.
    // An answer of ok false is a normal result and not an error.
    QTest::newRow("demand signal with a blank comment")
        << Call([](VantelKit &k) {
               return QJsonValue(blockingWait(k.submitDemandSignal(DemandAnswer::No, DemandAnswer::No, DemandAnswer::No, QStringLiteral(" \n "), QString())).ok);
           })
        << QByteArray("POST") << QByteArray("/v1/testers/me/demand-signals")
        << QByteArray(R"({"session_id":"","would_use":"no","would_pay":"no","would_recommend":"no"})") << QByteArray(R"({"ok":false})") << QJsonValue(false);
    QTest::newRow("session feedback")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.submitSessionFeedback({{QStringLiteral("note"), QStringLiteral("ok")}})).id); }) << QByteArray("POST")
        << QByteArray("/v1/session-feedback") << QByteArray(R"({"note":"ok"})") << QByteArray(R"({"id":"fb","status":"new"})") << QJsonValue("fb");
    QTest::newRow("device registration")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.registerDevice(QStringLiteral("dt"), QStringLiteral("linux"))).id); }) << QByteArray("POST")
        << QByteArray("/v1/testers/me/devices") << QByteArray(R"({"device_token":"dt","device_type":"linux"})")
        << QByteArray(R"({"id":"d1","deviceToken":"dt","deviceType":"linux"})") << QJsonValue("d1");
    // The caller passes only the audio and its MIME type; the kit adds its own project id to the
    // body.
    QTest::newRow("voice extraction")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.voiceExtractBugFields(QStringLiteral("QUJD"), QStringLiteral("audio/mp4"))).title); })
        << QByteArray("POST") << QByteArray("/v1/testers/me/bug-reports/voice-extract")
        << QByteArray(R"({"audio_base64":"QUJD","mime_type":"audio/mp4","project_id":"p1"})")
        << QByteArray(R"({"transcript":"t","title":"T","description":"d","expectedBehavior":"e","actualBehavior":"a","frequency":"f"})") << QJsonValue("T");
    // The request is filled by position, so the order of these values has to follow the fields of
    // the type. The expected body shows which value ends up under which key.
    QTest::newRow("summary sent at once")
        << Call([](VantelKit &k) {
               WeeklySummaryRequest request{QStringLiteral("w1"), QStringLiteral("p1"), QStringLiteral("t1"), QStringLiteral("d1"),
                                            QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("pending")};
               return QJsonValue(blockingWait(k.submitSummary(request)).status);
           })
        << QByteArray("POST") << QByteArray("/v1/submissions")
        << QByteArray(R"({"id":"w1","projectId":"p1","testerId":"t1","deviceId":"d1","periodStart":"a","periodEnd":"b","integrityHash":"","status":"pending"})")
        << QByteArray(R"({"id":"w1","status":"accepted"})") << QJsonValue("accepted");
    // Without a status the query has no status parameter at all, while an offset of 0 is still
    // written out.
    QTest::newRow("submissions")
        << Call([](VantelKit &k) { return QJsonValue(blockingWait(k.getSubmissions(std::nullopt, 10, 0)).size()); }) << QByteArray("GET")
        << QByteArray("/v1/submissions?limit=10&offset=0") << QByteArray("-") << QByteArray("[]") << QJsonValue(0);
    // The status is encoded as a query value: "paid&x=1" becomes paid%26x%3D1. Left raw, it would
    // read as the status "paid" and a second parameter x. The lambda takes the first entry and its
    // optional payout unchecked, so the answer must contain both.
    QTest::newRow("submissions by a status that is encoded")
        << Call([](VantelKit &k) {
               return QJsonValue(*blockingWait(k.getSubmissions(QStringLiteral("paid&x=1"), 5, 20)).first().estimatedPayout);
           })
        << QByteArray("GET") << QByteArray("/v1/submissions?limit=5&offset=20&status=paid%26x%3D1") << QByteArray("-")
        << QByteArray(R"([{"id":"w","projectId":"p1","testerId":"t1","deviceId":"d","periodStart":"a","periodEnd":"b","integrityHash":"h",)"
                      R"("status":"paid","createdAt":"c","updatedAt":"u","estimatedPayout":2.5}])")
        << QJsonValue(2.5);
}

void TestKitClientInbox::requests()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(QJsonValue, result);
    KitClientRig rig;
    auto kit = signedIn(rig);
    // The fallback answers any path, so a call to a wrong address still gets its answer and the
    // mistake shows up in the path comparison below.
    rig.server.setFallback(LoopbackHttpServer::answer(200, answer));
    QCOMPARE(call(*kit), result);
    // Exactly one request also proves that the start with stored credentials sent none of its own
    // and that the call was not repeated.
    QCOMPARE(rig.server.requests().size(), 1);
    const auto sent = rig.server.requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer tok"));
    if (body == "-") {
        QCOMPARE(sent.headers.value("accept"), QByteArray("application/json"));
        QVERIFY(sent.body.isEmpty());
    } else {
        QCOMPARE(sent.headers.value("content-type"), QByteArray("application/json"));
        // Comparing parsed objects leaves key order and spacing out of the test.
        QCOMPARE(json::parse(sent.body).toObject(), json::parse(body).toObject());
    }
}

void TestKitClientInbox::markReadNeedsABareInteger()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // All of these come with status 200, so only the decoding can reject them: an object, an empty
    // body, a fraction, a quoted number and two numbers in a row. The same kit serves every round,
    // so a failed decode must not spoil the next call.
    for (const QByteArray &answer : {QByteArray("{}"), QByteArray(), QByteArray("1.5"), QByteArray("\"3\""), QByteArray("1 2")}) {
        rig.server.setFallback(LoopbackHttpServer::answer(200, answer));
        QVERIFY_THROWS_EXCEPTION(DecodeError, blockingWait(kit->markNotificationsRead()));
    }
}

void TestKitClientInbox::healthProbe()
{
    // The port is borrowed from a server that is destroyed at the end of the inner scope, so the
    // offline kit below gets a valid port whose server is gone.
    quint16 closed = 0;
    {
        LoopbackHttpServer gone;
        closed = gone.port();
    }
    KitClientRig rig;
    auto kit = signedIn(rig);
    // The two answers are used in turn, 204 for the first probe and 503 for the second. A bad
    // status makes the probe return false and does not throw.
    rig.server.route("GET", "/health", {LoopbackHttpServer::answer(204), LoopbackHttpServer::answer(503)});
    QVERIFY(blockingWait(kit->checkHealth()));
    QVERIFY(!blockingWait(kit->checkHealth()));
    const auto sent = rig.server.requestsTo("GET", "/health").first();
    // The probe goes out bare although this kit holds a token.
    QVERIFY(!sent.headers.contains("authorization"));
    QVERIFY(!sent.headers.contains("accept"));

    KitClientRig down;
    // The credentials are stored by hand here because signedIn would start the kit with the rig's
    // default address, and this test needs its own.
    blockingWait(down.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto offline = down.startKit(QStringLiteral("C1"), QStringLiteral("http://127.0.0.1:%1").arg(closed));
    QVERIFY(!blockingWait(offline->checkHealth()));
    // A plain http address outside this machine must also end in false, not in an exception.
    auto refused = down.startKit(QStringLiteral("C1"), QStringLiteral("http://example.com"));
    QVERIFY(!blockingWait(refused->checkHealth()));
}

void TestKitClientInbox::demandSignalNeedsASession()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // With neither a session id passed nor a session started, the call throws before it sends
    // anything, as the empty request list confirms.
    QVERIFY_THROWS_EXCEPTION(VantelKitError, blockingWait(kit->submitDemandSignal(DemandAnswer::Yes, DemandAnswer::Yes, DemandAnswer::Yes)));
    QVERIFY(rig.server.requests().isEmpty());
    rig.server.route("POST", "/v1/testers/sessions", {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    rig.server.route("POST", "/v1/testers/me/demand-signals", {LoopbackHttpServer::answer(200, R"({"ok":true,"project_id":"p1"})")});
    // The started session becomes the default for later signals: the call below names no session,
    // and its body must carry s1.
    blockingWait(kit->startSession());
    QCOMPARE(blockingWait(kit->submitDemandSignal(DemandAnswer::Yes, DemandAnswer::Maybe, DemandAnswer::Yes)).projectId, std::optional<QString>(QStringLiteral("p1")));
    QCOMPARE(json::parse(rig.server.requestsTo("POST", "/v1/testers/me/demand-signals").first().body).toObject().value("session_id").toString(), QStringLiteral("s1"));
}

void TestKitClientInbox::loginKeepsTheKitsToken()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // The answers are used in order: the first login succeeds and the second is refused.
    rig.server.route("POST", "/auth/login", {LoopbackHttpServer::answer(200, R"({"accessToken":"other","refreshToken":"r","user":{"id":7}})"),
                                             LoopbackHttpServer::answer(401, "wrong")});
    const LoginResponse answer = blockingWait(kit->login(QStringLiteral("a@b.de"), QStringLiteral("geheim")));
    QCOMPARE(answer.accessToken, QStringLiteral("other"));
    QCOMPARE(answer.user.size(), 1);
    const auto sent = rig.server.requestsTo("POST", "/auth/login").first();
    QVERIFY(!sent.headers.contains("authorization"));
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    QCOMPARE(json::parse(sent.body).toObject(), (QJsonObject{{"email", "a@b.de"}, {"password", "geheim"}}));
    // The login hands its token "other" to the caller only. The kit's own "tok" must survive both
    // in memory and in storage, or later calls would run under the wrong account.
    QCOMPARE(VantelKitTestAccess::token(*kit), std::optional<QString>(QStringLiteral("tok")));
    QCOMPARE(rig.storedJson("auth.p1.C1").value("accessToken").toString(), QStringLiteral("tok"));
    // A refused login throws but does not sign the kit out.
    QVERIFY_THROWS_EXCEPTION(VantelKitError, blockingWait(kit->login(QStringLiteral("a@b.de"), QStringLiteral("x"))));
    QVERIFY(kit->isAuthenticated());
}

// The test class is defined in a source file, so the moc output has to be included here, after the
// class.
QTEST_MAIN(TestKitClientInbox)
#include "TestKitClientInbox.moc"
