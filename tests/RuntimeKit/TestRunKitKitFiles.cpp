/*
 * Puts links, a pipe, a device node, an oversized file, damaged JSON and old leftovers where the
 * kit looks for its own files, then lets the kit act and inspects the disk. The queue cases share
 * one path: prepare a folder, build a BugReportService on an explicit queue path, capture a
 * sighting, wait for it to finish and decode the resulting file. The crash link case calls the
 * replay directly. Test cases keep to separate folders under one temporary home, but share the
 * installed recording sink, which has to be emptied before its lines are counted.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include <QCoroTask>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utime.h>

#include "Catching/CrashReplay.h"
#include "Core/ErrorEntry.h"
#include "Logging/ErrorConsoleLogger.h"
#include "Logging/LogSink.h"
#include "Reporting/BugReport.h"
#include "Reporting/BugReportService.h"
#include "TempHome.h"

using namespace halvik;

namespace {

// Keeps the text and drops the level, since these tests only ask whether and how often something
// was said.
class RecordingSink final : public LogSink
{
public:
    bool isEnabled(Level) const override { return true; }
    void write(Level, const QString &text) override { lines.append(text); }
    QStringList lines;
};

// Builds a first sighting: count 1 and equal first and last times. Type and stack are fixed, so
// the message alone tells two sightings apart, as with "first" and "second" below.
ErrorEntry sighting(const QString &message)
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

// lstat looks at the entry itself, where stat would follow the link and describe its target. A
// missing path gives false.
bool isLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Returns 0 for a missing path, which is no file type, so a comparison before and after also
// covers a path that was absent both times.
mode_t typeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The marker text keeps an unreadable file from passing as an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Sets access and modification time back, so a file can be two minutes old without the test
// waiting.
void ageBy(const QString &path, int seconds)
{
    const time_t then = time(nullptr) - seconds;
    struct utimbuf times {then, then};
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

// The kit's own files under hostile contents: links, pipes, devices and
// oversized files in its folder are neither followed, read whole, waited
// on nor written through.
class TestRunKitKitFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void queueEntryIsNeverFollowed_data();
    void queueEntryIsNeverFollowed();
    void staleTemporariesGoAtTheNextWrite();
    void queueIsSavedWhenTheDamagedFileCannotBeKept();
    void crashLinkIsNotReplayed();

private:
    std::unique_ptr<tolvar::testing::TempHome> m_home;
    // Held here as well as installed, so the tests can read the lines the kit logged.
    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
};

void TestRunKitKitFiles::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    LogSink::install(m_sink);
}

void TestRunKitKitFiles::queueEntryIsNeverFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << QStringLiteral("file link");
    QTest::newRow("link to a zero device") << QStringLiteral("device link");
    QTest::newRow("link to nowhere") << QStringLiteral("dangling link");
    QTest::newRow("pipe") << QStringLiteral("fifo");
    QTest::newRow("oversized file") << QStringLiteral("oversized");
}

void TestRunKitKitFiles::queueEntryIsNeverFollowed()
{
    QFETCH(QString, kind);
    // A folder named after the row, such as queue-link-to-a-file, keeps one row's leftovers out of
    // another's count of files set aside.
    const QString folder = m_home->path(QStringLiteral("queue-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString queue = folder + QStringLiteral("/bug_report_queue.v1.json");
    const QString target = folder + QStringLiteral("/target");
    if (kind == QLatin1String("file link")) {
        // writeFile takes a path relative to the home, so the root and the slash after it are cut
        // off.
        m_home->writeFile(target.mid(m_home->root().size() + 1), "precious");
        QVERIFY(QFile::link(target, queue));
    } else if (kind == QLatin1String("device link")) {
        // A zero device of the test's own, never the system's.
        if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("no device nodes here (needs root)");
        // A reader that followed this link would never come to an end of file.
        QVERIFY(QFile::link(target, queue));
    } else if (kind == QLatin1String("dangling link")) {
        // The target is deliberately not created; the last check makes sure that nothing wrote
        // through the link and brought it into being.
        QVERIFY(QFile::link(target, queue));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally blocks until a writer appears, so a plain open of
        // the queue would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(queue).constData(), 0600), 0);
    } else {
        QFile big(queue);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte more than 64 MiB, reached by extending the file so that the test need not write
        // the content.
        QVERIFY(big.resize(64ll * 1024 * 1024 + 1));
    }
    // Both types are taken before the service exists, because the entry may be moved from then on.
    const mode_t typeBefore = typeOf(queue);
    const mode_t targetBefore = typeOf(target);

    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/upload"));
    BugReportService service(config, Clock::system(), std::optional<QString>(queue));
    QVERIFY(service.pending().isEmpty());
    // Waits for the capture to finish before the disk is checked. The endpoint refuses
    // connections, so the report stays pending and can be found in the file.
    QCoro::waitFor(service.capture(sighting(QStringLiteral("after ") + kind)));

    // The queue is a regular file of its own now, holding the capture.
    QCOMPARE(typeOf(queue), mode_t(S_IFREG));
    const auto state = json::decodeBytes<QueueState>(contentOf(queue));
    QVERIFY(state);
    QCOMPARE(state->pending.size(), 1);
    QCOMPARE(state->pending.first().report.error.message, QStringLiteral("after ") + kind);
    // What stood there was moved aside as it was; a link's target is untouched.
    const QStringList aside = QDir(folder + QStringLiteral("/corrupt")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // QDir::System in the filter makes pipes and dangling links appear in the listing; without it
    // those rows would count nothing.
    QCOMPARE(aside.size(), 1);
    // A link must still be a link and a pipe still a pipe, which shows that the entry was moved
    // and not copied by content.
    QCOMPARE(typeOf(folder + QStringLiteral("/corrupt/") + aside.first()), typeBefore);
    // In the pipe and oversized rows no target was made, so both sides are 0.
    QCOMPARE(typeOf(target), targetBefore);
    if (kind == QLatin1String("file link"))
        QCOMPARE(contentOf(target), QByteArray("precious"));
    if (kind == QLatin1String("dangling link"))
        QVERIFY(!QFileInfo::exists(target));
}

void TestRunKitKitFiles::staleTemporariesGoAtTheNextWrite()
{
    const QString folder = m_home->path(QStringLiteral("leftovers"));
    QVERIFY(QDir().mkpath(folder));
    const QString queue = folder + QStringLiteral("/bug_report_queue.v1.json");
    // The three names differ in one point each: this one has a six-character suffix and is 120 s
    // old, the next has the same shape but is 10 s old, and the third is old but ends in the five
    // letters "notes". Only the first may go.
    const QString stale = m_home->writeFile(QStringLiteral("leftovers/bug_report_queue.v1.json.aB3xQ9"), "{\"pend");
    const QString fresh = m_home->writeFile(QStringLiteral("leftovers/bug_report_queue.v1.json.Zz0Yy1"), "{\"pend");
    const QString other = m_home->writeFile(QStringLiteral("leftovers/bug_report_queue.v1.json.notes"), "mine");
    ageBy(stale, 120);
    ageBy(other, 120);
    ageBy(fresh, 10);

    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/upload"));
    BugReportService service(config, Clock::system(), std::optional<QString>(queue));
    // Building the service removes nothing; the clean-up comes with the write that the capture
    // causes.
    QVERIFY(QFile::exists(stale));
    QCoro::waitFor(service.capture(sighting(QStringLiteral("leftovers"))));
    QVERIFY(!QFile::exists(stale));
    // A young temporary may belong to another process that is still writing it.
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(other));
    QVERIFY(json::decodeBytes<QueueState>(contentOf(queue)));
}

void TestRunKitKitFiles::queueIsSavedWhenTheDamagedFileCannotBeKept()
{
    const QString folder = m_home->path(QStringLiteral("no-aside"));
    QVERIFY(QDir().mkpath(folder));
    // The JSON breaks off inside an object, so it cannot be decoded and would have to be set
    // aside.
    const QString queue = m_home->writeFile(QStringLiteral("no-aside/bug_report_queue.v1.json"), "{\"pending\":[{");
    // A file where the corrupt/ folder would go: nothing can be kept aside.
    m_home->writeFile(QStringLiteral("no-aside/corrupt"), "in the way");
    HalvikRunAppConfig config;
    config.bugReportingEnabled = true;
    config.bugReportEndpoint = QUrl(QStringLiteral("http://127.0.0.1:1/upload"));
    // Emptied before the service is built, so that the count below covers both its construction
    // and the two captures.
    m_sink->lines.clear();
    BugReportService service(config, Clock::system(), std::optional<QString>(queue));
    QCoro::waitFor(service.capture(sighting(QStringLiteral("first"))));
    // The second capture shows that the first entry survives another save and that the notice is
    // not repeated.
    QCoro::waitFor(service.capture(sighting(QStringLiteral("second"))));
    // The queue is saved anyway, and said so once.
    const auto state = json::decodeBytes<QueueState>(contentOf(queue));
    QVERIFY(state);
    QCOMPARE(state->pending.size(), 2);
    QCOMPARE(m_sink->lines.filter(QStringLiteral("could not be kept aside")).size(), 1);
}

void TestRunKitKitFiles::crashLinkIsNotReplayed()
{
    const QString folder = m_home->path(QStringLiteral("crash-link"));
    QVERIFY(QDir().mkpath(folder));
    // Ends with the record separator, so a replay that followed the link would have something to
    // report.
    const QString target = m_home->writeFile(QStringLiteral("crash-link/notes.txt"), "[x] [Signal] a private line\n---\n");
    const QString path = folder + QStringLiteral("/crash.log");
    QVERIFY(QFile::link(target, path));
    // A sink of its own, so lines logged elsewhere cannot disturb the check for silence.
    auto sink = std::make_shared<RecordingSink>();
    ErrorConsoleLogger console(sink, 5);
    QVERIFY(CrashReplay::replay(path, console).isEmpty());
    QVERIFY(sink->lines.isEmpty());
    // The link must stay under its name, neither renamed for a replay nor removed.
    QVERIFY(isLink(path));
    QCOMPARE(contentOf(target), QByteArray("[x] [Signal] a private line\n---\n"));
}

QTEST_GUILESS_MAIN(TestRunKitKitFiles)
#include "TestRunKitKitFiles.moc"
