/*
 * Scans small Git repositories through the store and checks the status lines, counters, progress
 * window and record files that result. A helper creates the repositories, watches their parent
 * folder and returns a store; gitScanOnly starts a pass that goes on in the event loop, so results
 * are read after the store is idle. Cancels and restarts are made from within
 * currentScanProjectChanged, which ties the interruption to a given project and not to a time. The
 * last test runs the probe program as a separate process and reads its JSON output.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "Models/Json.h"
#include "ProbeRunner.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tolvar;
using namespace tolvar::testing;

class TestStoreGitScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void scansEveryProjectAndWritesRecords();
    void scansOnlySelectedInDiscoveryOrder();
    void failedProjectIsReportedAndSkipped();
    void emptyPassStillRuns();
    void secondStartWhileRunningDoesNothing();
    void cancelLetsProjectInFlightFinish();
    void manyProjectsEndWithEveryRecordWrittenAndAnnounced();
    void cancelMidScanCountsEveryStartedProject();
    void supersededPassLeavesNewPassAlone();
    void staleProjectsFollowStampsInInputOrder();
    void probeRunsOneVerbUntilIdle();

private:
    // A new folder for each test, since init raises the number. Repositories of an earlier test
    // are not under the folder watched now.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    // Three repositories a, b, c under one watch folder, and a store on them.
    std::unique_ptr<TolvarStore> storeOnThree();
    // More repositories than the scan reads at once: their writes end in
    // bursts.
    static constexpr int kMany = 24;
    // Like storeOnThree, but with kMany repositories, for the tests that need several projects in
    // progress at the same time.
    std::unique_ptr<TolvarStore> storeOnMany();
    // Keeps the event loop running while it checks. On a timeout the macro returns from this
    // helper, not from the test that called it.
    static void waitIdle(TolvarStore &store) { QTRY_VERIFY_WITH_TIMEOUT(store.isIdle(), 30000); }
    static RecordingScanProgressHooks &window(TolvarStore &store)
    {
        // The cast is unchecked. It holds for stores built with the headless environment, as all
        // stores in these tests are.
        return static_cast<RecordingScanProgressHooks &>(*store.environment().scanProgress);
    }
    static std::optional<TolvarData> recordOf(const QString &folder)
    {
        // Reads the record from disk and not from the store's cache, so a test can tell what was
        // written from what is merely shown. The result is empty when there is no record.
        return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
    }
    // The discovered project of that name.
    static TolvarStore::Project named(const TolvarStore &store, const QString &name)
    {
        for (const auto &project : store.discoveredProjects()) {
            if (project.name == name)
                return project;
        }
        // There is no project to return at this point, and a wrong name is a mistake in the test
        // itself, so the program stops.
        qFatal("no project %s", qPrintable(name));
    }

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

void TestStoreGitScan::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreGitScan::init()
{
    ++m_case;
    // Replaces the watch folders the previous test saved. emptyPassStillRuns relies on this to
    // have no projects at all.
    TolvarConfig().save();
}

std::unique_ptr<TolvarStore> TestStoreGitScan::storeOnThree()
{
    for (const char *name : {"a", "b", "c"})
        makeRepo(root() + QLatin1Char('/') + QString::fromLatin1(name));
    watch({root()});
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    // QVERIFY cannot be used here: it returns without a value, and this function has to return a
    // store. Stopping at once also keeps later checks from failing for a misleading reason.
    if (store->discoveredProjects().size() != 3)
        qFatal("expected three projects");
    return store;
}

std::unique_ptr<TolvarStore> TestStoreGitScan::storeOnMany()
{
    // Two digits with a leading zero, so 7 becomes p07, and sorting by name gives the same order
    // as sorting by number.
    for (int i = 0; i < kMany; ++i)
        makeRepo(root() + QStringLiteral("/p%1").arg(i, 2, 10, QLatin1Char('0')));
    watch({root()});
    auto store = std::make_unique<TolvarStore>(StoreEnvironment::headless());
    if (store->discoveredProjects().size() != kMany)
        qFatal("expected %d projects", kMany);
    return store;
}

void TestStoreGitScan::scansEveryProjectAndWritesRecords()
{
    auto store = storeOnThree();
    StatusRecorder status(*store);
    store->gitScanOnly();
    // Mode, task handle and window are set when gitScanOnly returns, before any project is done.
    QCOMPARE(store->scanMode(), TolvarStore::ScanMode::Git);
    QVERIFY(store->scanTask());
    QVERIFY(window(*store).isOpen());
    waitIdle(*store);

    QCOMPARE(status.lines(), (QStringList{
                                 QStringLiteral("🔍 Git: 3 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                                 QStringLiteral("🔍 Git: 1/3 lokal"),
                                 QStringLiteral("🔍 Git: 2/3 lokal"),
                                 QStringLiteral("🔍 Git: 3/3 lokal"),
                                 QStringLiteral("✅ Git: 3/3"),
                             }));
    QVERIFY(!store->isScanning());
    QVERIFY(!store->currentScanProject());
    // The total is cleared at the end while the completed count stays, so the two must not be read
    // as a pair after a pass.
    QCOMPARE(store->scanTotal(), 0);
    QCOMPARE(store->scanCompleted(), 3); // kept after the pass
    // The window is opened and closed once for the whole pass, not for each project.
    QCOMPARE(window(*store).shows(), 1);
    QCOMPARE(window(*store).closes(), 1);
    QVERIFY(!window(*store).isOpen());

    for (const auto &cached : store->cachedFolders()) {
        const auto record = recordOf(cached.path);
        QVERIFY2(record, qPrintable(cached.path));
        QVERIFY(record->git.isRepo);
        // The text is the message of the commit that makeRepo creates, which shows that the
        // history was read and not just the presence of a repository.
        QCOMPARE(record->git.lastCommitMessage, std::optional<QString>(QStringLiteral("start")));
        // The head stored in the stamp records which commit the scan saw.
        // staleProjectsFollowStampsInInputOrder depends on a new commit being noticed.
        QVERIFY(record->scan && record->scan->git && record->scan->git->head);
        // The cache shows what was written.
        QVERIFY(cached.data && cached.data->git.isRepo);
        QVERIFY(cached.scanStamp(ScanTier::Git));
    }
}

void TestStoreGitScan::scansOnlySelectedInDiscoveryOrder()
{
    auto store = storeOnThree();
    const auto a = named(*store, QStringLiteral("a"));
    const auto c = named(*store, QStringLiteral("c"));
    // Selected as c and then a, so that a scan following the order of selection would visit them
    // the wrong way round.
    store->toggleSelection(c.id);
    store->toggleSelection(a.id);
    QStringList visited;
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        // The signal also comes when the current project is cleared, and then there is no name to
        // add.
        if (store->currentScanProject())
            visited.append(*store->currentScanProject());
    });
    store->gitScanOnly();
    waitIdle(*store);
    QStringList expected;
    // The expected order is taken from the store's own list, so the test does not depend on how
    // discovery sorts.
    for (const auto &project : store->discoveredProjects()) {
        if (project.id == a.id || project.id == c.id)
            expected.append(project.name);
    }
    QCOMPARE(visited, expected);
    QVERIFY(!recordOf(named(*store, QStringLiteral("b")).path));
    // The total counts the selected projects, not the three that were discovered.
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Git: 2/2"));
}

void TestStoreGitScan::failedProjectIsReportedAndSkipped()
{
    auto store = storeOnThree();
    const auto b = named(*store, QStringLiteral("b"));
    // A record the scanner cannot read: every update of it fails.
    QVERIFY(QDir().mkpath(ProjectScanner::recordLocation(b.path)));
    StatusRecorder status(*store);
    store->gitScanOnly();
    waitIdle(*store);

    QCOMPARE(store->scanCompleted(), 2);
    // The failed project stays in the total but is not counted as completed: two of three.
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Git: 2/3"));
    const QString prefix = QStringLiteral("⚠️ b: ");
    const auto failure = std::find_if(status.lines().begin(), status.lines().end(),
                                      [&](const QString &line) { return line.startsWith(prefix); });
    QVERIFY(failure != status.lines().end());
    QVERIFY(failure->size() > prefix.size());
    // The reason is shortened for the status line. The limit of 40 applies to the text after the
    // prefix, not to the whole line.
    QVERIFY(failure->size() - prefix.size() <= 40);
    QVERIFY(QFileInfo(ProjectScanner::recordLocation(b.path)).isDir()); // left untouched
}

void TestStoreGitScan::emptyPassStillRuns()
{
    // init saved a configuration without watch folders, so there is nothing to discover.
    TolvarStore store(StoreEnvironment::headless());
    StatusRecorder status(store);
    store.gitScanOnly();
    waitIdle(store);
    QCOMPARE(status.lines(),
             (QStringList{QStringLiteral("🔍 Git: 0 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                          QStringLiteral("✅ Git: 0/0")}));
    QVERIFY(!window(store).isOpen());
    // The closing steps run even when no project was scanned. The window would otherwise have no
    // one to close it.
    QCOMPARE(window(store).closes(), 1);
}

void TestStoreGitScan::secondStartWhileRunningDoesNothing()
{
    auto store = storeOnThree();
    store->gitScanOnly();
    QTRY_VERIFY(store->isScanning());
    const auto first = store->scanTask();
    // Both spies are attached after the first start, so a single signal here could come only from
    // the second call.
    QSignalSpy task(store.get(), &TolvarStore::scanTaskChanged);
    QSignalSpy mode(store.get(), &TolvarStore::scanModeChanged);
    store->gitScanOnly();
    // The same handle means that the running pass was neither replaced nor joined by another one.
    QCOMPARE(store->scanTask(), first);
    QCOMPARE(task.count() + mode.count(), 0);
    QCOMPARE(window(*store).shows(), 1);
    waitIdle(*store);
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Git: 3/3"));
}

void TestStoreGitScan::cancelLetsProjectInFlightFinish()
{
    auto store = storeOnThree();
    // Nothing has been toggled, so the selection stands for all three projects. Their order is the
    // order of the scan, which makes index 1 the one to interrupt.
    const QString second = store->selectedProjects().at(1).name;
    const QString third = store->selectedProjects().at(2).path;
    StatusRecorder status(*store);
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        // Cancels while the second project is being announced as current, so it has already
        // started and the third has not.
        if (store->currentScanProject() == second)
            store->cancelScan();
    });
    store->gitScanOnly();
    const auto job = store->scanTask();
    waitIdle(*store);

    QVERIFY(job->isCancelled());
    QCOMPARE(store->scanTask(), job); // the handle stays
    // The project in flight completes; the pass's own closing line, from the
    // counters as cancelling left them, replaces the cancel line.
    QCOMPARE(status.lines(), (QStringList{
                                 QStringLiteral("🔍 Git: 3 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                                 QStringLiteral("🔍 Git: 1/3 lokal"),
                                 QStringLiteral("Scan abgebrochen"),
                                 QStringLiteral("🔍 Git: 1/0 lokal"),
                                 QStringLiteral("✅ Git: 1/0"),
                             }));
    QVERIFY(recordOf(store->selectedProjects().at(1).path));
    // The third project had not started when the cancel came, so it must not leave a record.
    QVERIFY(!recordOf(third));
    QVERIFY(!store->isScanning());
    QVERIFY(!window(*store).isOpen());
}

void TestStoreGitScan::manyProjectsEndWithEveryRecordWrittenAndAnnounced()
{
    auto store = storeOnMany();
    StatusRecorder status(*store);
    // Counts the cached projects that already carry a Git stamp, which is what a view could show
    // at that moment.
    const auto stamped = [&store]() {
        return int(std::count_if(store->cachedFolders().begin(), store->cachedFolders().end(),
                                 [](const TolvarStore::FolderCache &cached) {
                                     return cached.data && cached.scanStamp(ScanTier::Git);
                                 }));
    };
    // What a view that redraws on each announcement has drawn when the
    // store reports idle.
    int drawn = 0;
    int announcements = 0;
    // Stays empty if idle is never emitted, so a missing signal cannot pass for a count of zero.
    std::optional<int> drawnAtIdle;
    QElapsedTimer spent;
    connect(store.get(), &TolvarStore::cachedFoldersChanged, this, [&]() {
        drawn = stamped();
        ++announcements;
    });
    // Takes the count of the last announcement. If the store became idle before it announced the
    // final group of projects, this would be less than 24.
    connect(store.get(), &TolvarStore::idle, this, [&]() { drawnAtIdle = drawn; });
    // The limit on announcements grows with the time taken. A pass of 1000 ms may make 1000 / 100
    // + 3 = 13 of them, fewer than its 24 projects.
    spent.start();
    store->gitScanOnly();
    waitIdle(*store);
    // The views rank the portfolio on each announcement: the finished
    // projects come to them a few times a second, not one by one.
    QVERIFY2(announcements <= spent.elapsed() / 100 + 3,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(announcements).arg(spent.elapsed())));

    QStringList expected{QStringLiteral("🔍 Git: %1 lokale Projekte (GitHub-Repos werden nicht gescannt)...").arg(kMany)};
    // Status lines are not grouped as the announcements are: each finished project adds its own
    // line, in counting order.
    for (int done = 1; done <= kMany; ++done)
        expected.append(QStringLiteral("🔍 Git: %1/%2 lokal").arg(done).arg(kMany));
    // The placeholder appears twice and one argument fills both, which gives 24/24.
    expected.append(QStringLiteral("✅ Git: %1/%1").arg(kMany));
    QCOMPARE(status.lines(), expected);
    QCOMPARE(store->scanCompleted(), kMany);
    QCOMPARE(drawnAtIdle, std::optional<int>(kMany));
    QVERIFY(!store->isScanning());
    QVERIFY(!window(*store).isOpen());
    for (const auto &cached : store->cachedFolders()) {
        const auto record = recordOf(cached.path);
        QVERIFY2(record && record->scan && record->scan->git, qPrintable(cached.path));
        QVERIFY(cached.data);
        // The cache has to agree with the file in its scan stamps and Git data, even though the
        // two are updated at different moments.
        QCOMPARE(cached.data->scan, record->scan);
        QCOMPARE(cached.data->git, record->git);
    }
}

void TestStoreGitScan::cancelMidScanCountsEveryStartedProject()
{
    auto store = storeOnMany();
    QStringList started;
    int countedBeforeCancel = -1;
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        // The signal may come with no project, or with a name that was seen before. The list keeps
        // distinct names, so its size is the number of projects started.
        if (!store->currentScanProject() || started.contains(*store->currentScanProject()))
            return;
        started.append(*store->currentScanProject());
        if (started.size() == 10) {
            // Has to be read before cancelScan, which clears the count.
            countedBeforeCancel = store->scanCompleted();
            store->cancelScan();
        }
    });
    store->gitScanOnly();
    waitIdle(*store);

    // No further project may start once the cancel has been made.
    QCOMPARE(started.size(), 10);
    // Every project that started was written and counted, those that
    // finished after the cancel from the cleared count on.
    QCOMPARE(store->scanCompleted(), 10 - countedBeforeCancel);
    QCOMPARE(store->statusMessage(), QStringLiteral("✅ Git: %1/0").arg(10 - countedBeforeCancel));
    // A record exists exactly for the projects that started, so none is cut off halfway and none
    // is scanned in addition.
    for (const auto &project : store->discoveredProjects())
        QCOMPARE(bool(recordOf(project.path)), started.contains(project.name));
    QVERIFY(!store->isScanning());
    QVERIFY(!window(*store).isOpen());
}

void TestStoreGitScan::supersededPassLeavesNewPassAlone()
{
    auto store = storeOnThree();
    const QString second = store->selectedProjects().at(1).name;
    bool restarted = false;
    StatusRecorder status(*store);
    connect(store.get(), &TolvarStore::currentScanProjectChanged, this, [&]() {
        // The new pass announces the same project again. Without the flag it would be cancelled
        // and restarted there too, and so on without end.
        if (!restarted && store->currentScanProject() == second) {
            restarted = true;
            store->cancelScan();
            store->gitScanOnly(); // allowed at once: isScanning is already false
        }
    });
    // The expected sequence is on at the start, off at the cancel, on at the restart and off at
    // the end. A further false would come from the old pass finishing late.
    QList<bool> scanning;
    connect(store.get(), &TolvarStore::isScanningChanged, this, [&]() { scanning.append(store->isScanning()); });
    store->gitScanOnly();
    const auto old = store->scanTask();
    QTRY_VERIFY(restarted);
    QVERIFY(store->scanTask() != old);
    waitIdle(*store);

    // Only the new pass wrote the scan state after the cancel line.
    const qsizetype cancelAt = status.lines().indexOf(QStringLiteral("Scan abgebrochen"));
    // A missing line would give -1. The position also has to be after the opening line of the
    // first pass.
    QVERIFY(cancelAt > 0);
    // The project still in progress at the cancel adds no 1/0 line here, unlike in
    // cancelLetsProjectInFlightFinish, because a newer pass now owns the counters.
    QCOMPARE(status.lines().mid(cancelAt + 1),
             (QStringList{QStringLiteral("🔍 Git: 3 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                          QStringLiteral("🔍 Git: 1/3 lokal"), QStringLiteral("🔍 Git: 2/3 lokal"),
                          QStringLiteral("🔍 Git: 3/3 lokal"), QStringLiteral("✅ Git: 3/3")}));
    // The old pass's closing steps never switched the new pass off.
    QCOMPARE(scanning, (QList<bool>{true, false, true, false}));
    // One close for two passes: the old one must leave the window to its successor.
    QCOMPARE(window(*store).closes(), 1);
    QCOMPARE(store->scanCompleted(), 3);
}

void TestStoreGitScan::staleProjectsFollowStampsInInputOrder()
{
    auto store = storeOnThree();
    QList<TolvarStore::Project> reversed = store->discoveredProjects();
    // Turned round so that the input order differs from the discovery order. A result in discovery
    // order would then fail the comparison.
    std::reverse(reversed.begin(), reversed.end());

    // No records yet: everything is stale, in the order given.
    QCOMPARE(Async::runToCompletion(store->staleProjects(reversed, ScanTier::Git)), reversed);
    // No projects in, none out. An empty list is not taken to mean all projects.
    QVERIFY(Async::runToCompletion(store->staleProjects({}, ScanTier::Git)).isEmpty());

    store->gitScanOnly();
    waitIdle(*store);
    QVERIFY(Async::runToCompletion(store->staleProjects(reversed, ScanTier::Git)).isEmpty());
    // A record without a stamp of the tier is stale.
    QCOMPARE(Async::runToCompletion(store->staleProjects(reversed, ScanTier::Fast)), reversed);

    // A new commit in one project makes it stale again.
    const auto b = named(*store, QStringLiteral("b"));
    // The file has to be added and committed as well, because the new commit is what the check for
    // a stale stamp is meant to notice.
    writeText(b.path + QStringLiteral("/more.txt"), "more\n");
    runGit(b.path, {QStringLiteral("add"), QStringLiteral("more.txt")});
    runGit(b.path, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("more")});
    // All three projects are passed in again, and only the one whose commit changed comes back.
    QCOMPARE(Async::runToCompletion(store->staleProjects(reversed, ScanTier::Git)), QList<TolvarStore::Project>{b});
}

void TestStoreGitScan::probeRunsOneVerbUntilIdle()
{
    const QString repo = makeRepo(root() + QStringLiteral("/solo"));
    // The record is written by hand, with a score but without any scan stamps. Its project path
    // differs from the real one, and the output below still has to show the real path.
    writeRecord(repo, R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":42}})");
    // The repository itself is the watch folder here, not its parent. This is why the project's id
    // in the output is the id of the watch folder.
    const auto folders = watch({repo});

    // The probe is a program of its own, so its output is the way to see the state its store ended
    // in.
    const auto run = runProbe({QStringLiteral("store"), QStringLiteral("gitscan-only")});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject out = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(out.value(QStringLiteral("status")).toArray(),
             QJsonArray({QStringLiteral("🔍 Git: 1 lokale Projekte (GitHub-Repos werden nicht gescannt)..."),
                         QStringLiteral("🔍 Git: 1/1 lokal"), QStringLiteral("✅ Git: 1/1")}));
    QCOMPARE(out.value(QStringLiteral("notifications")).toArray(), QJsonArray());
    const QJsonObject state = out.value(QStringLiteral("state")).toObject();
    // The id is expected in upper case and without braces, while QUuid writes lower case by
    // default.
    const QJsonObject project{{QStringLiteral("id"), folders.first().id.toString(QUuid::WithoutBraces).toUpper()},
                              {QStringLiteral("name"), QStringLiteral("solo")},
                              {QStringLiteral("path"), repo},
                              {QStringLiteral("tier"), QStringLiteral("Bewertet")},
                              {QStringLiteral("retireSuggested"), false},
                              {QStringLiteral("score"), 42}};
    // The score of 42 comes from the record written by hand, so the Git scan must have kept it
    // when it updated the record.
    QCOMPARE(state.value(QStringLiteral("projects")).toArray(), QJsonArray{project});
    // A gem score of 42 ranks the project but makes it no comeback candidate.
    const QJsonArray ranked = state.value(QStringLiteral("ranked")).toArray();
    QCOMPARE(ranked.size(), 1);
    QCOMPARE(ranked.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("solo"));
    QCOMPARE(ranked.at(0).toObject().value(QStringLiteral("eligible")).toBool(), false);
    // The project is ranked but not eligible, so the list of top candidates stays empty.
    QCOMPARE(state.value(QStringLiteral("top")).toArray(), QJsonArray());
    // The record had no stamps before the run, so this one proves that the probe waited until the
    // scan had written its result.
    QVERIFY(recordOf(repo)->scan->git);

    // The probe refuses x as the value for cancel-after and ends with exit code 2 instead of
    // running the verb.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("cancel-after"), QStringLiteral("x"),
                       QStringLiteral("state")}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestStoreGitScan)
#include "TestStoreGitScan.moc"
