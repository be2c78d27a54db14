// The feedback kit's durable outbox at the sizes a busy tester reaches, each
// beside the plain way of doing the same work in the same run:
// - enqueue of N rows (default 10,000; BENCH_OUTBOX_ROWS) into a kit
//   folder, against appending the same rows as lines to one file with a
//   flush to disk after each;
// - a drain of those N rows to a loopback HTTP server (its own thread),
//   against plain clients posting the same bodies with the same headers one
//   after another: Qt's own, and python3's http.client in a child process
//   (timed by itself, so its start-up does not count). Every client asks
//   for keep-alive. The drain runs twice: against a server that closes
//   each connection after its answer (all three clients then open one
//   connection per row), and against one that keeps connections alive, as
//   a real service does; the connections each client made are printed
//   beside the times;
// - the start-up crash-log drain of 500 and 2,000 lines (BENCH_CRASH_LINES):
//   the log into the crash cache, then every cached crash into the outbox.
// It prints times and ratios and never judges a figure.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "Core/BlockingWait.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "Core/KitJson.h"
#include "LoopbackHttpServer.h"
#include "LoopbackServerThread.h"
#include "Delivery/Outbox.h"
#include "Delivery/OutboxSender.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"
#include "Config/VantelKitConfig.h"

namespace {

using tolvar::testing::LoopbackHttpServer;
using tolvar::testing::LoopbackServerThread;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QList<int> sizesFrom(const char *name, QList<int> fallback)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return fallback;
    QList<int> sizes;
    for (const QByteArray &part : value.split(','))
        if (part.toInt() > 0)
            sizes.append(part.toInt());
    return sizes.isEmpty() ? fallback : sizes;
}

// A bug report body of the size the kit queues (text, device facts).
QByteArray reportBody(int i)
{
    QByteArray body = "{\"title\":\"Report " + QByteArray::number(i) + "\",\"description\":\"";
    body += QByteArray(1500, 'd');
    body += "\",\"severity\":\"medium\",\"category\":\"functional\",\"deviceInfo\":{\"platform\":\"linux\",\"osVersion\":\"6.1\"}}";
    return body;
}

// The loopback service on its own thread, as a real server is another process.
std::unique_ptr<LoopbackServerThread> startServer(bool keepAlive)
{
    auto server = std::make_unique<LoopbackServerThread>([keepAlive](LoopbackHttpServer &http) {
        http.setKeepAlive(keepAlive);
        http.setFallback(LoopbackHttpServer::answer(201, R"({"id":"b1","status":"new"})"));
        http.route("POST", "/auth/tester/anonymous",
                   {LoopbackHttpServer::answer(200, R"({"accessToken":"tok","refreshToken":"r","userType":"anonymous","tester":{"id":"t1","code":"C1","projectId":"p1"}})")});
    });
    server->startServing();
    return server;
}

double enqueueRows(const QString &dir, const QList<QByteArray> &bodies)
{
    auto storage = std::make_shared<vnk::FileStorage>(dir);
    vnk::Outbox outbox(storage);
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &body : bodies)
        if (!vnk::blockingWait(outbox.enqueue(QStringLiteral("bug_report"), body)))
            line(QStringLiteral("  enqueue failed"));
    return double(clock.nsecsElapsed()) / 1e6;
}

// The plain durable queue: one line per row appended, flushed to disk each time.
double appendRowsPlainly(const QString &path, const QList<QByteArray> &bodies)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    for (const QByteArray &body : bodies) {
        const QByteArray row = "{\"localId\":\"" + vnk::json::newLowerUuid().toUtf8() + "\",\"payload\":\"" + body.toBase64() + "\"}\n";
        if (::write(fd, row.constData(), size_t(row.size())) != row.size() || ::fdatasync(fd) != 0)
            line(QStringLiteral("  plain append failed"));
    }
    ::close(fd);
    return double(clock.nsecsElapsed()) / 1e6;
}

double drainRows(const QString &dir, const QString &base)
{
    auto storage = std::make_shared<vnk::FileStorage>(dir);
    vnk::Outbox outbox(storage);
    vnk::OutboxSenderContext context;
    context.transport = std::make_shared<vnk::URLSessionTransport>();
    context.baseURL = base;
    context.accessToken = QStringLiteral("tok");
    context.storage = storage;
    QElapsedTimer clock;
    clock.start();
    vnk::blockingWait(outbox.drain(vnk::outboxSender(context)));
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const auto left = vnk::blockingWait(outbox.storedList());
    if (left && !left->isEmpty())
        line(QStringLiteral("  %1 rows left after the drain").arg(left->size()));
    return ms;
}

// The drain's two halves on their own: the outbox's bookkeeping, with a
// sender that takes every row at once, and the kit's sender with its
// transport posting the same rows without an outbox around them.
double drainWithoutSending(const QString &dir)
{
    auto storage = std::make_shared<vnk::FileStorage>(dir);
    vnk::Outbox outbox(storage);
    QElapsedTimer clock;
    clock.start();
    vnk::blockingWait(outbox.drain([](vnk::OutboxRow) -> QCoro::Task<void> { co_return; }));
    return double(clock.nsecsElapsed()) / 1e6;
}

double sendWithoutOutbox(const QString &base, const QList<QByteArray> &bodies)
{
    vnk::OutboxSenderContext context;
    context.transport = std::make_shared<vnk::URLSessionTransport>();
    context.baseURL = base;
    context.accessToken = QStringLiteral("tok");
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &body : bodies) {
        vnk::OutboxRow row;
        row.localId = vnk::json::newLowerUuid();
        row.type = QStringLiteral("bug_report");
        row.payload = body;
        row.state = QStringLiteral("in_flight");
        try {
            vnk::blockingWait(vnk::sendOutboxRow(context, std::move(row)));
        } catch (const std::exception &) {
            line(QStringLiteral("  kit sender failed"));
        }
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// The plain client: Qt's own, one POST after another.
double postPlainly(const QString &base, const QList<QByteArray> &bodies)
{
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &body : bodies) {
        QNetworkRequest request(QUrl(base + QStringLiteral("/v1/testers/me/bug-reports")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer tok");
        request.setRawHeader("X-Idempotency-Key", vnk::json::newLowerUuid().toUtf8());
        QNetworkReply *reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 201)
            line(QStringLiteral("  plain post failed"));
        reply->deleteLater();
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// The plain non-Qt client: python3's http.client, which opens the
// connection anew whenever the server closed it, the bodies read from a
// file first. Its own loop time in ms, or a negative value when python3
// is not there.
double postWithPython(const QString &base, const QList<QByteArray> &bodies, const QString &scratch)
{
    const QString bodiesPath = scratch + QStringLiteral("/bodies.b64");
    QFile file(bodiesPath);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    for (const QByteArray &body : bodies)
        file.write(body.toBase64() + '\n');
    file.close();
    const QUrl url(base);
    static const char *script = R"(
import base64, http.client, sys, time, uuid
host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bodies = [base64.b64decode(l) for l in open(path, 'rb').read().split(b'\n') if l]
conn = http.client.HTTPConnection(host, port)
start = time.perf_counter()
for body in bodies:
    conn.request('POST', '/v1/testers/me/bug-reports', body=body, headers={
        'Content-Type': 'application/json', 'Authorization': 'Bearer tok',
        'X-Idempotency-Key': str(uuid.uuid4())})
    answer = conn.getresponse()
    answer.read()
    if answer.status != 201:
        print('plain python post failed', file=sys.stderr)
print((time.perf_counter() - start) * 1000.0)
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), url.host(), QString::number(url.port()), bodiesPath});
    if (!python.waitForStarted(10000))
        return -1;
    // The server answers on its own thread while this one waits.
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        line(QStringLiteral("  python client failed: ") + QString::fromUtf8(python.readAllStandardError()));
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

void crashDrain(int lines, const QString &base)
{
    // A fresh kit folder for each size: the kit's default one under this run's data home.
    QDir(vnk::FileStorage::defaultDirectory()).removeRecursively();
    auto storage = std::make_shared<vnk::FileStorage>();
    const vnk::VantelKitConfig config(QStringLiteral("p1"), QStringLiteral("C1"), base, true, true, true, true, false, 1, false, std::nullopt);
    auto provider = std::make_shared<vnk::StaticSnapshotProvider>(vnk::Snapshot{{QStringLiteral("platform"), QStringLiteral("linux")}},
                                                                  vnk::Snapshot{{QStringLiteral("version"), QStringLiteral("1.2")}});
    auto kit = vnk::blockingWait(vnk::VantelKit::initialize(config, std::make_shared<vnk::URLSessionTransport>(), provider, storage, {}));
    vnk::blockingWait(kit->awaitBootstrap());

    const QString log = *vnk::CrashHandler::defaultLogURL(QStringLiteral("p1"));
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += vnk::CrashHandler::formatRecord(QStringLiteral("Fatal signal 11 in worker %1").arg(i),
                                                QStringLiteral("frame #0 0x%1 in render()\\n").arg(i, 8, 16, QLatin1Char('0')).repeated(40));
    QFile file(log);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();

    vnk::CrashCache cache(storage);
    QElapsedTimer clock;
    clock.start();
    vnk::blockingWait(vnk::CrashHandler::drainPending(log, &cache));
    const double cached = double(clock.nsecsElapsed()) / 1e6;
    const qsizetype queued = vnk::blockingWait(kit->flushCachedCrashes());
    const double total = double(clock.nsecsElapsed()) / 1e6;
    line(QStringLiteral("crash-log drain, %1 lines (%2 KB): log to cache %3 ms, cache to outbox %4 ms, total %5 ms (%6 ms per line), %7 queued")
             .arg(lines)
             .arg(text.size() / 1024)
             .arg(cached, 0, 'f', 1)
             .arg(total - cached, 0, 'f', 1)
             .arg(total, 0, 'f', 1)
             .arg(total / lines, 0, 'f', 3)
             .arg(queued));
    vnk::blockingWait(kit->dispose());
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QCoreApplication app(argc, argv);

    const std::unique_ptr<LoopbackServerThread> closing = startServer(false);
    const std::unique_ptr<LoopbackServerThread> keeping = startServer(true);

    for (const int rows : sizesFrom("BENCH_OUTBOX_ROWS", {1000, 10000})) {
        QList<QByteArray> bodies;
        for (int i = 0; i < rows; ++i)
            bodies.append(reportBody(i));
        for (LoopbackServerThread *server : {closing.get(), keeping.get()}) {
            const bool keepAlive = server == keeping.get();
            const QString dir = home.path() + QStringLiteral("/outbox-%1-%2").arg(rows).arg(keepAlive ? "kept" : "closed");
            const double kit = enqueueRows(dir, bodies);
            if (!keepAlive) {
                const double plain = appendRowsPlainly(home.path() + QStringLiteral("/plain-%1.jsonl").arg(rows), bodies);
                line(QStringLiteral("outbox enqueue, %1 rows: kit %2 ms (%3 ms per row), plain durable append %4 ms, ratio %5")
                         .arg(rows)
                         .arg(kit, 0, 'f', 0)
                         .arg(kit / rows, 0, 'f', 3)
                         .arg(plain, 0, 'f', 0)
                         .arg(kit / plain, 0, 'f', 2));
            }

            const qsizetype before = server->connectionCount();
            const double drained = drainRows(dir, server->baseUrl());
            const qsizetype kitConnections = server->connectionCount() - before;
            const double posted = postPlainly(server->baseUrl(), bodies);
            const qsizetype qtConnections = server->connectionCount() - before - kitConnections;
            const double python = postWithPython(server->baseUrl(), bodies, home.path());
            const qsizetype pythonConnections = server->connectionCount() - before - kitConnections - qtConnections;
            line(QStringLiteral("outbox drain, %1 rows to a loopback server that %12: kit %2 ms (%3 ms per row), plain Qt client %4 ms, ratio %5; "
                                "python3 http.client %6 ms, kit ratio %7, Qt client ratio %8; connections opened: kit %9, Qt %10, python %11")
                     .arg(rows)
                     .arg(drained, 0, 'f', 0)
                     .arg(drained / rows, 0, 'f', 3)
                     .arg(posted, 0, 'f', 0)
                     .arg(drained / posted, 0, 'f', 2)
                     .arg(python, 0, 'f', 0)
                     .arg(drained / python, 0, 'f', 2)
                     .arg(posted / python, 0, 'f', 2)
                     .arg(kitConnections)
                     .arg(qtConnections)
                     .arg(pythonConnections)
                     .arg(keepAlive ? QStringLiteral("keeps connections alive") : QStringLiteral("closes each connection")));
            if (keepAlive) {
                const QString spare = dir + QStringLiteral("-spare");
                enqueueRows(spare, bodies);
                const double bookkeeping = drainWithoutSending(spare);
                const double sending = sendWithoutOutbox(server->baseUrl(), bodies);
                line(QStringLiteral("  of which: the outbox's own steps (a sender that takes each row at once) %1 ms (%2 ms per row); "
                                    "the kit's sender and transport without the outbox %3 ms (%4 ms per row)")
                         .arg(bookkeeping, 0, 'f', 0)
                         .arg(bookkeeping / rows, 0, 'f', 3)
                         .arg(sending, 0, 'f', 0)
                         .arg(sending / rows, 0, 'f', 3));
            }
        }
    }

    for (const int lines : sizesFrom("BENCH_CRASH_LINES", {500, 2000}))
        crashDrain(lines, closing->baseUrl());

    return 0;
}
