/*
 * Checks the error pipeline from inside one process, with the clock, sink and log file under the
 * test's control. The first five tests push errors through a Kit, which wires bucket, observer,
 * console, optional file log and callback to one catcher, and then compare what the receivers got.
 * The replay tests write crash files into a temporary home and feed them to CrashReplay without a
 * Kit. The last two use the process-wide HalvikRunApp, first before it is configured and then
 * after, so their order matters.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <QCoroTask>
#include <stdexcept>

#include "Catching/CrashReplay.h"
#include "Catching/ErrorCatcher.h"
#include "Core/ErrorBucket.h"
#include "Core/ErrorObserver.h"
#include "Core/HalvikTask.h"
#include "HalvikRunApp.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/ErrorFileLogger.h"
#include "Logging/LogSink.h"
#include "TempHome.h"

using namespace halvik;

namespace {

// One call to write gives one list item, even when its text holds several line feeds, so the size
// of lines counts writes and not text lines.
class RecordingSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &text) override { lines.append(text); }
    QStringList lines;
};

// Moments count from a fixed UTC midnight, which keeps expected times free of the machine's zone.
// Fractions become milliseconds: at(0.25) is 250 ms after midnight and at(100) is 00:01:40.
QDateTime at(double seconds)
{
    return QDateTime(QDate(2026, 12, 20), QTime(0, 0), QTimeZone::utc()).addMSecs(qint64(seconds * 1000));
}

// Runs a task to its end in a nested loop.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// One pipeline over parts the test owns.
struct Kit {
    // Without a file name the file logger stays null, and the catcher is built with that null
    // pointer.
    explicit Kit(const QString &logFile = QString())
        : clock(at(0)), bucket(2.0, 50, clock), observer(bucket), sink(std::make_shared<RecordingSink>()),
          console(sink, 5, clock)
    {
        if (!logFile.isEmpty()) {
            file = std::make_unique<ErrorFileLogger>(logFile, 1048576);
            file->initialize();
        }
        catcher = std::make_unique<ErrorCatcher>(bucket, observer, console, file.get(),
                                                 [this](const CaughtError &error, const QString &stack) {
                                                     // The callback holds this, so a Kit has to stay
                                                     // where it was built. Both lists grow together, so
                                                     // the same index in calls and stacks belongs to the
                                                     // same report.
                                                     calls.append(error);
                                                     stacks.append(stack);
                                                 });
    }
    // Returns once handleError has ended. By then the tests expect bucket, log file and callback
    // to be served, while the observer still needs a loop turn.
    void report(const QString &message)
    {
        await(catcher->handleError(CaughtError::fromMessage(QStringLiteral("TimeoutError"), message), ErrorSource::manual, std::nullopt));
    }

    // Members are built in this order whatever the initialiser list says: the clock has to come
    // before the bucket and the console that take it, and the bucket before the observer. The
    // catcher follows the parts it is given, so it is destroyed before them.
    ManualClock clock;
    ErrorBucket bucket;
    ErrorObserver observer;
    std::shared_ptr<RecordingSink> sink;
    ErrorConsoleLogger console;
    std::unique_ptr<ErrorFileLogger> file;
    std::unique_ptr<ErrorCatcher> catcher;
    QList<CaughtError> calls;
    QStringList stacks;
};

} // namespace

// Qt Test runs the slots in the order they are declared here. taskWithoutKitDropsTheFailure needs
// a process without a shared kit, so it has to stay ahead of configureOnceThenTasksReport, and so
// does any new test with that need.
class TestRunKitPipeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pausedBucketStopsThePipeline();
    void repeatsReachEveryReceiver();
    void threeAddsInOneTurnRefreshOnce();
    void repeatOnlyChangesTheCounts();
    void clearingAPausedObserver();
    void replaysRecordsAndRemovesTheFile();
    void replayKeepsUnreadableFiles_data();
    void replayKeepsUnreadableFiles();
    void replayReadsAnOversizedFileInWholeRecords();
    void taskWithoutKitDropsTheFailure();
    void configureOnceThenTasksReport();

private:
    // Shared by the tests, which keep apart by using subfolders of their own.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitPipeline::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestRunKitPipeline::pausedBucketStopsThePipeline()
{
    Kit kit(m_home->path(QStringLiteral("paused/errors.log")));
    // Pausing goes through the observer, yet the console, the callback and the log file are
    // expected to get nothing either.
    kit.observer.pause();
    QVERIFY(kit.observer.isPaused());
    kit.report(QStringLiteral("lost"));
    // Gives a queued refresh the chance to run, so that the zero below is not just a refresh still
    // waiting.
    QCoreApplication::processEvents();
    QVERIFY(kit.sink->lines.isEmpty());
    QVERIFY(kit.calls.isEmpty());
    QCOMPARE(kit.observer.totalErrorCount(), qint64(0));
    QFile log(m_home->path(QStringLiteral("paused/errors.log")));
    QCOMPARE(log.size(), qint64(0));
}

void TestRunKitPipeline::repeatsReachEveryReceiver()
{
    const QString path = m_home->path(QStringLiteral("repeats/errors.log"));
    Kit kit(path);
    for (int i = 0; i < 3; ++i)
        kit.report(QStringLiteral("connection lost"));
    // The callback runs for repeats too: three calls, although the bucket below holds a single
    // entry.
    QCOMPARE(kit.calls.size(), 3);
    QCOMPARE(kit.calls.first().description, QStringLiteral("connection lost"));
    QVERIFY(!kit.stacks.first().isEmpty());
    // The stack is symbolised lazily, but the entry carries the whole stack
    // of its first sighting, its hash is the hash of that text, and every
    // callback gets a whole stack.
    const QList<ErrorEntry> entries = kit.bucket.sortedEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().stackTrace, kit.stacks.first());
    // Three line feeds or more rule out a stack cut down to its first frame or two.
    QVERIFY(entries.first().stackTrace.count(QLatin1Char('\n')) >= 3);
    QCOMPARE(entries.first().hash, Hashes::computeHash(QStringLiteral("TimeoutError"), QStringLiteral("connection lost"),
                                                       entries.first().stackTrace));
    // Compares the number of lines and not the text, so the third stack has to be as long as the
    // first without having to match it word for word.
    QCOMPARE(kit.stacks.at(2).count(QLatin1Char('\n')), kit.stacks.first().count(QLatin1Char('\n')));
    // Repeats are held back from the console, while the file below gets a line for each.
    QCOMPARE(kit.sink->lines.size(), 1);
    QVERIFY(kit.sink->lines.first().contains(QStringLiteral("TimeoutError: connection lost")));
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 4); // three lines and the empty rest after the last line feed
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i).contains("(count: " + QByteArray::number(i + 1) + ")"), lines.at(i).constData());
}

void TestRunKitPipeline::threeAddsInOneTurnRefreshOnce()
{
    Kit kit;
    QSignalSpy total(&kit.observer, &ErrorObserver::totalErrorCountChanged);
    QSignalSpy errors(&kit.observer, &ErrorObserver::errorsChanged);
    kit.report(QStringLiteral("c"));
    // The clock jumps to 0.5 and then back to 0.25, so that first sightings run c, b, a. That
    // differs both from the order of arrival (c, a, b) and from the alphabet, so neither can pass
    // for the right sorting.
    kit.clock.setNow(at(0.5));
    kit.report(QStringLiteral("a"));
    kit.clock.setNow(at(0.25));
    kit.report(QStringLiteral("b"));
    // The refresh waits for the next loop turn.
    QCOMPARE(kit.observer.uniqueErrorCount(), qint64(0));
    QTRY_COMPARE(total.count(), 1);
    // One more turn, so that a second refresh, had one been queued, would raise the counts checked
    // next.
    QCoreApplication::processEvents();
    QCOMPARE(total.count(), 1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(kit.observer.uniqueErrorCount(), qint64(3));
    QCOMPARE(kit.observer.totalErrorCount(), qint64(3));
    QVERIFY(kit.observer.hasErrors());
    // Earliest first sighting first.
    QCOMPARE(kit.observer.errors().at(0).error, QStringLiteral("c"));
    QCOMPARE(kit.observer.errors().at(1).error, QStringLiteral("b"));
    QCOMPARE(kit.observer.errors().at(2).error, QStringLiteral("a"));
}

void TestRunKitPipeline::repeatOnlyChangesTheCounts()
{
    Kit kit;
    kit.report(QStringLiteral("a"));
    // The first refresh has to be over before the spies are made, or its signals would be counted
    // as those of the repeat.
    QTRY_COMPARE(kit.observer.uniqueErrorCount(), qint64(1));
    const QUuid id = kit.observer.errors().first().id;
    QSignalSpy errors(&kit.observer, &ErrorObserver::errorsChanged);
    QSignalSpy unique(&kit.observer, &ErrorObserver::uniqueErrorCountChanged);
    QSignalSpy total(&kit.observer, &ErrorObserver::totalErrorCountChanged);
    kit.report(QStringLiteral("a"));
    QTRY_COMPARE(total.count(), 1);
    QCOMPARE(kit.observer.totalErrorCount(), qint64(2));
    // A repeat raises the total from 1 to 2 but adds no entry, so code that shows counts cannot
    // rely on errorsChanged.
    QCOMPARE(errors.count(), 0);
    QCOMPARE(unique.count(), 0);
    // The stored list is the new one all the same.
    QCOMPARE(kit.observer.errors().first().id, id);
    QCOMPARE(kit.observer.errors().first().count, qint64(2));
}

void TestRunKitPipeline::clearingAPausedObserver()
{
    Kit kit;
    kit.report(QStringLiteral("a"));
    QTRY_VERIFY(kit.observer.hasErrors());
    kit.observer.pause();
    kit.observer.clearErrors();
    // No loop turn runs between clearErrors and these checks: clearing takes effect at once,
    // unlike an added error, which waits for the refresh.
    QVERIFY(!kit.observer.hasErrors());
    QCOMPARE(kit.observer.totalErrorCount(), qint64(0));
    QVERIFY(kit.observer.errors().isEmpty());
    // Clearing leaves the pause in place; it takes resume to lift it, and that reaches the bucket
    // as well.
    QVERIFY(kit.observer.isPaused());
    kit.observer.resume();
    QVERIFY(!kit.observer.isPaused());
    QVERIFY(!kit.bucket.isPaused());
}

void TestRunKitPipeline::replaysRecordsAndRemovesTheFile()
{
    // Two records, each closed by a line of three dashes. The first has a message with a line feed
    // in it, the second has no stack at all.
    const QString path = m_home->writeFile(QStringLiteral("replay/crash.log"),
                                           "[2026-12-20T00:00:01Z] [NSException] std::runtime_error: first line\nsecond line\n"
                                           "frame a\n---\n"
                                           "[2026-12-20T00:00:01Z] [Signal] SIGABRT\n---\n");
    auto sink = std::make_shared<RecordingSink>();
    ManualClock clock(at(100));
    ErrorConsoleLogger console(sink, 5, clock);
    const QList<ErrorEntry> entries = CrashReplay::replay(path, console, clock);
    // The file goes once it is replayed, or the next start would report the same crashes again.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).error, QStringLiteral("[2026-12-20T00:00:01Z] [NSException] std::runtime_error: first line"));
    // The first line of a record becomes the error and the rest becomes the stack, so the second
    // line of the message ends up above frame a.
    QCOMPARE(entries.at(0).stackTrace, QStringLiteral("second line\nframe a"));
    QCOMPARE(entries.at(1).stackTrace, QString());
    for (const ErrorEntry &entry : entries) {
        QCOMPARE(entry.errorType, QStringLiteral("PreviousCrash"));
        QCOMPARE(entry.source, ErrorSource::signal);
        QCOMPARE(entry.diagnostics, std::optional<QString>(QStringLiteral("Recovered from previous session crash")));
        // The time is that of the replay, taken from the clock, and not the one written in the
        // record.
        QCOMPARE(entry.firstSeen, at(100));
        QVERIFY(entry.hash.startsWith(QStringLiteral("crash-")));
    }
    // The same header and stack give the same hash at two different times, so the time plays no
    // part in it.
    QCOMPARE(CrashReplay::entryFor(QStringLiteral("h"), QString(), at(0)).hash, CrashReplay::entryFor(QStringLiteral("h"), QString(), at(1)).hash);
    QCOMPARE(sink->lines.size(), 2);
    // 100 seconds after midnight prints as 00:01:40. With an empty stack the block goes straight
    // from the time to its closing corner.
    QVERIFY(sink->lines.at(1).contains(QString::fromUtf8("│ PreviousCrash: [2026-12-20T00:00:01Z] [Signal] SIGABRT\n│ source: signal\n│ time: 2026-12-20T00:01:40Z\n└")));
}

void TestRunKitPipeline::replayKeepsUnreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("kept");
    // This file can be read but holds no record, so it is removed. The two rows below give no
    // entries either, yet their files stay.
    QTest::newRow("only a separator") << QByteArray("\n---\n") << false;
    QTest::newRow("empty") << QByteArray() << true;
    // The byte 0xff cannot occur in UTF-8. It spoils the whole file, although the start of the
    // record is readable.
    QTest::newRow("not UTF-8") << QByteArray("[x] [Signal] SIG\xff\xfe\n---\n") << true;
}

void TestRunKitPipeline::replayKeepsUnreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, kept);
    // The row's tag is part of the path, so no row finds a file left by another.
    const QString path = m_home->writeFile(QStringLiteral("keep/%1/crash.log").arg(QTest::currentDataTag()), content);
    auto sink = std::make_shared<RecordingSink>();
    ErrorConsoleLogger console(sink, 5);
    QVERIFY(CrashReplay::replay(path, console).isEmpty());
    QVERIFY(sink->lines.isEmpty());
    QCOMPARE(QFile::exists(path), kept);
}

void TestRunKitPipeline::replayReadsAnOversizedFileInWholeRecords()
{
    // A record is 40 bytes of header line, 1000 of stack and 5 of separator, 1045 together. The
    // loop below stops at 5018 records, just over 5 MiB.
    const QByteArray record = "[2026-12-20T00:00:01Z] [Signal] SIGSEGV\n" + QByteArray(1000, 'f') + "\n---\n";
    QByteArray content;
    while (content.size() < 5 * 1024 * 1024)
        content += record;
    const QString path = m_home->writeFile(QStringLiteral("big/crash.log"), content);
    auto sink = std::make_shared<RecordingSink>();
    ErrorConsoleLogger console(sink, 5);
    const QList<ErrorEntry> entries = CrashReplay::replay(path, console);
    // 4 MiB is 4194304 bytes, which holds 4013 records of 1045 bytes and leaves 719 over. That cut
    // record must not turn up as an entry.
    QCOMPARE(entries.size(), int(4 * 1024 * 1024 / record.size()));
    QCOMPARE(entries.last().error, QStringLiteral("[2026-12-20T00:00:01Z] [Signal] SIGSEGV"));
    QCOMPARE(entries.last().stackTrace, QString(1000, QLatin1Char('f')));
    QCOMPARE(sink->lines.size(), 1); // one header, one hash
    // The whole file is removed, including what lay beyond the 4 MiB.
    QVERIFY(!QFile::exists(path));
}

void TestRunKitPipeline::taskWithoutKitDropsTheFailure()
{
    QVERIFY(!HalvikRunApp::shared());
    // The lambda names its return type because it has no return statement, and would otherwise
    // count as void. The exception ends in an empty optional and does not reach the caller.
    const std::optional<int> failed = await(HalvikTask::run([]() -> int { throw std::runtime_error("no kit"); }));
    QVERIFY(!failed);
    const std::optional<int> ok = await(HalvikTask::run([]() { return 7; }, QThread::LowPriority));
    QCOMPARE(ok, std::optional<int>(7));
}

void TestRunKitPipeline::configureOnceThenTasksReport()
{
    auto sink = std::make_shared<RecordingSink>();
    // No sink is handed to configure, so the installed one is where the console output is looked
    // for below.
    LogSink::install(sink);
    int firstCalls = 0;
    int secondCalls = 0;
    HalvikRunAppConfig first;
    first.maxLoggedErrors = 7;
    HalvikRunApp &kit = HalvikRunApp::configure([&](const CaughtError &, const QString &) { ++firstCalls; }, first);
    HalvikRunAppConfig second;
    // 7 and 99 differ so that the config shows which call won: the second one hands back the
    // existing kit and drops its own callback and settings.
    second.maxLoggedErrors = 99;
    HalvikRunApp &again = HalvikRunApp::configure([&](const CaughtError &, const QString &) { ++secondCalls; }, second);
    QCOMPARE(&again, &kit);
    QCOMPARE(HalvikRunApp::shared(), &kit);
    QCOMPARE(kit.config().maxLoggedErrors, qint64(7));
    // Lets the start's own work finish first, so that it cannot mix with the errors counted below.
    QTRY_VERIFY(kit.startTasksDone().isFinished());

    await(HalvikTask::run([]() -> int { throw std::runtime_error("worker failed"); }));
    await(HalvikTask::run([]() { throw std::logic_error("void worker failed"); }));
    // The callbacks have run by the time the tasks are awaited. The observer needs loop turns,
    // hence the waiting compare after this.
    QCOMPARE(firstCalls, 2);
    QCOMPARE(secondCalls, 0);
    QTRY_COMPARE(kit.observer().uniqueErrorCount(), qint64(2));
    const auto byType = [&kit](const QString &type) {
        for (const ErrorEntry &entry : kit.observer().errors()) {
            if (entry.errorType == type)
                return entry;
        }
        // An unknown type yields a default entry, so a missing error shows up as a failed compare
        // and not as a crash.
        return ErrorEntry();
    };
    QCOMPARE(byType(QStringLiteral("runtime_error")).source, ErrorSource::task);
    QCOMPARE(byType(QStringLiteral("logic_error")).error, QStringLiteral("void worker failed"));
    QCOMPARE(sink->lines.size(), 2);

    // report() returns before the error reached the bucket.
    kit.report(CaughtError::fromMessage(QStringLiteral("Manual"), QStringLiteral("later")), QStringLiteral("diag"));
    // Still 2, as the callback for this report has not run yet; the loop turns in the next check
    // let it through.
    QCOMPARE(firstCalls, 2);
    QTRY_COMPARE(kit.observer().uniqueErrorCount(), qint64(3));
    QCOMPARE(byType(QStringLiteral("Manual")).source, ErrorSource::manual);
    QCOMPARE(byType(QStringLiteral("Manual")).diagnostics, std::optional<QString>(QStringLiteral("diag")));
}

// Supplies a QCoreApplication, which the queued refreshes need, without asking for a display.
QTEST_GUILESS_MAIN(TestRunKitPipeline)
#include "TestRunKitPipeline.moc"
