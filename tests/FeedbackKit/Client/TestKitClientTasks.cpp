/*
 * Checks the kit's direct calls for tasks, own bug reports and re-tests, which go to the server at
 * once and not through the outbox. A table pairs each call with the exact request it must send and
 * the answer it gets. Two further tests cover answers that fail and calls made before the sign-in
 * is settled. The sign-in comes from storage where a token is wanted, so the server's list of
 * requests holds nothing but the calls under test.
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
// The record must be stored before startKit, which then signs in from it and sends nothing; the
// tests rely on that when they count requests.
std::shared_ptr<VantelKit> signedIn(KitClientRig &rig)
{
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    return kit;
}

// One call of the table, run on the kit; the decoded answer's size, or -1.
using Call = std::function<qsizetype(VantelKit &)>;
} // namespace

// Makes the alias known to Qt's meta-type system, through which test tables hold their values. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

class TestKitClientTasks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void requests_data();
    void requests();
    void answersAndFailures();
    void beforeSignInGoesWithoutToken();

private:
    std::unique_ptr<TempHome> m_home;
};

// Arguments left out and arguments given as empty are kept apart throughout: a missing project id
// falls back to the configured one, a missing status drops the query, and an empty string is sent
// as it is.
void TestKitClientTasks::requests_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body"); // "-" for none
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qsizetype>("size");
    const QByteArray preset = R"([{"id":"tp","projectId":"p1","title":"T","description":"D","steps":[{"order":1,"title":"a"}],"isActive":true,"createdAt":"c","updatedAt":"u","releaseId":null}])";
    QTest::newRow("tasks of the configured project")
        << Call([](VantelKit &k) { return blockingWait(k.getTasks()).size(); }) << QByteArray("GET") << QByteArray("/v1/tasks?projectId=p1") << QByteArray("-") << preset << qsizetype(1);
    QTest::newRow("tasks of an empty project id")
        << Call([](VantelKit &k) { return blockingWait(k.getTasks(QString())).size(); }) << QByteArray("GET") << QByteArray("/v1/tasks?projectId=") << QByteArray("-") << QByteArray("[]") << qsizetype(0);
    // The characters that would split the query are percent-encoded, so "a&b=c d" stays one value
    // and cannot add a parameter.
    QTest::newRow("tasks of a hostile project id")
        << Call([](VantelKit &k) { return blockingWait(k.getTasks(QStringLiteral("a&b=c d"))).size(); }) << QByteArray("GET") << QByteArray("/v1/tasks?projectId=a%26b%3Dc%20d") << QByteArray("-") << QByteArray("[]") << qsizetype(0);
    QTest::newRow("assigned tasks")
        << Call([](VantelKit &k) { return blockingWait(k.getAssignedTasks()).tasks.size(); }) << QByteArray("GET") << QByteArray("/v1/testers/tasks") << QByteArray("-")
        << QByteArray(R"({"tasks":[{"assignmentId":"a1","taskPresetId":"tp","status":"assigned","name":"N"}],"total":1,"completed":0})") << qsizetype(1);
    QTest::newRow("start")
        << Call([](VantelKit &k) { blockingWait(k.startTaskAssignment(QStringLiteral("a1"))); return qsizetype(-1); }) << QByteArray("PUT") << QByteArray("/v1/testers/tasks/a1/start") << QByteArray("{}") << QByteArray() << qsizetype(-1);
    // The slash becomes %2F, so the id remains a single path segment. The answer is not JSON and
    // the call still succeeds, so the body of a 200 is not decoded here.
    QTest::newRow("complete")
        << Call([](VantelKit &k) { blockingWait(k.completeTaskAssignment(QStringLiteral("a/1"))); return qsizetype(-1); }) << QByteArray("PUT") << QByteArray("/v1/testers/tasks/a%2F1/complete") << QByteArray("{}") << QByteArray("not json") << qsizetype(-1);
    QTest::newRow("own reports")
        << Call([](VantelKit &k) { return blockingWait(k.getMyBugReports(50)).size(); }) << QByteArray("GET") << QByteArray("/v1/testers/me/bug-reports?limit=50") << QByteArray("-")
        << QByteArray(R"([{"id":"b","title":"T","status":"open","createdAt":"c"}])") << qsizetype(1);
    // The limit is not checked or clamped: -3 goes out as given and the server has to deal with
    // it.
    QTest::newRow("own open reports")
        << Call([](VantelKit &k) { return blockingWait(k.getMyBugReports(-3, QStringLiteral("open"))).size(); }) << QByteArray("GET") << QByteArray("/v1/testers/me/bug-reports?limit=-3&status=open") << QByteArray("-") << QByteArray("[]") << qsizetype(0);
    QTest::newRow("re-tests")
        << Call([](VantelKit &k) { return blockingWait(k.getMyRetests()).size(); }) << QByteArray("GET") << QByteArray("/v1/testers/me/retests") << QByteArray("-") << QByteArray("[]") << qsizetype(0);
    QTest::newRow("re-tests with an empty status")
        << Call([](VantelKit &k) { return blockingWait(k.getMyRetests(QString())).size(); }) << QByteArray("GET") << QByteArray("/v1/testers/me/retests?status=") << QByteArray("-") << QByteArray("[]") << qsizetype(0);
    QTest::newRow("verify")
        << Call([](VantelKit &k) { blockingWait(k.verifyRetest(QStringLiteral("b1"))); return qsizetype(-1); }) << QByteArray("POST") << QByteArray("/v1/testers/me/retests/b1/verify") << QByteArray("{}") << QByteArray() << qsizetype(-1);
    QTest::newRow("reopen without reason")
        << Call([](VantelKit &k) { blockingWait(k.reopenRetest(QStringLiteral("b1"))); return qsizetype(-1); }) << QByteArray("POST") << QByteArray("/v1/testers/me/retests/b1/reopen") << QByteArray("{}") << QByteArray("{}") << qsizetype(-1);
    // The reason keeps its outer blanks, unlike a login code, which is trimmed. With no reason the
    // body is an empty object, not one with an empty or null field.
    QTest::newRow("reopen with reason")
        << Call([](VantelKit &k) { blockingWait(k.reopenRetest(QStringLiteral("b1"), QStringLiteral(" noch da "))); return qsizetype(-1); }) << QByteArray("POST") << QByteArray("/v1/testers/me/retests/b1/reopen")
        << QByteArray(R"({"reason":" noch da "})") << QByteArray() << qsizetype(-1);
}

void TestKitClientTasks::requests()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(qsizetype, size);
    KitClientRig rig;
    auto kit = signedIn(rig);
    // The fallback answers whatever path is asked for, so a wrong path shows up in the comparison
    // below and not as a failed call.
    rig.server.setFallback(LoopbackHttpServer::answer(200, answer));
    // Calls that return nothing give -1, which sets them apart from an empty list with its 0.
    QCOMPARE(call(*kit), size);
    QCOMPARE(rig.server.requests().size(), 1);
    const auto sent = rig.server.requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer tok"));
    // Calls without a body must not announce a content type. For the others the parsed JSON is
    // compared, so spacing and key order do not matter.
    if (body == "-") {
        QCOMPARE(sent.headers.value("accept"), QByteArray("application/json"));
        QVERIFY(!sent.headers.contains("content-type"));
        QVERIFY(sent.body.isEmpty());
    } else {
        QCOMPARE(sent.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(json::parse(sent.body).toObject(), json::parse(body).toObject());
    }
    // Outbox deliveries carry this key so that a repeat can be recognised; these calls are sent
    // directly and have none.
    QVERIFY(!sent.headers.contains("x-idempotency-key"));
}

void TestKitClientTasks::answersAndFailures()
{
    KitClientRig rig;
    auto kit = signedIn(rig);
    // The entry lacks status and createdAt, so decoding fails although the server answered 200.
    // The error reaches the caller instead of a shortened list.
    rig.server.setFallback(LoopbackHttpServer::answer(200, R"([{"id":"b","title":"T"}])"));
    QVERIFY_THROWS_EXCEPTION(DecodeError, blockingWait(kit->getMyBugReports(50)));
    rig.server.setFallback(LoopbackHttpServer::answer(401, "expired"));
    try {
        blockingWait(kit->getAssignedTasks());
        // Reached when no exception came. QFAIL records the failure and returns, so the handler
        // below does not see it.
        QFAIL("a 401 was taken");
    } catch (const VantelKitError &e) {
        QCOMPARE(e, VantelKitError::httpStatus(401, QStringLiteral("expired")));
    }
    // A plain call keeps the token and the stored sign-in on 401.
    QVERIFY(kit->isAuthenticated());
    QVERIFY(rig.stored("auth.p1.C1"));
    // Percent-encoding leaves dots as they are, so "retests/../verify" could be resolved to
    // another path, and an empty id would leave an empty segment. Such ids are refused before
    // anything is sent.
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral(".")})
        QVERIFY_THROWS_EXCEPTION(VantelKitError, blockingWait(kit->verifyRetest(bad)));
    // The two requests are the reports and the assigned tasks from above; the three bad ids have
    // added none.
    QCOMPARE(rig.server.requests().size(), 2);
}

// These calls do not wait at the token gate as startSession does. One made while the sign-in is
// still backing off goes out at once, without an authorization header.
void TestKitClientTasks::beforeSignInGoesWithoutToken()
{
    KitClientRig rig;
    rig.server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(500)});
    auto kit = rig.startKit();
    // One pending wait means that the first try has failed and the next is waiting. The clock is
    // not moved again, so the kit stays in that state for the rest of the test.
    QTRY_COMPARE(rig.time->pendingWaits(), 1);
    QVERIFY(!kit->isTokenReady());
    rig.server.route("GET", "/v1/testers/me/retests", {LoopbackHttpServer::answer(200, "[]")});
    QCOMPARE(blockingWait(kit->getMyRetests()).size(), 0);
    QVERIFY(!rig.server.requestsTo("GET", "/v1/testers/me/retests").first().headers.contains("authorization"));
}

QTEST_MAIN(TestKitClientTasks)
#include "TestKitClientTasks.moc"
