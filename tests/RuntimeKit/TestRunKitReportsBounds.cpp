#include <QElapsedTimer>
#include <QTest>

#include <QCoroTask>

#include "Core/ErrorEntry.h"
#include "HostileHttpServer.h"
#include "Logging/LogSink.h"
#include "Reporting/BugReport.h"
#include "Reporting/BugReportService.h"
#include "TempHome.h"

using namespace halvik;
using tolvar::testing::HostileHttpServer;

namespace {

class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

ErrorEntry firstSighting(const QString &message)
{
    ErrorEntry e;
    e.id = QUuid::createUuid();
    e.errorType = QStringLiteral("ParseError");
    e.error = message;
    e.stackTrace = QStringLiteral("frame one");
    e.hash = Hashes::computeHash(e.errorType, e.error, e.stackTrace);
    e.source = ErrorSource::manual;
    e.firstSeen = QDateTime::currentDateTimeUtc();
    e.lastSeen = e.firstSeen;
    e.count = 1;
    return e;
}

// Upload to the hostile server, or a chat alert to it (then the upload goes
// nowhere: a closed port answers at once).
HalvikRunAppConfig configFor(const QString &receiver, const HostileHttpServer &server)
{
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    if (receiver == QLatin1String("upload")) {
        config.bugReportEndpoint = QUrl(server.baseUrl() + QStringLiteral("/upload"));
    } else {
        config.telegramBotToken = QStringLiteral("T");
        config.telegramChatID = QStringLiteral("42");
        config.telegramAPIBaseURL = server.baseUrl();
    }
    return config;
}

} // namespace

// The bug-report upload and the chat alert against servers that never end
// their answer: memory stays near the answer's cap, time within the limit.
class TestRunKitReportsBounds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endlessAnswerStaysNearTheCap_data();
    void endlessAnswerStaysNearTheCap();
    void tricklingAnswerEndsAtTheDeadline_data();
    void tricklingAnswerEndsAtTheDeadline();

private:
    BugReportService::QueueFileOverride queueIn(const QString &name) const
    {
        return std::optional<QString>(m_home->path(QStringLiteral("queues/") + name + QStringLiteral("/bug_report_queue.v1.json")));
    }
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitReportsBounds::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(std::make_shared<QuietSink>());
}

void TestRunKitReportsBounds::endlessAnswerStaysNearTheCap_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::newRow("upload") << QStringLiteral("upload");
    QTest::newRow("alert") << QStringLiteral("alert");
}

void TestRunKitReportsBounds::endlessAnswerStaysNearTheCap()
{
    QFETCH(QString, receiver);
    HostileHttpServer server(HostileHttpServer::Mode::EndlessChunked, 500);
    BugReportService service(configFor(receiver, server), Clock::system(), queueIn(QStringLiteral("endless-") + receiver));
    if (!tolvar::testing::resetPeakResident())
        QSKIP("the kernel cannot reset the peak resident size");
    const qint64 before = tolvar::testing::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(service.capture(firstSighting(QStringLiteral("endless ") + receiver)));
    const qint64 grown = tolvar::testing::peakResidentBytes() - before;
    // The answer is read up to 64 KiB; a few MB of buffers at most.
    QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QString::number(grown)));
    QVERIFY2(server.bodyBytesSent() < 8 * 1024 * 1024, qPrintable(QString::number(server.bodyBytesSent())));
    // The cap ends the read, not the 10 s deadline; the room is for a busy
    // machine.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    if (receiver == QLatin1String("upload")) {
        QCOMPARE(service.pending().size(), 1);
        QCOMPARE(service.pending().first().attempts, 1);
        QCOMPARE(service.lastError(), QStringLiteral("HTTP 500: ") + QString(300, QLatin1Char(' ')));
    } else {
        QCOMPARE(server.connections(), 1);
    }
}

void TestRunKitReportsBounds::tricklingAnswerEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::newRow("upload") << QStringLiteral("upload");
    QTest::newRow("alert") << QStringLiteral("alert");
}

void TestRunKitReportsBounds::tricklingAnswerEndsAtTheDeadline()
{
    QFETCH(QString, receiver);
    HostileHttpServer server(HostileHttpServer::Mode::Trickle);
    BugReportService service(configFor(receiver, server), Clock::system(), queueIn(QStringLiteral("trickle-") + receiver));
    QCOMPARE(BugReportService::uploadDeadlineMs, 10000);
    QCOMPARE(BugReportService::alertDeadlineMs, 8000);
    service.setRequestDeadlines(1200, 1200);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(service.capture(firstSighting(QStringLiteral("trickle ") + receiver)));
    const qint64 elapsed = clock.elapsed();
    // The trickle never ends and never lets the idle time-out fire: only the
    // 1.2 s deadline ends the request, well before the default 8 or 10 s
    // (the room above it is for a busy machine).
    QVERIFY2(elapsed >= 1100 && elapsed < 7000, qPrintable(QString::number(elapsed)));
    QVERIFY(server.bodyBytesSent() >= 1);
    if (receiver == QLatin1String("upload")) {
        // The same failure as an idle time-out: the item stays queued.
        QCOMPARE(service.lastError(), QStringLiteral("The request timed out"));
        QCOMPARE(service.pending().size(), 1);
        QCOMPARE(service.pending().first().attempts, 1);
        QCOMPARE(service.pending().first().lastError, QStringLiteral("The request timed out"));
    }
}

QTEST_GUILESS_MAIN(TestRunKitReportsBounds)
#include "TestRunKitReportsBounds.moc"
