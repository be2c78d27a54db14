/*
 * Runs one binary in two parts: started plainly it is the test runner, and started by its own
 * tests with an environment variable set it is a small host that configures the kit, waits for its
 * start tasks and exits. The tests put crash records into crash.log in the support folder and
 * launch such children over it. One test kills them midway and reads the queue file afterwards,
 * the other lets pairs race and counts what a loopback server received. The temporary home is made
 * before either test asks for the support folder, and both tests then work in that same folder.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>

#include "HalvikRunApp.h"
#include "LoopbackHttpServer.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "Reporting/BugReportService.h"
#include "TempHome.h"

using namespace halvik;

namespace {

// Answers yes for any level and drops the text, so code that asks before logging still takes its
// logging path in the child.
class QuietSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &) override {}
};

// Only its presence counts, not its value: main branches on it before any application object
// exists.
const char *childVariable = "HALVIK_HANDOVER_CHILD";
// Left unset in the kill test, so those children keep the refusing address; the test with two
// starts points it at its loopback server.
const char *endpointVariable = "HALVIK_HANDOVER_ENDPOINT";

// The child: a host that starts the kit with bug reporting to an endpoint
// that refuses, so every recovered crash stays in the queue file, or to
// the one the test names.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LogSink::install(std::make_shared<QuietSink>());
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/upload"));
    if (qEnvironmentVariableIsSet(endpointVariable))
        config.bugReportEndpoint = QUrl(qEnvironmentVariable(endpointVariable));
    HalvikRunApp &kit = HalvikRunApp::configure(nullptr, config);
    // The event loop is pumped by hand because exec() is never called here. Returning before the
    // start tasks are done would end the process with exit code 0, which the parent reads as a
    // completed run.
    while (!kit.startTasksDone().isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return 0;
}

// Builds both the record written to crash.log and the message looked for later, so the two cannot
// drift apart. The round number makes the header unique: headerOf(7) ends in "SIGABRT: round 7".
QString headerOf(int round)
{
    return QStringLiteral("[2026-12-20T00:00:00Z] SIGABRT: round %1").arg(round);
}

} // namespace

// Killing the process at any moment of the crash replay's hand-over to the
// bug-report queue loses no record.
class TestRunKitCrashHandOver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void killLoopLosesNoRecord();
    void twoStartsTogetherUploadOnce();

private:
    // Lives as long as the test object, so both tests see one folder and the second has to clear
    // what the first left.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitCrashHandOver::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestRunKitCrashHandOver::killLoopLosesNoRecord()
{
    const QString folder = *ErrorFileLogger::supportFolder();
    QVERIFY(QDir().mkpath(folder));
    const QString crashPath = folder + QStringLiteral("/crash.log");
    const QString queuePath = folder + QStringLiteral("/bug_report_queue.v1.json");
    // Starts this same executable with the parent's environment plus the marker variable. It
    // returns only once the process is running or 10 s have passed, so the process id is valid
    // when the kill needs it.
    auto startChild = [](QProcess &child) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        return child.waitForStarted(10000);
    };
    // Appends instead of rewriting, so records that a killed child left in crash.log stay there.
    // The local QFile closes on return, which puts the record on disk before a child starts.
    auto appendRecord = [&crashPath](int round) {
        QFile crash(crashPath);
        if (!crash.open(QIODevice::Append))
            return false;
        return crash.write((headerOf(round) + QStringLiteral("\nframe a\n---\n")).toUtf8()) > 0;
    };

    // One undisturbed run sets the time scale of the random kills.
    QVERIFY(appendRecord(0));
    QElapsedTimer clock;
    clock.start();
    {
        QProcess child;
        QVERIFY(startChild(child));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }
    // The floor keeps a usable range for the random delay: a run of 8 ms still gives kills spread
    // over 0 to 19 ms.
    const qint64 runMs = std::max<qint64>(clock.elapsed(), 20);

    const int rounds = 80;
    int handOverKills = 0;
    for (int round = 1; round <= rounds; ++round) {
        QVERIFY(appendRecord(round));
        QProcess child;
        QVERIFY(startChild(child));
        // Even rounds aim at the hand-over by polling for the crash file every 100 microseconds;
        // odd rounds kill at a random point of the measured run time. With 80 rounds that is 40 of
        // either kind.
        if (round % 2 == 0) {
            // The moment the crash file leaves its name: the hand-over.
            QElapsedTimer wait;
            wait.start();
            while (QFile::exists(crashPath) && child.state() == QProcess::Running && wait.elapsed() < 10000)
                QThread::usleep(100);
            if (child.state() == QProcess::Running)
                ++handOverKills;
        } else {
            QThread::msleep(QRandomGenerator::global()->bounded(int(runMs)));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the child stops wherever it was. Waiting for its end keeps
        // it from touching the files while the next round appends. The exit code is not checked,
        // as a killed child has no meaningful one.
        QVERIFY(child.waitForFinished(10000));
    }
    // If no even round had found its child still running, the loop would say nothing about the
    // hand-over and a pass would be empty.
    QVERIFY(handOverKills > 0);

    // A last undisturbed start takes whatever is left over.
    {
        QProcess child;
        QVERIFY(startChild(child));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }
    // Neither name may remain after the undisturbed start: a record still lying under one of them
    // would not have been handed over yet.
    QVERIFY(!QFile::exists(crashPath));
    QVERIFY(!QFile::exists(crashPath + QStringLiteral(".replaying")));
    QFile queue(queuePath);
    QVERIFY(queue.open(QIODevice::ReadOnly));
    const auto state = json::decodeBytes<QueueState>(queue.readAll());
    QVERIFY(state);
    // A set folds duplicates, so a record queued twice passes here. This test asks only that
    // nothing is lost; the other one checks for exactly one upload.
    QSet<QString> queued;
    for (const QueueItem &item : state->pending)
        queued.insert(item.report.error.message);
    QStringList lost;
    // Starts at 0 because the timing run's record counts too: 81 headers are expected.
    for (int round = 0; round <= rounds; ++round) {
        if (!queued.contains(headerOf(round)))
            lost.append(QString::number(round));
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost rounds: ") + lost.join(QLatin1Char(' '))));
}

void TestRunKitCrashHandOver::twoStartsTogetherUploadOnce()
{
    // Two programs with the kit start at the same moment over one crash
    // file: its records reach the endpoint once, whichever of them wins.
    const QString folder = *ErrorFileLogger::supportFolder();
    QVERIFY(QDir().mkpath(folder));
    const QString crashPath = folder + QStringLiteral("/crash.log");
    // The kill test leaves a filled queue in this folder, and its records could reach the server
    // and spoil the exact count below.
    QFile::remove(crashPath);
    QFile::remove(crashPath + QStringLiteral(".replaying"));
    QFile::remove(folder + QStringLiteral("/bug_report_queue.v1.json"));
    tolvar::testing::LoopbackHttpServer server;
    server.setFallback(tolvar::testing::LoopbackHttpServer::answer(200, "{}"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    env.insert(QString::fromLatin1(endpointVariable), server.baseUrl() + QStringLiteral("/upload"));

    const int trials = 30;
    for (int trial = 0; trial < trials; ++trial) {
        {
            // WriteOnly truncates, so a trial starts with just its own three records, and the
            // inner scope closes the file before the children look at it.
            QFile crash(crashPath);
            QVERIFY(crash.open(QIODevice::WriteOnly));
            // Ten numbers are set apart for a trial, so headers never repeat: trial 2 writes
            // rounds 20, 21 and 22.
            for (int record = 0; record < 3; ++record)
                crash.write((headerOf(trial * 10 + record) + QStringLiteral("\nframe a\n---\n")).toUtf8());
        }
        QProcess first;
        QProcess second;
        // Both are launched before either is waited for, so that their start-ups overlap.
        for (QProcess *child : {&first, &second}) {
            child->setProcessEnvironment(env);
            child->start(QCoreApplication::applicationFilePath(), {});
        }
        QVERIFY(first.waitForStarted(10000) && second.waitForStarted(10000));
        // This wait keeps the event loop of this process turning, where a blocking wait on one
        // child would stall it; the loopback server lives in this process too.
        QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFile::exists(crashPath));
        QVERIFY(!QFile::exists(crashPath + QStringLiteral(".replaying")));
    }

    QHash<QString, int> uploads;
    for (const auto &request : server.requests()) {
        const QJsonObject report = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("report")).toObject();
        uploads[report.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString()] += 1;
    }
    QStringList wrong;
    // value() gives 0 for an unknown header, so a lost record is listed with ×0 and one sent twice
    // with ×2.
    for (int trial = 0; trial < trials; ++trial)
        for (int record = 0; record < 3; ++record)
            if (uploads.value(headerOf(trial * 10 + record)) != 1)
                wrong.append(QStringLiteral("%1×%2").arg(headerOf(trial * 10 + record)).arg(uploads.value(headerOf(trial * 10 + record))));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    // Catches what the loop above cannot see, such as an upload with an unexpected message: 30
    // trials of 3 records make exactly 90 requests.
    QCOMPARE(server.requests().size(), trials * 3);
}

// Written by hand instead of using a QTest macro because the child part must branch off first: it
// builds its own QCoreApplication, and a process may hold only one.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunKitCrashHandOver test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestRunKitCrashHandOver.moc"
