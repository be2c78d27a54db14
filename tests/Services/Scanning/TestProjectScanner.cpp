/*
 * Drives ProjectScanner against real folders under a temporary home and checks what lands in each
 * project's .tolvar record. A test makes a folder through project(), often plants a record with
 * store(), runs an update coroutine to completion and then reads the raw bytes back with fileOf().
 * Expected log lines are searched from an offset taken beforehand, because the home and its log
 * outlive the single test. The clock stands still at kNow, so timestamps and the names of kept
 * files can be compared exactly. Clock and scanner are rebuilt before each test or data row.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Models/Dates.h"
#include "Models/Json.h"
#include "Services/Core/Async.h"
#include "Services/Core/Clock.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "TempHome.h"

using namespace tolvar;
using Project = ProjectScanner::DiscoveredProject;

namespace {

// A whole second on purpose: the record stores times without fractions, so this value survives a
// round trip through the file. kNowText is the same instant as it appears in the file, and
// kEarlier is a clearly different one, so a kept timestamp cannot be mistaken for a fresh one.
const QDateTime kNow(QDate(2025, 3, 1), QTime(9, 15, 0), QTimeZone::utc());
const QString kNowText = QStringLiteral("2025-03-01T09:15:00Z");
const QString kEarlier = QStringLiteral("2024-01-01T00:00:00Z");

// Bytes that are not a JSON object give an empty object, so a comparison with a filled expectation
// fails instead of crashing.
QJsonObject objectOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Turns a literal into a model value for fixtures. A literal that does not decode aborts the whole
// run, since the tests using it would otherwise compare against values nobody wrote.
template<typename T>
T decoded(const char *json)
{
    const auto value = json::decodeBytes<T>(QByteArray(json));
    if (!value)
        qFatal("test fixture does not decode: %s", json);
    return *value;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data supplies the rows
// for the slot of the same name, and init() runs again before each row. Helpers that are not slots
// sit in the plain private section, where they are not taken for tests.
class TestProjectScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void firstUpdateWritesFreshRecordSortedAndIndented();
    void salvagesBareReport();
    void undecodableFileIsKeptAsideAndReplaced_data();
    void undecodableFileIsKeptAsideAndReplaced();
    void undecodableFileStaysWhenCopyCannotBeKept();
    void unreadableFileFailsEveryUpdate();
    void symbolicLinkIsNeverFollowed();
    void hostileRecordFilesAreNeitherReadNorReplaced_data();
    void hostileRecordFilesAreNeitherReadNorReplaced();
    void recordThatWouldNotReadBackIsNotWritten_data();
    void recordThatWouldNotReadBackIsNotWritten();
    void leftoverTemporariesAreRemoved();
    void rekindleRule_data();
    void rekindleRule();
    void persistGitKeepsScoreAndReport();
    void onlyScoringAndGitSetLastScanned();
    void reportRules();
    void analysisSettersReplaceOneReportField();
    void userFlags_data();
    void userFlags();
    void movedFolderIsNamedAtTheNextWrite();
    void failedWriteKeepsPreviousFile();
    void concurrentUpdatesLoseNothingAndReadersSeeWholeFiles();

private:
    Project project(const QString &name);
    void store(const Project &p, const QByteArray &bytes) const;
    QByteArray fileOf(const Project &p) const;
    QByteArray logSince(qint64 offset) const;
    qint64 logSize() const;

    // Members are destroyed in reverse order, so the scanner goes before the clock it was built
    // with, and the home folder goes last. Keep this order when adding members.
    std::unique_ptr<testing::TempHome> m_home;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<ProjectScanner> m_scanner;
    // Not reset by init(): it keeps folder paths distinct across the whole run, for example
    // projects/1-neu and later projects/2-bare.
    int m_counter = 0;
};

void TestProjectScanner::initTestCase()
{
    // One home for the run; it is created before the first init(), and project() places its
    // folders inside it.
    m_home = std::make_unique<testing::TempHome>();
}

void TestProjectScanner::init()
{
    m_clock = std::make_unique<ManualClock>(kNow);
    m_scanner = std::make_unique<ProjectScanner>(*m_clock);
}

// Creates the folder on disk but no record, so a test starts in the "no .tolvar yet" state unless
// it calls store(). The name may repeat between rows, as the counter in the path keeps the folders
// apart; the name itself shows up in log lines and in the names of kept files.
Project TestProjectScanner::project(const QString &name)
{
    const QString path = m_home->path(QStringLiteral("projects/%1-%2").arg(++m_counter).arg(name));
    QDir().mkpath(path);
    return Project{QUuid::createUuid(), name, path};
}

// Writes the record directly, bypassing the scanner, so that arbitrary bytes can be planted. The
// file is closed when f leaves scope, which puts the bytes on disk before the caller goes on.
void TestProjectScanner::store(const Project &p, const QByteArray &bytes) const
{
    QFile f(p.path + QStringLiteral("/.tolvar"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened yields empty bytes, the same result as an empty file.
QByteArray TestProjectScanner::fileOf(const Project &p) const
{
    QFile f(p.path + QStringLiteral("/.tolvar"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Taken before the action under test and later handed to logSince(). The flush comes first so that
// lines still pending from earlier work count towards the offset and are not found afterwards.
qint64 TestProjectScanner::logSize() const
{
    TolvarLogger::flush();
    return QFileInfo(TolvarLogger::filePath()).size();
}

// Flushes, then returns the bytes written after the offset. This is why a check for a line that
// must be absent is not upset by an earlier test or row that logged the same text.
QByteArray TestProjectScanner::logSince(qint64 offset) const
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().mid(offset);
}

void TestProjectScanner::firstUpdateWritesFreshRecordSortedAndIndented()
{
    const Project p = project(QStringLiteral("neu"));
    // Any update creates the record when there is none; setRetired is used because it adds just
    // one visible field to the defaults.
    Async::runToCompletion(m_scanner->setRetired(p, true));
    const QByteArray bytes = fileOf(p);
    const QJsonObject expected{
        {QStringLiteral("tolvar_version"), 1},
        {QStringLiteral("project_path"), p.path},
        {QStringLiteral("retired"), true},
        {QStringLiteral("scoring"), QJsonObject()},
        {QStringLiteral("git"),
         QJsonObject{{QStringLiteral("is_repo"), false}, {QStringLiteral("has_uncommitted_changes"), false}}}};
    // Compared as objects first, so wrong content is reported apart from wrong layout. The
    // expectation also pins what is left out: no report, favorite or last scan time in a fresh
    // record.
    QCOMPARE(objectOf(bytes), expected);
    // Indented, one member per line, keys sorted at every level.
    QCOMPARE(bytes, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    // Guards the order inside the nested git object, then at the top level: "h" sorts before "i",
    // and "p" before "r".
    QVERIFY(bytes.indexOf("\"has_uncommitted_changes\"") < bytes.indexOf("\"is_repo\""));
    QVERIFY(bytes.indexOf("\"project_path\"") < bytes.indexOf("\"retired\""));
    // Absent values are omitted, not written as null.
    QVERIFY(!bytes.contains("null"));
}

void TestProjectScanner::salvagesBareReport()
{
    const Project p = project(QStringLiteral("bare"));
    // A report object without the record around it. The extra key "unknown" shows that
    // unrecognised keys do not prevent salvaging.
    const QByteArray bare = R"({"vision": "Ein Werkzeug für alle", "unknown": 1})";
    store(p, bare);
    const qint64 offset = logSize();
    const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(p.path));
    QVERIFY(record.has_value());
    // The surrounding record is built from defaults: version 1, the path derived from the location
    // that was read, an empty git summary and no scan time.
    QCOMPARE(record->tolvarVersion, 1);
    QCOMPARE(record->projectPath, p.path);
    QVERIFY(record->report.has_value());
    QCOMPARE(record->report->vision, QStringLiteral("Ein Werkzeug für alle"));
    QCOMPARE(record->git, TolvarData::GitSummary{});
    QVERIFY(!record->lastScanned);
    QVERIFY(logSince(offset).contains(
        QStringLiteral("] WARN readTolvarFile: bare report JSON salvaged at %1/.tolvar\n").arg(p.path).toUtf8()));
    QCOMPARE(fileOf(p), bare); // reading changes nothing

    // The first update turns the salvaged report into a full record on disk: the vision from the
    // bare file and the new score must then stand side by side.
    const TolvarScore score = decoded<TolvarScore>(R"({"overall_gem_score": 80})");
    Async::runToCompletion(m_scanner->updateScoring(p, score));
    const auto written = json::decodeBytes<TolvarData>(fileOf(p));
    QVERIFY(written.has_value());
    QCOMPARE(written->report->vision, QStringLiteral("Ein Werkzeug für alle"));
    QCOMPARE(written->scoring, score);
    // A salvaged report is not lost, so nothing is kept aside.
    QVERIFY(!QFileInfo::exists(ProjectScanner::corruptFolder() + QStringLiteral("/bare-20250301-101500.tolvar")));
}

void TestProjectScanner::undecodableFileIsKeptAsideAndReplaced_data()
{
    // Each row pairs file content with the reason the log must give. The first row holds a valid
    // report field, but recency alone does not qualify it for salvaging as the vision in
    // salvagesBareReport() does, so it is judged as a record and its missing version is named.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // clang-format off
    QTest::newRow("report without key fields") << QByteArray(R"({"recency": 40})") << QStringLiteral("key \"tolvar_version\" is missing");
    QTest::newRow("not json")                  << QByteArray("kaputt")              << QStringLiteral("not valid JSON: illegal value at offset 1");
    // A score given as the string "80" instead of a number spoils the entire record: the valid git
    // part beside it is not rescued either.
    QTest::newRow("record with bad scoring")   << QByteArray(R"({"tolvar_version":1,"project_path":"/x","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":"80"}})")
                                               << QStringLiteral("key \"scoring\" has a value that does not decode");
    // clang-format on
}

void TestProjectScanner::undecodableFileIsKeptAsideAndReplaced()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const Project p = project(QStringLiteral("kaputt"));
    store(p, content);
    const QString location = ProjectScanner::recordLocation(p.path);
    const qint64 offset = logSize();
    // Reading alone reports "no record" and leaves the bytes where they are; moving them aside
    // happens in the update further down.
    QVERIFY(!ProjectScanner::readTolvarFile(location));
    QVERIFY(logSince(offset).contains(
        QStringLiteral("] WARN readTolvarFile: undecodable %1 \u2014 treating as missing (%2)\n").arg(location, reason).toUtf8()));
    QCOMPARE(fileOf(p), content);

    const TolvarScore score = decoded<TolvarScore>(R"({"ai_note": "Weiter so"})");
    Async::runToCompletion(m_scanner->updateScoring(p, score));
    const auto written = json::decodeBytes<TolvarData>(fileOf(p));
    QVERIFY(written.has_value());
    // The update starts from a fresh record. In the row with project_path "/x" nothing of the old
    // content may shine through: the path is the real folder and the report is empty.
    QCOMPARE(written->projectPath, p.path);
    QCOMPARE(written->scoring, score);
    QVERIFY(!written->report);

    // The replaced bytes are kept under the project's name and the local time.
    QFile kept(ProjectScanner::corruptFolder() + QStringLiteral("/kaputt-20250301-101500.tolvar"));
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(kept.fileName()));
    QCOMPARE(kept.readAll(), content);
    // All rows share the project name and the fixed clock, so each would keep its copy under the
    // same file name. Removing it lets the next row start without a leftover.
    QVERIFY(kept.remove());
}

void TestProjectScanner::undecodableFileStaysWhenCopyCannotBeKept()
{
    const Project p = project(QStringLiteral("ohnekopie"));
    store(p, "kaputt");
    const QString folder = ProjectScanner::corruptFolder();
    // Earlier tests may have created the folder, and a plain file can take its place only once it
    // is gone. The parent is then created in case no test has needed it yet.
    QVERIFY(!QFileInfo::exists(folder) || QDir(folder).removeRecursively());
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        // The old bytes must be kept before they are replaced. As the copy cannot be stored, the
        // whole update has to fail and "kaputt" stays in the project.
        Async::runToCompletion(m_scanner->setRetired(p, true));
        QFAIL("the update must fail");
    } catch (const ProjectScanner::ScanError &e) {
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::TolvarWriteFailed);
        QVERIFY(e.message().startsWith(QStringLiteral("Failed to write .tolvar: ")));
    }
    // Takes the blocker away before the final check, so that later tests can have a real folder at
    // this path again.
    QVERIFY(QFile::remove(folder));
    QCOMPARE(fileOf(p), QByteArray("kaputt"));
}

void TestProjectScanner::unreadableFileFailsEveryUpdate()
{
    const Project p = project(QStringLiteral("verzeichnis"));
    // A folder named like the record exists but cannot be read as a file.
    QVERIFY(QDir().mkpath(p.path + QStringLiteral("/.tolvar/inhalt")));
    // Takes a started update and tells whether it failed with RecordUnreadable and a non-empty
    // message. Normal completion gives false, and so does a ScanError of another kind; other
    // exceptions pass through and fail the test.
    const auto expectUnreadable = [](QCoro::Task<> task) {
        try {
            Async::runToCompletion(std::move(task));
            return false;
        } catch (const ProjectScanner::ScanError &e) {
            return e.kind() == ProjectScanner::ScanError::Kind::RecordUnreadable && !e.message().isEmpty();
        }
    };
    QVERIFY(expectUnreadable(m_scanner->updateScoring(p, TolvarScore{})));
    QVERIFY(expectUnreadable(m_scanner->setFavorite(p, 3)));
    QVERIFY(expectUnreadable(m_scanner->recordTier(ScanTier::Git, p)));
    // The git store fails the same way rather than replacing what it could not read.
    try {
        Async::runToCompletion(m_scanner->persistGit(TolvarData::GitSummary{}, p));
        QFAIL("persistGit must fail");
    } catch (const ProjectScanner::ScanError &e) {
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::RecordUnreadable);
    }
    // The inner folder proves that the directory was neither removed nor swapped for a record
    // file.
    QVERIFY(QFileInfo(p.path + QStringLiteral("/.tolvar/inhalt")).isDir());
}

void TestProjectScanner::symbolicLinkIsNeverFollowed()
{
    const Project p = project(QStringLiteral("link"));
    // The target is readable and holds plain text. If the link were followed, the result would be
    // an undecodable record, which an update replaces, and not the unreadable error expected here.
    const QString outside = m_home->writeFile(QStringLiteral("outside/secret.txt"), "geheim");
    QVERIFY(QFile::link(outside, p.path + QStringLiteral("/.tolvar")));
    // Unreadable, not missing: an update fails rather than replace the link.
    try {
        ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(p.path));
        QFAIL("a link must not read");
    } catch (const ProjectScanner::ScanError &e) {
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::RecordUnreadable);
    }
    QVERIFY_THROWS_EXCEPTION(ProjectScanner::ScanError, Async::runToCompletion(m_scanner->setRetired(p, false)));
    QFile target(outside);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("geheim"));
    // Checked besides the target's content: a write that replaced the link itself would leave the
    // outside file intact and still be wrong.
    QCOMPARE(QFileInfo(p.path + QStringLiteral("/.tolvar")).symLinkTarget(), outside);
}

void TestProjectScanner::hostileRecordFilesAreNeitherReadNorReplaced_data()
{
    // Four things that can sit at the record's path without being a usable record. Opening a fifo
    // for plain reading waits for a writer, /dev/zero has no end, and the big file lies well above
    // the 16 MiB limit that the oversized row below refers to.
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("100 MB file") << QStringLiteral("big");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestProjectScanner::hostileRecordFilesAreNeitherReadNorReplaced()
{
    QFETCH(QString, kind);
    const Project p = project(kind);
    const QString location = ProjectScanner::recordLocation(p.path);
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(location).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), location));
    else if (kind == QLatin1String("big")) {
        QFile big(location);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(100LL * 1024 * 1024)); // sparse: quick to make
    } else
        QVERIFY(QDir().mkpath(location));
    const qint64 mark = logSize();

    // True when the call was refused with RecordUnreadable in under a second. The time matters as
    // much as the error: a reader that loaded the 100 MB before rejecting it, or waited on the
    // fifo, would not pass.
    const auto unreadable = [](auto &&call) {
        QElapsedTimer timer;
        timer.start();
        bool refused = false;
        try {
            call();
        } catch (const ProjectScanner::ScanError &e) {
            refused = e.kind() == ProjectScanner::ScanError::Kind::RecordUnreadable;
        }
        return refused && timer.elapsed() < 1000;
    };
    // The plain read, a user setting and the git store are tried in turn, since all three must
    // refuse in the same way.
    QVERIFY(unreadable([&] { ProjectScanner::readTolvarFile(location); }));
    QVERIFY(unreadable([&] { Async::runToCompletion(m_scanner->setFavorite(p, 4)); }));
    QVERIFY(unreadable([&] { Async::runToCompletion(m_scanner->persistGit(TolvarData::GitSummary{}, p)); }));

    // Still what it was: nothing replaced, nothing followed.
    const QFileInfo after(location);
    if (kind == QLatin1String("zero"))
        QCOMPARE(after.symLinkTarget(), QStringLiteral("/dev/zero"));
    else if (kind == QLatin1String("big"))
        QCOMPARE(after.size(), 100LL * 1024 * 1024);
    else if (kind == QLatin1String("folder"))
        QVERIFY(after.isDir());
    else
        QVERIFY(!after.isFile() && after.exists());
    QVERIFY(logSince(mark).contains("WARN readTolvarFile: " + location.toUtf8()));
}

void TestProjectScanner::recordThatWouldNotReadBackIsNotWritten_data()
{
    QTest::addColumn<bool>("oversized"); // else a commit time with a fraction of a second
    QTest::newRow("time with a fraction") << false;
    QTest::newRow("over 16 MiB") << true;
}

void TestProjectScanner::recordThatWouldNotReadBackIsNotWritten()
{
    QFETCH(bool, oversized);
    const Project p = project(QStringLiteral("rueckweg"));
    // Puts a valid record in place first, so there is something a refused write could damage.
    Async::runToCompletion(m_scanner->setFavorite(p, 5));
    const QByteArray before = fileOf(p);
    const qint64 mark = logSize();
    try {
        if (oversized) {
            ReEntryReport report;
            // 17 Mi characters of ASCII become 17 MiB in the file, just over the limit before any
            // other field is counted.
            report.vision = QString(17 * 1024 * 1024, QLatin1Char('x'));
            Async::runToCompletion(m_scanner->updateReport(p, report, false));
        } else {
            // Written in whole seconds, so it would come back another time.
            TolvarData::GitSummary git;
            // 09:15:00.500 would be stored as 09:15:00 and no longer equal the value that was
            // passed in, so the scanner has to refuse it.
            git.lastCommitDate = kNow.addMSecs(500);
            Async::runToCompletion(m_scanner->persistGit(git, p));
        }
        QFAIL("the write must be refused");
    } catch (const ProjectScanner::ScanError &e) {
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::TolvarWriteFailed);
    }
    QCOMPARE(fileOf(p), before);
    QVERIFY(logSince(mark).contains("ERROR ProjectScanner: record for " + ProjectScanner::recordLocation(p.path).toUtf8()
                                    + " would not read back"));

    // The largest integers are exact both ways, so they are written.
    ReEntryReport extreme;
    // The maximum is 9223372036854775807. Passed through a double it would round to 2 to the power
    // of 63 and no longer match, so this also guards against an integer taking a floating-point
    // detour.
    extreme.impact = std::numeric_limits<qint64>::max();
    extreme.recency = std::numeric_limits<qint64>::min();
    Async::runToCompletion(m_scanner->updateReport(p, extreme, false));
    const auto stored = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(p.path));
    QVERIFY(stored && stored->report);
    QCOMPARE(stored->report->impact, extreme.impact);
    QCOMPARE(stored->report->recency, extreme.recency);
    // The favorite from the first write outlives both the refused write and the report update
    // after it.
    QCOMPARE(stored->favorite, std::optional<qint64>(5));
}

void TestProjectScanner::leftoverTemporariesAreRemoved()
{
    const Project p = project(QStringLiteral("reste"));
    // The age is counted back from the real time, not from m_clock, because it becomes the file's
    // modification time. The flush must precede setFileTime(): buffered data written at close
    // would set the time to now again.
    const auto make = [&](const QString &name, int ageSeconds) {
        QFile file(QDir(p.path).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
    };
    make(QStringLiteral(".tolvar.Ab3xQ9"), 120); // a killed write's
    make(QStringLiteral(".tolvar.Zz81pK"), 5);   // perhaps a write still running
    make(QStringLiteral(".tolvar.notes"), 120);  // no temporary name
    // The cleanup is a side effect of an ordinary update, so any setter would serve. Of the three
    // files, the 120 second old temporary must go, while the 5 second old one stays.
    Async::runToCompletion(m_scanner->setFavorite(p, 2));
    // Hidden entries have to be asked for, since these names start with a dot. The explicit sort
    // fixes the order for the comparison: upper-case "Z" comes before lower-case "n".
    QStringList left = QDir(p.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral(".tolvar"), QStringLiteral(".tolvar.Zz81pK"), QStringLiteral(".tolvar.notes")}));
}

void TestProjectScanner::rekindleRule_data()
{
    // The rows pin both edges. A mark is set when the stored value is at least 31 days and the new
    // one at most 14; 30 or 15 is not enough. An existing mark stays as long as the new value is
    // at most 14, and it is cleared at 15 or when the value is absent.
    QTest::addColumn<int>("storedStale"); // -2: no record, -1: absent
    QTest::addColumn<bool>("marked");     // the stored record carries a mark
    QTest::addColumn<int>("newStale");    // -1: absent
    QTest::addColumn<QString>("expected"); // "set", "kept", "none"
    // clang-format off
    QTest::newRow("31 to 14 sets")           << 31 << false << 14 << QStringLiteral("set");
    QTest::newRow("30 is not stale")         << 30 << false << 0  << QStringLiteral("none");
    QTest::newRow("40 to 10 keeps mark")     << 40 << true  << 10 << QStringLiteral("kept");
    QTest::newRow("active keeps mark")       << 3  << true  << 5  << QStringLiteral("kept");
    QTest::newRow("15 clears")               << 40 << true  << 15 << QStringLiteral("none");
    QTest::newRow("absent clears")           << 5  << true  << -1 << QStringLiteral("none");
    QTest::newRow("31 to 15 does not set")   << 31 << false << 15 << QStringLiteral("none");
    QTest::newRow("no record never sets")    << -2 << false << 0  << QStringLiteral("none");
    QTest::newRow("stored absent never sets")<< -1 << false << 0  << QStringLiteral("none");
    // clang-format on
}

void TestProjectScanner::rekindleRule()
{
    QFETCH(int, storedStale);
    QFETCH(bool, marked);
    QFETCH(int, newStale);
    QFETCH(QString, expected);
    const Project p = project(QStringLiteral("glut"));
    // For -2 no file is written at all; for -1 there is a record whose staleDays is unset. Both
    // must end without a mark, since there is no old value to come back from.
    if (storedStale != -2) {
        TolvarData stored;
        stored.projectPath = p.path;
        stored.git.isRepo = true;
        if (storedStale >= 0)
            stored.git.staleDays = storedStale;
        // The stored mark is dated kEarlier, so "kept" can be told from "set": renewing the mark
        // would show kNow instead.
        if (marked)
            stored.rekindledAt = Dates::parseIso(kEarlier);
        store(p, json::encodeBytes(stored));
    }
    TolvarData::GitSummary git;
    git.isRepo = true;
    if (newStale >= 0)
        git.staleDays = newStale;
    const qint64 offset = logSize();
    const TolvarData written = Async::runToCompletion(m_scanner->persistGit(git, p));
    QCOMPARE(written.git, git);
    // The returned record and the file must agree, so a caller may use the result without reading
    // again.
    QCOMPARE(json::decodeBytes<TolvarData>(fileOf(p))->rekindledAt, written.rekindledAt);
    const bool logged = logSince(offset).contains("] INFO \xf0\x9f\x94\xa5 rekindled: glut\n");
    if (expected == QLatin1String("set")) {
        QCOMPARE(written.rekindledAt, kNow);
        QVERIFY(logged);
    } else if (expected == QLatin1String("kept")) {
        QCOMPARE(written.rekindledAt, Dates::parseIso(kEarlier));
        QVERIFY(!logged);
    } else {
        // Covers two situations: no mark was ever set, or an existing one was cleared. Neither may
        // log a rekindling.
        QVERIFY(!written.rekindledAt);
        QVERIFY(!logged);
    }
}

void TestProjectScanner::persistGitKeepsScoreAndReport()
{
    const Project p = project(QStringLiteral("bewahrt"));
    TolvarData stored;
    stored.projectPath = p.path;
    stored.lastScanned = Dates::parseIso(kEarlier);
    stored.scoring = decoded<TolvarScore>(R"({"overall_gem_score": 71, "ai_note": "Gut"})");
    stored.report = decoded<ReEntryReport>(R"({"vision": "V", "threads": []})");
    stored.favorite = 4;
    store(p, json::encodeBytes(stored));

    TolvarData::GitSummary git;
    git.isRepo = true;
    git.totalCommits = 12;
    qint64 offset = logSize();
    const TolvarData written = Async::runToCompletion(m_scanner->persistGit(git, p));
    // The expectation is the stored record with two changes, git and lastScanned. Comparing whole
    // records catches a field that gets lost, which checks on single fields could miss.
    TolvarData expected = stored;
    expected.git = git;
    expected.lastScanned = kNow;
    QCOMPARE(written, expected);
    QCOMPARE(json::decodeBytes<TolvarData>(fileOf(p)), std::optional<TolvarData>(expected));
    QByteArray log = logSince(offset);
    QVERIFY(log.contains("] DEBUG scan preserved existing score for bewahrt\n"));
    QVERIFY(log.contains("] DEBUG scan preserved existing report for bewahrt\n"));

    // A fresh record has neither to preserve.
    const Project fresh = project(QStringLiteral("frisch"));
    offset = logSize();
    Async::runToCompletion(m_scanner->persistGit(git, fresh));
    log = logSince(offset);
    QVERIFY(!log.contains("scan preserved existing score for frisch"));
    QVERIFY(!log.contains("scan preserved existing report for frisch"));
}

void TestProjectScanner::onlyScoringAndGitSetLastScanned()
{
    const Project p = project(QStringLiteral("zeit"));
    TolvarData stored;
    stored.projectPath = p.path;
    stored.lastScanned = Dates::parseIso(kEarlier);
    store(p, json::encodeBytes(stored));
    // Decodes the file again on each call, so the value seen after the second group of updates is
    // not left over from the first.
    const auto lastScanned = [&] { return json::decodeBytes<TolvarData>(fileOf(p))->lastScanned; };

    // Five updates that must leave the scan time at kEarlier, among them recordTier for the fast
    // tier. They run one after another, and one check at the end is enough because a changed time
    // would persist.
    Async::runToCompletion(m_scanner->updateReport(p, ReEntryReport{}, false));
    Async::runToCompletion(m_scanner->setRetired(p, true));
    Async::runToCompletion(m_scanner->setLandingUrl(p, QStringLiteral("https://x.de")));
    Async::runToCompletion(m_scanner->updateSetupCheck(p, decoded<SetupCheck>(R"({"status":"green","summary":"ok"})")));
    Async::runToCompletion(m_scanner->recordTier(ScanTier::Fast, p));
    QCOMPARE(lastScanned(), Dates::parseIso(kEarlier));

    Async::runToCompletion(m_scanner->updateScoring(p, TolvarScore{}));
    QCOMPARE(lastScanned(), kNow);
    QVERIFY(fileOf(p).contains(kNowText.toUtf8()));
}

void TestProjectScanner::reportRules()
{
    // Stored and new report overlap in ai_note and setupCheck. Vision, roadmap, capabilities and
    // demand exist just in the stored one, and the score just in the new one, so each combination
    // shows which side won.
    const ReEntryReport storedReport = decoded<ReEntryReport>(
        R"({"vision": "alt", "ai_note": "alt", "roadmap": [], "capabilities": [{"name":"Logs","detail":"d","tags":[]}],
            "demand": {"demand_score": 60, "audience": "a", "riskiest_assumption": "r", "cheapest_proof_step": "c", "verdict": "park"},
            "setupCheck": {"status": "red", "summary": "kaputt"}})");
    const ReEntryReport card = decoded<ReEntryReport>(
        R"({"overall_gem_score": 77, "ai_note": "neu", "setupCheck": {"status": "green", "summary": "läuft"}})");
    // Each run gets its own project, so the result of one combination cannot feed the next.
    // withStored decides whether a report exists beforehand; preserveDeep is passed through to
    // updateReport().
    const auto run = [&](bool withStored, bool preserveDeep) {
        const Project p = project(QStringLiteral("bericht"));
        if (withStored) {
            TolvarData stored;
            stored.projectPath = p.path;
            stored.report = storedReport;
            store(p, json::encodeBytes(stored));
        }
        Async::runToCompletion(m_scanner->updateReport(p, card, preserveDeep));
        return json::decodeBytes<TolvarData>(fileOf(p))->report.value();
    };

    // With preserveDeep the new report is merged over the stored one; without a stored report
    // there is nothing to merge and the card is written as it is.
    QCOMPARE(run(true, true), storedReport.merged(card));
    QCOMPARE(run(false, true), card);

    const ReEntryReport replaced = run(true, false);
    ReEntryReport expected = card;
    expected.demand = storedReport.demand; // kept: the new report has none
    QCOMPARE(replaced, expected);          // vision, roadmap and capabilities dropped; setupCheck the new one
    QVERIFY(!replaced.capabilities);
    QCOMPARE(replaced.setupCheck->status, QStringLiteral("green"));
}

void TestProjectScanner::analysisSettersReplaceOneReportField()
{
    const auto demand = decoded<DemandVerdict>(
        R"({"demand_score": 55, "audience": "Entwickler", "riskiest_assumption": "r", "cheapest_proof_step": "c", "verdict": "pursue"})");
    const Project p = project(QStringLiteral("analysen"));
    // There is neither a record nor a report yet: the setter has to create both, with demand as
    // the sole field filled.
    Async::runToCompletion(m_scanner->updateDemand(p, demand));
    ReEntryReport expected;
    expected.demand = demand;
    QCOMPARE(json::decodeBytes<TolvarData>(fileOf(p))->report, std::optional<ReEntryReport>(expected));

    // Each further setter replaces its own field and keeps the others.
    const auto capabilities = decoded<QList<Capability>>(R"([{"name": "CI", "detail": "Actions", "tags": ["ci"]}])");
    const auto potential = decoded<PotentialAssessment>(R"({"idee": [], "problem": [], "business": []})");
    const auto audit = decoded<ImplementationAudit>(R"({"dimensions": [{"k":"tests","l":"Tests","v":40,"g":"wenig"}]})");
    const auto marketing = decoded<MarketingStrategy>(
        R"({"positionierung": "p", "kanaele": [], "launch_plan": ["a"], "tagline": "t", "launch_copy": "c"})");
    const auto check = decoded<SetupCheck>(R"({"status": "yellow", "summary": "fast"})");
    // A second demand that differs in score, audience and verdict (55 becomes 10), to show that
    // the later value replaces the earlier one even after other setters have run.
    const auto newerDemand = decoded<DemandVerdict>(
        R"({"demand_score": 10, "audience": "niemand", "riskiest_assumption": "r", "cheapest_proof_step": "c", "verdict": "kill"})");
    Async::runToCompletion(m_scanner->updateCapabilities(p, capabilities));
    Async::runToCompletion(m_scanner->updatePotential(p, potential));
    Async::runToCompletion(m_scanner->updateImplementation(p, audit));
    Async::runToCompletion(m_scanner->updateMarketing(p, marketing));
    Async::runToCompletion(m_scanner->updateSetupCheck(p, check));
    Async::runToCompletion(m_scanner->updateDemand(p, newerDemand));
    expected.capabilities = capabilities;
    expected.potential = potential;
    expected.implementation = audit;
    expected.marketing = marketing;
    expected.setupCheck = check;
    expected.demand = newerDemand;
    QCOMPARE(json::decodeBytes<TolvarData>(fileOf(p))->report, std::optional<ReEntryReport>(expected));
}

void TestProjectScanner::userFlags_data()
{
    // The placeholders stand in for an absent optional, since the columns are plain strings and
    // numbers. Text consisting of blanks and line breaks counts as no address and removes the
    // stored one.
    QTest::addColumn<QString>("landing"); // "<none>": no value given
    QTest::addColumn<QString>("storedLanding"); // "<none>": removed
    QTest::addColumn<int>("favorite");    // 0: no value given
    // clang-format off
    QTest::newRow("trimmed")        << QStringLiteral(" \n https://tolvar.de/app \t\n") << QStringLiteral("https://tolvar.de/app") << 5;
    QTest::newRow("blank removes")  << QStringLiteral("  \n \r\n ")                     << QStringLiteral("<none>")                << 0;
    QTest::newRow("nothing removes")<< QStringLiteral("<none>")                         << QStringLiteral("<none>")                << 1;
    // clang-format on
}

void TestProjectScanner::userFlags()
{
    QFETCH(QString, landing);
    QFETCH(QString, storedLanding);
    QFETCH(int, favorite);
    const Project p = project(QStringLiteral("flaggen"));
    TolvarData stored;
    stored.projectPath = p.path;
    // Both fields are filled beforehand, so removal is really exercised: without stored values the
    // two rows that remove them would pass even if the setters did nothing.
    stored.landingUrl = QStringLiteral("https://alt.de");
    stored.favorite = 2;
    store(p, json::encodeBytes(stored));

    const auto url = landing == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(landing);
    Async::runToCompletion(m_scanner->setLandingUrl(p, url));
    Async::runToCompletion(m_scanner->setFavorite(p, favorite ? std::optional<qint64>(favorite) : std::nullopt));
    const QByteArray bytes = fileOf(p);
    const auto record = json::decodeBytes<TolvarData>(bytes);
    QCOMPARE(record->landingUrl.value_or(QStringLiteral("<none>")), storedLanding);
    QCOMPARE(record->favorite.value_or(0), qint64(favorite));
    // Looks at the raw bytes because decoding may not tell an omitted key from one without a
    // value. A removed setting must lose its key.
    QCOMPARE(bytes.contains("\"landing_url\""), storedLanding != QLatin1String("<none>"));
    QCOMPARE(bytes.contains("\"favorite\""), favorite != 0);
}

void TestProjectScanner::movedFolderIsNamedAtTheNextWrite()
{
    // The folder was moved (or copied) with its record: the record still
    // names the old place until the scanner writes it again.
    const Project p = project(QStringLiteral("umgezogen"));
    TolvarData stored;
    stored.projectPath = QStringLiteral("/alt/ort/umgezogen");
    stored.scoring.overallGemScore = 61;
    stored.report = ReEntryReport{};
    stored.report->vision = QStringLiteral("Weiter");
    store(p, json::encodeBytes(stored));
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(p.path))->projectPath,
             QStringLiteral("/alt/ort/umgezogen"));

    // An unrelated setting is enough to correct the path: the record goes from /alt/ort/umgezogen
    // to the folder it was found in, while score and report stay.
    Async::runToCompletion(m_scanner->setFavorite(p, 4));
    const auto record = json::decodeBytes<TolvarData>(fileOf(p));
    QVERIFY(record);
    QCOMPARE(record->projectPath, p.path);
    QCOMPARE(record->favorite, std::optional<qint64>(4));
    QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(61));
    QCOMPARE(record->report->vision, std::optional<QString>(QStringLiteral("Weiter")));

    // The same folder written as another spelling of its path stays named
    // as it was.
    const Project spelled{p.id, p.name, p.path + QStringLiteral("/")};
    Async::runToCompletion(m_scanner->setFavorite(spelled, 5));
    QCOMPARE(json::decodeBytes<TolvarData>(fileOf(p))->projectPath, p.path);
}

void TestProjectScanner::failedWriteKeepsPreviousFile()
{
    // Root ignores permission bits, so the write is made to fail by a file
    // size limit instead (with SIGXFSZ ignored, writes fail with EFBIG).
    const Project p = project(QStringLiteral("voll"));
    Async::runToCompletion(m_scanner->setFavorite(p, 1));
    const QByteArray before = fileOf(p);
    // Empties the log buffer while writing is still unrestricted, since the limit below applies to
    // the whole process and so to the log file too.
    TolvarLogger::flush();

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    // 16 bytes are fewer than any record needs. Just the soft limit is lowered; an unprivileged
    // process could not raise a lowered hard limit again.
    tiny.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Stays empty if the update unexpectedly succeeds, and the comparison after the limit is
    // lifted then fails. The limit is restored before the files are inspected.
    QString message;
    try {
        Async::runToCompletion(m_scanner->setFavorite(p, 5));
    } catch (const ProjectScanner::ScanError &e) {
        message = e.message();
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::TolvarWriteFailed);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(message, QStringLiteral("Failed to write .tolvar: File too large"));
    QCOMPARE(fileOf(p), before);
    QCOMPARE(QDir(p.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral(".tolvar")}); // no temporary file left behind

    // A project folder that is gone: nothing to keep, the cause is told.
    const Project gone{QUuid::createUuid(), QStringLiteral("weg"), m_home->path(QStringLiteral("gibt-es-nicht"))};
    try {
        Async::runToCompletion(m_scanner->setRetired(gone, true));
        QFAIL("writing into a missing folder must fail");
    } catch (const ProjectScanner::ScanError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Failed to write .tolvar: ")) &&
                     e.message().size() > QStringLiteral("Failed to write .tolvar: ").size(),
                 qPrintable(e.message()));
    }
}

void TestProjectScanner::concurrentUpdatesLoseNothingAndReadersSeeWholeFiles()
{
    const Project p = project(QStringLiteral("parallel"));
    // Creates the record before the reader starts, so the reader finds a file from its first pass.
    Async::runToCompletion(m_scanner->setRetired(p, false));
    const QString location = ProjectScanner::recordLocation(p.path);

    std::atomic_bool stop{false};
    std::atomic_int torn{0};
    std::atomic_int reads{0};
    // Reads the file directly, in parallel with the updates, and counts contents that do not
    // decode. A record written in place would sometimes be seen half finished; one swapped in as a
    // whole is not. The lambda refers to local variables, so it has to finish before the test
    // returns.
    QFuture<void> reader = QtConcurrent::run([&] {
        while (!stop.load()) {
            QFile f(location);
            if (f.open(QIODevice::ReadOnly) && !json::decodeBytes<TolvarData>(f.readAll()))
                ++torn;
            ++reads;
        }
    });

    // Started together, each a read-modify-write of a different field.
    std::vector<QCoro::Task<>> tasks;
    const auto demand = decoded<DemandVerdict>(
        R"({"demand_score": 1, "audience": "a", "riskiest_assumption": "r", "cheapest_proof_step": "c", "verdict": "park"})");
    const auto check = decoded<SetupCheck>(R"({"status": "green", "summary": "s"})");
    // 40 updates of two fields plus the four below. If two of them read the same old record, the
    // later write would drop the other's field, so the updates have to take turns on one project.
    for (int i = 1; i <= 20; ++i) {
        tasks.push_back(m_scanner->setFavorite(p, i));
        tasks.push_back(m_scanner->setLandingUrl(p, QStringLiteral("https://x.de/%1").arg(i)));
    }
    tasks.push_back(m_scanner->setRetired(p, true));
    tasks.push_back(m_scanner->updateDemand(p, demand));
    tasks.push_back(m_scanner->updateSetupCheck(p, check));
    tasks.push_back(m_scanner->updateScoring(p, decoded<TolvarScore>(R"({"impact": 9})")));
    for (auto &task : tasks)
        Async::runToCompletion(std::move(task));
    // Stops the reader only after the last update is done, so it watches the whole series of
    // writes.
    stop = true;
    reader.waitForFinished();

    QCOMPARE(torn.load(), 0);
    QVERIFY(reads.load() > 0);
    const auto record = ProjectScanner::readTolvarFile(location);
    // The value 20 also fixes the order: updates of the same field must take effect in the order
    // they were started, not merely one at a time.
    QCOMPARE(record->favorite, 20);
    QCOMPARE(record->landingUrl, QStringLiteral("https://x.de/20"));
    QCOMPARE(record->retired, true);
    QCOMPARE(record->scoring.impact, 9);
    QCOMPARE(record->report->demand, demand);
    QCOMPARE(record->report->setupCheck, check);
}

// Supplies main() with a core application and no display, which is enough for files and
// coroutines. The .moc include below is needed because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestProjectScanner)
#include "TestProjectScanner.moc"
