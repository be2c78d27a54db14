/*
 * Sends requests through the transport to servers on loopback and pins down how each kind of
 * ending reaches the caller. A complete answer is a result even with an error status. An answer
 * that is missing, too long or too slow is a transport error, and an address that is not HTTP
 * gives an error of its own. The server's replies are scripted before the send, because they are
 * used up in order as requests arrive. The last test goes through the whole kit to show what such
 * an error means for a queued row.
 */
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "LoopbackHttpServer.h"
#include "LoopbackServerThread.h"
#include "TempHome.h"
#include "Delivery/Transport.h"

using namespace vnk;
using tolvar::testing::LoopbackHttpServer;

namespace {
// Taken from the transport itself, so the sizes and limits below follow if the cap changes.
constexpr qint64 kCap = URLSessionTransport::maxBodyBytes;

// The error a request ended with, as the outbox sees it: true for a
// transport error (no answer), false when the request gave a result.
bool endsAsTransportError(URLSessionTransport &transport, const HTTPRequest &request)
{
    // Only TransportError is caught. An exception of another type leaves this helper and fails the
    // test, so it is never mistaken for a result.
    try {
        blockingWait(transport.send(request));
    } catch (const TransportError &) {
        return true;
    }
    return false;
}
} // namespace

class TestKitTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<tolvar::testing::TempHome>(); }
    void errorStatusIsAResult();
    void nonHttpAddressIsNoResponse();
    void closedPortIsTransportError();
    void timeOutIsTransportError();
    void crossOriginRedirectIsNotFollowed();
    void sameOriginRedirectIsFollowed();
    void bodyUpToTheCapArrivesWhole_data();
    void bodyUpToTheCapArrivesWhole();
    void endlessBodyStopsAtTheCap();
    void endlessBodyWaitsWhileTheCallerIsBusy();
    void tricklingAnswerEndsAtTheDeadline_data();
    void tricklingAnswerEndsAtTheDeadline();
    void tricklingDeliveryLeavesTheRowPending();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
    URLSessionTransport m_transport;
};

void TestKitTransport::errorStatusIsAResult()
{
    LoopbackHttpServer server;
    auto reply = LoopbackHttpServer::answer(500, "kaputt");
    reply.headers.append(qMakePair(QByteArray("X-Trace"), QByteArray("abc")));
    server.script(reply);
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/v1/x?y=1"));
    request.method = "PUT";
    request.body = "{\"a\":1}";
    request.headers.append(qMakePair(QByteArray("X-Custom"), QByteArray("v")));
    // A 500 does not throw: the service has answered, and judging the status is left to the
    // caller.
    const HTTPResult result = blockingWait(m_transport.send(request));
    QCOMPARE(result.response.statusCode, 500);
    QCOMPARE(result.body, QByteArray("kaputt"));
    QVERIFY(result.response.headers.contains(qMakePair(QByteArray("X-Trace"), QByteArray("abc"))));
    QCOMPARE(server.requests().first().method, QByteArray("PUT"));
    QCOMPARE(server.requests().first().path, QByteArray("/v1/x?y=1"));
    QCOMPARE(server.requests().first().body, QByteArray("{\"a\":1}"));
    // Recorded request headers are looked up in lower case, though X-Custom was sent. The response
    // header above is compared in the case the server gave it.
    QCOMPARE(server.requests().first().headers.value("x-custom"), QByteArray("v"));
}

void TestKitTransport::nonHttpAddressIsNoResponse()
{
    // The file exists and can be read, so the error comes from the kind of address and not from
    // missing content.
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
    // A server is opened only to learn a free port. It is gone at the end of the inner block, so
    // nothing listens there when the request goes out.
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
    // The request is taken but never answered, which leaves the 300 ms time-out to end it.
    server.script(LoopbackHttpServer::hold());
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    request.timeoutMs = 300;
    QVERIFY_THROWS_EXCEPTION(TransportError, blockingWait(m_transport.send(request)));
}

void TestKitTransport::crossOriginRedirectIsNotFollowed()
{
    // Both servers are on the same host, but a different port already makes a different origin.
    LoopbackHttpServer other;
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::redirect((other.baseUrl() + QStringLiteral("/steal")).toUtf8()));
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/start"));
    // Stands for a credential that must not travel to the other server.
    request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer secret")));
    try {
        const HTTPResult result = blockingWait(m_transport.send(request));
        QCOMPARE(result.response.statusCode, 302);
    } catch (const TransportError &) {
        // Refusing the redirect as an error is as good as returning it.
    }
    // Gives a followed redirect time to arrive and keeps events running meanwhile. Without the
    // wait, the list could be empty only because it was read too early.
    QTest::qWait(200);
    QVERIFY(other.requests().isEmpty());
}

void TestKitTransport::sameOriginRedirectIsFollowed()
{
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::redirect((server.baseUrl() + QStringLiteral("/there")).toUtf8()));
    // Replies are used in the order they were scripted: the redirect answers /here, and this one
    // answers /there.
    server.script(LoopbackHttpServer::answer(200, "arrived"));
    HTTPRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/here"));
    const HTTPResult result = blockingWait(m_transport.send(request));
    QCOMPARE(result.response.statusCode, 200);
    QCOMPARE(result.body, QByteArray("arrived"));
    QCOMPARE(server.requests().last().path, QByteArray("/there"));
}

void TestKitTransport::bodyUpToTheCapArrivesWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    // clang-format off
    QTest::newRow("empty")            << qint64(0)        << false;
    // Larger than one read, so the body has to be put together from several pieces.
    QTest::newRow("many read chunks") << 3 * 1024 * 1024LL << false;
    QTest::newRow("exactly the cap")  << kCap             << false;
    // The cap itself is still allowed, and the first byte beyond it turns the whole answer into an
    // error.
    QTest::newRow("one byte over")    << kCap + 1         << true;
    // clang-format on
}

void TestKitTransport::bodyUpToTheCapArrivesWhole()
{
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    QByteArray body(size, 'b');
    // The odd last byte makes a lost or misplaced tail visible in a body of equal letters. An
    // empty body has no last byte, so index -1 must be avoided.
    if (size > 0)
        body[size - 1] = 'e';
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::answer(200, body));
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    if (refused) {
        QVERIFY(endsAsTransportError(m_transport, request));
        return;
    }
    const HTTPResult result = blockingWait(m_transport.send(request));
    QCOMPARE(result.response.statusCode, 200);
    QCOMPARE(result.body.size(), size);
    QVERIFY(result.body == body);
}

void TestKitTransport::endlessBodyStopsAtTheCap()
{
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::endless());
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(endsAsTransportError(m_transport, request));
    // Well under the 60 s idle time-out, so it is the size of the answer that ends the request.
    QVERIFY2(clock.elapsed() < 20000, QByteArray::number(clock.elapsed()).constData());
    // What left the server beyond the cap sits in the sockets' kernel
    // buffers and one read chunk, never in an ever-growing reply.
    QVERIFY2(server.streamedBytes() < kCap + 8 * 1024 * 1024, QByteArray::number(server.streamedBytes()).constData());
}

void TestKitTransport::endlessBodyWaitsWhileTheCallerIsBusy()
{
    // The server on a thread of its own keeps sending while this thread
    // is blocked: only a bounded read buffer on Qt's network thread stops
    // the answer from piling up in memory meanwhile.
    tolvar::testing::LoopbackServerThread server([](LoopbackHttpServer &http) { http.script(LoopbackHttpServer::endless()); });
    server.startServing();
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    auto outcome = std::make_shared<tolvar::testing::Pending<HTTPResult>>();
    // Starts the send without waiting for it, so that this thread can block itself below. The
    // outcome is shared because the send fills it in later.
    tolvar::testing::spawn(m_transport.send(request), outcome);
    // More than 1 MB has to flow first, so the pause falls in the middle of a running download.
    QTRY_VERIFY_WITH_TIMEOUT(server.streamedBytes() > 1024 * 1024, 10000);
    const qint64 before = server.streamedBytes();
    // msleep and not qWait: this thread must process no events, so for 400 ms nothing here reads
    // the reply.
    QThread::msleep(400);
    const qint64 during = server.streamedBytes() - before;
    // Room for what the kernel's socket buffers take on loopback; an
    // unbounded reply takes hundreds of megabytes in this time.
    QVERIFY2(during < 16 * 1024 * 1024, QByteArray::number(during).constData());
    // Once events run again, reading goes on up to the cap and the request ends with the same
    // error as for a caller that was never busy.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
    QVERIFY_THROWS_EXCEPTION(TransportError, std::rethrow_exception(outcome->error));
}

void TestKitTransport::tricklingAnswerEndsAtTheDeadline_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("success status") << 200;
    // An error status alone is no result yet: while its body is unfinished, it ends at the
    // deadline like a success status.
    QTest::newRow("error status") << 500;
}

void TestKitTransport::tricklingAnswerEndsAtTheDeadline()
{
    QFETCH(int, status);
    LoopbackHttpServer server;
    server.script(LoopbackHttpServer::trickle(100, status));
    // A transport of its own keeps the short deadline away from the tests that share m_transport.
    URLSessionTransport transport;
    transport.setDeadlineMs(1000);
    HTTPRequest request;
    request.url = QUrl(server.baseUrl());
    QElapsedTimer clock;
    clock.start();
    auto outcome = std::make_shared<tolvar::testing::Pending<HTTPResult>>();
    tolvar::testing::spawn(transport.send(request), outcome);
    // The idle time-out (60 s) never fires: a byte comes every 100 ms.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 5000);
    // The deadline is 1000 ms. The lower bound allows for a timer that fires a little early, and
    // the upper one for a slow machine.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
    // Shows that the answer was under way and not just awaited. At one byte per 100 ms, about ten
    // are expected.
    QVERIFY(server.streamedBytes() > 3);
    // Has to come before the next line, since rethrow_exception must not be given a null pointer.
    QVERIFY(outcome->error);
    QVERIFY_THROWS_EXCEPTION(TransportError, std::rethrow_exception(outcome->error));
}

void TestKitTransport::tricklingDeliveryLeavesTheRowPending()
{
    tolvar::testing::KitClientRig rig;
    // Set before the kit is started. A stuck send then ends after about 800 ms, well within the 5
    // s allowed for the pass.
    rig.transportDeadlineMs = 800;
    rig.server.route("POST", "/v1/testers/me/bug-reports", {LoopbackHttpServer::trickle(100)});
    // Stores a signed-in tester before the kit starts. The key repeats the projectId and
    // testerCode of the value, p1 and C1.
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit();
    blockingWait(kit->awaitBootstrap());
    BugReportInput input;
    input.title = QStringLiteral("T");
    const std::optional<QString> id = blockingWait(kit->submitBugReportDurable(input));
    // The id is dereferenced below, so the optional must hold a value.
    QVERIFY(id);
    auto pass = std::make_shared<tolvar::testing::Pending<bool>>();
    tolvar::testing::spawnVoid(kit->flushOutbox(), pass);
    // The pass as a whole has to finish: an answer that never completes must not keep it open.
    QTRY_VERIFY_WITH_TIMEOUT(pass->done, 5000);
    QCOMPARE(blockingWait(kit->bugReportStatus(*id)), std::optional(OutboxItemStatus::Pending));
    const QList<OutboxRow> rows = rig.outboxRows();
    QCOMPARE(rows.size(), 1);
    // The row is pending again with no attempt counted, so running out of time does not use up a
    // try.
    QCOMPARE(rows.first().attempts, 0);
}

QTEST_GUILESS_MAIN(TestKitTransport)
#include "TestKitTransport.moc"
