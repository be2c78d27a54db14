/*
 * Runs URLSessionTransport against small HTTP servers on the loopback interface and checks which
 * outcomes are results and which are exceptions. A test scripts the server's replies first, then
 * sends a request and waits for it with blockingWait, which hands back the result or throws. An
 * HTTP error status is still a result, while failures to get an answer are TransportError and a
 * non-HTTP address is a VantelKitError.
 */
#include <QtTest>

#include "BlockingWait.h"
#include "KitErrors.h"
#include "LoopbackHttpServer.h"
#include "TempHome.h"
#include "Transport.h"

using namespace vnk;
using tolvar::testing::LoopbackHttpServer;

class TestKitTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once, before the first test function, so m_home is filled by the time it
    // is used.
    void initTestCase() { m_home = std::make_unique<tolvar::testing::TempHome>(); }
    void errorStatusIsAResult();
    void nonHttpAddressIsNoResponse();
    void closedPortIsTransportError();
    void timeOutIsTransportError();
    void crossOriginRedirectIsNotFollowed();
    void sameOriginRedirectIsFollowed();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
    // One transport serves all tests in turn; the servers are created anew in each test that needs
    // one.
    URLSessionTransport m_transport;
};

void TestKitTransport::errorStatusIsAResult()
{
    LoopbackHttpServer server;
    auto reply = LoopbackHttpServer::answer(500, "kaputt");
    // Must be added before script() is called with the reply, as the request is answered from what
    // was scripted.
    reply.headers.append(qMakePair(QByteArray("X-Trace"), QByteArray("abc")));
    server.script(reply);
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/v1/x?y=1"));
    request.method = "PUT";
    request.body = "{\"a\":1}";
    request.headers.append(qMakePair(QByteArray("X-Custom"), QByteArray("v")));
    const HTTPResult result = blockingWait(m_transport.send(request));
    QCOMPARE(result.response.statusCode, 500);
    QCOMPARE(result.body, QByteArray("kaputt"));
    QVERIFY(result.response.headers.contains(qMakePair(QByteArray("X-Trace"), QByteArray("abc"))));
    QCOMPARE(server.requests().first().method, QByteArray("PUT"));
    QCOMPARE(server.requests().first().path, QByteArray("/v1/x?y=1"));
    QCOMPARE(server.requests().first().body, QByteArray("{\"a\":1}"));
    // The server lists header names in lower case, so X-Custom is looked up as x-custom.
    QCOMPARE(server.requests().first().headers.value("x-custom"), QByteArray("v"));
}

void TestKitTransport::nonHttpAddressIsNoResponse()
{
    // The file really exists, so the request has to fail because of its scheme and not because
    // nothing could be read.
    const QString file = m_home->writeFile(QStringLiteral("plain.txt"), "hello");
    HTTPRequest request;
    request.url = QUrl::fromLocalFile(file);
    try {
        blockingWait(m_transport.send(request));
        QFAIL("a file: address gave a result");
    } catch (const VantelKitError &e) {
        QCOMPARE(e, VantelKitError::invalidHTTPResponse());
    }
}

void TestKitTransport::closedPortIsTransportError()
{
    quint16 port = 0;
    {
        LoopbackHttpServer gone;
        port = gone.port();
    }
    HTTPRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QVERIFY_THROWS_EXCEPTION(TransportError, blockingWait(m_transport.send(request)));
}

void TestKitTransport::timeOutIsTransportError()
{
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::hold());
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    // The limit is short to keep the test quick; the request has to end through it, as an
    // exception and not as an empty result.
    request.timeoutMs = 300;
    QVERIFY_THROWS_EXCEPTION(TransportError, blockingWait(m_transport.send(request)));
}

void TestKitTransport::crossOriginRedirectIsNotFollowed()
{
    // The two servers differ only in their port, which is enough to make them different origins.
    // The Authorization header set below must not reach the second one.
    LoopbackHttpServer other;
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::redirect((other.baseUrl() + QStringLiteral("/steal")).toUtf8()));
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/start"));
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer secret")));
    try {
        const HTTPResult result = blockingWait(m_transport.send(request));
        QCOMPARE(result.response.statusCode, 302);
    } catch (const TransportError &) {
        // Refusing the redirect as an error is as good as returning it.
    }
    // Keeps the event loop running for a while, so that a follow-up request still under way could
    // arrive. Checked at once, an empty list might only mean that it was too early.
    QTest::qWait(200);
    QVERIFY(other.requests().isEmpty());
}

void TestKitTransport::sameOriginRedirectIsFollowed()
{
    LoopbackHttpServer server;
    // Replies are used in the order scripted: the redirect answers /here and the 200 answers
    // /there, so the last recorded path shows that the redirect was followed.
    server.script(LoopbackHttpServer::redirect((server.baseUrl() + QStringLiteral("/there")).toUtf8()));
    server.script(LoopbackHttpServer::answer(200, "arrived"));
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/here"));
    const HTTPResult result = blockingWait(m_transport.send(request));
    QCOMPARE(result.response.statusCode, 200);
    QCOMPARE(result.body, QByteArray("arrived"));
    QCOMPARE(server.requests().last().path, QByteArray("/there"));
}

QTEST_GUILESS_MAIN(TestKitTransport)
#include "TestKitTransport.moc"
