/*
 * Checks the debug bridge from three sides: its JSON codecs, the hop of provider calls onto the
 * main thread, and the sending of error events to WebSocket clients. Codec rows name a kind, which
 * picks a decode-then-encode function from a table, and the resulting bytes must match exactly.
 * Thread cases pass coroutines to DebugProviders::callOnMain and look at which thread ran them.
 * The last two cases share one process-wide HalvikRunApp: the earlier configures it and gives it a
 * DebugServer, and the later takes both from it, so it can't run first.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent>

#include <QCoroTask>
#include <QCoroTimer>

#include <unistd.h>

#include "Bridge/DebugEvents.h"
#include "Bridge/DebugProviders.h"
#include "Bridge/UITopology.h"
#include "Core/ErrorObserver.h"
#include "HalvikRunApp.h"
#include "Logging/LogSink.h"
#include "TempHome.h"

using namespace halvik;

namespace {

// Reports every level as enabled and drops the text, so a caller that asks isEnabled first still
// goes on to write, without any output.
class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

// Declares the topology contract and implements none of it.
class BareTopology final : public TopologyProvider
{
};

// A navigation provider that notes the thread it ran on.
class RecordingNavigation final : public NavigationProvider
{
public:
    // There is no co_await in the body, so it runs in one go on the thread that calls it, and that
    // is the thread ranOn notes. Only "home" succeeds, while the message is built the same way for
    // any route.
    QCoro::Task<NavigationResult> navigate(QString route, StringMap) override
    {
        ranOn = QThread::currentThread();
        NavigationResult result;
        result.success = route == QLatin1String("home");
        result.message = QStringLiteral("opened ") + route;
        co_return result;
    }
    QCoro::Task<QStringList> availableRoutes() override
    {
        ranOn = QThread::currentThread();
        QStringList routes{QStringLiteral("home")};
        co_return routes;
    }
    // Null until a provider method has run. The tests read it only after the call has finished.
    QThread *ranOn = nullptr;
};

// Runs a nested event loop until the task is done, so the calling test can use a coroutine's
// result like a plain return value.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Decodes and encodes again; nullopt when decoding fails.
template<typename T>
std::optional<QByteArray> roundTrip(const QJsonObject &input)
{
    const auto decoded = json::decode<T>(input);
    if (!decoded)
        return std::nullopt;
    // Encodes from the typed value and not from the input, so what the type does not keep, such as
    // a null optional, is gone from the bytes.
    return json::encodeBytes(*decoded);
}

using RoundTrip = std::function<std::optional<QByteArray>(const QJsonObject &)>;
// The keys are the values of the "kind" column. An unknown key makes value() return an empty
// std::function, which throws when called, so a new kind of row needs its entry here first.
const QMap<QString, RoundTrip> &kinds()
{
    static const QMap<QString, RoundTrip> table = {
        {"snapshot", roundTrip<UITopologySnapshot>},
        {"node", roundTrip<UITopologyNode>},
        {"edge", roundTrip<UITopologyEdge>},
        {"condition", roundTrip<UITopologyCondition>},
        {"annotation", roundTrip<UITopologyAnnotation>},
        {"coverage", roundTrip<UITopologyCoverage>},
        {"request", roundTrip<UITopologyExploreRequest>},
        {"action", roundTrip<UITopologyAction>},
        {"actionResult", roundTrip<UITopologyExploreActionResult>},
        {"stepResult", roundTrip<UITopologyExploreStepResult>},
        {"navigation", roundTrip<NavigationResult>},
        {"actionProvider", roundTrip<ActionResult>},
        {"event", roundTrip<DebugEvent>},
    };
    return table;
}

// Used by the coverage rows and, as a nested object, by the step result row. The -4 is deliberate
// input: counts are not checked for range.
const char *coverage = R"({"visited_nodes":1,"visited_edges":2,"critical_edges_total":3,"critical_edges_validated":-4})";

} // namespace

class TestRunKitBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void codecs_data();
    void codecs();
    void snapshotNestsAndReadsIsoDates();
    void topologyDefaultsAnswerNothingOnMain();
    void callsFromAnotherThreadRunOnMain();
    void callOnMainFromMainRunsThere();
    // Qt Test runs the slots in the order declared here. This one must stay ahead of the broadcast
    // case, both because it configures the shared app and because it expects unique error counts
    // of exactly 1 and 2, which errors reported earlier would shift.
    void noServerEncodesNothing();
    void broadcastReachesOnlyOpenClients();

private:
    // Kept as a member so that it outlives every case and not just initTestCase.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitBridge::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(std::make_shared<QuietSink>());
}

// Outputs are compared byte for byte, so they are written compactly with their keys in
// alphabetical order at every level, whatever the order in the input.
void TestRunKitBridge::codecs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output"); // empty: fails to decode
    const QString cov = QString::fromUtf8(coverage);
    QTest::newRow("condition operator") << "condition" << R"({"key":"k","operator":"==","value":"v"})"
                                        << R"({"key":"k","operator":"==","value":"v"})";
    // The JSON name is "operator"; the longer name is not taken in its place, so the required key
    // counts as missing.
    QTest::newRow("condition without operator")
        << "condition" << R"({"key":"k","conditionOperator":"==","value":"v"})" << "";
    // A null optional is read as absent and its key is left out when encoding, so six keys of the
    // input do not come back.
    QTest::newRow("node null optionals")
        << "node"
        << R"({"id":"n","kind":"screen","route":null,"screen_id":null,"parent_node_id":null,"role":"r","accessibility_id":null,"label":null,"visible":true,"enabled":false,"interactable":true,"capabilities":[],"state_fingerprint":null,"metadata":{}})"
        << R"({"capabilities":[],"enabled":false,"id":"n","interactable":true,"kind":"screen","metadata":{},"role":"r","visible":true})";
    // A missing list is a failure and is not read as an empty one.
    QTest::newRow("node missing capabilities")
        << "node" << R"({"id":"n","kind":"screen","role":"r","visible":true,"enabled":false,"interactable":true,"metadata":{}})" << "";
    // Metadata maps text to text: the number 1 is not turned into "1", and one bad value fails the
    // whole node.
    QTest::newRow("node metadata not text")
        << "node"
        << R"({"id":"n","kind":"screen","role":"r","visible":true,"enabled":false,"interactable":true,"capabilities":[],"metadata":{"a":1}})"
        << "";
    QTest::newRow("edge")
        << "edge"
        << R"({"id":"e","from_node_id":"a","to_node_id":"b","action":{"type":"tap","payload":{"x":"1"}},"supported_devices":["mac"],"preconditions":[{"key":"k","operator":"!=","value":""}],"postconditions":[],"metadata":{}})"
        << R"({"action":{"payload":{"x":"1"},"type":"tap"},"from_node_id":"a","id":"e","metadata":{},"postconditions":[],"preconditions":[{"key":"k","operator":"!=","value":""}],"supported_devices":["mac"],"to_node_id":"b"})";
    QTest::newRow("edge missing postconditions")
        << "edge"
        << R"({"id":"e","from_node_id":"a","to_node_id":"b","action":{"type":"tap","payload":{}},"supported_devices":[],"preconditions":[],"metadata":{}})"
        << "";
    // 7.5 passes through unchanged: the codec checks types and leaves the range alone.
    QTest::newRow("annotation confidence out of range")
        << "annotation"
        << R"({"id":"a","target_type":"node","target_id":"x","source":"s","confidence":7.5,"summary":"","tags":[],"metadata":{}})"
        << R"({"confidence":7.5,"id":"a","metadata":{},"source":"s","summary":"","tags":[],"target_id":"x","target_type":"node"})";
    QTest::newRow("coverage negative") << "coverage" << cov
                                       << R"({"critical_edges_total":3,"critical_edges_validated":-4,"visited_edges":2,"visited_nodes":1})";
    // "1," occurs once in the text, after visited_nodes, so only that count becomes 1.5. A
    // whole-number field refuses it instead of rounding.
    QTest::newRow("coverage fraction") << "coverage" << QString(cov).replace("1,", "1.5,") << "";
    // Together with the next row: the three lists are required, while max_actions may be missing
    // and then stays out of the output.
    QTest::newRow("request only max_actions") << "request" << R"({"max_actions":3})" << "";
    QTest::newRow("request lists only") << "request" << R"({"allow_actions":[],"deny_actions":[],"target_routes":[]})"
                                        << R"({"allow_actions":[],"deny_actions":[],"target_routes":[]})";
    QTest::newRow("action result")
        << "actionResult" << R"({"action_id":"1","action_type":"tap","success":true,"message":"ok","latency_ms":12})"
        << R"({"action_id":"1","action_type":"tap","latency_ms":12,"message":"ok","success":true})";
    // The coverage text goes in at %1 and comes back with its own keys sorted as well. The absent
    // snapshot is allowed and adds no key.
    QTest::newRow("step result without snapshot")
        << "stepResult"
        << QString(R"({"success":false,"message":"m","actions_attempted":1,"actions_executed":0,"discovered_nodes":0,"discovered_edges":0,"coverage":%1,"actions":[]})").arg(QString::fromUtf8(coverage))
        << R"({"actions":[],"actions_attempted":1,"actions_executed":0,"coverage":{"critical_edges_total":3,"critical_edges_validated":-4,"visited_edges":2,"visited_nodes":1},"discovered_edges":0,"discovered_nodes":0,"message":"m","success":false})";
    // An empty message is a value and is kept; the next row shows that leaving the key out is a
    // failure.
    QTest::newRow("navigation empty message") << "navigation" << R"({"success":true,"message":""})"
                                              << R"({"message":"","success":true})";
    QTest::newRow("navigation without message") << "navigation" << R"({"success":true})" << "";
    QTest::newRow("action empty output") << "actionProvider" << R"({"success":true,"message":"","output":{}})"
                                         << R"({"message":"","output":{},"success":true})";
    QTest::newRow("action without output") << "actionProvider" << R"({"success":true,"message":""})" << "";
    QTest::newRow("event without entry") << "event" << R"({"event":"error_added"})" << "";
}

void TestRunKitBridge::codecs()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, output);
    const QJsonObject in = QJsonDocument::fromJson(input.toUtf8()).object();
    // Text that does not parse gives an empty object. Without this check a typo in a row that
    // expects a failure would pass for the wrong reason.
    QVERIFY(!in.isEmpty());
    const std::optional<QByteArray> out = kinds().value(kind)(in);
    // A failed decode becomes an empty byte array and so equals the empty output. A successful one
    // can't be mistaken for it, as even an empty object encodes to "{}".
    QCOMPARE(out.value_or(QByteArray()), output.toUtf8());
}

void TestRunKitBridge::snapshotNestsAndReadsIsoDates()
{
    UITopologySnapshot snapshot;
    snapshot.schemaVersion = QStringLiteral("1");
    snapshot.appID = QStringLiteral("dev.tolvar");
    // Whole seconds, like the text checked below, so the decoded time can be compared for exact
    // equality.
    snapshot.generatedAtUTC = QDateTime(QDate(2026, 12, 20), QTime(1, 2, 3), QTimeZone::utc());
    UITopologyNode node;
    node.id = QStringLiteral("n");
    snapshot.nodes = {node};
    UITopologyExploreStepResult step;
    step.snapshot = snapshot;
    const QByteArray bytes = DebugJSON::encode(step);
    // The snapshot must appear as a nested object and not as quoted text, with its keys sorted
    // too.
    QVERIFY(bytes.contains("\"snapshot\":{\"annotations\":[],\"app_id\":\"dev.tolvar\""));
    QVERIFY(bytes.contains("\"generated_at_utc\":\"2026-12-20T01:02:03Z\""));
    const auto back = json::decodeBytes<UITopologyExploreStepResult>(bytes);
    QVERIFY(back && back->snapshot);
    QCOMPARE(back->snapshot->generatedAtUTC, snapshot.generatedAtUTC);
    QCOMPARE(back->snapshot->nodes.size(), 1);

    QJsonObject numeric = QJsonDocument::fromJson(DebugJSON::encode(snapshot)).object();
    // The date has to be ISO text: a number in its place is refused, and so is a missing key
    // further down.
    numeric.insert("generated_at_utc", 1766192523);
    QVERIFY(!json::decode<UITopologySnapshot>(numeric));
    numeric.remove("generated_at_utc");
    QVERIFY(!json::decode<UITopologySnapshot>(numeric));
}

void TestRunKitBridge::topologyDefaultsAnswerNothingOnMain()
{
    BareTopology topology;
    QVERIFY(!await(topology.snapshot()));
    QVERIFY(!await(topology.exploreStep(UITopologyExploreRequest{})));
    QVERIFY(!await(topology.coverage()));
    // From a worker: the answer comes after the hop to main.
    auto fromWorker = QtConcurrent::run([&topology]() {
        return DebugProviders::callOnMain<std::optional<UITopologyCoverage>>([&topology]() { return topology.coverage(); });
    });
    // Spins the main event loop, which the worker's call needs in order to be served. Asking for
    // result() right away would block this thread while the worker waits for it.
    QTRY_VERIFY(fromWorker.isFinished());
    QVERIFY(!fromWorker.result());
}

void TestRunKitBridge::callOnMainFromMainRunsThere()
{
    // The operation waits on the event loop itself; on the main thread it
    // must run right there instead of waiting for a loop it blocks.
    RecordingNavigation navigation;
    bool answered = false;
    // A blocked main thread runs no timer: the alarm ends a hung run.
    ::alarm(20);
    const NavigationResult result = DebugProviders::callOnMain<NavigationResult>([&navigation, &answered]() -> QCoro::Task<NavigationResult> {
        // Forces a real suspension that only a running event loop can end. An operation that never
        // suspends would finish even if callOnMain did not keep events going.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        answered = true;
        co_return co_await navigation.navigate(QStringLiteral("home"), StringMap{});
    });
    ::alarm(0);
    QVERIFY(answered);
    QVERIFY(result.success);
    QCOMPARE(navigation.ranOn, QCoreApplication::instance()->thread());
}

void TestRunKitBridge::callsFromAnotherThreadRunOnMain()
{
    RecordingNavigation navigation;
    auto worker = QtConcurrent::run([&navigation]() {
        return DebugProviders::callOnMain<NavigationResult>([&navigation]() {
            return navigation.navigate(QStringLiteral("home"), StringMap{});
        });
    });
    // As with the topology worker, main has to keep handling events here until the call has been
    // served.
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(worker.result().success);
    QCOMPARE(worker.result().message, QStringLiteral("opened home"));
    // Had the operation run in place, this would be a thread of the QtConcurrent pool.
    QCOMPARE(navigation.ranOn, QCoreApplication::instance()->thread());
}

void TestRunKitBridge::noServerEncodesNothing()
{
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, HalvikRunAppConfig{});
    // Lets the start tasks end first, so that the count taken below starts from a settled app.
    QTRY_VERIFY(kit.startTasksDone().isFinished());
    QVERIFY(!kit.debugServer());
    // Only the difference matters, so encodings made by earlier cases do no harm.
    const qint64 before = DebugJSON::encodedEventCount();
    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("no one listens")));
    QTRY_COMPARE(kit.observer().uniqueErrorCount(), 1);
    // The error is already counted, but an encoding could still follow it. Nothing signals that
    // none will come, so the test gives it 50 ms to show up.
    QTest::qWait(50);
    QCOMPARE(DebugJSON::encodedEventCount(), before);

    // A server without clients: still nothing.
    kit.setDebugServer(std::make_unique<DebugServer>(9333, QStringLiteral("test"), nullptr, nullptr, nullptr, nullptr, nullptr));
    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("still no one")));
    // The new message text makes this a second unique error, so reaching 2 shows the report was
    // handled. The server stays with the app for the next case.
    QTRY_COMPARE(kit.observer().uniqueErrorCount(), 2);
    QTest::qWait(50);
    QCOMPARE(DebugJSON::encodedEventCount(), before);
}

void TestRunKitBridge::broadcastReachesOnlyOpenClients()
{
    HalvikRunApp &kit = *HalvikRunApp::shared();
    QWebSocketServer server(QStringLiteral("debug"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QWebSocket *> accepted;
    connect(&server, &QWebSocketServer::newConnection, this, [&]() {
        while (server.hasPendingConnections())
            accepted.append(server.nextPendingConnection());
    });
    QWebSocket first;
    QWebSocket second;
    QStringList toFirst;
    QStringList toSecond;
    connect(&first, &QWebSocket::textMessageReceived, this, [&](const QString &m) { toFirst.append(m); });
    connect(&second, &QWebSocket::textMessageReceived, this, [&](const QString &m) { toSecond.append(m); });
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()));
    first.open(url);
    // Waiting here before opening the second socket fixes the order: accepted.at(0) is the peer of
    // first and accepted.at(1) the peer of second.
    QTRY_COMPARE(accepted.size(), 1);
    second.open(url);
    QTRY_COMPARE(accepted.size(), 2);
    // The server may accept a connection before the client side has seen the handshake end, so
    // both ends are awaited.
    QTRY_VERIFY(first.state() == QAbstractSocket::ConnectedState && second.state() == QAbstractSocket::ConnectedState);

    DebugServer *debug = kit.debugServer();
    QVERIFY(debug);
    auto closed = std::make_shared<WebSocketClient>(QUuid::createUuid(), accepted.at(0));
    auto open = std::make_shared<WebSocketClient>(QUuid::createUuid(), accepted.at(1));
    // Closed before it is registered, so the registry holds a client that is present but not open,
    // and the broadcast has to pass it over.
    closed->close();
    debug->clientRegistry.clients.insert(closed->id(), closed);
    debug->clientRegistry.clients.insert(open->id(), open);

    // Two new errors in one turn: one refresh, one event, the newest entry.
    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("first new")));
    kit.report(CaughtError::fromMessage(QStringLiteral("E"), QStringLiteral("second new")));
    QTRY_COMPARE(toSecond.size(), 1);
    // One message has arrived; the extra wait would let a second one show, which would mean the
    // two reports were not merged.
    QTest::qWait(200);
    QCOMPARE(toSecond.size(), 1);
    QVERIFY(toFirst.isEmpty());
    QCOMPARE(closed->sentCount(), 0);
    const QString message = toSecond.first();
    QVERIFY(message.startsWith(QStringLiteral("{\"entry\":{")));
    QVERIFY(message.endsWith(QStringLiteral("},\"event\":\"error_added\"}")));
    const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
    // The newer of the two (both may carry the same millisecond).
    const QString carried = event.value("entry").toObject().value("error").toString();
    QVERIFY2(carried == QLatin1String("second new") || carried == QLatin1String("first new"), qPrintable(carried));
    QVERIFY(event.value("entry").toObject().value("firstSeen").toString().endsWith(QLatin1Char('Z')));

    // The broadcast itself returns before any client has sent.
    const qint64 sentBefore = open->sentCount();
    debug->clientRegistry.broadcast("{}");
    // Events have not been handled since the broadcast, so an unchanged count shows the send was
    // only queued. The next line lets the loop run and sees it happen.
    QCOMPARE(open->sentCount(), sentBefore);
    QTRY_COMPARE(open->sentCount(), sentBefore + 1);
    QCOMPARE(closed->sentCount(), 0);
}

QTEST_MAIN(TestRunKitBridge)
#include "TestRunKitBridge.moc"
