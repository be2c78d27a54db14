/*
 * Checks that a page fetch follows redirects to public addresses or within the origin it started
 * from, refuses others, and gives up after five. init() swaps name look-up for a fixed table; each
 * redirect test then starts a ProxyServer on loopback, makes it the application proxy and fills in
 * its answers before it fetches. The verdict comes from two sides: the body, which is empty on
 * refusal, and the proxy's list of requests, which shows whether the target was contacted.
 * Resolver and proxy outlive a single test, so cleanup() resets both.
 */
#include <QTest>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "Services/Core/Async.h"
#include "Services/Finds/PageFetch.h"

using namespace tolvar;

namespace {

// The proxy through which the page fetch reaches every host in these tests,
// so that redirects to named hosts are followed without leaving the
// machine. It answers by the path asked for: a redirect to a given address,
// or a page. Every request is kept as "host path".
class ProxyServer
{
public:
    ProxyServer()
    {
        // No port is given, so the system picks a free one and port() has to be asked for it. A
        // failed listen aborts the run, since the tests would prove nothing without their proxy.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("cannot listen on the loopback interface");
        // One signal can stand for several waiting connections, so the loop takes all that are
        // pending.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The answer is stored under the path alone, so it serves whatever host is asked for. The
    // location goes out exactly as given, which lets a row send a relative path or another scheme.
    void redirect(const QString &path, const QByteArray &location, const QByteArray &status = "302 Found")
    {
        m_answers.insert(path, "HTTP/1.1 " + status + "\r\nLocation: " + location
                                   + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    void page(const QString &path, const QByteArray &body)
    {
        m_answers.insert(path, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    const QStringList &requests() const { return m_requests; }

private:
    // Collects one request, notes it in m_requests and writes the stored answer. A path without an
    // answer gets a 404.
    void serve(QTcpSocket *socket)
    {
        // deleteLater() waits for the event loop, so the socket is not destroyed while it is still
        // handling its own signal.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request may arrive in several pieces. The buffer is held by the lambda, so it outlives
        // serve() and is freed with the connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
            *buffer += socket->readAll();
            // The blank line ends the headers; until it has arrived there is nothing to parse yet.
            if (!buffer->contains("\r\n\r\n"))
                return;
            // Splitting at the line feed leaves a carriage return at the end of each line;
            // trimmed() takes it off the Host value below.
            const QList<QByteArray> lines = buffer->split('\n');
            // "GET http://host:port/path HTTP/1.1" through a proxy, else
            // "GET /path HTTP/1.1" with a Host header.
            const QByteArray target = lines.first().split(' ').value(1);
            QUrl url = QUrl::fromEncoded(target);
            if (url.host().isEmpty()) {
                for (const QByteArray &line : lines) {
                    if (line.toLower().startsWith("host:"))
                        url = QUrl(QStringLiteral("http://") + QString::fromLatin1(line.mid(5).trimmed()) + QString::fromLatin1(target));
                }
            }
            // host() leaves out the port, which differs from run to run, so tests can compare with
            // fixed text. The request is noted before the answer is looked up, so one that ends in
            // a 404 counts too.
            m_requests.append(url.host() + QLatin1Char(' ') + url.path());
            socket->write(m_answers.value(url.path(), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
            // Bytes still waiting are written before the socket closes, so the answer is not cut
            // short.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_answers;
    // In order of arrival and not cleared between fetches: a test that fetches twice sees the
    // requests of both.
    QStringList m_requests;
};

// The proxy lives in this same thread, so the wait has to keep the event loop running or no
// request would be answered.
QByteArray fetch(const QUrl &url)
{
    return Async::runToCompletion(PageFetch::body(url), std::chrono::seconds(60));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row where a _data()
// function supplies rows.
class TestPageFetch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void publicAddresses_data();
    void publicAddresses();
    void redirects_data();
    void redirects();
    void redirectCountIsBounded();
    void systemLookUpOfRedirectTarget();
};

void TestPageFetch::init()
{
    // Every name the tests use: public ones, and names of the user's own
    // machine and network.
    PageFetch::setResolver([](const QString &host) -> std::optional<QList<QHostAddress>> {
        static const QHash<QString, QList<QHostAddress>> names{
            {QStringLiteral("www.example.test"), {QHostAddress(QStringLiteral("93.184.216.34"))}},
            {QStringLiteral("short.example.test"), {QHostAddress(QStringLiteral("2606:2800:220:1::1"))}},
            {QStringLiteral("h1.example.test"), {QHostAddress(QStringLiteral("93.184.216.35"))}},
            {QStringLiteral("h2.example.test"), {QHostAddress(QStringLiteral("93.184.216.36"))}},
            {QStringLiteral("intern.example.test"), {QHostAddress(QStringLiteral("127.0.0.1"))}},
            {QStringLiteral("nas.example.test"), {QHostAddress(QStringLiteral("192.168.1.20"))}},
            {QStringLiteral("both.example.test"),
             {QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("10.0.0.5"))}},
            {QStringLiteral("v6lan.example.test"), {QHostAddress(QStringLiteral("fd12:3456::1"))}},
            {QStringLiteral("mesh.example.test"), {QHostAddress(QStringLiteral("100.101.102.103"))}},
            {QStringLiteral("nat64.example.test"), {QHostAddress(QStringLiteral("64:ff9b::a00:5"))}},
        };
        const auto found = names.constFind(host);
        // A name outside the table counts as one that cannot be resolved; the "unknown name" row
        // relies on this.
        if (found == names.cend())
            return std::nullopt;
        return *found;
    });
}

void TestPageFetch::cleanup()
{
    // An empty resolver brings back the system's look-up. The proxy must go as well, because its
    // port is dead once the test's ProxyServer is destroyed.
    PageFetch::setResolver({});
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// Besides one or more addresses inside each special range, there are rows just outside some of
// them, so that a mask that is too wide fails as surely as one that is too narrow.
void TestPageFetch::publicAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isPublic");
    // clang-format off
    QTest::newRow("public v4")            << "93.184.216.34"      << true;
    QTest::newRow("public v6")            << "2606:2800:220:1::1" << true;
    QTest::newRow("next to 172.16/12")    << "172.32.0.1"         << true;
    QTest::newRow("loopback")             << "127.0.0.1"          << false;
    QTest::newRow("loopback elsewhere")   << "127.8.9.10"         << false;
    QTest::newRow("loopback v6")          << "::1"                << false;
    // An address of the form ::ffff:a.b.c.d is an IPv4 address in v6 notation and has to be judged
    // by the part inside.
    QTest::newRow("loopback inside v6")   << "::ffff:127.0.0.1"   << false;
    QTest::newRow("private 10/8")         << "10.0.0.5"           << false;
    QTest::newRow("private 172.16/12")    << "172.31.255.254"     << false;
    QTest::newRow("private 192.168/16")   << "192.168.1.20"       << false;
    QTest::newRow("private inside v6")    << "::ffff:192.168.1.1" << false;
    QTest::newRow("unique local v6")      << "fd12:3456::1"       << false;
    QTest::newRow("link-local")           << "169.254.169.254"    << false;
    QTest::newRow("link-local v6")        << "fe80::1"            << false;
    QTest::newRow("unspecified")          << "0.0.0.0"            << false;
    QTest::newRow("unspecified v6")       << "::"                 << false;
    QTest::newRow("shared space start")   << "100.64.0.1"         << false;
    QTest::newRow("mesh VPN peer")        << "100.101.102.103"    << false;
    QTest::newRow("shared space end")     << "100.127.255.254"    << false;
    QTest::newRow("below shared space")   << "100.63.255.255"     << true;
    QTest::newRow("above shared space")   << "100.128.0.1"        << true;
    QTest::newRow("shared inside v6")     << "::ffff:100.64.0.1"  << false;
    QTest::newRow("protocol assignments") << "192.0.0.8"          << false;
    QTest::newRow("documentation")        << "192.0.2.10"         << false;
    QTest::newRow("next to 192.0.2/24")   << "192.0.3.10"         << true;
    QTest::newRow("benchmarking")         << "198.18.0.1"         << false;
    QTest::newRow("benchmarking end")     << "198.19.255.254"     << false;
    QTest::newRow("after benchmarking")   << "198.20.0.1"         << true;
    QTest::newRow("multicast")            << "224.0.0.251"        << false;
    QTest::newRow("multicast end")        << "239.255.255.250"    << false;
    QTest::newRow("reserved")             << "240.0.0.1"          << false;
    QTest::newRow("broadcast")            << "255.255.255.255"    << false;
    QTest::newRow("multicast v6")         << "ff02::fb"           << false;
    QTest::newRow("NAT64 of public")      << "64:ff9b::5db8:d822" << true;
    QTest::newRow("NAT64 of private")     << "64:ff9b::c0a8:114"  << false;
    QTest::newRow("NAT64 of loopback")    << "64:ff9b::7f00:1"    << false;
    QTest::newRow("NAT64 of shared")      << "64:ff9b::6440:1"    << false;
    QTest::newRow("6to4 of public")       << "2002:5db8:d822::1"  << true;
    QTest::newRow("6to4 of private")      << "2002:a00:5::1"      << false;
    QTest::newRow("6to4 of loopback")     << "2002:7f00:1::"      << false;
    // The same digits as the public 6to4 row under another prefix: nothing is embedded here, so
    // the address is judged as plain v6.
    QTest::newRow("next to 2002::/16")    << "2003:5db8:d822::1"  << true;
    // clang-format on
}

void TestPageFetch::publicAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, isPublic);
    const QHostAddress parsed(address);
    // A mistyped literal would parse to a null address; without this check a row expecting false
    // might pass for the wrong reason.
    QVERIFY(!parsed.isNull());
    QCOMPARE(PageFetch::isPublicAddress(parsed), isPublic);
}

void TestPageFetch::redirects_data()
{
    QTest::addColumn<QByteArray>("location"); // where the copied address redirects; $P the server's port
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("reached");     // the request that fetched the page; empty: refused
    // clang-format off
    QTest::newRow("same origin, relative")   << QByteArray("/page")                             << QByteArray("302 Found")         << "127.0.0.1 /page";
    QTest::newRow("another public host")     << QByteArray("http://www.example.test/page")      << QByteArray("301 Moved Permanently") << "www.example.test /page";
    QTest::newRow("public v6 host, 308")     << QByteArray("http://short.example.test/page")    << QByteArray("308 Permanent Redirect") << "short.example.test /page";
    QTest::newRow("see other")               << QByteArray("http://www.example.test/page")      << QByteArray("303 See Other")     << "www.example.test /page";
    QTest::newRow("name of loopback")        << QByteArray("http://intern.example.test/page")   << QByteArray("302 Found")         << "";
    QTest::newRow("name in the home net")    << QByteArray("http://nas.example.test/page")      << QByteArray("302 Found")         << "";
    // The name has a public address too, but every address must be public for the redirect to be
    // followed.
    QTest::newRow("one address private")     << QByteArray("http://both.example.test/page")     << QByteArray("302 Found")         << "";
    QTest::newRow("unique local v6 name")    << QByteArray("http://v6lan.example.test/page")    << QByteArray("307 Temporary Redirect") << "";
    QTest::newRow("mesh VPN name")           << QByteArray("http://mesh.example.test/page")     << QByteArray("302 Found")         << "";
    QTest::newRow("NAT64 of the home net")   << QByteArray("http://nat64.example.test/page")    << QByteArray("302 Found")         << "";
    QTest::newRow("shared space literal")    << QByteArray("http://100.64.0.9/page")            << QByteArray("302 Found")         << "";
    // $P gives the target the same port as the start address, so the host is the only part of the
    // origin that differs.
    QTest::newRow("6to4 loopback literal")   << QByteArray("http://[2002:7f00:1::1]:$P/page")   << QByteArray("302 Found")         << "";
    QTest::newRow("unknown name")            << QByteArray("http://nowhere.example.test/page")  << QByteArray("302 Found")         << "";
    // The host is that of the start address and only the port differs. That is another origin, so
    // the exception made for "/page" does not cover it.
    QTest::newRow("loopback, other port")    << QByteArray("http://127.0.0.1:1/page")           << QByteArray("302 Found")         << "";
    QTest::newRow("loopback v6 literal")     << QByteArray("http://[::1]:$P/page")              << QByteArray("302 Found")         << "";
    QTest::newRow("mapped loopback literal") << QByteArray("http://[::ffff:127.0.0.1]:$P/page") << QByteArray("302 Found")         << "";
    QTest::newRow("private literal")         << QByteArray("http://10.0.0.7/page")              << QByteArray("302 Found")         << "";
    QTest::newRow("metadata service")        << QByteArray("http://169.254.169.254/page")       << QByteArray("302 Found")         << "";
    QTest::newRow("unspecified literal")     << QByteArray("http://0.0.0.0:$P/page")            << QByteArray("302 Found")         << "";
    // The host resolves to a public address, so the scheme alone can be the reason for refusal.
    QTest::newRow("other scheme")            << QByteArray("ftp://www.example.test/page")       << QByteArray("302 Found")         << "";
    QTest::newRow("file")                    << QByteArray("file:///page")                      << QByteArray("302 Found")         << "";
    // clang-format on
}

void TestPageFetch::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, status);
    QFETCH(QString, reached);
    ProxyServer server;
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    // The port is known only once the server listens, so $P is filled in here and not in the data
    // rows.
    location.replace("$P", QByteArray::number(server.port()));
    server.redirect(QStringLiteral("/start"), location, status);
    server.page(QStringLiteral("/page"), "<p>Seite</p>");

    // The copied address itself is on the loopback interface: it is
    // fetched, only where it leads is checked.
    const QByteArray body = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(server.port())));
    // Shows that the fetch began at all; otherwise a refused row could pass with nothing sent.
    // value(0) gives an empty string if the list is empty.
    QCOMPARE(server.requests().value(0), QStringLiteral("127.0.0.1 /start"));
    if (reached.isEmpty()) {
        QCOMPARE(body, QByteArray());
        // An empty body could also come from a failed request. The count of one proves that the
        // target was not even asked.
        QCOMPARE(server.requests().size(), 1);
    } else {
        QCOMPARE(body, QByteArray("<p>Seite</p>"));
        QCOMPARE(server.requests(), (QStringList{QStringLiteral("127.0.0.1 /start"), reached}));
    }
}

// Counts requests on a chain in which every host is public, so the limit is the only thing that
// can end it.
void TestPageFetch::redirectCountIsBounded()
{
    ProxyServer server;
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    // /hop/N leads on to /hop/N-1 on the other of two hosts; /hop/0 is the page.
    for (int hop = 1; hop <= 6; ++hop) {
        const QByteArray host = hop % 2 ? "h1.example.test" : "h2.example.test";
        // From /hop/5 the path is www /hop/5, h1 /hop/4, h2 /hop/3, h1 /hop/2, h2 /hop/1, h1
        // /hop/0: five redirects and six requests.
        server.redirect(QStringLiteral("/hop/%1").arg(hop), "http://" + host + "/hop/" + QByteArray::number(hop - 1));
    }
    server.page(QStringLiteral("/hop/0"), "<p>Ziel</p>");

    QCOMPARE(fetch(QUrl(QStringLiteral("http://www.example.test/hop/5"))), QByteArray("<p>Ziel</p>"));
    QCOMPARE(server.requests().size(), 6);
    QCOMPARE(server.requests().last(), QStringLiteral("h1.example.test /hop/0"));

    // A sixth redirect is not followed.
    QCOMPARE(fetch(QUrl(QStringLiteral("http://www.example.test/hop/6"))), QByteArray());
    // Twelve is the six requests from before plus six new ones: www /hop/6 and five followed
    // redirects down to h2 /hop/1. Its redirect to /hop/0 is the sixth.
    QCOMPARE(server.requests().size(), 12);
    QCOMPARE(server.requests().last(), QStringLiteral("h2.example.test /hop/1"));
}

void TestPageFetch::systemLookUpOfRedirectTarget()
{
    // The system's own look-up, not the tests' table: "localhost" is this
    // machine.
    PageFetch::setResolver({});
    ProxyServer server;
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    server.redirect(QStringLiteral("/start"), "http://localhost:" + QByteArray::number(server.port()) + "/page");
    server.page(QStringLiteral("/page"), "<p>Seite</p>");
    QCOMPARE(fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/start").arg(server.port()))), QByteArray());
    QCOMPARE(server.requests(), QStringList{QStringLiteral("127.0.0.1 /start")});
}

QTEST_GUILESS_MAIN(TestPageFetch)
#include "TestPageFetch.moc"
