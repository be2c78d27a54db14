/*
 * Checks how the kit gets from start to an open token gate, and how a typed login changes the
 * sign-in afterwards. Most tests seed the rig's storage, script the answers of the sign-in route,
 * start the kit and then look at the requests, the stored record and the waits asked of a
 * hand-driven clock. Storage has to be seeded before the kit starts, because the start-up reads
 * it. The gate opens with or without a token, so readiness and being signed in are checked apart.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/SnapshotProvider.h"
#include "TempHome.h"
#include "Delivery/Transport.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
const QByteArray kAuth = "/auth/tester/anonymous";
const QByteArray kSessions = "/v1/testers/sessions";
const QByteArray kReports = "/v1/testers/me/bug-reports";

// Leaves one row that the outbox has given up on.
void seedFailedRow(KitClientRig &rig, QString &id)
{
    // This outbox is separate from the kit's own and shares just the storage, so the row must be
    // seeded before startKit for the kit to find it.
    Outbox outbox(rig.storage);
    id = *blockingWait(outbox.enqueue(QStringLiteral("bug_report"), "{}"));
    // A sender that fails with 422 makes the outbox settle the row as Failed instead of keeping it
    // for another try.
    blockingWait(outbox.drain([](OutboxRow) -> QCoro::Task<void> {
        throw VantelKitError::httpStatus(422, QStringLiteral("no"));
        // Not reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // call itself instead of being carried by the returned task.
        co_return;
    }));
}
} // namespace

class TestKitClientStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void storedSignInSendsNothing();
    void serverErrorsBackOffThenGoWithoutToken();
    void thirdTryStoresAndPurges();
    void clientErrorStopsAtOnce();
    void undecodableRecordIsReplaced();
    void emptyCodeIsSentAsIs();
    void defaultStorageFallsBackToMemory();
    void loginTrimsAndSavesUnderConfiguredKeys();
    void loginRefusals_data();
    void loginRefusals();
    void gateReleasesInArrivalOrder();

private:
    std::unique_ptr<TempHome> m_home;
};

// A complete record under auth.p1.C1 stands in for the sign-in request, so the token is there
// without any traffic. The failed outbox row survives this path; it is a fresh sign-in that clears
// it, as thirdTryStoresAndPurges shows.
void TestKitClientStart::storedSignInSendsNothing()
{
    KitClientRig rig;
    QString failed;
    seedFailedRow(rig, failed);
    blockingWait(rig.storage->setData(R"({"accessToken":"tok-s","testerId":"t9","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));

    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QVERIFY(kit->isTokenReady());
    QVERIFY(kit->isAuthenticated());
    QCOMPARE(kit->tester()->id, QStringLiteral("t9"));
    QVERIFY(rig.server.requestsTo("POST", kAuth).isEmpty());
    QCOMPARE(blockingWait(kit->bugReportStatus(failed)), std::optional(OutboxItemStatus::Failed));
    // The one wait asked for is the drain loop's 30 seconds; a sign-in that backed off would have
    // added its own.
    QCOMPARE(rig.time->requested(), std::vector<qint64>{30000});
}

// Five tries fail, then the kit gives up and opens the gate without a token. The session is asked
// for at the start and must be held back until then.
void TestKitClientStart::serverErrorsBackOffThenGoWithoutToken()
{
    KitClientRig rig;
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(500, "down")});
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    auto kit = rig.startKit();
    QVERIFY(!kit->isTokenReady());

    auto session = std::make_shared<Pending<TesterSession>>();
    spawn(kit->startSession(), session);
    rig.runUntilReady();
    const qint64 readyAt = rig.time->elapsedMs(rig.start);

    // The pauses double: 1, 2, 4 and 8 seconds put the tries at 0, 1, 3, 7 and 15 seconds.
    QCOMPARE(rig.arrivalsAt(kAuth), (QList<qint64>{0, 1000, 3000, 7000, 15000}));
    // The fifth failure is followed by one more pause of 8 seconds, so the gate opens at 15000 +
    // 8000 = 23000 and not at the last try.
    QCOMPARE(readyAt, 23000);
    QVERIFY(!kit->isAuthenticated());
    QTRY_VERIFY(session->done);
    QVERIFY(session->value);
    const auto sent = rig.server.requestsTo("POST", kSessions);
    QCOMPARE(sent.size(), 1);
    QVERIFY(!sent.first().headers.contains("authorization"));
    // The held session request leaves at the very moment the gate opens, which shows that it
    // waited and was not sent earlier and repeated.
    QCOMPARE(rig.arrivalsAt(kSessions), QList<qint64>{23000});
}

// Both a 500 and a 502 lead to another try, and the third answer brings the token. A fresh sign-in
// writes its record and also removes outbox rows that had failed.
void TestKitClientStart::thirdTryStoresAndPurges()
{
    KitClientRig rig;
    QString failed;
    seedFailedRow(rig, failed);
    rig.server.route("POST", kAuth,
                     {LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(502),
                      LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok-3"))});
    auto kit = rig.startKit();
    rig.runUntilReady();
    // The gate alone does not say that start-up is over, so the record and the outbox are looked
    // at after this wait.
    blockingWait(kit->awaitBootstrap());

    QCOMPARE(rig.arrivalsAt(kAuth), (QList<qint64>{0, 1000, 3000}));
    QVERIFY(kit->isAuthenticated());
    const QJsonObject record = rig.storedJson("auth.p1.C1");
    QCOMPARE(record.value("accessToken").toString(), QStringLiteral("tok-3"));
    QCOMPARE(record.value("testerId").toString(), QStringLiteral("t1"));
    // An empty status means that the row is gone, where a kept one would answer Failed.
    QCOMPARE(blockingWait(kit->bugReportStatus(failed)), std::nullopt);
}

// A 404 is final: one request, no back-off, and the gate opens without a token. Contrast the 500s
// in serverErrorsBackOffThenGoWithoutToken.
void TestKitClientStart::clientErrorStopsAtOnce()
{
    KitClientRig rig;
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(404, "unknown code")});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QCOMPARE(rig.server.requestsTo("POST", kAuth).size(), 1);
    QVERIFY(kit->isTokenReady());
    QVERIFY(!kit->isAuthenticated());
    QVERIFY(!kit->tester());
    // Only the drain loop waits; the sign-in did not.
    QCOMPARE(rig.time->requested(), std::vector<qint64>{30000});
}

void TestKitClientStart::undecodableRecordIsReplaced()
{
    KitClientRig rig;
    // The record lacks testerCode and projectId, so it does not decode and counts as no sign-in at
    // all, although it holds a token.
    blockingWait(rig.storage->setData(R"({"accessToken":"old","testerId":"t"})", "auth.p1.C1"));
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("fresh"))});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QCOMPARE(rig.server.requestsTo("POST", kAuth).size(), 1);
    // The fresh record lands under the same key, so the broken one is not met again at the next
    // start.
    QCOMPARE(rig.storedJson("auth.p1.C1").value("accessToken").toString(), QStringLiteral("fresh"));
    QCOMPARE(VantelKitTestAccess::token(*kit), std::optional<QString>(QStringLiteral("fresh")));
}

// An empty configured code is a value like any other: start-up sends it and stores the answer. A
// typed login differs, since blanks are refused there before anything is sent.
void TestKitClientStart::emptyCodeIsSentAsIs()
{
    KitClientRig rig;
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok", QString()))});
    auto kit = rig.startKit(QString());
    blockingWait(kit->awaitBootstrap());
    const auto sent = rig.server.requestsTo("POST", kAuth);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(json::parse(sent.first().body).toObject(), (QJsonObject{{"projectId", "p1"}, {"code", ""}}));
    QCOMPARE(sent.first().headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(!sent.first().headers.contains("authorization"));
    // The key is built from project and code, so an empty code leaves it ending in the dot.
    QVERIFY(rig.stored("auth.p1."));
}

void TestKitClientStart::defaultStorageFallsBackToMemory()
{
    // The kit's folder cannot be made: a file stands where it belongs.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VantelKit");
    QDir().mkpath(QFileInfo(folder).path());
    // A folder left from an earlier run would keep the blocking file from being created.
    QDir(folder).removeRecursively();
    {
        // The inner scope closes the file before the kit starts.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LoopbackHttpServer server;
    server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok"))});
    auto time = std::make_shared<ManualKitTime>();
    VantelKit::Seams seams{time, time, [] { return std::make_unique<ScriptedPathSource>(QList<PathStatus>{}); }};
    // The null argument gives no storage, which leaves the kit to set up its default one and so to
    // run into the blocked folder.
    auto kit = blockingWait(VantelKit::initialize(KitClientRig::config(server.baseUrl()), std::make_shared<URLSessionTransport>(),
                                                  std::make_shared<StaticSnapshotProvider>(Snapshot{}, Snapshot{}), nullptr, seams));
    QCOMPARE(VantelKit::shared(), kit);
    blockingWait(kit->awaitBootstrap());
    QVERIFY(kit->isAuthenticated());
    QVERIFY(blockingWait(kit->loginAnonymous(QStringLiteral("C1"))));
    // The code can be read back although the folder was never made, so it was kept in memory for
    // the life of this kit.
    QCOMPARE(blockingWait(kit->savedTesterCode()), std::optional<QString>(QStringLiteral("C1")));
    QVERIFY(QFileInfo(folder).isFile());
    // Clears the path again, so that later tests in the same home can have a real folder there.
    QFile::remove(folder);
}

void TestKitClientStart::loginTrimsAndSavesUnderConfiguredKeys()
{
    KitClientRig rig;
    // The first answer fails the start-up's sign-in, so the token checked below can come from the
    // typed login alone.
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(404), LoopbackHttpServer::answer(200, KitClientRig::authAnswer("typed", "X7"))});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    QVERIFY(!kit->isAuthenticated());

    // The blanks around the code include U+2003, which is not ASCII, so the trimming has to know
    // Unicode white space.
    QVERIFY(blockingWait(kit->loginAnonymous(QStringLiteral(" \tX7\u2003\n"), QStringLiteral("p2"))));
    const auto sent = rig.server.requestsTo("POST", kAuth);
    QCOMPARE(json::parse(sent.last().body).toObject(), (QJsonObject{{"projectId", "p2"}, {"code", "X7"}}));
    // The request named project p2 and code X7, yet the record goes under the configured p1 and
    // C1. That is the key the next start looks up; under any other the login would be lost then.
    QCOMPARE(rig.storedJson("auth.p1.C1").value("accessToken").toString(), QStringLiteral("typed"));
    QCOMPARE(blockingWait(kit->savedTesterCode()), std::optional<QString>(QStringLiteral("X7")));

    // Logging out drops the tester, the stored record and the saved code, but the gate stays open,
    // so callers waiting for readiness are not blocked again.
    blockingWait(kit->logoutTester());
    QVERIFY(!kit->isAuthenticated());
    QVERIFY(!kit->tester());
    QVERIFY(kit->isTokenReady());
    QVERIFY(!rig.stored("auth.p1.C1"));
    QCOMPARE(blockingWait(kit->savedTesterCode()), std::nullopt);
}

void TestKitClientStart::loginRefusals_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    // Trimming leaves nothing here, so no request goes out and the status is not used.
    QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << QByteArray() << 200 << 0;
    QTest::newRow("401") << QStringLiteral("X") << QByteArray("nope") << 401 << 1;
    QTest::newRow("no refreshToken") << QStringLiteral("X")
                                     << QByteArray(R"({"accessToken":"a","userType":"u","tester":{"id":"t","code":"X","projectId":"p1"}})")
                                     << 200 << 1;
}

// Whatever makes the login fail, the sign-in that was there before stays, both in memory and in
// storage.
void TestKitClientStart::loginRefusals()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, requests);
    KitClientRig rig;
    blockingWait(rig.storage->setData(R"({"accessToken":"kept","testerId":"t9","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    // Set after start-up, which used the stored record and sent nothing; the requests counted
    // below are therefore the login's own.
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(status, answer)});
    QVERIFY(!blockingWait(kit->loginAnonymous(code)));
    QCOMPARE(rig.server.requestsTo("POST", kAuth).size(), requests);
    QCOMPARE(VantelKitTestAccess::token(*kit), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(rig.storedJson("auth.p1.C1").value("accessToken").toString(), QStringLiteral("kept"));
    QCOMPARE(blockingWait(kit->savedTesterCode()), std::nullopt);
}

void TestKitClientStart::gateReleasesInArrivalOrder()
{
    KitClientRig rig;
    rig.server.route("POST", kAuth, {LoopbackHttpServer::answer(503)});
    auto kit = rig.startKit();
    QList<int> order;
    // The kit and the list come in as parameters because a coroutine copies those into its frame,
    // while captures would live in the lambda object and could be gone by the time it resumes.
    auto waiter = [](std::shared_ptr<VantelKit> k, QList<int> *out, int n) -> QCoro::Task<void> {
        co_await k->onTokenReady();
        out->append(n);
    };
    // A QCoro task runs at once up to its first suspension, so the three calls queue at the gate
    // in the order of the loop.
    for (int n = 1; n <= 3; ++n)
        waiter(kit, &order, n);
    // A pending wait means that the first try has failed and the back-off has begun, so the gate
    // is still shut when the list is checked.
    QTRY_VERIFY(rig.time->pendingWaits() > 0);
    QVERIFY(order.isEmpty());
    rig.runUntilReady();
    QCOMPARE(order, (QList<int>{1, 2, 3}));
    // On an open gate the wait returns without the clock being moved.
    blockingWait(kit->onTokenReady());
}

QTEST_MAIN(TestKitClientStart)
#include "TestKitClientStart.moc"
