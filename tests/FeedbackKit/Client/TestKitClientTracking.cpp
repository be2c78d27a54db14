/*
 * Drives the kit's tracking calls and checks where their results land: in the raw metrics, the
 * event buffer, the breadcrumb buffer or the network capture list. Recording works without a
 * session; uploading needs one, so the flush and feedback tests start from withSession, which
 * signs in and opens session s1 against the loopback server. The tests share no kit or server,
 * since each builds its own KitClientRig, whose clock also supplies the expected timestamps.
 * Routes are queued before the call that uses them.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitJson.h"
#include "Delivery/ScreenTracking.h"
#include "Core/SnapshotProvider.h"
#include "TempHome.h"
#include "Delivery/Transport.h"

using namespace vnk;
using namespace tolvar::testing;

namespace {
const QByteArray kSessions = "/v1/testers/sessions";
// The s1 here is the session id that withSession's answer hands out; change both together or the
// flush requests miss their routes.
const QByteArray kCrumbs = "/v1/testers/sessions/s1/breadcrumbs";
const QByteArray kEvents = "/v1/testers/sessions/s1/events";

// Returns a kit with session s1 open. The order matters: the stored sign-in has to be there when
// the kit starts, the session route has to exist before startSession(), and bootstrap is awaited
// first so that the session request can carry the token.
std::shared_ptr<VantelKit> withSession(KitClientRig &rig)
{
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    rig.server.route("POST", kSessions, {LoopbackHttpServer::answer(201, KitClientRig::sessionAnswer(QStringLiteral("s1")))});
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    blockingWait(kit->startSession());
    return kit;
}

// A body without `key` gives an empty array, so a missing list shows up as a wrong size or value.
QJsonArray sentList(const LoopbackHttpServer::Request &request, const char *key)
{
    return json::parse(request.body).toObject().value(QLatin1String(key)).toArray();
}
} // namespace

class TestKitClientTracking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void trackingRecordsAndCounts();
    void buffersKeepTheNewest200();
    void switchesOffRecordNothing();
    void screenHookReachesTheKit();
    void flushSendsBothAndKeepsAFailedOne();
    void entryDuringAHeldUploadSurvives();
    void feedbackCountsAndSendsRatingAsText();
    void networkCapture();

private:
    std::unique_ptr<TempHome> m_home;
};

// Nine calls leave seven events and seven breadcrumbs, but not the same seven: the crash makes an
// event and no breadcrumb, the completed task a breadcrumb and no event, and the repeated
// completion of t1 makes neither.
void TestKitClientTracking::trackingRecordsAndCounts()
{
    KitClientRig rig;
    auto kit = rig.startKit();
    kit->trackScreenView(QStringLiteral("Liste"));
    kit->trackScreenView(QStringLiteral("Liste"));
    kit->trackTap();
    kit->trackTap(QStringLiteral("Knopf"));
    kit->trackError(QStringLiteral("kaputt"));
    kit->trackError(QStringLiteral("weg"), QStringLiteral("at x"));
    kit->trackCrash(QStringLiteral("boom"), QStringLiteral("trace"));
    kit->completeTask(QStringLiteral("t1"));
    kit->completeTask(QStringLiteral("t1"));

    const RawMetrics &m = kit->rawMetrics();
    QCOMPARE(m.totalScreenViews, 2);
    QCOMPARE(m.screenNames, QStringList{QStringLiteral("Liste")});
    QCOMPARE(m.taps, 2);
    QCOMPARE(m.errors, 2);
    QCOMPARE(m.crashes, 1);
    QCOMPARE(m.tasksCompleted, 1);

    const auto events = kit->bufferedEvents();
    QCOMPARE(events.size(), 7);
    QCOMPARE(events[0].encode().toObject(),
             json::parse(QStringLiteral(R"({"event_type":"screen_view","event_data":{"screen":"Liste"},"screen_route":"Liste","timestamp":"%1"})")
                             .arg(isoMillis(rig.start)).toUtf8())
                 .toObject());
    // A tap without a target has empty event data, and its encoding leaves the route key out
    // instead of sending null.
    QCOMPARE(events[2].eventData, (QMap<QString, QString>{}));
    QVERIFY(!events[2].encode().toObject().contains("screen_route"));
    QCOMPARE(events[3].screenRoute, QStringLiteral("Knopf"));
    QCOMPARE(events[4].eventData, (QMap<QString, QString>{{QStringLiteral("error"), QStringLiteral("kaputt")}}));
    QCOMPARE(events[5].eventData.value(QStringLiteral("stackTrace")), QStringLiteral("at x"));
    QCOMPARE(events[6].eventType, QStringLiteral("crash"));
    QCOMPARE(events[6].eventData.value(QStringLiteral("stackTrace")), QStringLiteral("trace"));

    QStringList crumbs;
    for (const auto &b : kit->bufferedBreadcrumbs())
        crumbs << b.breadcrumbType + QLatin1Char('|') + b.message;
    QCOMPARE(crumbs, (QStringList{"navigation|Screen: Liste", "navigation|Screen: Liste", "user_action|Tap", "user_action|Tap on Knopf",
                                  "error|kaputt", "error|weg", "user_action|Task complete: t1"}));
}

void TestKitClientTracking::buffersKeepTheNewest200()
{
    KitClientRig rig;
    auto kit = rig.startKit();
    // Errors 0 to 200 are 201 entries for 200 places, so "0" drops out of both buffers and "1"
    // becomes the oldest. The error counter has no such cap and still reads 201.
    for (int i = 0; i < 201; ++i)
        kit->trackError(QString::number(i));
    QCOMPARE(kit->bufferedBreadcrumbCount(), 200);
    QCOMPARE(kit->bufferedEventCount(), 200);
    QCOMPARE(kit->bufferedBreadcrumbs().first().message, QStringLiteral("1"));
    QCOMPARE(kit->bufferedBreadcrumbs().last().message, QStringLiteral("200"));
    QCOMPARE(kit->bufferedEvents().first().eventData.value(QStringLiteral("error")), QStringLiteral("1"));
    QCOMPARE(kit->rawMetrics().errors, 201);
}

void TestKitClientTracking::switchesOffRecordNothing()
{
    KitClientRig rig;
    const VantelKitConfig off(QStringLiteral("p1"), QStringLiteral("C1"), rig.server.baseUrl(), false, false, false, false, false, 1, false,
                              std::nullopt);
    VantelKit::Seams seams;
    seams.clock = rig.time;
    seams.sleeper = rig.time;
    seams.pathSource = [] { return std::make_unique<ScriptedPathSource>(QList<PathStatus>{}); };
    auto kit = blockingWait(VantelKit::initialize(off, std::make_shared<URLSessionTransport>(),
                                                  std::make_shared<StaticSnapshotProvider>(Snapshot{}, Snapshot{}), rig.storage, seams));
    kit->trackScreenView(QStringLiteral("A"));
    kit->trackTap(QStringLiteral("A"));
    kit->trackError(QStringLiteral("e"), QStringLiteral("s"));
    kit->trackCrash(QStringLiteral("c"), QStringLiteral("s"));
    QCOMPARE(kit->bufferedEventCount(), 0);
    QCOMPARE(kit->bufferedBreadcrumbCount(), 0);
    // Comparing the encoded form with that of a fresh RawMetrics covers all encoded counters at
    // once, including ones added later.
    QCOMPARE(kit->rawMetrics().encode(), RawMetrics().encode());
    // Task completion has no switch of its own.
    kit->completeTask(QStringLiteral("t"));
    QCOMPARE(kit->rawMetrics().tasksCompleted, 1);
}

// The hooks are static and take no kit, so they must find the running one themselves. The check
// for 0 has to follow the calls directly: letting the event loop turn in between would deliver the
// two views early.
void TestKitClientTracking::screenHookReachesTheKit()
{
    KitClientRig rig;
    auto kit = rig.startKit();
    VantelKit::trackScreen(QStringLiteral("Direkt"));
    ScreenTracking::trackScreen(QStringLiteral("Hook"));
    // Both return at once and arrive from the event loop.
    QCOMPARE(kit->rawMetrics().totalScreenViews, 0);
    QTRY_COMPARE(kit->rawMetrics().totalScreenViews, 2);
    QCOMPARE(kit->rawMetrics().screenNames.size(), 2);
}

void TestKitClientTracking::flushSendsBothAndKeepsAFailedOne()
{
    KitClientRig rig;
    auto kit = withSession(rig);
    kit->trackError(QStringLiteral("e1"));
    rig.server.route("POST", kCrumbs, {LoopbackHttpServer::answer(500), LoopbackHttpServer::answer(200)});
    // The status alone decides whether the events are dropped from the buffer; a 200 with an
    // unreadable body is still a success.
    rig.server.route("POST", kEvents, {LoopbackHttpServer::answer(200, "not json")});
    blockingWait(kit->flushBuffers());
    // The two lists succeed or fail apart: the error's breadcrumb stays after the 500 while its
    // event is gone.
    QCOMPARE(kit->bufferedBreadcrumbCount(), 1);
    QCOMPARE(kit->bufferedEventCount(), 0);
    const auto events = rig.server.requestsTo("POST", kEvents);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(sentList(events.first(), "events").first().toObject().value("event_type").toString(), QStringLiteral("error"));

    // The kept breadcrumb goes with the newer one next time; no events, no events request.
    kit->completeTask(QStringLiteral("t9"));
    blockingWait(kit->flushBuffers());
    const auto crumbs = rig.server.requestsTo("POST", kCrumbs);
    QCOMPARE(crumbs.size(), 2);
    const QJsonArray second = sentList(crumbs.last(), "breadcrumbs");
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[0].toObject().value("breadcrumb_type").toString(), QStringLiteral("error"));
    QCOMPARE(second[1].toObject().value("message").toString(), QStringLiteral("Task complete: t9"));
    QCOMPARE(kit->bufferedBreadcrumbCount(), 0);
    QCOMPARE(rig.server.requestsTo("POST", kEvents).size(), 1);
}

void TestKitClientTracking::entryDuringAHeldUploadSurvives()
{
    KitClientRig rig;
    auto kit = withSession(rig);
    kit->trackTap();
    rig.server.route("POST", kCrumbs, {LoopbackHttpServer::hold()});
    rig.server.route("POST", kEvents, {LoopbackHttpServer::answer(200)});
    auto pending = std::make_shared<Pending<bool>>();
    // Started without blocking, because the held answer is released further down and a blocking
    // wait here would not get that far.
    spawnVoid(kit->flushBuffers(), pending);
    // The second tap must fall into the upload, so the test waits until the server is really
    // holding the request.
    QTRY_COMPARE(rig.server.heldCount(), 1);
    kit->trackTap(QStringLiteral("Neu"));
    rig.server.release(LoopbackHttpServer::answer(200));
    QTRY_VERIFY(pending->done);
    // Success removes just what was sent: clearing the whole buffer at this point would lose Neu.
    QCOMPARE(kit->bufferedBreadcrumbs().size(), 1);
    QCOMPARE(kit->bufferedBreadcrumbs().first().message, QStringLiteral("Tap on Neu"));
    // The events were taken before the new tap, so its event stays too.
    QCOMPARE(kit->bufferedEvents().size(), 1);
    QCOMPARE(kit->bufferedEvents().first().screenRoute, QStringLiteral("Neu"));

    // Without a session nothing is sent and nothing is dropped.
    KitClientRig bare;
    auto lone = bare.startKit();
    lone->trackTap();
    blockingWait(lone->flushBuffers());
    QCOMPARE(lone->bufferedBreadcrumbCount(), 1);
    // The breadcrumb and event paths begin with the sessions path, so this prefix covers them too.
    for (const auto &request : bare.server.requests())
        QVERIFY(!request.path.startsWith(kSessions));
}

void TestKitClientTracking::feedbackCountsAndSendsRatingAsText()
{
    KitClientRig rig;
    auto kit = withSession(rig);
    rig.server.route("POST", "/v1/session-feedback", {LoopbackHttpServer::answer(201, R"({"id":"f","status":"ok"})")});
    blockingWait(kit->submitFeedback(QStringLiteral("gut\r\n👍🏽"), 5));
    blockingWait(kit->submitFeedback(QStringLiteral("ohne")));
    const auto sent = rig.server.requestsTo("POST", "/v1/session-feedback");
    QCOMPARE(sent.size(), 2);
    // The rating 5 travels as the text "5", and the line break and emoji arrive unchanged. Without
    // a rating, as in the second request, the key is left out.
    QCOMPARE(json::parse(sent[0].body).toObject(), (QJsonObject{{"content", QStringLiteral("gut\r\n👍🏽")}, {"rating", "5"}}));
    QCOMPARE(json::parse(sent[1].body).toObject(), (QJsonObject{{"content", "ohne"}}));
    QCOMPARE(sent[0].headers.value("authorization"), QByteArray("Bearer tok"));
    // "gut", one CRLF and one thumb with its skin tone: five characters.
    QCOMPARE(kit->rawMetrics().feedbackLengthTotal, 5 + 4);
    QCOMPARE(kit->rawMetrics().feedbackCount, 2);

    rig.server.route("POST", "/v1/session-feedback", {LoopbackHttpServer::reset()});
    // The reset connection does not surface as an exception, and the feedback still counts: the
    // metric follows submissions, not answers.
    blockingWait(kit->submitFeedback(QStringLiteral("x"), 1));
    QCOMPARE(kit->rawMetrics().feedbackCount, 3);
}

void TestKitClientTracking::networkCapture()
{
    KitClientRig rig;
    auto kit = rig.startKit();
    QVERIFY(!blockingWait(kit->recordNetworkRequest(QStringLiteral("GET"), QStringLiteral("https://a.example/x"), 200, 5)));
    QCOMPARE(kit->bufferedBreadcrumbCount(), 0);

    blockingWait(kit->enableNetworkCapture());
    // Ignored hosts match the whole host name, ignoring case and port. So api.EXAMPLE:8443 is
    // skipped, while sub.api.example is a different host and is recorded.
    blockingWait(kit->addIgnoredNetworkHost(QStringLiteral("API.Example")));
    QVERIFY(!blockingWait(kit->recordNetworkRequest(QStringLiteral("GET"), QStringLiteral("https://api.EXAMPLE:8443/x"), 200, 5)));
    QVERIFY(blockingWait(kit->recordNetworkRequest(QStringLiteral("GET"), QStringLiteral("https://sub.api.example/x"), 200, 5)));
    // A relative URL has no host to match and is recorded; the absent status shows as ? in the
    // breadcrumb.
    QVERIFY(blockingWait(kit->recordNetworkRequest(QStringLiteral("POST"), QStringLiteral("/relativ"), std::nullopt, 7)));
    QCOMPARE(kit->bufferedBreadcrumbs().last().message, QStringLiteral("POST /relativ \u2192 ?"));
    QCOMPARE(kit->bufferedBreadcrumbs().first().message, QStringLiteral("GET https://sub.api.example/x \u2192 200"));
    QCOMPARE(kit->bufferedBreadcrumbs().first().breadcrumbType, QStringLiteral("network"));
    const auto entries = blockingWait(kit->capturedNetworkRequests());
    QCOMPARE(entries.last(), (NetworkCaptureEntry{QStringLiteral("POST"), QStringLiteral("/relativ"), std::nullopt, 7, json::isoMoment(rig.start)}));

    // Two entries are already there, so 100 more make 102 for 100 places: the two oldest fall out
    // and /0 is now the first.
    for (int i = 0; i < 100; ++i)
        blockingWait(kit->recordNetworkRequest(QStringLiteral("GET"), QStringLiteral("https://b.example/%1").arg(i), 204, i));
    QCOMPARE(blockingWait(kit->capturedNetworkCount()), 100);
    QCOMPARE(blockingWait(kit->capturedNetworkRequests()).first().url, QStringLiteral("https://b.example/0"));

    blockingWait(kit->disableNetworkCapture());
    // Switching capture off stops recording but keeps what was captured.
    QVERIFY(!blockingWait(kit->recordNetworkRequest(QStringLiteral("GET"), QStringLiteral("https://c.example/"), 200, 1)));
    QCOMPARE(blockingWait(kit->capturedNetworkCount()), 100);
}

QTEST_MAIN(TestKitClientTracking)
#include "TestKitClientTracking.moc"
