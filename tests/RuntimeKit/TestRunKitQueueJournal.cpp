/*
 * Checks how the queue of BugReportService is kept on disk, at rest and across kills. The program
 * plays two roles: started plainly it runs the tests, and started with the child variable set it
 * captures errors until it is killed. The kill test starts itself as that child, gathers the
 * hashes it printed and looks for them in the queue. Two helpers read the queue: one through a new
 * service, the other straight from the file.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <QCoroTask>

#include <csignal>
#include <cstdio>

#include "Logging/LogSink.h"
#include "LoopbackHttpServer.h"
#include "Reporting/BugReportService.h"
#include "TempHome.h"

using namespace halvik;
using tolvar::testing::LoopbackHttpServer;

namespace {

// Takes every level and drops the text, so that kit log lines do not mix with the output of the
// tests or the child.
class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

// Its presence makes the process a child, and its value is the path of the queue file to use.
const char *childVariable = "HALVIK_QUEUE_CHILD";

// The number goes into the message, so different numbers give different errors to hash. The id is
// new on each call, which is why the tests compare hashes and not ids.
ErrorEntry entryNumber(int i)
{
    ErrorEntry entry;
    entry.id = QUuid::createUuid();
    entry.errorType = QStringLiteral("ParseError");
    entry.error = QStringLiteral("row %1 is broken").arg(i);
    entry.stackTrace = QStringLiteral("frame a\nframe b\n");
    entry.hash = Hashes::computeHash(entry.errorType, entry.error, entry.stackTrace);
    entry.source = ErrorSource::manual;
    entry.firstSeen = QDateTime::currentDateTimeUtc();
    entry.lastSeen = entry.firstSeen;
    return entry;
}

HalvikRunAppConfig configFor(const QString &endpoint)
{
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(endpoint);
    return config;
}

// The child: captures bursts of distinct errors for an endpoint that
// refuses, and prints the hash of each report whose capture has ended
// (the kit has accepted it), until it is killed.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LogSink::install(std::make_shared<QuietSink>());
    const QString queueFile = qEnvironmentVariable(childVariable);
    BugReportService service(configFor(QStringLiteral("http://127.0.0.1:1/upload")), Clock::system(), std::optional<QString>(queueFile));
    // Starts at a random multiple of 100 below 100 million, so the children of different rounds
    // are unlikely to use the same rows.
    int next = QRandomGenerator::global()->bounded(1000000) * 100;
    for (;;) {
        int open = 0;
        for (int i = 0; i < 20; ++i, ++next) {
            const ErrorEntry entry = entryNumber(next);
            ++open;
            // The hash is copied into the callback, as the entry is gone by the next pass. The
            // counter is held by reference, so the wait below has to bring it to 0 before it goes
            // out of scope.
            QCoro::connect(service.capture(entry), &app, [hash = entry.hash, &open]() {
                std::printf("%s\n", qPrintable(hash));
                // Output to a pipe is buffered, and a kill would take the buffer with it. Flushing
                // lets the parent see a hash as soon as its capture has ended.
                std::fflush(stdout);
                --open;
            });
        }
        while (open > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// Opens a full service on the queue, so this is not a mere look: starting the service also folds
// the journal into the file.
QSet<QString> queuedHashes(const QString &queueFile)
{
    BugReportService reader(configFor(QStringLiteral("http://127.0.0.1:1/upload")), Clock::system(), std::optional<QString>(queueFile));
    QSet<QString> hashes;
    for (const QueueItem &item : reader.pending())
        hashes.insert(item.report.error.hash);
    return hashes;
}

// Reads the queue file and ignores the journal. A missing or undecodable file gives an empty set,
// which a test that expects hashes then reports as a failed compare.
QSet<QString> hashesInFileAlone(const QString &queueFile)
{
    QFile file(queueFile);
    QSet<QString> hashes;
    if (!file.open(QIODevice::ReadOnly))
        return hashes;
    const auto state = json::decodeBytes<QueueState>(file.readAll());
    if (state)
        for (const QueueItem &item : state->pending)
            hashes.insert(item.report.error.hash);
    return hashes;
}

} // namespace

// The bug-report queue's files: what a capture has accepted survives a
// kill, and at rest the queue file alone holds the queue, as every reader
// of the file (an older kit too) expects.
class TestRunKitQueueJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void restingQueueIsTheFileAlone();
    void acceptedReportsSurviveAKill();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitQueueJournal::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(std::make_shared<QuietSink>());
}

void TestRunKitQueueJournal::restingQueueIsTheFileAlone()
{
    LoopbackHttpServer server;
    // Answering 503 makes deliveries fail, so the reports stay in the queue.
    server.setFallback(LoopbackHttpServer::answer(503, "busy"));
    const QString queueFile = m_home->path(QStringLiteral("rest/bug_report_queue.v1.json"));
    BugReportService service(configFor(server.baseUrl() + QStringLiteral("/upload")), Clock::system(), std::optional<QString>(queueFile));
    QSet<QString> captured;
    for (int i = 0; i < 3; ++i) {
        const ErrorEntry entry = entryNumber(i);
        captured.insert(entry.hash);
        // The capture is not awaited; the waiting checks below give it the loop turns it needs.
        service.capture(entry);
    }
    QTRY_COMPARE(hashesInFileAlone(queueFile), captured);
    QTRY_VERIFY(!QFileInfo::exists(*service.journalFilePath()));
    // Looked at again once the journal is gone, to show that the file holds all three without it.
    QCOMPARE(hashesInFileAlone(queueFile), captured);
    QCOMPARE(service.pending().size(), 3);

    // Delivered reports leave the file by the end of the pass that sent them.
    server.setFallback(LoopbackHttpServer::answer(200, "{}"));
    QVERIFY(QCoro::waitFor(service.flushNow()));
    QVERIFY(!QFileInfo::exists(*service.journalFilePath()));
    QVERIFY(hashesInFileAlone(queueFile).isEmpty());
    QFile file(queueFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A drained queue leaves a file with an empty list behind and is not deleted.
    QCOMPARE(file.readAll(), QByteArray("{\"pending\":[]}"));
}

void TestRunKitQueueJournal::acceptedReportsSurviveAKill()
{
    const QString queueFile = m_home->path(QStringLiteral("kills/bug_report_queue.v1.json"));
    QVERIFY(QDir().mkpath(QFileInfo(queueFile).absolutePath()));
    // Never cleared between rounds, so a report accepted in the first round still has to be there
    // after the tenth kill.
    QSet<QString> accepted;
    for (int round = 0; round < 10; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), queueFile);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        // Waits for the first output, so that the kill does not come before anything was accepted.
        QVERIFY(child.waitForReadyRead(30000));
        // A delay of 0 to 199 ms lets the kill land at different points of the child's writing.
        QTest::qWait(QRandomGenerator::global()->bounded(0, 200));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child has to be gone before its queue is read, or two processes would use the files
        // at once.
        QVERIFY(child.waitForFinished(10000));
        // Only whole lines name a capture that ended.
        const QByteArray out = child.readAllStandardOutput();
        // Cuts after the last line feed: "ab\ncd\nef" keeps ab and cd and drops ef. With no line
        // feed at all the index is -1 and nothing is kept.
        for (const QByteArray &line : out.left(out.lastIndexOf('\n') + 1).split('\n'))
            if (!line.isEmpty())
                accepted.insert(QString::fromUtf8(line));

        // The check runs one way. The queue may hold more than was accepted, as a kill can come
        // between storing a report and printing its hash.
        const QSet<QString> queued = queuedHashes(queueFile);
        QStringList lost;
        for (const QString &hash : accepted)
            if (!queued.contains(hash))
                lost.append(hash);
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("round %1 lost %2").arg(round).arg(lost.join(QLatin1Char(' ')))));
        // A kill in the middle of a write must not leave anything in the corrupt folder either.
        QVERIFY(QDir(QFileInfo(queueFile).absolutePath() + QStringLiteral("/corrupt")).isEmpty());
    }
    // Keeps the test from passing on next to no data: ten rounds have to bring more than one hash
    // each on average.
    QVERIFY(accepted.size() > 10);
    // The reader that last looked has folded what it found: the file alone.
    QVERIFY(hashesInFileAlone(queueFile).contains(accepted));
}

int main(int argc, char **argv)
{
    // Decided before any test is set up, as the child must run none. runChild loops until it is
    // killed and does not come back here.
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunKitQueueJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestRunKitQueueJournal.moc"
