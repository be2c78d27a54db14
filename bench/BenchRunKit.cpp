// The runtime-error kit at the sizes users have. Capture: 100,000 errors
// through the pipeline (100 distinct errors, the rest repeats), today's way
// of symbolising every stack before the bucket beside the kit's way.
// Delivery: N distinct errors captured with bug reporting on, timed from
// the first capture until the queue is delivered to a loopback endpoint
// (the queue file written as the kit writes it), beside a plain client
// posting the same reports one after the other, with the moments the
// kit's phases ended (the plain client syncs nothing; the kit syncs the
// captured lines and the folded queue file); and N reports already
// queued, drained by the service.
// Prints times and ratios; it never judges a figure.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <execinfo.h>

#include "Catching/ErrorCatcher.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/KitFile.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/LogSink.h"
#include "LoopbackHttpServer.h"
#include "Reporting/BugReport.h"
#include "Reporting/BugReportService.h"

namespace {

using namespace halvik;
using tolvar::testing::LoopbackHttpServer;

void line(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

CaughtError errorNumber(int i)
{
    return CaughtError::fromMessage(QStringLiteral("ParseError"), QStringLiteral("row %1 is broken").arg(i % 100));
}

// Today's way: every error's whole stack symbolised before the bucket.
QString symbolisedNow()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

void benchCapture(int errors)
{
    auto sink = std::make_shared<QuietSink>();
    {
        ErrorBucket bucket(60, 1000);
        ErrorObserver observer(bucket);
        ErrorConsoleLogger console(sink, 5);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < errors; ++i) {
            const auto entry = bucket.add(errorNumber(i), symbolisedNow(), ErrorSource::manual, std::nullopt);
            console.log(*entry);
            observer.onErrorAdded();
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        line(QStringLiteral("capture, before (symbolise every error): %1 errors in %2 s = %3 errors/s")
                 .arg(errors).arg(seconds, 0, 'f', 3).arg(qint64(errors / seconds)));
    }
    {
        ErrorBucket bucket(60, 1000);
        ErrorObserver observer(bucket);
        ErrorConsoleLogger console(sink, 5);
        ErrorCatcher catcher(bucket, observer, console, nullptr, nullptr);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < errors; ++i)
            catcher.handleError(errorNumber(i), ErrorSource::manual, std::nullopt);
        const double seconds = clock.nsecsElapsed() / 1e9;
        line(QStringLiteral("capture, after (pipeline, addresses first): %1 errors in %2 s = %3 errors/s, %4 entries")
                 .arg(errors).arg(seconds, 0, 'f', 3).arg(qint64(errors / seconds)).arg(bucket.uniqueCount()));
    }
}

QList<QueueItem> queuedReports(int count)
{
    QList<QueueItem> items;
    for (int i = 0; i < count; ++i) {
        ErrorEntry entry;
        entry.id = QUuid::createUuid();
        entry.errorType = QStringLiteral("ParseError");
        entry.error = QStringLiteral("row %1 is broken").arg(i);
        entry.stackTrace = QStringLiteral("frame a\nframe b\nframe c\n").repeated(20);
        entry.hash = Hashes::computeHash(entry.errorType, entry.error, entry.stackTrace);
        entry.source = ErrorSource::manual;
        entry.firstSeen = QDateTime::currentDateTimeUtc();
        entry.lastSeen = entry.firstSeen;
        QueueItem item;
        item.report = BugReportModelFactory::build(entry, std::nullopt);
        item.nextAttemptAt = entry.firstSeen;
        items.append(item);
    }
    return items;
}

QByteArray envelopeOf(const BugReport &report)
{
    EndpointEnvelope envelope;
    envelope.schema = QStringLiteral("halvik.runapp.bugreport.v1");
    envelope.sentAt = QDateTime::currentDateTimeUtc();
    envelope.report = report;
    return json::encodeBytes(envelope);
}

// One post after the other, awaited, as a plain client does it; with
// `rewrite` the whole remaining queue is written after each (today's way).
QCoro::Task<double> postOneByOne(QUrl url, QList<QueueItem> items, std::optional<QString> rewrite)
{
    QNetworkAccessManager network;
    QElapsedTimer clock;
    clock.start();
    while (!items.isEmpty()) {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = network.post(request, envelopeOf(items.first().report));
        co_await reply;
        reply->deleteLater();
        items.removeFirst();
        if (rewrite) {
            QueueState state;
            state.pending = items;
            KitFile::write(*rewrite, json::encodeBytes(state));
        }
    }
    co_return clock.nsecsElapsed() / 1e9;
}

QCoro::Task<double> postReports(QUrl url, QList<BugReport> reports)
{
    QList<QueueItem> items;
    for (const BugReport &report : reports) {
        QueueItem item;
        item.report = report;
        items.append(item);
    }
    co_return co_await postOneByOne(url, items, std::nullopt);
}

// What the user waits for: every error captured until the last report
// is delivered and the queue file written.
void benchCaptureToDelivery(int count)
{
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(200, "{}"));
    const QUrl url(server.baseUrl() + QStringLiteral("/upload"));
    QTemporaryDir dir;
    const QString queueFile = dir.path() + QStringLiteral("/bug_report_queue.v1.json");
    auto sink = std::make_shared<QuietSink>();
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = url;
    BugReportService service(config, Clock::system(), std::optional<QString>(queueFile));
    ErrorBucket bucket(60, 1000000);
    ErrorObserver observer(bucket);
    ErrorConsoleLogger console(sink, 5);
    ErrorCatcher catcher(bucket, observer, console, nullptr, &service, nullptr);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        catcher.handleError(CaughtError::fromMessage(QStringLiteral("ParseError"), QStringLiteral("row %1 is broken").arg(i)), ErrorSource::manual, std::nullopt);
    // Delivered: every report sent, the drain over and the queue at rest
    // (the file alone holds it, as any reader of the file sees it).
    const QString journal = queueFile + QStringLiteral(".journal");
    // Where the time goes, read between turns of the wait (so each moment
    // is late by at most one turn, 20 ms): every report held in memory,
    // every report accepted (its journal line written and synced; the
    // captures of one turn share the write), every report answered.
    double inMemory = -1, accepted = -1, answered = -1;
    while (server.requests().size() < count || service.isDraining() || !service.pending().isEmpty() || QFileInfo::exists(journal)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const double now = clock.nsecsElapsed() / 1e6;
        if (inMemory < 0 && service.pending().size() + server.requests().size() >= count)
            inMemory = now;
        if (accepted < 0 && (QFileInfo::exists(journal) || server.requests().size() > 0))
            accepted = now;
        if (answered < 0 && server.requests().size() >= count)
            answered = now;
    }
    const double kit = clock.nsecsElapsed() / 1e9;
    const bool restedEmpty = [&]() {
        QFile file(queueFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const auto state = json::decodeBytes<QueueState>(file.readAll());
        return state && state->pending.isEmpty();
    }();
    QList<BugReport> reports;
    for (const auto &request : server.requests())
        if (const auto envelope = json::decodeBytes<EndpointEnvelope>(request.body))
            reports.append(envelope->report);
    const double plain = QCoro::waitFor(postReports(url, reports));
    line(QStringLiteral("capture of %1 distinct errors until delivered: kit %2 s, plain client posting the same %3 reports %4 s = %5x plain%6")
             .arg(count)
             .arg(kit, 0, 'f', 3)
             .arg(reports.size())
             .arg(plain, 0, 'f', 3)
             .arg(kit / plain, 0, 'f', 2)
             .arg(restedEmpty ? QString() : QStringLiteral(" (queue file not empty!)")));
    line(QStringLiteral("  of which: all %1 in memory at %2 ms, accepted on disk at %3 ms, all answered at %4 ms, "
                        "at rest (queue file written and synced, journal gone) at %5 ms")
             .arg(count)
             .arg(inMemory, 0, 'f', 0)
             .arg(accepted, 0, 'f', 0)
             .arg(answered, 0, 'f', 0)
             .arg(kit * 1000, 0, 'f', 0));
}

void benchDelivery(int count, bool withBefore)
{
    LoopbackHttpServer server;
    server.setFallback(LoopbackHttpServer::answer(200, "{}"));
    const QUrl url(server.baseUrl() + QStringLiteral("/upload"));
    const QList<QueueItem> items = queuedReports(count);
    QTemporaryDir dir;
    const QString queueFile = dir.path() + QStringLiteral("/bug_report_queue.v1.json");

    const double plain = QCoro::waitFor(postOneByOne(url, items, std::nullopt));
    double before = -1;
    if (withBefore)
        before = QCoro::waitFor(postOneByOne(url, items, queueFile));

    QueueState state;
    state.pending = items;
    KitFile::write(queueFile, json::encodeBytes(state));
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = url;
    BugReportService service(config, Clock::system(), std::optional<QString>(queueFile));
    QElapsedTimer clock;
    clock.start();
    const bool empty = QCoro::waitFor(service.flushNow());
    const double after = clock.nsecsElapsed() / 1e9;
    QString text = QStringLiteral("delivery of %1 queued reports: plain client %2 s").arg(count).arg(plain, 0, 'f', 3);
    if (withBefore)
        text += QStringLiteral(", before (queue rewritten per report) %1 s = %2x plain").arg(before, 0, 'f', 3).arg(before / plain, 0, 'f', 2);
    text += QStringLiteral(", after (service) %1 s = %2x plain%3")
                .arg(after, 0, 'f', 3)
                .arg(after / plain, 0, 'f', 2)
                .arg(empty ? QString() : QStringLiteral(" (queue not empty!)"));
    line(text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LogSink::install(std::make_shared<QuietSink>());
    benchCapture(100000);
    benchCaptureToDelivery(150);
    benchCaptureToDelivery(1000);
    benchDelivery(150, true);
    benchDelivery(1000, true);
    benchDelivery(10000, false);
    return 0;
}
