/*
 * Drives deep analyses of a store, singly, as a batch and by gem score, with a shell script in
 * place of the kimi tool. A test makes repositories and settings, puts answer files into the kimi
 * directory and starts the analysis; the script learns the project from the path line in its
 * prompt and prints the matching file. Once the store is idle, the test compares status lines, the
 * script's own notes, the record on disk and the cache. Answers must be in place before the start.
 * One test swaps the script for a Python agent that reports live lines over the protocol bridge.
 */
#include <QSignalSpy>
#include <QTest>

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <signal.h>

#include "ProbeRunner.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

namespace {
// The fake kimi; defined after the test class.
QByteArray fakeKimi();
} // namespace

// The slots share one temporary home, but init gives each a new numbered workspace, an emptied
// kimi directory, the standard script and a new error tracker, so none relies on what an earlier
// one left behind.
class TestStoreDeep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void completeReportStampsDeep();
    void reportsWithoutDeepContent_data();
    void reportsWithoutDeepContent();
    void hostileNumbersKeepTheRecord_data();
    void hostileNumbersKeepTheRecord();
    void agentFailure_data();
    void agentFailure();
    void freshRunningAndMissingProvider();
    void batchRunsThreeAtOnce();
    void batchSkipsFreshProjects();
    void batchOfNothing();
    void thresholdPicksWorthyProjects();
    void parallelProtocolAnalysesKeepTheirOwnLines();
    void probeVerbs();

private:
    // init runs before each data row as well, so the four rows of reportsWithoutDeepContent work
    // in four separate workspaces.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    QString folder(const QString &name) const { return root() + QLatin1Char('/') + name; }
    // Lies beside the workspaces and not inside the watched folder, so the script's files do not
    // belong to a project.
    QString kimiDir() const { return m_home->path(QStringLiteral("kimi")); }
    // Repositories of these names under one watch folder, settings naming
    // kimi with the deep model "k3", and a store on them.
    std::unique_ptr<TolvarStore> storeOn(const QStringList &names, const QString &provider = QStringLiteral("kimi"));
    std::unique_ptr<TolvarStore> storeOnExisting(const QString &provider = QStringLiteral("kimi"));
    void answer(const QString &name, const QByteArray &text) const;
    // A missing file gives an empty list, so "no calls file" and "no calls" read the same;
    // batchOfNothing counts on that to show that no agent was started.
    QStringList kimiLines(const QString &file) const;
    QStringList calledNames() const;
    static QUuid idOf(const TolvarStore &store, const QString &name);
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 60000); }
    static std::optional<TolvarData> recordOf(const QString &folder)
    {
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
    }
    // Flushing first puts earlier lines into the file, so that its size marks the border between
    // them and what the test is about to cause.
    static qint64 logMark()
    {
        TolvarLogger::flush();
        return QFileInfo(TolvarLogger::filePath()).size();
    }
    static QString logSince(qint64 mark);
    // An old analysis the tests expect to be kept or replaced.
    void writeOldRecord(const QString &name) const;

    std::unique_ptr<TempHome> m_home;
    // Shared by the stores a test builds, so a second store gets the same clock as the first.
    std::shared_ptr<ManualClock> m_clock;
    // New for each test and shared by its stores, so messages() holds no report from an earlier
    // test.
    std::shared_ptr<RecordingErrorTracker> m_tracker;
    int m_case = 0;
};

namespace {

// Threads count as deep content, yet there is no overall score. That is why the log prints score=0
// while the record ends up with no score at all.
const QByteArray kThreadsOnly = R"({"threads":[{"icon":"🧵","c":"#ff0000","t":"Login fertig","s":"auth.cpp"}]})";

} // namespace

void TestStoreDeep::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    qputenv("FAKE_KIMI_DIR", kimiDir().toUtf8());
}

void TestStoreDeep::init()
{
    ++m_case;
    // Clears the answers and also the calls, inflight, sleep and status files; a leftover sleep or
    // status would change how the script behaves in the next test.
    QDir(kimiDir()).removeRecursively();
    QDir().mkpath(kimiDir());
    // Put back each time, because one test deletes the script and another replaces it with a
    // Python agent.
    m_home->writeScript(QStringLiteral("kimi"), fakeKimi());
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 14), QTime(9, 30), Qt::UTC));
    m_tracker = std::make_shared<RecordingErrorTracker>();
}

std::unique_ptr<TolvarStore> TestStoreDeep::storeOn(const QStringList &names, const QString &provider)
{
    for (const QString &name : names)
        makeRepo(folder(name));
    auto store = storeOnExisting(provider);
    // The count is checked without waiting, so discovery has to be complete when the constructor
    // returns. A mismatch means a broken fixture, and qFatal ends the run before later checks fail
    // for the wrong reason.
    if (store->discoveredProjects().size() != names.size())
        qFatal("expected %d projects", int(names.size()));
    return store;
}

// Makes no repositories, so a test can build a second store on the same folders and see what the
// first one left on disk.
std::unique_ptr<TolvarStore> TestStoreDeep::storeOnExisting(const QString &provider)
{
    TolvarConfig config;
    config.aiProvider = provider;
    // The deep and the fast model have different names so that a check can tell which one was
    // requested; the protocol test looks for k3.
    config.kimiModelDeep = QStringLiteral("k3");
    config.kimiModelFast = QStringLiteral("k1");
    config.watchedFolders.append(WatchFolder::create(root()));
    // Saved before the store is built, because the environment handed to the store carries no
    // settings.
    config.save();
    StoreEnvironment env = StoreEnvironment::headless(m_clock);
    env.errorTracker = m_tracker;
    return std::make_unique<TolvarStore>(env);
}

void TestStoreDeep::answer(const QString &name, const QByteArray &text) const
{
    writeText(kimiDir() + QStringLiteral("/answer.") + name, text);
}

QStringList TestStoreDeep::kimiLines(const QString &file) const
{
    QFile f(kimiDir() + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestStoreDeep::calledNames() const
{
    QStringList names;
    // Each line is "NAME MODEL", and the part before the first space is kept: "alpha k3" gives
    // alpha.
    for (const QString &line : kimiLines(QStringLiteral("calls")))
        names.append(line.section(QLatin1Char(' '), 0, 0));
    // Parallel runs write their lines in no fixed order, so the list is sorted before a
    // comparison. A project called twice stays in it twice.
    names.sort();
    return names;
}

QUuid TestStoreDeep::idOf(const TolvarStore &store, const QString &name)
{
    for (const auto &project : store.discoveredProjects()) {
        if (project.name == name)
            return project.id;
    }
    // qFatal does not return, so no value is needed after the loop.
    qFatal("no project %s", qPrintable(name));
}

QString TestStoreDeep::logSince(qint64 mark)
{
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(mark);
    return QString::fromUtf8(f.readAll());
}

// The values are chosen to differ from a new result. Score 10 and vision "Alt" show whether the
// old analysis survived; is_repo false, untrue for this folder, shows whether the git facts were
// read again. A store that already exists needs refreshCache() afterwards.
void TestStoreDeep::writeOldRecord(const QString &name) const
{
    const QString path = folder(name);
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":10},"report":{"vision":"Alt","overall_gem_score":10}})");
}

// -- one project -------------------------------------------------------------------

void TestStoreDeep::completeReportStampsDeep()
{
    auto store = storeOn({QStringLiteral("alpha")});
    store->updateConfig([](TolvarConfig &config) {
        // The template must keep the "Projekt-Pfad: " line, since the script takes the project's
        // name from it. Its first line comes back in first-line.alpha and shows which template was
        // used.
        config.reentryPromptTemplate = QStringLiteral("EIGENE VORLAGE\nProjekt-Pfad: {{project_path}}\n");
    });
    answer(QStringLiteral("alpha"), kThreadsOnly);
    StatusRecorder status(*store);
    // Sampled at each change, since an entry that came and went during the run would be missed by
    // a check at the end.
    int peakProgress = 0;
    connect(store.get(), &TolvarStore::acpProgressChanged, this,
            [&]() { peakProgress = std::max(peakProgress, int(store->acpProgress().size())); });
    const qint64 mark = logMark();

    const QUuid id = idOf(*store, QStringLiteral("alpha"));
    store->deepAnalyze(id, true);
    waitIdle(*store);

    QCOMPARE(status.lines(), (QStringList{QStringLiteral("Kimi bereit ✅"), QStringLiteral("🔬 Tiefenanalyse: alpha..."),
                                          QStringLiteral("✅ Tiefenanalyse: alpha")}));
    // The settings' own template went to the agent.
    QCOMPARE(calledNames(), QStringList{QStringLiteral("alpha")});
    QCOMPARE(kimiLines(QStringLiteral("first-line.alpha")), QStringList{QStringLiteral("EIGENE VORLAGE")});

    const auto record = recordOf(folder(QStringLiteral("alpha")));
    QVERIFY(record);
    QVERIFY(record->git.isRepo);
    QVERIFY(record->report && record->report->threads);
    QCOMPARE(record->report->threads->at(0).title, QStringLiteral("Login fertig"));
    QVERIFY(!record->scoring.overallGemScore);
    // A report with deep content sets both stamps, the fast one as well as the deep one.
    QVERIFY(record->scan && record->scan->fast && record->scan->deep);
    // The newline in the pattern pins the end of the log line, so extra text after deepFields=true
    // would fail the check.
    QVERIFY(logSince(mark).contains(QStringLiteral("INFO ✅ deep alpha: score=0 deepFields=true\n")));

    // The cache shows the new analysis; nothing is left running, and a
    // one-shot tool never produces live lines.
    QCOMPARE(store->cachedFolders().at(0).tier(), TolvarStore::Tier::Deep);
    QVERIFY(store->cachedFolders().at(0).scanStamp(ScanTier::Deep));
    QVERIFY(store->deepAnalyzingIds().isEmpty());
    QCOMPARE(peakProgress, 0);
    QVERIFY(m_tracker->messages().isEmpty());
}

void TestStoreDeep::reportsWithoutDeepContent_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("stored");     // score and report replaced
    // A score alone is enough to replace the old score and report: in the first row 64 takes the
    // place of 10. It is still not deep content, so no deep stamp is set.
    QTest::addColumn<qint64>("gem");      // stored gem score afterwards, -1: none
    QTest::addColumn<QString>("logLine");

    // clang-format off
    QTest::newRow("gem score only")  << QByteArray(R"({"overall_gem_score":64})") << true << qint64(64)
                                     << QStringLiteral("INFO ⚠️ deep alpha: score=64 deepFields=false\n");
    // An empty roadmap still counts as a report and replaces the old one. As it brings no score,
    // the old 10 disappears, which the row writes as -1.
    QTest::newRow("empty roadmap")   << QByteArray(R"({"roadmap":[],"ai_note":"Noch offen"})") << true << qint64(-1)
                                     << QStringLiteral("INFO ⚠️ deep alpha: score=0 deepFields=false\n");
    // Neither the note nor the recency value makes a report worth storing, so the old analysis
    // stays with its 10.
    QTest::newRow("only a note")     << QByteArray(R"({"ai_note":"Keine Ahnung","recency":30})") << false << qint64(10)
                                     << QStringLiteral("ERROR ❌ deep alpha: empty report from provider — existing analysis kept\n");
    QTest::newRow("empty object")    << QByteArray("{}") << false << qint64(10)
                                     << QStringLiteral("ERROR ❌ deep alpha: empty report from provider — existing analysis kept\n");
    // clang-format on
}

void TestStoreDeep::reportsWithoutDeepContent()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, stored);
    QFETCH(qint64, gem);
    QFETCH(QString, logLine);

    auto store = storeOn({QStringLiteral("alpha")});
    writeOldRecord(QStringLiteral("alpha"));
    // The store was built before the old record was written, so its cache has to be read again.
    store->refreshCache();
    answer(QStringLiteral("alpha"), reply);
    const qint64 mark = logMark();
    store->deepAnalyze(idOf(*store, QStringLiteral("alpha")), true);
    waitIdle(*store);

    // The status is the same for the four rows; the log line is what tells a stored partial report
    // from a rejected one.
    QCOMPARE(store->statusMessage(), QStringLiteral("⚠️ alpha: Tiefenanalyse unvollständig — nochmal versuchen"));
    QVERIFY2(logSince(mark).contains(logLine), qPrintable(logSince(mark)));

    const auto record = recordOf(folder(QStringLiteral("alpha")));
    QVERIFY(record && record->report);
    QVERIFY(record->git.isRepo); // the git facts are fresh in every case
    QCOMPARE(record->scoring.overallGemScore, gem < 0 ? std::optional<qint64>() : std::optional<qint64>(gem));
    // The replies carry no vision, so its presence tells whether the old report is still on disk.
    QCOMPARE(record->report->vision.has_value(), !stored);
    // The fast stamp comes with a stored report and is absent when the old one was kept.
    QCOMPARE(bool(record->scan && record->scan->fast), stored);
    QVERIFY(!record->scan || !record->scan->deep);
    QCOMPARE(store->cachedFolders().at(0).data->git.isRepo, true);
    QVERIFY(m_tracker->messages().isEmpty());
}

void TestStoreDeep::hostileNumbersKeepTheRecord_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("gem");    // stored gem score afterwards
    QTest::addColumn<qint64>("impact"); // stored report impact, -1: none
    // Each reply carries valid threads, so the number alone decides the outcome. In the first row
    // 9223372036854775807 is the largest qint64 and must come back digit for digit; a detour
    // through double would round it up to 2^63.
    const QByteArray threads = R"("threads":[{"icon":"🧵","c":"#ff0000","t":"Login fertig","s":"auth.cpp"}])";
    // clang-format off
    QTest::newRow("int64 max")      << (R"({"overall_gem_score":70,"impact":9223372036854775807,)" + threads + "}")
                                    << qint64(70) << std::numeric_limits<qint64>::max();
    // Numbers in quotes are read as numbers too, up to the same largest value.
    QTest::newRow("quoted max")     << (R"({"overall_gem_score":"71","impact":"9223372036854775807",)" + threads + "}")
                                    << qint64(71) << std::numeric_limits<qint64>::max();
    // One more than qint64 can hold. The new score is not taken, the old 10 remains, and there is
    // no impact.
    QTest::newRow("2^63")           << (R"({"overall_gem_score":9223372036854775808,)" + threads + "}")
                                    << qint64(10) << qint64(-1);
    // The same at the other end: one less than the smallest qint64.
    QTest::newRow("below min")      << (R"({"overall_gem_score":-9223372036854775809,)" + threads + "}")
                                    << qint64(10) << qint64(-1);
    // Twenty digits in quotes: the range also holds for numbers that arrive as strings.
    QTest::newRow("quoted too big") << (R"({"overall_gem_score":"99999999999999999999",)" + threads + "}")
                                    << qint64(10) << qint64(-1);
    // clang-format on
}

void TestStoreDeep::hostileNumbersKeepTheRecord()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, gem);
    QFETCH(qint64, impact);

    auto store = storeOn({QStringLiteral("alpha")});
    const QString path = folder(QStringLiteral("alpha"));
    // favorite does not occur in the replies, so its 3 shows whether the rest of the record
    // survives when the analysis is written.
    writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                          + R"(","favorite":3,"git":{"is_repo":false,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":10},"report":{"vision":"Alt","overall_gem_score":10}})");
    store->refreshCache();
    answer(QStringLiteral("alpha"), reply);
    store->deepAnalyze(idOf(*store, QStringLiteral("alpha")), true);
    waitIdle(*store);

    // Whatever the numbers, the record still reads and keeps what it held.
    const auto record = recordOf(path);
    QVERIFY(record && record->report);
    QCOMPARE(record->favorite, std::optional<qint64>(3));
    QVERIFY(record->git.isRepo);
    QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(gem));
    // -1 in the table stands for "no impact stored" and is turned into an empty optional here.
    QCOMPARE(record->report->impact, impact < 0 ? std::optional<qint64>() : std::optional<qint64>(impact));
    QCOMPARE(store->cachedFolders().at(0).data->favorite, std::optional<qint64>(3));
}

void TestStoreDeep::agentFailure_data()
{
    QTest::addColumn<QByteArray>("exitStatus");
    QTest::addColumn<QString>("error");
    // With an ordinary non-zero exit the tool's stderr text becomes part of the message.
    QTest::newRow("tool fails") << QByteArray("3") << QStringLiteral("kimi execution failed: Kontingent erschöpft");
    // The script kills itself with TERM here. That is reported as a time-out, and the stderr text
    // is left out of the message.
    QTest::newRow("time-out") << QByteArray("TERM") << QStringLiteral("kimi call timed out");
}

void TestStoreDeep::agentFailure()
{
    QFETCH(QByteArray, exitStatus);
    QFETCH(QString, error);

    auto store = storeOn({QStringLiteral("alpha")});
    writeOldRecord(QStringLiteral("alpha"));
    store->refreshCache();
    // A usable answer goes to stdout in both rows, so the test also shows that the output of a
    // failed call is not stored.
    answer(QStringLiteral("alpha"), kThreadsOnly);
    writeText(kimiDir() + QStringLiteral("/status.alpha"), exitStatus);
    writeText(kimiDir() + QStringLiteral("/err.alpha"), "Kontingent erschöpft");
    const qint64 mark = logMark();
    store->deepAnalyze(idOf(*store, QStringLiteral("alpha")), true);
    waitIdle(*store);

    QCOMPARE(store->statusMessage(), QStringLiteral("⚠️ alpha: Tiefenanalyse unvollständig — nochmal versuchen"));
    QVERIFY2(logSince(mark).contains(QStringLiteral("ERROR ❌ deep alpha: ") + error + QLatin1Char('\n')),
             qPrintable(logSince(mark)));
    // Polled and not compared at once, so the tracker's message may arrive after the store has
    // become idle.
    QTRY_COMPARE(m_tracker->messages(), QStringList{QStringLiteral("deep scan alpha: ") + error});
    QVERIFY(store->deepAnalyzingIds().isEmpty());

    // The old analysis stays; the git facts read before the call are kept,
    // and the cache shows them.
    const auto record = recordOf(folder(QStringLiteral("alpha")));
    QVERIFY(record);
    QCOMPARE(record->scoring.overallGemScore, std::optional<qint64>(10));
    QCOMPARE(record->report->vision, std::optional<QString>(QStringLiteral("Alt")));
    QVERIFY(!record->scan || (!record->scan->fast && !record->scan->deep));
    QVERIFY(record->git.isRepo);
    QVERIFY(store->cachedFolders().at(0).data->git.isRepo);
}

void TestStoreDeep::freshRunningAndMissingProvider()
{
    auto store = storeOn({QStringLiteral("alpha")});
    const QUuid id = idOf(*store, QStringLiteral("alpha"));
    answer(QStringLiteral("alpha"), kThreadsOnly);

    // A second start while the first runs is ignored.
    writeText(kimiDir() + QStringLiteral("/sleep"), "1");
    StatusRecorder status(*store);
    store->deepAnalyze(id, true);
    // The second start must meet a running analysis. The sleep file holds the script for one
    // second, and this wait makes sure the id is already in the running set.
    QTRY_VERIFY_WITH_TIMEOUT(store->deepAnalyzingIds().contains(id), 20000);
    store->deepAnalyze(id, true);
    waitIdle(*store);
    QCOMPARE(kimiLines(QStringLiteral("calls")).size(), 1);
    QCOMPARE(status.lines().count(QStringLiteral("🔬 Tiefenanalyse: alpha...")), 1);
    QCOMPARE(status.lines().last(), QStringLiteral("✅ Tiefenanalyse: alpha"));

    // Unforced and unchanged, in a new store: no set-up, no agent.
    QFile::remove(kimiDir() + QStringLiteral("/sleep"));
    // A new store has no memory of the first run, so its verdict must rest on the record on disk.
    auto again = storeOnExisting();
    StatusRecorder quiet(*again);
    const qint64 mark = logMark();
    const QUuid againId = idOf(*again, QStringLiteral("alpha"));
    again->deepAnalyze(againId, false);
    waitIdle(*again);
    QCOMPARE(quiet.lines(), QStringList{QStringLiteral("✅ alpha: Tiefenanalyse ist aktuell")});
    // The missing log line shows that freshness is tested before the provider is set up.
    QVERIFY(!logSince(mark).contains(QStringLiteral("Setting up AI provider")));
    QCOMPARE(kimiLines(QStringLiteral("calls")).size(), 1);

    // A changed folder is stale again.
    writeText(folder(QStringLiteral("alpha")) + QStringLiteral("/next.txt"), "next\n");
    runGit(folder(QStringLiteral("alpha")), {QStringLiteral("add"), QStringLiteral("next.txt")});
    runGit(folder(QStringLiteral("alpha")),
           {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("next")});
    // The new commit sets the folder apart from its analysed state, so the same unforced call now
    // runs the agent a second time.
    again->deepAnalyze(againId, false);
    waitIdle(*again);
    QCOMPARE(quiet.lines().last(), QStringLiteral("✅ Tiefenanalyse: alpha"));
    QCOMPARE(kimiLines(QStringLiteral("calls")).size(), 2);

    // No tool: the single analysis and the batch both stop.
    QFile::remove(m_home->bin() + QStringLiteral("/kimi"));
    // Built after the script is gone, so its set-up cannot find the tool.
    auto bare = storeOnExisting();
    StatusRecorder missing(*bare);
    const QUuid bareId = idOf(*bare, QStringLiteral("alpha"));
    bare->deepAnalyze(bareId, true);
    waitIdle(*bare);
    bare->toggleSelection(bareId);
    bare->deepAnalyzeSelected(true);
    waitIdle(*bare);
    const QStringList noTool{QStringLiteral("⚠️ Kimi CLI nicht gefunden"), QStringLiteral("⚠️ Kein AI-Provider")};
    // Two lines from the single analysis and the same two from the batch: the second call looks
    // for the tool again.
    QCOMPARE(missing.lines(), noTool + noTool);
    QVERIFY(bare->deepAnalyzingIds().isEmpty());
    QCOMPARE(kimiLines(QStringLiteral("calls")).size(), 2);

    // An id that is not discovered ends silently.
    bare->deepAnalyze(QUuid::createUuid(), true);
    waitIdle(*bare);
    // Still the four lines of the two stopped calls, so the unknown id added none.
    QCOMPARE(missing.lines().size(), 4);
}

// -- batches -------------------------------------------------------------------------

void TestStoreDeep::batchRunsThreeAtOnce()
{
    QStringList names;
    // Two digits, p01 to p10, so that sorted order equals creation order and calledNames() can be
    // compared with names directly. Without the padding p10 would sort before p2.
    for (int i = 1; i <= 10; ++i)
        names.append(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')));
    auto store = storeOn(names);
    for (const QString &name : names)
        answer(name, kThreadsOnly);
    // One second per run makes the runs overlap; without it the peaks below might never reach the
    // limit.
    writeText(kimiDir() + QStringLiteral("/sleep"), "1");
    for (const auto &project : store->discoveredProjects())
        store->toggleSelection(project.id);

    StatusRecorder status(*store);
    // The store's own view of how many analyses run together; peakTool below is the same figure as
    // the script sees it.
    int peakRunning = 0;
    connect(store.get(), &TolvarStore::deepAnalyzingIdsChanged, this,
            [&]() { peakRunning = std::max(peakRunning, int(store->deepAnalyzingIds().size())); });
    // A batch is no scan pass: none of the scan state moves.
    QSignalSpy scanning(store.get(), &TolvarStore::isScanningChanged);
    QSignalSpy task(store.get(), &TolvarStore::scanTaskChanged);
    QSignalSpy total(store.get(), &TolvarStore::scanTotalChanged);
    QSignalSpy completed(store.get(), &TolvarStore::scanCompletedChanged);
    QSignalSpy current(store.get(), &TolvarStore::currentScanProjectChanged);
    QSignalSpy agents(store.get(), &TolvarStore::agentStatusChanged);

    store->deepAnalyzeSelected(false);
    waitIdle(*store);

    // Thirteen lines: the greeting, the announcement, ten counter steps and the end. The counter
    // moves by one although three analyses run side by side.
    QStringList expected{QStringLiteral("Kimi bereit ✅"), QStringLiteral("🔬 Tiefenanalyse: 10 Projekte…")};
    for (int i = 1; i <= 10; ++i)
        expected.append(QStringLiteral("🔬 Tiefenanalyse: %1/10").arg(i));
    expected.append(QStringLiteral("✅ Tiefenanalyse fertig: 10 Projekte"));
    QCOMPARE(status.lines(), expected);
    QCOMPARE(calledNames(), names);
    int peakTool = 0;
    // Each run notes how many run markers exist when it starts, so the largest note is the peak
    // number of script processes.
    for (const QString &line : kimiLines(QStringLiteral("inflight")))
        peakTool = std::max(peakTool, line.toInt());
    QCOMPARE(peakTool, 3);
    QCOMPARE(peakRunning, 3);
    QVERIFY(store->deepAnalyzingIds().isEmpty());
    for (QSignalSpy *spy : {&scanning, &task, &total, &completed, &current, &agents})
        QCOMPARE(spy->count(), 0);
    QVERIFY(!store->scanTask());
    const auto &window = static_cast<RecordingScanProgressHooks &>(*store->environment().scanProgress);
    QCOMPARE(window.shows(), 0);
    for (const auto &cached : store->cachedFolders())
        QVERIFY2(cached.scanStamp(ScanTier::Deep), qPrintable(cached.displayName));

    // Unchanged since: every project is fresh and no agent is asked.
    store->deepAnalyzeSelected(false);
    waitIdle(*store);
    QCOMPARE(status.lines().last(), QStringLiteral("✅ Alle 10 Tiefenanalysen aktuell"));
    QCOMPARE(kimiLines(QStringLiteral("calls")).size(), 10);
}

void TestStoreDeep::batchSkipsFreshProjects()
{
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e")};
    auto store = storeOn(names);
    for (const QString &name : names)
        answer(name, kThreadsOnly);
    // "c" answers without deep content, so it stays stale.
    answer(QStringLiteral("c"), R"({"overall_gem_score":70})");
    StatusRecorder status(*store);

    // Forced: no staleness test, every selected project is analysed.
    store->toggleSelection(idOf(*store, QStringLiteral("b")));
    store->toggleSelection(idOf(*store, QStringLiteral("c")));
    store->toggleSelection(idOf(*store, QStringLiteral("d")));
    store->deepAnalyzeSelected(true);
    waitIdle(*store);
    // mid(1) drops the provider's greeting. The second pass below has none, since the store
    // already has its provider.
    QCOMPARE(status.lines().mid(1), (QStringList{QStringLiteral("🔬 Tiefenanalyse: 3 Projekte…"),
                                                 QStringLiteral("🔬 Tiefenanalyse: 1/3"),
                                                 QStringLiteral("🔬 Tiefenanalyse: 2/3"),
                                                 QStringLiteral("🔬 Tiefenanalyse: 3/3"),
                                                 QStringLiteral("✅ Tiefenanalyse fertig: 3 Projekte")}));

    // Unforced over all five: b and d are fresh, c is not.
    for (const auto &project : store->discoveredProjects()) {
        // b, c and d are still selected from the first pass, and a toggle would take them out
        // again.
        if (!store->selectedProjectIds().contains(project.id))
            store->toggleSelection(project.id);
    }
    const qsizetype before = status.lines().size();
    store->deepAnalyzeSelected(false);
    waitIdle(*store);
    // Of the five, b and d carry a deep stamp, so a, c and e remain: 2/5 are fresh and the counter
    // runs to 3.
    QCOMPARE(status.lines().mid(before), (QStringList{QStringLiteral("🔬 2/5 aktuell · 3 Tiefenanalysen…"),
                                                      QStringLiteral("🔬 Tiefenanalyse: 1/3"),
                                                      QStringLiteral("🔬 Tiefenanalyse: 2/3"),
                                                      QStringLiteral("🔬 Tiefenanalyse: 3/3"),
                                                      QStringLiteral("✅ Tiefenanalyse fertig: 3 Projekte")}));
    // c appears twice, once for each pass; b and d come from the forced pass alone, a and e from
    // the second.
    QCOMPARE(calledNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                         QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}));
}

void TestStoreDeep::probeVerbs()
{
    // The returned store is dropped at once. The call is there for the repositories and the saved
    // settings that the probe runs work on.
    storeOn({QStringLiteral("alpha"), QStringLiteral("beta")});
    answer(QStringLiteral("alpha"), kThreadsOnly);
    answer(QStringLiteral("beta"), R"({"overall_gem_score":70})");
    // The probe prints a JSON object; its status array is turned into a string list, so that it
    // can be compared in the same way as recorded status lines.
    const auto statusOf = [](const QStringList &words) {
        const ProbeOutput run = runProbe(QStringList{QStringLiteral("store")} + words);
        QJsonArray lines = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("status")).toArray();
        QStringList out;
        for (const auto &line : lines)
            out << line.toString();
        return out;
    };

    QCOMPARE(statusOf({QStringLiteral("deep"), QStringLiteral("alpha")}),
             (QStringList{QStringLiteral("Kimi bereit ✅"), QStringLiteral("🔬 Tiefenanalyse: alpha..."),
                          QStringLiteral("✅ Tiefenanalyse: alpha")}));
    QVERIFY(recordOf(folder(QStringLiteral("alpha")))->scan->deep.has_value());
    // Unforced, alpha is fresh now and only beta is analysed.
    QCOMPARE(statusOf({QStringLiteral("deep-batch"), QStringLiteral("--select"), QStringLiteral("alpha"),
                       QStringLiteral("beta")}),
             (QStringList{QStringLiteral("Kimi bereit ✅"), QStringLiteral("🔬 1/2 aktuell · 1 Tiefenanalysen…"),
                          QStringLiteral("🔬 Tiefenanalyse: 1/1"), QStringLiteral("✅ Tiefenanalyse fertig: 1 Projekte")}));
    // alpha's answer carries no score and beta's gives 70, so no project reaches 80 and the
    // closing line comes without an analysis.
    QCOMPARE(statusOf({QStringLiteral("deep-above"), QStringLiteral("80")}),
             QStringList{QStringLiteral("✅ Alle Projekte über Gem 80 sind bereits tief analysiert")});
    // A name that matches none of the projects ends the probe with exit code 2.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("deep"), QStringLiteral("gamma")}).exitCode, 2);
}

void TestStoreDeep::batchOfNothing()
{
    auto store = storeOn({QStringLiteral("alpha")});
    StatusRecorder status(*store);

    // Nothing selected: nothing happens at all.
    store->deepAnalyzeSelected(false);
    // Checked without a wait: with an empty selection the call returns before it starts
    // asynchronous work.
    QVERIFY(store->isIdle());
    QVERIFY(status.lines().isEmpty());

    // A selection whose project is gone: the provider is set up, then
    // nothing is left to analyse.
    store->toggleSelection(QUuid::createUuid());
    // The random id passes as a selection but matches no project, which is where the 0 in the
    // closing line comes from.
    store->deepAnalyzeSelected(false);
    waitIdle(*store);
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("Kimi bereit ✅"), QStringLiteral("✅ Alle 0 Tiefenanalysen aktuell")}));
    QVERIFY(kimiLines(QStringLiteral("calls")).isEmpty());
}

void TestStoreDeep::thresholdPicksWorthyProjects()
{
    // With a threshold of 60, three of the seven are due: edge, reported and sketch. The others
    // each miss one condition, and unscored gets no record at all.
    const QStringList names{QStringLiteral("edge"),    QStringLiteral("low"),      QStringLiteral("planned"),
                            QStringLiteral("retired"), QStringLiteral("reported"), QStringLiteral("sketch"),
                            QStringLiteral("unscored")};
    auto store = storeOn(names);
    // rest is the tail of the JSON object, so each call below states just the fields that decide
    // the selection.
    const auto record = [this](const QString &name, const QByteArray &rest) {
        const QString path = folder(name);
        writeRecord(path, R"({"tolvar_version":1,"project_path":")" + path.toUtf8()
                              + R"(","git":{"is_repo":true,"has_uncommitted_changes":false},)" + rest + "}");
    };
    // clang-format off
    record(QStringLiteral("edge"),     R"("scoring":{"overall_gem_score":60})");
    // One point under the threshold. edge has exactly 60 and is picked, so the limit is inclusive.
    record(QStringLiteral("low"),      R"("scoring":{"overall_gem_score":59})");
    // The score is high enough, but a roadmap with an entry is deep content already, so there is
    // nothing to analyse.
    record(QStringLiteral("planned"),  R"("scoring":{"overall_gem_score":80},"report":{"roadmap":[{"t":"Beta","d":"Release","next":true}]})");
    // A retired project stays out whatever its score, here 90, and also at the threshold of 0
    // further down.
    record(QStringLiteral("retired"),  R"("scoring":{"overall_gem_score":90},"retired":true)");
    // The scoring part has no overall score, so the 75 from the report decides.
    record(QStringLiteral("reported"), R"("scoring":{"recency":20},"report":{"overall_gem_score":75})");
    // An empty roadmap is not deep content, so this 80 does lead to an analysis, unlike the 80 of
    // planned.
    record(QStringLiteral("sketch"),   R"("scoring":{"overall_gem_score":80},"report":{"roadmap":[]})");
    // clang-format on
    store->refreshCache();
    for (const QString &name : names)
        answer(name, kThreadsOnly);
    StatusRecorder status(*store);

    // Never while a scan runs.
    store->setIsScanning(true);
    store->deepAnalyzeAboveThreshold(60, false);
    QVERIFY(store->isIdle());
    QVERIFY(status.lines().isEmpty());
    store->setIsScanning(false);

    store->deepAnalyzeAboveThreshold(60, false);
    waitIdle(*store);
    QCOMPARE(calledNames(), (QStringList{QStringLiteral("edge"), QStringLiteral("reported"), QStringLiteral("sketch")}));
    QCOMPARE(status.lines().mid(1, 1), QStringList{QStringLiteral("🔬 Tiefenanalyse: 3 Projekte…")});

    // Those three now have deep content; at 0 also the unscored one counts.
    store->deepAnalyzeAboveThreshold(0, false);
    waitIdle(*store);
    // The calls file grows over both passes: the first three, then low with 59 and unscored, whose
    // missing score counts as 0. planned and retired are still absent.
    QCOMPARE(calledNames(), (QStringList{QStringLiteral("edge"), QStringLiteral("low"), QStringLiteral("reported"),
                                         QStringLiteral("sketch"), QStringLiteral("unscored")}));

    const qsizetype before = status.lines().size();
    store->deepAnalyzeAboveThreshold(60, false);
    // Compared without a wait: when no project is due, the line is set before the call returns.
    QCOMPARE(status.lines().mid(before),
             QStringList{QStringLiteral("✅ Alle Projekte über Gem 60 sind bereits tief analysiert")});
    QVERIFY(store->isIdle());
}

// -- live lines over the protocol bridge ---------------------------------------------

void TestStoreDeep::parallelProtocolAnalysesKeepTheirOwnLines()
{
    const QString agent = QStringLiteral(TOLVAR_TEST_DATA_DIR "/fake_acp_bridge_agent.py");
    const QString plan = kimiDir() + QStringLiteral("/plan.json");
    const QString log = kimiDir() + QStringLiteral("/agent.log");
    const QString starts = kimiDir() + QStringLiteral("/starts");
    // exec replaces the shell with Python, so the process id and signals belong to the agent
    // itself and not to a shell in front of it.
    m_home->writeScript(QStringLiteral("kimi"), "#!/bin/sh\nexec /usr/bin/python3 '" + agent.toUtf8() + "' '--plan="
                                                    + plan.toUtf8() + "' '--log=" + log.toUtf8() + "' '--starts="
                                                    + starts.toUtf8() + "'\n");
    // This provider name starts the same kimi command but talks to it over the protocol bridge.
    auto store = storeOn({QStringLiteral("left"), QStringLiteral("right")}, QStringLiteral("kimi-acp"));

    // Each analysis reports a tool call, waits while the other one reports
    // its own, then answers.
    QJsonArray rules;
    for (const QString &side : {QStringLiteral("left"), QStringLiteral("right")}) {
        const QJsonObject call{{QStringLiteral("sessionUpdate"), QStringLiteral("tool_call")},
                               {QStringLiteral("title"), side + QStringLiteral(" lesen")}};
        const QJsonObject tool{{QStringLiteral("update"), call}};
        // The pause of one second keeps this session open while the other sends its tool line; if
        // lines were mixed up between sessions, they would show under the wrong project.
        const QJsonArray actions{tool, QJsonObject{{QStringLiteral("sleep"), 1.0}},
                                 QJsonObject{{QStringLiteral("chunk"), QString::fromUtf8(kThreadsOnly)}}};
        // A rule is matched by the project path in the prompt, so each session plays the actions
        // of its own side.
        rules.append(QJsonObject{{QStringLiteral("match"), QStringLiteral("Projekt-Pfad: ") + folder(side)},
                                 {QStringLiteral("do"), actions}});
    }
    // The plan has to exist before the batch starts the agents, which receive its path as an
    // argument.
    writeText(plan, QJsonDocument(rules).toJson(QJsonDocument::Compact));

    QHash<QUuid, QStringList> seen;
    connect(store.get(), &TolvarStore::acpProgressChanged, this, [&]() {
        for (auto it = store->acpProgress().cbegin(); it != store->acpProgress().cend(); ++it) {
            // The signal also fires when the other project's entry changes, so a line equal to the
            // last one kept is skipped. For an empty list value(-1) yields an empty string, and
            // the first line that is not empty is taken.
            if (seen.value(it.key()).value(seen.value(it.key()).size() - 1) != it.value())
                seen[it.key()].append(it.value());
        }
    });
    for (const auto &project : store->discoveredProjects())
        store->toggleSelection(project.id);
    store->deepAnalyzeSelected(true);
    waitIdle(*store);

    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Tiefenanalyse fertig: 2 Projekte"));
    const QString answerLine = QString::fromUtf8(kThreadsOnly);
    for (const QString &side : {QStringLiteral("left"), QStringLiteral("right")}) {
        const QStringList lines = seen.value(idOf(*store, side));
        QVERIFY2(lines.contains(QStringLiteral("Werkzeug: ") + side + QStringLiteral(" lesen")),
                 qPrintable(side + QStringLiteral(": ") + lines.join(QLatin1Char('|'))));
        // The check above asks for the project's own tool line; this loop rules out the other
        // project's. Besides its tool line, the streamed answer is the one text allowed.
        for (const QString &line : lines) {
            QVERIFY2(line == QStringLiteral("Werkzeug: ") + side + QStringLiteral(" lesen") || line == answerLine,
                     qPrintable(side + QStringLiteral(": ") + line));
        }
        QVERIFY(recordOf(folder(side))->scan->deep);
    }
    // Both sessions asked for the deep model.
    QFile received(log);
    QVERIFY(received.open(QIODevice::ReadOnly));
    // k3 is the deep model from the settings; a session that asked for the fast k1 would not be
    // counted.
    const QByteArray deepModel = R"("value":"kimi-code/k3")";
    QCOMPARE(received.readAll().count(deepModel), 2);

    // Every entry ends with its analysis, and no late line brings one back.
    QVERIFY(store->acpProgress().isEmpty());
    // Leaves time for a line that arrives after the end, which must not create an entry again.
    QTest::qWait(200);
    QVERIFY(store->acpProgress().isEmpty());
    QVERIFY(store->deepAnalyzingIds().isEmpty());

    // The store's end ends its agents.
    store.reset();
    // The starts file holds one process id per line. An empty file would let this loop pass
    // without a check, but the lines seen above show that agents did run.
    for (const QString &pid : kimiLines(QStringLiteral("starts"))) {
        // Signal 0 delivers nothing and just tests whether the process exists; a non-zero result
        // means it is gone. The poll allows up to ten seconds, since a process needs a moment to
        // end.
        QVERIFY2(QTest::qWaitFor([&pid] { return ::kill(static_cast<pid_t>(pid.toLongLong()), 0) != 0; }, 10000),
                 "an agent was left running");
    }
}

namespace {

// Stands in for kimi ("-p PROMPT --output-format text -m MODEL"). The
// project is the last part of the prompt's "Projekt-Pfad: " line. Each run
// records "NAME MODEL" in calls and the prompt's first line, counts the
// runs in flight, waits `sleep` seconds when that file exists, prints
// answer.NAME and err.NAME and exits with status.NAME (TERM: killed by
// that signal, as a time-out leaves it).
QByteArray fakeKimi()
{
    // Arguments are taken by position: with "-p PROMPT --output-format text -m MODEL" the prompt
    // is $2 and the model $6. A path line ending in "/ws3/alpha" gives the name alpha. The marker
    // run.NAME.PID carries the process id, so runs of one project do not share it, and it is
    // removed before the exit or the TERM, so that a finished run is not counted by a later one.
    // Without a status file the exit status is 0.
    return R"sh(#!/bin/sh
dir="$FAKE_KIMI_DIR"
prompt="$2"
name=$(printf '%s\n' "$prompt" | sed -n 's/^Projekt-Pfad: //p' | head -n 1)
name=${name##*/}
printf '%s %s\n' "$name" "$6" >> "$dir/calls"
printf '%s\n' "$prompt" | head -n 1 > "$dir/first-line.$name"
touch "$dir/run.$name.$$"
ls "$dir" | grep -c '^run\.' >> "$dir/inflight"
if [ -f "$dir/sleep" ]; then sleep "$(cat "$dir/sleep")"; fi
[ -f "$dir/answer.$name" ] && cat "$dir/answer.$name"
[ -f "$dir/err.$name" ] && cat "$dir/err.$name" >&2
rm -f "$dir/run.$name.$$"
s=$(cat "$dir/status.$name" 2>/dev/null || echo 0)
case "$s" in TERM) kill -TERM $$ ;; esac
exit "$s"
)sh";
}

} // namespace

// Runs under QCoreApplication: no display is needed, and the event loop that the waits rely on is
// there.
QTEST_GUILESS_MAIN(TestStoreDeep)
#include "TestStoreDeep.moc"
