/*
 * Sends one probe process through metadata, summaries, submissions and the lifecycle hooks, and
 * checks both its printed lines and the requests that reached a loopback server. All commands
 * share one in-memory kit, so their order matters: the summary has to be created before its status
 * is asked for, and the second resume and tap provide what detach uploads. Printed answers are
 * found by command position, after an init line at index 0.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "LiveProbe.h"
#include "LoopbackHttpServer.h"
#include "TempHome.h"

using namespace tolvar::testing;

namespace {
// Drops blank pieces, such as the one behind the last newline, so that list positions match the
// printed lines.
QList<QJsonObject> lines(const QByteArray &out)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            list.append(vnk::json::parse(line).toObject());
    return list;
}
} // namespace

class TestKitClientProbeLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void summariesAndHooksThroughTheProbe();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientProbeLifecycle::summariesAndHooksThroughTheProbe()
{
    LoopbackHttpServer server;
    server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok"))});
    // The queued summary is refused once, then the direct one and every later pass are taken.
    server.route("POST", "/v1/submissions",
                 {LoopbackHttpServer::answer(503), LoopbackHttpServer::answer(200, R"({"id":"w1","status":"accepted"})")});
    // The route includes the query with its parameters in the order limit, offset, status,
    // although the command names status first. The request has to be built in this order to match.
    server.route("GET", "/v1/submissions?limit=2&offset=4&status=paid", {LoopbackHttpServer::answer(200, "[]")});
    server.route("POST", "/v1/testers/sessions", {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    server.route("POST", "/v1/testers/sessions/s1/breadcrumbs", {LoopbackHttpServer::answer(200)});
    server.route("POST", "/v1/testers/sessions/s1/events", {LoopbackHttpServer::answer(200)});
    server.route("PUT", "/v1/testers/sessions/s1", {LoopbackHttpServer::answer(200)});
    const QByteArray input = "wait-ready\ndevice-metadata\napp-metadata\nsummary-create\nsummary-status\nsummary-due\n"
                             "submit-summary {\"id\":\"w1\",\"projectId\":\"p1\",\"testerId\":\"t1\",\"deviceId\":\"d\",\"periodStart\":\"a\","
                             "\"periodEnd\":\"b\",\"integrityHash\":\"h\",\"status\":\"pending\"}\n"
                             "submissions {\"status\":\"paid\",\"limit\":2,\"offset\":4}\n"
                             "resume\ntrack-tap\ninactive\nbuffers\npause\nfg\nresume\ntrack-tap\ndetach\ndispose\nstate\n";
    // With --memory nothing carries over from an earlier run, so the first summary and session are
    // certain to be new ones.
    const ProbeOutput out = runProbeLive({"kit", "client", "--server", server.baseUrl(), "--memory", "--config", R"({"bundleIdOverride":""})"}, input);
    QCOMPARE(out.exitCode, 0);
    const auto got = lines(out.out);
    // The init line plus nineteen commands. The fixed indexes below depend on this order.
    QCOMPARE(got.size(), 20);
    // No command may fail, not even summary-create, whose first delivery is answered with 503. A
    // failing line is printed in full.
    for (const QJsonObject &line : got)
        QVERIFY2(!line.contains("error"), vnk::json::serialize(line).constData());

    const QJsonObject device = got.at(2).value("result").toObject();
    QCOMPARE(device.value("os").toString(), QStringLiteral("linux"));
    QCOMPARE(device.value("sdkVersion").toString(), QStringLiteral("vantelkit-qt/0.4.0"));
    QCOMPARE(device.value("deviceId"), got.at(0).value("result").toObject().value("deviceId"));
    // The offset depends on the machine running the test, so just its type is checked.
    QVERIFY(device.value("timezoneOffsetMinutes").isDouble());
    QCOMPARE(got.at(3).value("result").toObject().value("bundleId").toString(), QString());

    const QString id = got.at(4).value("result").toString();
    QVERIFY(!id.isEmpty());
    // The first POST is the queued summary, which carries its id as idempotency key. The second is
    // the direct submission, which has no such header.
    const auto posts = server.requestsTo("POST", "/v1/submissions");
    QCOMPARE(posts.first().headers.value("x-idempotency-key"), id.toUtf8());
    // The 503 left the summary in the queue, which is why it is still pending here.
    QCOMPARE(got.at(5).value("result").toString(), QStringLiteral("pending"));
    // Just made: not due again.
    QVERIFY(got.at(6).value("result").isNull());
    QCOMPARE(got.at(7).value("result").toObject(), (QJsonObject{{"id", "w1"}, {"status", "accepted"}}));
    QVERIFY(!posts.at(1).headers.contains("x-idempotency-key"));
    QCOMPARE(got.at(8).value("result").toArray(), QJsonArray());

    const QJsonObject buffers = got.at(12).value("result").toObject();
    const QJsonArray crumbs = buffers.value("breadcrumbs").toArray();
    // The tap and the entry written by the inactive hook. Resume adds none, and pause hasn't
    // uploaded anything yet when the buffers are printed.
    QCOMPARE(crumbs.size(), 2);
    QCOMPARE(crumbs.last().toObject().value("breadcrumb_type").toString(), QStringLiteral("lifecycle"));
    QCOMPARE(crumbs.last().toObject().value("message").toString(), QStringLiteral("inactive"));
    // The probe runs on real time, so the number of seconds can't be fixed in advance.
    QVERIFY(got.at(14).value("result").isDouble());

    // The end: the second tap's trail, then the session's end.
    const auto &all = server.requests();
    // Counted from the end of the log, because the earlier pause has already sent requests to the
    // same two paths.
    QCOMPARE(all.at(all.size() - 3).path, QByteArray("/v1/testers/sessions/s1/breadcrumbs"));
    QCOMPARE(all.at(all.size() - 2).path, QByteArray("/v1/testers/sessions/s1/events"));
    QCOMPARE(all.last().method, QByteArray("PUT"));
    const QJsonObject end = vnk::json::parse(all.last().body).toObject();
    QCOMPARE(end.value("end_reason").toString(), QStringLiteral("lifecycle_flush"));
    QVERIFY(end.value("foreground_seconds").isDouble());
    // Detach has ended the session, so the dispose after it must not send a second end.
    QCOMPARE(server.requestsTo("PUT", "/v1/testers/sessions/s1").size(), 1);
    const QJsonObject state = got.at(19).value("result").toObject();
    QCOMPARE(state.value("isInitialized"), QJsonValue(false));
    QVERIFY(state.value("currentSessionId").isNull());
}

QTEST_MAIN(TestKitClientProbeLifecycle)
#include "TestKitClientProbeLifecycle.moc"
