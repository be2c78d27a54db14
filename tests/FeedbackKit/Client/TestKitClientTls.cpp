/*
 * Runs a TLS listener on loopback, with a key and certificate made on the spot by the openssl
 * tool, and points a kit at it that already holds a stored sign-in. Bootstrap must finish,
 * starting a session must fail with TransportError, and the server must have received no decrypted
 * bytes. The sign-in has to be stored before the kit starts, or there would be no token to
 * withhold.
 */
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "KitClientRig.h"
#include "Core/KitErrors.h"
#include "TempHome.h"

using namespace vnk;
using namespace tolvar::testing;

// A loopback HTTPS server with a throw-away self-signed certificate: the
// kit refuses it, so the bearer token never leaves in a request.
class TestKitClientTls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }
    void untrustedCertificateIsRefused();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestKitClientTls::untrustedCertificateIsRefused()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    const QString key = m_home->path(QStringLiteral("key.pem"));
    const QString cert = m_home->path(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
                                               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // A missing openssl program makes this wait return false, so the test fails here instead of
    // being skipped.
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);

    QFile keyFile(key), certFile(cert);
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QByteArray received;
    connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            // On a TLS socket readyRead announces decrypted bytes, so handshake traffic alone
            // leaves the buffer empty.
            connect(socket, &QTcpSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
        }
    });

    KitClientRig rig;
    blockingWait(rig.storage->setData(R"({"accessToken":"tok","testerId":"t1","testerCode":"C1","projectId":"p1"})", "auth.p1.C1"));
    auto kit = rig.startKit(QStringLiteral("C1"), QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    blockingWait(kit->awaitBootstrap());
    QVERIFY_THROWS_EXCEPTION(TransportError, blockingWait(kit->startSession()));
    QVERIFY(received.isEmpty());
    // A refused certificate counts as a transport failure and must not sign the tester out.
    QVERIFY(kit->isAuthenticated());
}

QTEST_MAIN(TestKitClientTls)
#include "TestKitClientTls.moc"
