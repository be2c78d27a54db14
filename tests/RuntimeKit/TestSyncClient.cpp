/*
 * Runs GraphSyncClient against real loopback sockets and checks both directions: the request
 * lines, headers and JSON bodies it sends, and how it turns statuses, bodies and transport
 * failures into values or exceptions. A typical test sets the answer on a LoopbackServer, awaits a
 * client call, then reads the recorded requests, so the answer has to be set before the call it is
 * meant for. The server lives on the test's own thread and therefore answers while an event loop
 * runs there, inside the await or a QTest::qWait. The last tests swap in HostileHttpServer to
 * check the size cap and the time limits.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cmath>
#include <limits>

#include <QCoroTask>

#include "HostileHttpServer.h"
#include "Services/Core/Async.h"
#include "Sync/GraphSyncClient.h"

using namespace halvik;

namespace {

// One request as it arrived. The headers stay a list, so their order and any repeated name
// survive.
struct Request {
    QByteArray line;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Gives the value of the first match, ignoring case because HTTP header names have none. A
    // missing header and an empty one both give an empty array; use has() to tell them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QByteArray();
    }
    // Tests for the name alone, so a header sent with an empty value still counts as present. The
    // checks that no credential was sent rely on this.
    bool has(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// The tests fill this by position as {status, body, headers}, so the order of the fields matters.
// The headers are extras such as Location: serve() adds Content-Type, Content-Length and
// Connection itself.
struct Response {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A one-request-per-connection HTTP/1.1 server on the loopback interface.
class LoopbackServer : public QObject
{
public:
    LoopbackServer()
    {
        // No port is given, so the system picks a free one; two servers alive at once get
        // different ports. The address is known only after this call.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal can stand for several waiting connections, so the loop
            // drains them until it gets null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A pending socket starts as a child of the QTcpServer. Reparented, it lives as
                // long as this object, which frees it.
                socket->setParent(this);
                // This can fire several times for one request, as bytes arrive in pieces; serve()
                // collects them.
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { serve(socket); });
            }
        });
    }
    // Without a path this is the bare origin, which the tests hand to the client as its base URL.
    // With one it is a full address, as the redirect test needs for its Location header.
    QString base(const QString &path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The answer is not used up: it serves each later request until another replaces it, which is
    // why one call can cover several awaits in a row.
    void answer(Response response) { m_next = std::move(response); }
    // Holds complete requests in order of arrival. The tests await one call at a time, so index n
    // is the n-th call.
    QList<Request> requests;

private:
    // Runs for each piece of input and returns early twice: until the blank line that ends the
    // headers is there, and until the announced body is there. What came so far stays in m_buffers
    // for the next run.
    void serve(QTcpSocket *socket)
    {
        // Each connection has its own buffer, created empty on first use. The reference holds
        // until the entry is removed in the last line, so nothing may touch it after that.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Lines end in CR LF; splitting at LF leaves a CR on each, which trimmed() takes off
        // below.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        request.line = lines.first().trimmed();
        // Stays 0 when no Content-Length comes, so a GET is complete as soon as its headers are.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's CR LF CR LF. With end at 150 and a length of 24, the request
        // is complete at 178 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // Recorded before the reply goes out, so a test whose await has returned finds its request
        // in the list.
        requests.append(request);
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(m_next.status) + " Status\r\n";
        for (const auto &[name, value] : m_next.headers)
            reply += name + ": " + value + "\r\n";
        // The length comes from the real body, and these headers follow the extras from the
        // answer. One connection carries one request, as the Connection header tells the client.
        reply += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(m_next.body.size())
            + "\r\nConnection: close\r\n\r\n" + m_next.body;
        socket->write(reply);
        // Closes after the pending bytes are written, so even the 64 MiB answer is not cut short
        // on this side.
        socket->disconnectFromHost();
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    // Input of the connections whose request is not complete yet.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Until answer() is called the server replies 200 with an empty JSON object.
    Response m_next{200, "{}", {}};
};

// Canned bodies that decode for the endpoint they are used with. The name "Demo" is read back in
// headersPerCredential, which shows that the body reached the decoder.
const QByteArray projects = R"({"projects":[{"id":"p1","name":"Demo","createdAt":"2026-12-20T00:00:00Z"}]})";
const QByteArray ackAnswer = R"({"projectId":"p","instanceId":"i","ackSeq":3})";
const QByteArray pullAnswer = R"({"projectId":"p","instanceId":"i","count":0,"changes":[]})";
const QByteArray stateAnswer = R"({"projectId":"p","instanceId":"i","latestSeq":1,"ackSeq":1,"backlog":0})";
const QByteArray uploadAnswer = R"({"projectId":"p","instanceId":"i","accepted":1,"skipped":0})";
// The local sequence 1 is below the remote 2, in line with "behind" and "pull"; bodies() checks
// that the status decodes to that value.
const QByteArray compareAnswer = R"({"projectId":"p","instanceId":"i","status":"behind","action":"pull","local":{"seq":1},"remote":{"seq":2,"digest":"d","objectCount":0,"tableCounts":{}}})";
const QByteArray registerAnswer = R"({"instance":{"id":"i","projectId":"p","name":"n"},"reused":true})";

// The project's runner: it rethrows a task's exception (QCoro::waitFor, as
// built here, never returns once the awaited task has thrown).
template<typename T>
T await(QCoro::Task<T> task)
{
    // A QCoro task can be moved but not copied, so it is handed on. The timing tests check far
    // shorter limits of their own.
    return tolvar::Async::runToCompletion(std::move(task), std::chrono::seconds(60));
}

// The description of the error a call throws, or "" when it succeeds.
template<typename T>
QString failure(QCoro::Task<T> task)
{
    try {
        // The result is dropped. An exception that is not a KitError passes through to the caller,
        // and a test that cares about the exact error type needs its own try block.
        await(std::move(task));
    } catch (const KitError &error) {
        return error.description();
    }
    return QString();
}

// Text that is not a JSON object gives an empty one. Comparing objects instead of bytes makes the
// order of the keys irrelevant.
QJsonObject bodyOf(const Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Each test builds its own server and client, so none depends on another having run. QtTest runs a
// slot once for each row its _data twin adds.
class TestSyncClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headersPerCredential_data();
    void headersPerCredential();
    void joinsThePath_data();
    void joinsThePath();
    void queries();
    void bodies();
    void judgesStatuses_data();
    void judgesStatuses();
    void errorBodyRule_data();
    void errorBodyRule();
    void decoderErrorsPassThrough();
    void refusesNonFiniteNumbers();
    void redirectToAnotherOriginCarriesNoToken();
    void transportFailure();
    void oversizedAnswerIsCutOff();
    void endlessAnswerStaysNearTheCap();
    void tricklingAnswerEndsAtTheSessionLimit();
};

// The kind travels as an int and is cast back in the test. An empty header name marks the row that
// expects no credential header.
void TestSyncClient::headersPerCredential_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("admin") << int(GraphSyncAuthentication::Kind::adminToken) << QByteArray("x-admin-token") << QByteArray("secret");
    QTest::newRow("project") << int(GraphSyncAuthentication::Kind::projectToken) << QByteArray("Authorization") << QByteArray("Bearer secret");
    QTest::newRow("none") << int(GraphSyncAuthentication::Kind::none) << QByteArray() << QByteArray();
}

// Sends one GET and one POST with the same credential, so both ways of building a request are
// covered.
void TestSyncClient::headersPerCredential()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    LoopbackServer server;
    server.answer({200, projects, {}});
    // The token text is given for Kind::none too. That row thus shows that the kind keeps the
    // headers out, not a missing token.
    GraphSyncAuthentication auth{GraphSyncAuthentication::Kind(kind), QStringLiteral("secret")};
    GraphSyncClient client(QUrl(server.base()), auth);
    const GraphSyncListProjectsResponse answer = await(client.listProjects());
    QCOMPARE(answer.projects.first().name, QStringLiteral("Demo"));
    // The second call decodes another type, so the answer has to change between the two.
    server.answer({200, registerAnswer, {}});
    await(client.registerInstance(QStringLiteral("n"), QStringLiteral("linux")));
    // Comes before the indexing below: a failed QCOMPARE leaves the function, so at(1) is not
    // reached with too few requests.
    QCOMPARE(server.requests.size(), 2);
    for (const Request &r : server.requests) {
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("no-cache, no-store, max-age=0"));
        QCOMPARE(r.header("Pragma"), QByteArray("no-cache"));
        if (header.isEmpty()) {
            QVERIFY(!r.has("x-admin-token"));
            QVERIFY(!r.has("Authorization"));
        } else {
            QCOMPARE(r.header(header), value);
        }
    }
    const Request &get = server.requests.at(0);
    QCOMPARE(get.line, QByteArray("GET /v1/projects HTTP/1.1"));
    QVERIFY(!get.has("Content-Type"));
    QVERIFY(get.body.isEmpty());
    const Request &post = server.requests.at(1);
    QCOMPARE(post.line, QByteArray("POST /v1/instances HTTP/1.1"));
    QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(bodyOf(post), QJsonDocument::fromJson(R"({"name":"n","platform":"linux"})").object());
}

// Base path and path must meet in exactly one slash, whichever side brings it: "/api/" with
// "/v1/projects" and "/api" with "v1/projects" both give "/api/v1/projects".
void TestSyncClient::joinsThePath_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("no base path")          << QString()                << "/v1/projects" << "/v1/projects";
    QTest::newRow("base with slash")       << QStringLiteral("/api/")  << "/v1/projects" << "/api/v1/projects";
    QTest::newRow("base without slash")    << QStringLiteral("/api")   << "/v1/projects" << "/api/v1/projects";
    QTest::newRow("path without slash")    << QStringLiteral("/api")   << "v1/projects"  << "/api/v1/projects";
    // The value "a b&c" has to arrive as one item, so the space becomes %20 and the ampersand %26.
    // The base URL's old=1 is gone, because given items replace the query and do not extend it.
    QTest::newRow("base query replaced")   << QStringLiteral("/api?old=1") << "/v1/sync/state" << "/api/v1/sync/state?instanceId=a%20b%26c";
    // clang-format on
}

void TestSyncClient::joinsThePath()
{
    QFETCH(QString, basePath);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Nothing listens here and nothing needs to: requestURL() is called directly and no request is
    // sent.
    GraphSyncClient client(QUrl(QStringLiteral("http://127.0.0.1:1") + basePath), GraphSyncAuthentication::none());
    // The row whose path contains "state" is the one that passes a query item.
    const QList<QPair<QString, QString>> query = path.contains(QLatin1String("state"))
        ? QList<QPair<QString, QString>>{{QStringLiteral("instanceId"), QStringLiteral("a b&c")}}
        : QList<QPair<QString, QString>>{};
    const QUrl url = client.requestURL(path, query);
    // Dropping scheme and authority leaves path and query. The encoded form is compared, since a
    // decoded one could hide a missing escape.
    QCOMPARE(QString::fromLatin1(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)), expected);
    // Without query items the base URL's query stays.
    if (basePath.contains(QLatin1Char('?')))
        QCOMPARE(client.requestURL(path, {}).query(), QStringLiteral("old=1"));
}

// Compares whole request lines, so the order of the parameters is part of the check, as are the
// ones left out.
void TestSyncClient::queries()
{
    LoopbackServer server;
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::projectToken(QStringLiteral("t")));
    server.answer({200, pullAnswer, {}});
    // Without a sinceVersion the since value is repeated, so 40 appears twice. False for
    // includeOwn and an empty tenant both leave their parameter out.
    await(client.pull(QStringLiteral("i"), 40, std::nullopt, 10, false, QString()));
    // Here the version is given, so since stays 40 and sinceVersion is 7.
    await(client.pull(QStringLiteral("i"), 40, 7, 10, true, QStringLiteral("acme")));
    // A negative position is sent as it is, in both parameters, and not raised to 0.
    await(client.pull(QStringLiteral("i"), -3, std::nullopt, 10, false, std::nullopt));
    server.answer({200, stateAnswer, {}});
    await(client.state(QStringLiteral("i"), false, std::nullopt));
    await(client.state(QStringLiteral("i"), true, QStringLiteral("acme")));
    QStringList lines;
    for (const Request &r : server.requests) {
        lines.append(QString::fromLatin1(r.line));
        QVERIFY(!r.has("Content-Type"));
    }
    QCOMPARE(lines, (QStringList{"GET /v1/sync/pull?instanceId=i&since=40&sinceVersion=40&limit=10 HTTP/1.1",
                                 "GET /v1/sync/pull?instanceId=i&since=40&sinceVersion=7&limit=10&includeOwn=true&tenantId=acme HTTP/1.1",
                                 "GET /v1/sync/pull?instanceId=i&since=-3&sinceVersion=-3&limit=10 HTTP/1.1",
                                 "GET /v1/sync/state?instanceId=i HTTP/1.1",
                                 "GET /v1/sync/state?instanceId=i&includeDigest=true&tenantId=acme HTTP/1.1"}));
}

// Makes eight POST calls first and checks them afterwards by index: 0 and 1 are uploads, 2 is the
// ack, 3 and 4 compare, 5 and 6 register, 7 creates a project.
void TestSyncClient::bodies()
{
    LoopbackServer server;
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::adminToken(QStringLiteral("t")));
    GraphSyncUploadChange change;
    change.tableName = QStringLiteral("t");
    change.rowKey = QStringLiteral("k");
    change.operation = GraphSyncOperation::delete_;
    server.answer({200, uploadAnswer, {}});
    // The given version 7 goes into baseSeq as well, in place of the 5. The empty tenant is
    // written as "", unlike in a query, where it is left out.
    await(client.upload(QStringLiteral("i"), 5, 7, QStringLiteral("key-1"), QString(), {change}));
    // With the version absent both fields take the 5. The absent tenant and key leave no trace,
    // while the empty change list is still written.
    await(client.upload(QStringLiteral("i"), 5, std::nullopt, std::nullopt, std::nullopt, {}));
    server.answer({200, ackAnswer, {}});
    await(client.ack(QStringLiteral("i"), 3, QString()));
    server.answer({200, compareAnswer, {}});
    const GraphSyncCompareResponse compared = await(client.compare(QStringLiteral("i"), 5, std::nullopt, std::nullopt, std::nullopt));
    QCOMPARE(compared.status, GraphSyncStatus::behind);
    // Unlike an upload, a comparison keeps both numbers apart: localSeq stays 5 and localVersion
    // is 9.
    await(client.compare(QStringLiteral("i"), 5, QStringLiteral("abc"), 9, QStringLiteral("acme")));
    server.answer({200, registerAnswer, {}});
    // An empty platform and an absent one give the same body, with the name alone.
    await(client.registerInstance(QStringLiteral("n"), QString()));
    await(client.registerInstance(QStringLiteral("n"), std::nullopt));
    // An empty project name is sent as "" and also accepted in the answer.
    server.answer({200, "{\"project\":{\"id\":\"p\",\"name\":\"\",\"createdAt\":\"c\"},\"token\":\"tok\"}", {}});
    await(client.createProject(QString()));

    const auto body = [&](int i) { return bodyOf(server.requests.at(i)); };
    const auto expect = [](const char *text) { return QJsonDocument::fromJson(text).object(); };
    QCOMPARE(server.requests.at(0).line, QByteArray("POST /v1/sync/upload HTTP/1.1"));
    QCOMPARE(body(0), expect(R"({"tenantId":"","instanceId":"i","baseSeq":7,"baseVersion":7,"idempotencyKey":"key-1","changes":[{"tableName":"t","rowKey":"k","operation":"delete"}]})"));
    QCOMPARE(body(1), expect(R"({"instanceId":"i","baseSeq":5,"baseVersion":5,"changes":[]})"));
    QCOMPARE(server.requests.at(2).line, QByteArray("POST /v1/sync/ack HTTP/1.1"));
    QCOMPARE(body(2), expect(R"({"tenantId":"","instanceId":"i","ackSeq":3})"));
    QCOMPARE(body(3), expect(R"({"instanceId":"i","localSeq":5,"localVersion":5})"));
    QCOMPARE(body(4), expect(R"({"tenantId":"acme","instanceId":"i","localSeq":5,"localVersion":9,"localDigest":"abc"})"));
    QCOMPARE(body(5), expect(R"({"name":"n"})"));
    QCOMPARE(body(6), expect(R"({"name":"n"})"));
    QCOMPARE(server.requests.at(7).line, QByteArray("POST /v1/projects HTTP/1.1"));
    QCOMPARE(body(7), expect(R"({"name":""})"));
    for (const Request &r : server.requests)
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
}

// The rows sit on both edges of 200 to 299, the range that counts as success. An empty error text
// marks a row that must succeed; 300 and 304 are errors like 404.
void TestSyncClient::judgesStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("199") << 199 << QStringLiteral("Sync server error (199): No error body");
    QTest::newRow("200") << 200 << QString();
    QTest::newRow("299") << 299 << QString();
    QTest::newRow("300") << 300 << QStringLiteral("Sync server error (300): No error body");
    QTest::newRow("304") << 304 << QStringLiteral("Sync server error (304): No error body");
    QTest::newRow("404") << 404 << QStringLiteral("Sync server error (404): No error body");
    QTest::newRow("500") << 500 << QStringLiteral("Sync server error (500): No error body");
}

void TestSyncClient::judgesStatuses()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    LoopbackServer server;
    // A row that must succeed needs a body that decodes, or it would fail for another reason. The
    // others send no body, hence "No error body".
    server.answer({status, error.isEmpty() ? ackAnswer : QByteArray(), {}});
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::none());
    QCOMPARE(failure(client.ack(QStringLiteral("i"), 3, std::nullopt)), error);
}

// The rule: a non-empty string under "error" is the message, any other readable text is shown
// whole, an empty body and one that is not UTF-8 get fixed texts.
void TestSyncClient::errorBodyRule_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("error text")        << QByteArray(R"({"error":"conflict"})") << QStringLiteral("conflict");
    QTest::newRow("empty error text")  << QByteArray(R"({"error":""})")         << QStringLiteral(R"({"error":""})");
    QTest::newRow("error number")      << QByteArray(R"({"error":5})")          << QStringLiteral(R"({"error":5})");
    // The outer spaces come back too: the body is shown untrimmed, like the line break of the
    // plain text below.
    QTest::newRow("no error member")   << QByteArray(" {\"message\":\"x\"} ")   << QStringLiteral(" {\"message\":\"x\"} ");
    QTest::newRow("array")             << QByteArray(R"(["error"])")            << QStringLiteral(R"(["error"])");
    QTest::newRow("plain text")        << QByteArray("Bad gateway\n")           << QStringLiteral("Bad gateway\n");
    QTest::newRow("empty")             << QByteArray()                          << QStringLiteral("No error body");
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so there is no text to show.
    QTest::newRow("not UTF-8")         << QByteArray("\xff\xfe\x80")            << QStringLiteral("Unknown server error");
    // clang-format on
}

void TestSyncClient::errorBodyRule()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // The rule is checked on its own first and then through a real 409, where the status comes in
    // front: "Sync server error (409): conflict".
    QCOMPARE(GraphSyncClient::parseErrorMessage(body), message);
    LoopbackServer server;
    server.answer({409, body, {}});
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::none());
    QCOMPARE(failure(client.listInstances()), QStringLiteral("Sync server error (409): ") + message);
}

// A success status with a body that does not fit gives the decoder's own DecodeError, not an error
// of the client, so callers keep the kind and the place.
void TestSyncClient::decoderErrorsPassThrough()
{
    LoopbackServer server;
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::none());
    // An empty body is not read as an empty list.
    server.answer({200, QByteArray(), {}});
    QVERIFY_THROWS_EXCEPTION(DecodeError, await(client.listProjects()));
    server.answer({200, R"({"projectId":"p","latestSeq":1})", {}});
    try {
        await(client.listInstances());
        QFAIL("decoded");
    } catch (const DecodeError &error) {
        QCOMPARE(error.kind(), QStringLiteral("missing key"));
        QCOMPARE(error.path(), QStringLiteral("instances"));
    }
}

// JSON has no form for NaN, so encoding fails and the call ends before anything is sent.
void TestSyncClient::refusesNonFiniteNumbers()
{
    LoopbackServer server;
    server.answer({200, uploadAnswer, {}});
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::none());
    GraphSyncUploadChange change;
    change.tableName = QStringLiteral("t");
    change.rowKey = QStringLiteral("k");
    GraphSyncJSONValue::Object members;
    // The NaN sits inside an array inside an object, {"x":[NaN]}, so a check of the top level
    // alone would miss it.
    members.insert(QStringLiteral("x"), GraphSyncJSONValue::array({GraphSyncJSONValue::number(std::numeric_limits<double>::quiet_NaN())}));
    change.payload = GraphSyncJSONValue::object(members);
    QCOMPARE(failure(client.upload(QStringLiteral("i"), 0, std::nullopt, std::nullopt, std::nullopt, {change})),
             QStringLiteral("Failed to encode sync request payload"));
    // Gives the server time to receive a request that was sent after all; without it the list
    // could be empty merely because the event loop had not run.
    QTest::qWait(50);
    QVERIFY(server.requests.isEmpty());
}

// Both servers share a host but not a port, which makes them different origins. The redirect is
// refused outright, not followed without the token.
void TestSyncClient::redirectToAnotherOriginCarriesNoToken()
{
    LoopbackServer elsewhere;
    elsewhere.answer({200, projects, {}});
    LoopbackServer server;
    server.answer({302, QByteArray(), {{"Location", elsewhere.base(QStringLiteral("/v1/projects")).toLatin1()}}});
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::adminToken(QStringLiteral("secret")));
    try {
        await(client.listProjects());
        QFAIL("the redirect was followed");
    } catch (const GraphSyncTransportError &error) {
        QCOMPARE(error.code(), QNetworkReply::InsecureRedirectError);
    }
    QTest::qWait(50);
    QCOMPARE(server.requests.size(), 1);
    // Runs before the check for an empty list, so a followed redirect that carried the token fails
    // on the token.
    for (const Request &r : elsewhere.requests)
        QVERIFY(!r.has("x-admin-token"));
    QVERIFY(elsewhere.requests.isEmpty());
}

void TestSyncClient::transportFailure()
{
    quint16 port = 0;
    {
        // The server is gone at the end of this scope and its port is closed, so the connection
        // below is refused.
        LoopbackServer gone;
        port = gone.port();
    }
    GraphSyncClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), GraphSyncAuthentication::none());
    try {
        await(client.listProjects());
        QFAIL("no failure");
    } catch (const GraphSyncTransportError &error) {
        QCOMPARE(error.code(), QNetworkReply::ConnectionRefusedError);
    }
    try {
        // This text gives neither scheme nor host. The call fails with a GraphSyncClientError
        // naming the path, a different type from the transport error above.
        GraphSyncClient bad(QUrl(QStringLiteral("not a url")), GraphSyncAuthentication::none());
        await(bad.listProjects());
        QFAIL("no failure");
    } catch (const GraphSyncClientError &error) {
        QCOMPARE(error.description(), QStringLiteral("Invalid sync URL path: /v1/projects"));
    }
}

void TestSyncClient::oversizedAnswerIsCutOff()
{
    LoopbackServer server;
    // One byte over the cap: 67108864 + 1 = 67108865. Spaces are no JSON document either, so the
    // description is compared to prove that the size ended the call and not the decoder.
    server.answer({200, QByteArray(64 * 1024 * 1024 + 1, ' '), {}});
    GraphSyncClient client(QUrl(server.base()), GraphSyncAuthentication::none());
    try {
        await(client.listProjects());
        QFAIL("an oversized answer was read");
    } catch (const GraphSyncTransportError &error) {
        QCOMPARE(error.description(), QStringLiteral("The sync server's answer exceeds 67108864 bytes"));
    }
}

void TestSyncClient::endlessAnswerStaysNearTheCap()
{
    using tolvar::testing::HostileHttpServer;
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory in quarantine: the peak counts it.
    QSKIP("the peak resident size includes the address sanitizer's quarantine");
#endif
    // A chunked answer announces no total length, so the cap has to work on the bytes that arrive.
    HostileHttpServer server(HostileHttpServer::Mode::EndlessChunked);
    GraphSyncClient client(QUrl(server.baseUrl()), GraphSyncAuthentication::none());
    // The peak is a high-water mark. Without the reset, the 64 MiB answer of the test before could
    // hide the growth measured here, so this comes before the first reading.
    if (!tolvar::testing::resetPeakResident())
        QSKIP("the kernel cannot reset the peak resident size");
    const qint64 before = tolvar::testing::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    try {
        await(client.listProjects());
        QFAIL("an endless answer was read");
    } catch (const GraphSyncTransportError &error) {
        QCOMPARE(error.description(), QStringLiteral("The sync server's answer exceeds 67108864 bytes"));
    }
    const qint64 grown = tolvar::testing::peakResidentBytes() - before;
    // The answer's cap plus a few MB of buffers, whatever the server sends.
    QVERIFY2(grown < 64ll * 1024 * 1024 + 8 * 1024 * 1024, qPrintable(QString::number(grown)));
    // Allows the server 16 MiB beyond the cap, since it can be ahead of the client by what the
    // socket buffers hold.
    QVERIFY(server.bodyBytesSent() < 64ll * 1024 * 1024 + 16 * 1024 * 1024);
    QVERIFY(clock.elapsed() < 20000);
}

void TestSyncClient::tricklingAnswerEndsAtTheSessionLimit()
{
    using tolvar::testing::HostileHttpServer;
    HostileHttpServer trickle(HostileHttpServer::Mode::Trickle);
    // A byte a second keeps an idle time-out of 1.5 s from ever firing;
    // the session's limit holds for the whole request.
    const auto session = GraphSyncClient::makeNoCacheSession(1.5);
    // The client gets a plain pointer; the session stays owned here. It is declared before the
    // clients and so outlives them.
    GraphSyncClient client(QUrl(trickle.baseUrl()), GraphSyncAuthentication::none(), session.get());
    QElapsedTimer clock;
    clock.start();
    // Kept outside the try block for the comparison with the silent server below.
    QNetworkReply::NetworkError trickled = QNetworkReply::NoError;
    QString trickledText;
    try {
        await(client.listProjects());
        QFAIL("a trickling answer was accepted");
    } catch (const GraphSyncTransportError &error) {
        trickled = error.code();
        trickledText = error.description();
    }
    const qint64 elapsed = clock.elapsed();
    // The limit is 1500 ms. The lower bound leaves 100 ms for timer tolerance, the upper one a
    // second for a slow machine.
    QVERIFY2(elapsed >= 1400 && elapsed < 2500, qPrintable(QString::number(elapsed)));
    // Shows that the call ended in the middle of a body and not before the answer had begun.
    QVERIFY(trickle.bodyBytesSent() >= 1);

    // The same failure as a server that sends nothing at all.
    QTcpServer mute;
    // Listens, but nothing handles its connections, so a client connects and waits in vain.
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    GraphSyncClient idle(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(mute.serverPort())), GraphSyncAuthentication::none(),
                         session.get());
    try {
        await(idle.listProjects());
        QFAIL("a silent server was accepted");
    } catch (const GraphSyncTransportError &error) {
        QCOMPARE(trickled, error.code());
        QCOMPARE(trickledText, error.description());
    }

    // An injected shorter limit wins over the session's.
    GraphSyncClient quick(QUrl(trickle.baseUrl()), GraphSyncAuthentication::none(), session.get());
    // At 300 ms this ends well before the session's 1500. The bound of 1200 below tells the two
    // apart.
    quick.setRequestDeadlineMs(300);
    clock.restart();
    QVERIFY(!failure(quick.listProjects()).isEmpty());
    QVERIFY(clock.elapsed() < 1200);
}

// Starts a QCoreApplication, which gives the sockets and timers an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestSyncClient)
#include "TestSyncClient.moc"
