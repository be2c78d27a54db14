/*
 * Checks that fetching a web page stops at a size limit even when the server never stops sending.
 * A loopback server inside the test sends an endless body; one test inspects the text that comes
 * back from the fetch, the other runs a whole clipboard capture with a fake tool in place of the
 * agent. The server's handlers run on the test's own thread, so both tests have to wait in a way
 * that keeps the event loop turning.
 */
#include <QTest>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "FakeTool.h"
#include "Services/Core/Clipboard.h"
#include "Services/Finds/FindStore.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

namespace {

// Answers every request with a page that never ends: the headers, `head`,
// then the same text again and again for as long as the peer reads.
class EndlessServer
{
public:
    EndlessServer(QByteArray head, QByteArray repeated) : m_head(std::move(head)), m_repeated(std::move(repeated))
    {
        // No port is given, so the system picks a free one, and url() reads it back with
        // serverPort().
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on the loopback interface");
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/endlos").arg(m_server.serverPort())); }
    qint64 sent() const { return m_sent; }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
            socket->readAll();
            // readyRead can fire more than once for one request. The flag keeps a second set of
            // headers out of the middle of the body.
            if (m_answered)
                return;
            m_answered = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + m_head);
            more(socket);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket]() {
            // Each finished write triggers the next one, but only while less than 256 KiB is
            // queued. A slow reader therefore cannot make the buffer grow without bound.
            if (socket->bytesToWrite() < 256 * 1024)
                more(socket);
        });
    }
    void more(QTcpSocket *socket)
    {
        // Once the peer has hung up, the chain of writes ends here.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray chunk;
        // Whole copies only, so a chunk may run slightly over: the 7 bytes of "Endlos " fit 9363
        // times and give 65541 bytes. m_repeated must not be empty, or the loop would not end.
        while (chunk.size() < 64 * 1024)
            chunk += m_repeated;
        // Counts body bytes handed to the socket, which may be more than the peer has read.
        m_sent += socket->write(chunk);
    }

    QTcpServer m_server;
    QByteArray m_head;
    QByteArray m_repeated;
    bool m_answered = false;
    qint64 m_sent = 0;
};

} // namespace

class TestStorePageLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endlessPageIsCutAtTheLimit();
    void captureOfEndlessPageEnds();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestStorePageLimit::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStorePageLimit::endlessPageIsCutAtTheLimit()
{
    // Two-byte characters after one single byte: the limit falls inside a
    // character, which is dropped, and the rest still reads as text.
    EndlessServer server("x", "ä");
    const QString text = Async::runToCompletion(TolvarStore::fetchPageText(server.url()), std::chrono::seconds(60));
    // The text has a limit of its own, 1 + 7999 = 8000 characters, far below the 2 MiB read. Of
    // 2097152 bytes the "x" takes one, and the odd 2097151 left over cut the last "ä" in half.
    QCOMPARE(text, QStringLiteral("x") + QString(7999, QChar(0x00E4)));
    // Read up to the limit, not beyond what a few chunks in flight add.
    QVERIFY(server.sent() >= 2 * 1024 * 1024);
    QVERIFY2(server.sent() < 64 * 1024 * 1024, qPrintable(QString::number(server.sent())));
}

void TestStorePageLimit::captureOfEndlessPageEnds()
{
    EndlessServer server("<html><body><p>", "Endlos ");
    FakeTool kimi(*m_home, QStringLiteral("kimi"), QByteArrayLiteral("FAKE_KIMI_DIR"));
    kimi.answer(0, R"({"title":"Endlose Seite"})");
    TolvarConfig config;
    config.aiProvider = QStringLiteral("kimi");
    // The config is not handed to the store, so it is saved before the store is built.
    config.save();
    auto clipboard = std::make_shared<RecordingClipboard>();
    StoreEnvironment env = StoreEnvironment::headless();
    env.findsDatabase = m_home->path(QStringLiteral("finds.db"));
    env.clipboard = clipboard;
    TolvarStore store(env);

    clipboard->setUserText(server.url().toString());
    store.captureFromClipboard();
    // The capture goes on after the call returns. This wait also drives the server, and it fails
    // if the endless page keeps the store busy.
    QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000);
    QCOMPARE(store.statusMessage(), QStringLiteral("✨ Endlose Seite"));
    QCOMPARE(store.cachedFinds().size(), 1);
    QCOMPARE(store.cachedFinds().first().rawValue, server.url().toString());
    // The page's text reached the agent.
    QCOMPARE(kimi.calls(), 1);
    // The doubled word occurs in the page body but not in the address, so a match shows that the
    // body was passed on.
    QVERIFY(kimi.argv(1).join(QLatin1Char(' ')).contains(QStringLiteral("Endlos Endlos")));
}

QTEST_GUILESS_MAIN(TestStorePageLimit)
#include "TestStorePageLimit.moc"
