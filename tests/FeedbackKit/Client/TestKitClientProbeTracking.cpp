/*
 * Runs one script of commands through the probe's kit client against a loopback server and checks
 * that what they track reaches the session's requests. The script waits for the sign-in, opens a
 * session, tracks, flushes and then asks what is left, and the test reads the JSON answers back by
 * position. The server takes the breadcrumbs but refuses the events, so a single run shows both an
 * emptied and a kept buffer.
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
// The empty piece that split leaves after a final newline is dropped, so the list's size counts
// answers. A JSON line that is not an object still counts, as an empty object.
QList<QJsonObject> lines(const QByteArray &out)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            list.append(vnk::json::parse(line).toObject());
    return list;
}
} // namespace

class TestKitClientProbeTracking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void trackingOpsReachTheSession();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientProbeTracking::trackingOpsReachTheSession()
{
    LoopbackHttpServer server;
    server.route("POST", "/auth/tester/anonymous", {LoopbackHttpServer::answer(200, KitClientRig::authAnswer("tok"))});
    server.route("POST", "/v1/testers/sessions", {LoopbackHttpServer::answer(200, KitClientRig::sessionAnswer("s1"))});
    server.route("POST", "/v1/testers/sessions/s1/breadcrumbs", {LoopbackHttpServer::answer(200)});
    // This 500 is what keeps the events in the buffer for the checks at the end.
    server.route("POST", "/v1/testers/sessions/s1/events", {LoopbackHttpServer::answer(500)});
    const QByteArray input = "wait-ready\nstart-session\ntrack-screen Liste\ntrack-tap\ntrack-error {\"message\":\"e\"}\n"
                             "complete-task t1\ncapture-on\ncapture-record {\"method\":\"GET\",\"url\":\"https://a.example/\",\"durationMs\":3}\n"
                             "metrics\nflush-buffers\nbuffers\ncaptured\n";
    const ProbeOutput out = runProbeLive({"kit", "client", "--server", server.baseUrl(), "--memory"}, input);
    QCOMPARE(out.exitCode, 0);
    const auto got = lines(out.out);
    // Twelve commands give thirteen lines, so an answer stands one place after its command:
    // metrics is command 8 from zero and is read at 9, buffers is 10 and is read at 11.
    QCOMPARE(got.size(), 13);
    QCOMPARE(got.at(8).value("result"), QJsonValue(true));
    const QJsonObject metrics = got.at(9).value("result").toObject();
    QCOMPARE(metrics.value("totalScreenViews").toInteger(), 1);
    QCOMPARE(metrics.value("screenNames").toArray(), QJsonArray{"Liste"});
    QCOMPARE(metrics.value("taps").toInteger(), 1);
    QCOMPARE(metrics.value("errors").toInteger(), 1);
    QCOMPARE(metrics.value("tasksCompleted").toInteger(), 1);
    // The breadcrumbs went; the events were refused and stay.
    const QJsonObject buffers = got.at(11).value("result").toObject();
    QCOMPARE(buffers.value("breadcrumbs").toArray().size(), 0);
    QCOMPARE(buffers.value("events").toArray().size(), 3);
    QCOMPARE(buffers.value("events").toArray().first().toObject().value("event_type").toString(), QStringLiteral("screen_view"));
    const QJsonArray crumbs = vnk::json::parse(server.requestsTo("POST", "/v1/testers/sessions/s1/breadcrumbs").first().body)
                                  .toObject().value("breadcrumbs").toArray();
    QCOMPARE(crumbs.size(), 5);
    // The capture record gave no status, hence the question mark after the arrow.
    QCOMPARE(crumbs.last().toObject().value("message").toString(), QStringLiteral("GET https://a.example/ \u2192 ?"));
    QCOMPARE(got.at(12).value("result").toArray().size(), 1);
}

QTEST_MAIN(TestKitClientProbeTracking)
#include "TestKitClientProbeTracking.moc"
