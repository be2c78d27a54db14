/*
 * Drives the probe's client mode by writing one command per line to its input and reading one JSON
 * object per line back, with a loopback server standing in for the service. The first printed line
 * is the probe's own init line, so the answer to the nth command sits at index n. The tests cover
 * results and errors in that output, secrets that must not be printed, and a queued report that
 * has to outlive a killed process and go out again under the same idempotency key.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "TempHome.h"

using namespace tolvar::testing;

namespace {
const QByteArray kAuth = "/auth/tester/anonymous";
const QByteArray kReports = "/v1/testers/me/bug-reports";
// Has to stay on one line, because a newline would end the command it is appended to.
const QByteArray kInput = R"({"title":"T","description":"D","currentScreen":"S","type":"bug","severity":"low","category":"ui"})";

// The output ends in a newline, so split yields an empty last piece, which is skipped to keep the
// indexes right. A line that isn't a JSON object becomes an empty object and fails the checks on
// its fields.
QList<QJsonObject> lines(const QByteArray &out)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            list.append(vnk::json::parse(line).toObject());
    return list;
}
} // namespace

class TestKitClientProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void opsPrintOneLineEach();
    void killedDeliveryIsReplayedWithItsKey();
    void testerCallsAndCrashes();

private:
    // Stays in place across all tests, so both processes of the kill test run under the same home.
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientProbe::opsPrintOneLineEach()
{
    LoopbackHttpServer server;
    server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("secret-token"))});
    server.route("POST", "/v1/testers/sessions", {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    server.route("PUT", "/v1/testers/sessions/s1", {LoopbackHttpServer::answer(404, "gone")});
    const QByteArray input = "wait-ready\nstart-session\nsnapshot\nend-session {\"reason\":\"completed\"}\nreport-durable " + kInput +
                             "\nstatus\nbogus\nsaved-code\n";
    const ProbeOutput out = runProbeLive({"kit", "client", "--server", server.baseUrl(), "--memory"}, input);
    QCOMPARE(out.exitCode, 0);
    QVERIFY2(!out.out.contains("secret-token"), out.out.constData());
    const auto got = lines(out.out);
    // One init line plus eight commands. Adding or removing a command shifts all the indexes after
    // it.
    QCOMPARE(got.size(), 9);
    QCOMPARE(got.at(0).value("op").toString(), QStringLiteral("init"));
    QCOMPARE(got.at(0).value("result").toObject().value("sdkVersion").toString(), QStringLiteral("vantelkit-qt/0.4.0"));
    const QJsonObject ready = got.at(1).value("result").toObject();
    QVERIFY(ready.value("isTokenReady").toBool());
    QCOMPARE(ready.value("tester").toObject(), (QJsonObject{{"id", "t1"}, {"code", "C1"}, {"projectId", "p1"}}));
    QCOMPARE(got.at(2).value("result").toObject().value("id").toString(), QStringLiteral("s1"));
    QCOMPARE(got.at(3).value("result").toObject().value("sessionId").toString(), QStringLiteral("s1"));
    // A refused call is printed as an error with status and body, and the run carries on to the
    // next command and still exits with 0.
    QCOMPARE(got.at(4).value("error").toObject(), (QJsonObject{{"kind", "httpStatus"}, {"status", 404}, {"body", "gone"}}));
    QVERIFY(got.at(5).value("result").isString());
    QCOMPARE(got.at(6).value("result").toString(), QStringLiteral("pending"));
    QCOMPARE(got.at(7).value("op").toString(), QStringLiteral("bogus"));
    // An unknown command is answered with an error line under its own name, and saved-code after
    // it still gets its answer.
    QVERIFY(got.at(7).contains("error"));
    QVERIFY(got.at(8).value("result").isNull());
    // The time stamps may be equal but must not run backwards.
    for (qsizetype i = 1; i < got.size(); ++i)
        QVERIFY(got.at(i).value("ms").toInteger() >= got.at(i - 1).value("ms").toInteger());
}

void TestKitClientProbe::killedDeliveryIsReplayedWithItsKey()
{
    LoopbackHttpServer server;
    server.route("POST", kAuth, {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok"))});
    // The request is taken in but left without an answer, so the kill below hits a delivery whose
    // outcome the process never learned.
    server.route("POST", kReports, {LoopbackHttpServer::hold()});
    QProcess first;
    // Runs without --memory, because the report and the sign-in must survive into the second
    // process. The process is started by hand so that it can be killed halfway through its input.
    first.start(QStringLiteral(TOLVAR_PROBE_PATH), {"kit", "client", "--server", server.baseUrl()});
    QVERIFY(first.waitForStarted(10000));
    first.write("wait-ready\nreport-durable " + kInput + "\nflush\n");
    // Polls while events keep being processed. Killing before the request has arrived would leave
    // nothing to compare the repeat with.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("POST", kReports).size(), 1, 20000);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    const auto printed = lines(first.readAllStandardOutput());
    // The lines for init, wait-ready and report-durable. The flush is still waiting for its answer
    // when the process dies, so it prints none.
    QCOMPARE(printed.size(), 3);
    const QString id = printed.at(2).value("result").toString();
    QVERIFY(!id.isEmpty());

    // From here on the same path accepts the report. The second run gets no flush command, so the
    // kept report must be sent without being asked for.
    server.route("POST", kReports, {LoopbackHttpServer::answer(201, R"({"id":"b1","status":"new"})")});
    const ProbeOutput second = runProbeLive({"kit", "client", "--server", server.baseUrl()}, "wait-ready\nstatus " + id.toUtf8() + "\n");
    QCOMPARE(second.exitCode, 0);
    const auto after = lines(second.out);
    QCOMPARE(after.size(), 3);
    // A null status means the report is no longer queued, where an undelivered one would read
    // "pending".
    QVERIFY(after.at(2).value("result").isNull());
    const auto sent = server.requestsTo("POST", kReports);
    QCOMPARE(sent.size(), 2);
    // The key is the id printed by the first run, and the bodies must match byte for byte, so that
    // a server can recognise the second request as a repeat of the first.
    QCOMPARE(sent.at(0).headers.value("x-idempotency-key"), id.toUtf8());
    QCOMPARE(sent.at(1).headers.value("x-idempotency-key"), id.toUtf8());
    QCOMPARE(sent.at(0).body, sent.at(1).body);
    // The stored sign-in was reused: one sign-in over both runs.
    QCOMPARE(server.requestsTo("POST", kAuth).size(), 1);
}

void TestKitClientProbe::testerCallsAndCrashes()
{
    LoopbackHttpServer server;
    // Sign-in is refused here, yet each of the eight commands must still get its output line and
    // the exit code must stay 0.
    server.route("POST", kAuth, {LoopbackHttpServer::answer(404)});
    server.route("POST", "/auth/login", {LoopbackHttpServer::answer(200, R"({"accessToken":"login-secret","refreshToken":"r","user":{"id":1,"name":"N"}})")});
    server.route("POST", "/v1/testers/me/notifications/read", {LoopbackHttpServer::answer(200, "4")});
    server.route("GET", "/health", {LoopbackHttpServer::answer(204)});
    // The command passes the task id a/1. Its slash must be escaped as %2F, or it would split the
    // id into two path segments.
    server.route("PUT", "/v1/testers/tasks/a%2F1/start", {LoopbackHttpServer::answer(204)});
    const QByteArray input = "wait-ready\ncache-crash {\"summary\":\"boom\",\"details\":\"d\"}\nflush-crashes\nnotifications-read\nhealth\n"
                             "email-login {\"email\":\"a@b.de\",\"password\":\"pw\"}\ntask-start a/1\ndemand {\"wouldUse\":\"yes\",\"wouldPay\":\"no\",\"wouldRecommend\":\"maybe\"}\n";
    const ProbeOutput out = runProbeLive({"kit", "client", "--server", server.baseUrl(), "--memory"}, input);
    QCOMPARE(out.exitCode, 0);
    QVERIFY(!out.out.contains("login-secret"));
    const auto got = lines(out.out);
    QCOMPARE(got.size(), 9);
    QVERIFY(got.at(2).value("result").isNull());
    // One crash was cached before the flush, so the count is 1.
    QCOMPARE(got.at(3).value("result").toInt(), 1);
    QCOMPARE(got.at(4).value("result").toInt(), 4);
    QCOMPARE(got.at(5).value("result").toBool(), true);
    // The login prints just the names of the user's fields, not their values and not the tokens.
    QCOMPARE(got.at(6).value("result").toObject(), (QJsonObject{{"userKeys", QJsonArray{"id", "name"}}}));
    QVERIFY(got.at(7).value("result").isNull());
    // No start-session was issued in this run, so the answer is this error kind alone, without a
    // status or body.
    QCOMPARE(got.at(8).value("error").toObject(), (QJsonObject{{"kind", "missingActiveSession"}}));
    QCOMPARE(server.requestsTo("PUT", "/v1/testers/tasks/a%2F1/start").size(), 1);
}

QTEST_MAIN(TestKitClientProbe)
#include "TestKitClientProbe.moc"
