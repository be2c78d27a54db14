/*
 * Runs a TolvarStore against real folder trees and checks which projects it finds, how their
 * record files turn into cached rows, and when those files are read again. A typical test builds
 * repositories, links and records below its own folder, saves the watch folders through watch(),
 * and only then constructs a headless store, since the project list is checked straight after
 * construction. The store keeps two lists that can differ for a while: the discovered projects,
 * renewed by rediscovery, and the cached rows, renewed by a refresh or reload. The table-driven
 * tests for tier, retirement and scan stamps skip the disk and decode a record from JSON text
 * instead.
 */
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "Models/Json.h"
#include "ProbeRunner.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;
using Tier = TolvarStore::Tier;

// Qt Test calls initTestCase once, then init before every test function and again before every
// data row. A slot whose name ends in _data supplies the rows for the slot of the same name
// without it.
class TestStoreDiscovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void watchFolderThatIsARepoIsOneProject();
    void whatCountsAsAProject();
    void disabledAndMissingWatchFolders();
    void idsLastWhilePathsStay();
    void eachRepositoryIsListedOnce_data();
    void eachRepositoryIsListedOnce();
    void repositoryReachedTwiceKeepsTheFirstWay();
    void unreadableRecordsGiveNoRecord();
    void hostileRecordFilesNeitherHangNorGrow();
    void cacheIsSortedByCollatedName();
    void refreshOneKeepsPlaceOrInsertsSorted();
    void selectedProjects();
    void tier_data();
    void tier();
    void retireSuggested_data();
    void retireSuggested();
    void scanStamp_data();
    void scanStamp();
    void reloadReadsOnlyWhatMoved();
    void backgroundLoadFillsInAfterConstruction();

private:
    // Changes with m_case, so it names one folder within a test or row and another in the next. It
    // needs m_home, so it can't be used before initTestCase has run.
    QString root() const { return m_home->path(QStringLiteral("ws%1").arg(m_case)); }
    // One temporary home shared by the whole run, which is why init has to reset the settings and
    // hand out a new root.
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

namespace {

// A record around `extra` members (a JSON object body without braces).
TolvarStore::FolderCache cacheWith(const QByteArray &extra)
{
    // The text ends in a comma after the fixed members, so `extra` must hold at least one member
    // and must not end in a comma itself. When `extra` brings its own "scoring", the key appears
    // twice, and the rows with a score count on the later one winning over the empty object here.
    QByteArray json = R"({"tolvar_version":1,"project_path":"/p","scoring":{},)";
    // Looks for "is_repo" and not for "git", because the scan stamps hold a nested "git" object of
    // their own. Rows that only carry stamps still need this default git member.
    if (!extra.contains("\"is_repo\""))
        json += R"("git":{"is_repo":true,"has_uncommitted_changes":false},)";
    json += extra + "}";
    auto data = json::decodeBytes<TolvarData>(json);
    // A typing slip in a row would otherwise look like a record without data, so a fixture that
    // does not decode ends the run and prints its JSON.
    if (!data)
        qFatal("fixture does not decode: %s", json.constData());
    return TolvarStore::FolderCache{QUuid::createUuid(), QStringLiteral("p"), QStringLiteral("/p"), data};
}

// One entry is enough: what the tier and stamp rows need is a roadmap that is not empty.
const QByteArray kRoadmap = R"([{"t":"a","d":"b","tag":"c","next":true}])";

// A complete record for writing to disk. Two-digit scores give texts of equal length, so replacing
// scored(11) by scored(55) leaves the size of the text as it was.
QByteArray scored(int gem)
{
    return R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":)"
           + QByteArray::number(gem) + "}}";
}

// Gives a project's record an old modification time: a file changed a
// moment ago is read again at every reload, whatever its version says.
void age(const QString &folder, qint64 seconds)
{
    timespec times[2];
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second, so the result does not depend on when the test runs.
    times[0].tv_sec = times[1].tv_sec = time_t(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.tolvar"));
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
        qFatal("cannot age %s", path.constData());
}

// Returns the score of the first row with this name, so it suits only trees whose project names
// are unique. An empty result also covers a project that has no row.
std::optional<qint64> gemOf(const TolvarStore &store, const QString &name)
{
    for (const auto &cached : store.cachedFolders()) {
        if (cached.displayName == name)
            return cached.gemScore();
    }
    return std::nullopt;
}

} // namespace

void TestStoreDiscovery::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreDiscovery::init()
{
    // The count rises before root() is first used, so the first case works in "ws1", and a
    // data-driven test gets a new folder for each row. Links and repositories of one row therefore
    // can't be found by the next.
    ++m_case;
    QDir().mkpath(root());
    // Saves default settings over those of the previous case, so its watch folders are not carried
    // into this one.
    TolvarConfig().save();
}

void TestStoreDiscovery::watchFolderThatIsARepoIsOneProject()
{
    const QString repo = makeRepo(root() + QStringLiteral("/mono"));
    // A repository below a watched repository must not become a second project: the watch folder
    // itself is the project, and the search does not go on inside it.
    makeRepo(repo + QStringLiteral("/inner"));
    const auto folders = watch({repo});
    TolvarStore store(StoreEnvironment::headless());
    QCOMPARE(store.discoveredProjects().size(), 1);
    const auto project = store.discoveredProjects().first();
    // In this case the project has no id of its own but takes that of the watch folder entry.
    QCOMPARE(project.id, folders.first().id);
    QCOMPARE(project.name, QStringLiteral("mono"));
    QCOMPARE(project.path, repo);
}

void TestStoreDiscovery::whatCountsAsAProject()
{
    const QString ws = root() + QStringLiteral("/ws");
    makeRepo(ws + QStringLiteral("/plain"));
    // A ".git" that is a plain file, as git writes for a linked worktree, counts as a repository
    // even though the folder it names does not exist.
    writeText(ws + QStringLiteral("/worktree/.git"), "gitdir: /somewhere/else\n");
    QDir().mkpath(ws + QStringLiteral("/dangling"));
    // The counterpart to the worktree: here ".git" is itself a link with no target, and the folder
    // is not a project.
    QFile::link(root() + QStringLiteral("/nowhere"), ws + QStringLiteral("/dangling/.git"));
    makeRepo(ws + QStringLiteral("/.hidden"));
    QDir().mkpath(ws + QStringLiteral("/notgit"));
    // Only direct children of a watch folder are looked at. "group" has no ".git" of its own, so
    // neither it nor the repository below it is listed.
    makeRepo(ws + QStringLiteral("/group/deeper"));
    writeText(ws + QStringLiteral("/file.txt"), "x");
    const QString outside = makeRepo(root() + QStringLiteral("/outside"));
    QFile::link(outside, ws + QStringLiteral("/linked"));
    watch({ws});

    TolvarStore store(StoreEnvironment::headless());
    QStringList names = namesOf(store.discoveredProjects());
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("linked"), QStringLiteral("plain"), QStringLiteral("worktree")}));
    // For "linked" this shows that the project keeps the path of the link inside the watch folder
    // and is not moved to the path of its target.
    for (const auto &project : store.discoveredProjects())
        QCOMPARE(project.path, ws + QLatin1Char('/') + project.name);
}

void TestStoreDiscovery::disabledAndMissingWatchFolders()
{
    const QString a = root() + QStringLiteral("/a");
    makeRepo(a + QStringLiteral("/one"));
    // A watch folder that does not exist adds nothing and does not keep the other one from being
    // searched.
    watch({a, root() + QStringLiteral("/missing")});
    TolvarStore store(StoreEnvironment::headless());
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("one")});

    store.updateConfig([](TolvarConfig &c) { c.watchedFolders[0].enabled = false; });
    // Rediscovery renews the project list alone. The row of the disabled folder stays in the cache
    // until refreshCache rebuilds the rows from the new list.
    store.rediscoverProjects();
    QVERIFY(store.discoveredProjects().isEmpty());
    QCOMPARE(store.cachedFolders().size(), 1); // until the cache is rebuilt
    store.refreshCache();
    QVERIFY(store.cachedFolders().isEmpty());
}

void TestStoreDiscovery::idsLastWhilePathsStay()
{
    const QString ws = root() + QStringLiteral("/ws");
    makeRepo(ws + QStringLiteral("/one"));
    makeRepo(ws + QStringLiteral("/two"));
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());
    const auto before = store.discoveredProjects();
    store.rediscoverProjects();
    // Compares whole projects in order, so a rediscovery over an unchanged tree must bring back
    // the same ids and the same sequence.
    QCOMPARE(store.discoveredProjects(), before);

    // An id belongs to a path. After the rename the repository's content is the same, but it is a
    // new project to the store, while "one" keeps its id.
    QVERIFY(QDir().rename(ws + QStringLiteral("/two"), ws + QStringLiteral("/renamed")));
    store.rediscoverProjects();
    QUuid oneId;
    QUuid renamedId;
    for (const auto &project : store.discoveredProjects())
        (project.name == QLatin1String("one") ? oneId : renamedId) = project.id;
    QCOMPARE(oneId, std::find_if(before.begin(), before.end(), [](const auto &p) { return p.name == QLatin1String("one"); })->id);
    QVERIFY(!renamedId.isNull());
    // The renamed folder must get a fresh id, not the one "two" had, or anything stored under the
    // old id would pass to another path.
    for (const auto &project : before)
        QVERIFY(project.id != renamedId);
}

void TestStoreDiscovery::eachRepositoryIsListedOnce_data()
{
    // Watch folders relative to the case's folder, and the real folders of
    // the projects expected, in any order. The fixture: "ws" holds the
    // repositories a and b, a link "a-link" to a beside it and a link "out"
    // to the repository "elsewhere/r", which no watch folder holds; "other"
    // holds a link "b-link" to ws/b; "ws-link" is a link to ws.
    QTest::addColumn<QStringList>("watched");
    QTest::addColumn<QStringList>("expected");
    // "a-link" is missing here on purpose: it leads to ws/a, which is already listed, while "out"
    // is the only way to elsewhere/r and so adds a third project.
    const QStringList all{QStringLiteral("ws/a"), QStringLiteral("ws/b"), QStringLiteral("elsewhere/r")};
    // clang-format off
    QTest::newRow("link beside its target")     << QStringList{"ws"}                  << all;
    QTest::newRow("same folder and with slash") << QStringList{"ws", "ws/"}           << all;
    // Both entries mean ws once the dot parts are resolved, so comparing the settings as plain
    // text would not be enough to see the repetition.
    QTest::newRow("same folder with dot parts") << QStringList{"ws/", "other/../ws/."} << all;
    QTest::newRow("same folder through a link") << QStringList{"ws-link", "ws"}       << all;
    QTest::newRow("watched repo inside")        << QStringList{"ws", "ws/a"}          << all;
    QTest::newRow("watched repo inside, first") << QStringList{"ws/a", "ws"}          << all;
    QTest::newRow("link into another folder")   << QStringList{"other", "ws"}         << all;
    // With ws not watched, b-link is the only way to reach ws/b, so the link counts here although
    // it is dropped as a repetition in the row above.
    QTest::newRow("outside link alone")         << QStringList{"other"}               << QStringList{"ws/b"};
    QTest::newRow("watched link to a repo")     << QStringList{"ws/out", "ws"}        << all;
    // clang-format on
}

void TestStoreDiscovery::eachRepositoryIsListedOnce()
{
    QFETCH(QStringList, watched);
    QFETCH(QStringList, expected);
    const QString base = root();
    makeRepo(base + QStringLiteral("/ws/a"));
    makeRepo(base + QStringLiteral("/ws/b"));
    makeRepo(base + QStringLiteral("/elsewhere/r"));
    QVERIFY(QFile::link(base + QStringLiteral("/ws/a"), base + QStringLiteral("/ws/a-link")));
    QVERIFY(QFile::link(base + QStringLiteral("/elsewhere/r"), base + QStringLiteral("/ws/out")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/other")));
    QVERIFY(QFile::link(base + QStringLiteral("/ws/b"), base + QStringLiteral("/other/b-link")));
    QVERIFY(QFile::link(base + QStringLiteral("/ws"), base + QStringLiteral("/ws-link")));
    QStringList folders;
    // Joined as plain text, without tidying the path, so that the trailing slashes and dot parts
    // of a row reach the settings as written.
    for (const QString &folder : std::as_const(watched))
        folders << base + QLatin1Char('/') + folder;
    watch(folders);

    TolvarStore store(StoreEnvironment::headless());
    QStringList reached;
    // Links are resolved before comparing, because a project may be listed under a link's path.
    // The result stays a list and not a set: if both a and a-link were listed, ws/a would stand in
    // it twice and the comparison with three entries would fail.
    for (const auto &project : store.discoveredProjects())
        reached << QFileInfo(project.path).canonicalFilePath();
    QStringList wanted;
    for (const QString &folder : std::as_const(expected))
        wanted << QFileInfo(base + QLatin1Char('/') + folder).canonicalFilePath();
    reached.sort();
    wanted.sort();
    QCOMPARE(reached, wanted);
    // One cached row per repository, and each keeps one id.
    QCOMPARE(store.cachedFolders().size(), wanted.size());
    QSet<QUuid> ids;
    for (const auto &cached : store.cachedFolders())
        ids.insert(cached.id);
    // Repeated ids would collapse in the set, so equal sizes mean that no two rows share one.
    QCOMPARE(ids.size(), wanted.size());
    store.rediscoverProjects();
    QCOMPARE(store.discoveredProjects().size(), wanted.size());
}

void TestStoreDiscovery::repositoryReachedTwiceKeepsTheFirstWay()
{
    // A repository that is a watch folder and a project of the watch
    // folder around it: whichever the settings name first lists it.
    const QString ws = root() + QStringLiteral("/ws");
    const QString repo = makeRepo(ws + QStringLiteral("/both"));
    const QString outside = makeRepo(root() + QStringLiteral("/outside"));
    QVERIFY(QFile::link(outside, ws + QStringLiteral("/linked")));

    // With the inner repository named first, it is listed as a watch folder and takes that entry's
    // id. The outer folder then adds only "linked", which gives two projects and not three.
    const auto innerFirst = watch({repo, ws});
    {
        TolvarStore store(StoreEnvironment::headless());
        const auto found = store.discoveredProjects();
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).id, innerFirst.at(0).id);
        QCOMPARE(found.at(0).path, repo);
        // A link to a repository no watch folder holds stays a project,
        // under the link's own path.
        QCOMPARE(found.at(1).name, QStringLiteral("linked"));
        QCOMPARE(found.at(1).path, ws + QStringLiteral("/linked"));
    }

    // Now ws comes first and lists the repository as one of its children. The path is the same as
    // before, but the id must be neither that of ws nor that of the later entry for the
    // repository.
    const auto outerFirst = watch({ws, repo});
    TolvarStore store(StoreEnvironment::headless());
    const auto found = store.discoveredProjects();
    QCOMPARE(found.size(), 2);
    const auto both = std::find_if(found.begin(), found.end(), [](const auto &p) { return p.name == QLatin1String("both"); });
    QVERIFY(both != found.end());
    QCOMPARE(both->path, repo);
    QVERIFY(both->id != outerFirst.at(1).id);
    QVERIFY(both->id != outerFirst.at(0).id);
}

void TestStoreDiscovery::unreadableRecordsGiveNoRecord()
{
    const QString ws = root() + QStringLiteral("/ws");
    writeRecord(makeRepo(ws + QStringLiteral("/broken")), "{not json");
    // Valid JSON is not enough: this text has a path but no version, git or scoring member, and
    // "bare" below lacks those and the path as well.
    writeRecord(makeRepo(ws + QStringLiteral("/lacking")), R"({"project_path":"/p"})");
    writeRecord(makeRepo(ws + QStringLiteral("/bare")), R"({"overall_gem_score":80,"ai_note":"x"})");
    writeRecord(makeRepo(ws + QStringLiteral("/good")),
                R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{}})");
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());
    for (const auto &cached : store.cachedFolders()) {
        // A record that can't be decoded costs only its data. The project keeps its row, and tier,
        // retireSuggested and scanStamp must still answer when there is no data behind them.
        QCOMPARE(cached.data.has_value(), cached.displayName == QLatin1String("good"));
        if (!cached.data) {
            QCOMPARE(cached.tier(), Tier::Discovered);
            QVERIFY(!cached.retireSuggested());
            QVERIFY(!cached.scanStamp(ScanTier::Git));
        }
    }
    QCOMPARE(store.cachedFolders().size(), 4);
}

void TestStoreDiscovery::hostileRecordFilesNeitherHangNorGrow()
{
    // A record file is something a cloned repository brings along: a pipe,
    // a committed link to /dev/zero, a huge file or a folder in its place.
    const QString ws = root() + QStringLiteral("/hostile");
    const QString fifo = makeRepo(ws + QStringLiteral("/fifo"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a plain open would hang the store.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo + QStringLiteral("/.tolvar")).constData(), 0600), 0);
    const QString zero = makeRepo(ws + QStringLiteral("/zero"));
    // Reading /dev/zero never reaches an end, so a reader that goes on to the end of the file
    // would fill memory without limit.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero + QStringLiteral("/.tolvar")));
    const QString big = makeRepo(ws + QStringLiteral("/big"));
    {
        QFile file(big + QStringLiteral("/.tolvar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any data, which makes the 104857600 byte file quick to
        // create.
        QVERIFY(file.resize(100LL * 1024 * 1024));
    }
    const QString folder = makeRepo(ws + QStringLiteral("/folder"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/.tolvar")));
    watch({ws});

    QElapsedTimer clock;
    clock.start();
    {
        TolvarStore store(StoreEnvironment::headless());
        QCOMPARE(store.cachedFolders().size(), 4);
        for (const auto &cached : store.cachedFolders())
            QVERIFY2(!cached.data, qPrintable(cached.displayName));
    }
    // Covers construction, loading all four records and taking the store down again, so a single
    // blocked read breaks the limit.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    // The same through the probe, record by record, and for the git scan;
    // the bound leaves room for starting the probe on a busy machine.
    clock.restart();
    QVERIFY(runProbe({QStringLiteral("store"), QStringLiteral("state")}, {}, 10000).exitCode == 0);
    QVERIFY(clock.elapsed() < 2000);
    for (const QString &project : {fifo, zero, big, folder}) {
        for (const QString &verb : {QStringLiteral("read"), QStringLiteral("git")}) {
            clock.restart();
            // Asking for one such record must fail with exit code 1, for reading as well as for
            // the git scan. The store state above, in contrast, must still succeed with these
            // folders present.
            const ProbeOutput out = runProbe({QStringLiteral("scanner"), verb, project}, {}, 10000);
            QVERIFY2(out.exitCode == 1, qPrintable(verb + QLatin1Char(' ') + project + QLatin1Char(' ') + out.err));
            QVERIFY(clock.elapsed() < 2000);
        }
    }
    // Nothing was replaced.
    QVERIFY(!QFileInfo(fifo + QStringLiteral("/.tolvar")).isFile());
    QCOMPARE(QFileInfo(zero + QStringLiteral("/.tolvar")).symLinkTarget(), QStringLiteral("/dev/zero"));
    QCOMPARE(QFileInfo(big + QStringLiteral("/.tolvar")).size(), 100LL * 1024 * 1024);
    QVERIFY(QFileInfo(folder + QStringLiteral("/.tolvar")).isDir());
}

void TestStoreDiscovery::cacheIsSortedByCollatedName()
{
    const QString a = root() + QStringLiteral("/a");
    const QString b = root() + QStringLiteral("/b");
    for (const char *name : {"beta", "Zulu", "item9", "item10", "Alpha", "twin"})
        makeRepo(a + QLatin1Char('/') + QString::fromLatin1(name));
    makeRepo(b + QStringLiteral("/twin"));
    makeRepo(b + QStringLiteral("/alpha"));
    const auto folders = watch({a, b});
    TolvarStore store(StoreEnvironment::headless());
    const auto cached = store.cachedFolders();
    // The order ignores case except to break ties, where "alpha" comes before "Alpha" although its
    // watch folder is the second one. Digits are compared one by one, so "item10" precedes
    // "item9"; comparing plain character codes would instead put "Alpha" and "Zulu" first.
    QCOMPARE(namesOf(cached), (QStringList{QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                           QStringLiteral("item10"), QStringLiteral("item9"), QStringLiteral("twin"),
                                           QStringLiteral("twin"), QStringLiteral("Zulu")}));
    // Equal names keep discovery order: the first watch folder's twin first.
    QVERIFY(cached.at(5).path.startsWith(a));
    QVERIFY(cached.at(6).path.startsWith(b));
}

void TestStoreDiscovery::refreshOneKeepsPlaceOrInsertsSorted()
{
    const QString ws = root() + QStringLiteral("/ws");
    makeRepo(ws + QStringLiteral("/b"));
    makeRepo(ws + QStringLiteral("/d"));
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());

    // Created after the store and given an id the store has not seen, so refreshOne has to insert
    // a row, and it must land between "b" and "d".
    const TolvarStore::Project late{QUuid::createUuid(), QStringLiteral("c"), makeRepo(ws + QStringLiteral("/c"))};
    store.refreshOne(late);
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    // A known id keeps its place even when its name would sort elsewhere.
    const TolvarStore::Project renamed{late.id, QStringLiteral("a"), late.path};
    writeRecord(late.path,
                R"({"tolvar_version":1,"project_path":"/p","git":{"is_repo":true,"has_uncommitted_changes":false},"scoring":{"overall_gem_score":5}})");
    store.refreshOne(renamed);
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("d")}));
    // The score of 5 was written after the row was first made, so Triaged proves that refreshOne
    // read the record again and did not just change the name.
    QCOMPARE(store.cachedFolders().at(1).tier(), Tier::Triaged);
}

void TestStoreDiscovery::selectedProjects()
{
    const QString ws = root() + QStringLiteral("/ws");
    makeRepo(ws + QStringLiteral("/one"));
    makeRepo(ws + QStringLiteral("/two"));
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());
    // With nothing selected, the selection stands for every discovered project.
    QCOMPARE(store.selectedProjects(), store.discoveredProjects());

    const auto two = *std::find_if(store.discoveredProjects().begin(), store.discoveredProjects().end(),
                                   [](const auto &p) { return p.name == QLatin1String("two"); });
    // Narrows the selection from both projects to this one. `two` is a copy, so its path and id
    // can still be used after the folder is gone.
    store.toggleSelection(two.id);
    QCOMPARE(store.selectedProjects(), QList<TolvarStore::Project>{two});

    QVERIFY(QDir(two.path).removeRecursively());
    store.rediscoverProjects();
    // The id of the deleted project still counts as a selection, so the result is empty and does
    // not fall back to every project.
    QVERIFY(store.selectedProjects().isEmpty());
    QVERIFY(store.selectedProjectIds().contains(two.id)); // never pruned
}

void TestStoreDiscovery::tier_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<Tier>("tier");
    // A report with a roadmap entry and no score: content alone lifts a record to Deep.
    const QByteArray deep = R"("report":{"roadmap":)" + kRoadmap + "}";
    // clang-format off
    QTest::newRow("nothing scored")         << QByteArray(R"("retired":false)") << Tier::Discovered;
    QTest::newRow("score gem")              << QByteArray(R"("scoring":{"overall_gem_score":40})") << Tier::Triaged;
    QTest::newRow("report gem only")        << QByteArray(R"("report":{"overall_gem_score":40})") << Tier::Triaged;
    QTest::newRow("roadmap")                << deep << Tier::Deep;
    // Lists that are present but empty don't count as content, so the score decides: Triaged with
    // one, Discovered without one in the next row.
    QTest::newRow("empty lists, gem")       << QByteArray(R"("report":{"overall_gem_score":40,"roadmap":[],"threads":[]})") << Tier::Triaged;
    QTest::newRow("empty lists, no gem")    << QByteArray(R"("report":{"roadmap":[]})") << Tier::Discovered;
    // clang-format on
}

void TestStoreDiscovery::tier()
{
    QFETCH(QByteArray, members);
    QFETCH(Tier, tier);
    QCOMPARE(cacheWith(members).tier(), tier);
}

void TestStoreDiscovery::retireSuggested_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<bool>("suggested");
    // Brings its own git member with "is_repo", which keeps cacheWith from adding the default one
    // that has no stale days. `more` has to begin with a comma.
    auto record = [](const char *gem, int stale, const char *more = "") {
        return QByteArray(gem) + R"(,"git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":)"
               + QByteArray::number(stale) + "}" + more;
    };
    // clang-format off
    QTest::newRow("29 and 121")       << record(R"("scoring":{"overall_gem_score":29})", 121) << true;
    QTest::newRow("30 and 121")       << record(R"("scoring":{"overall_gem_score":30})", 121) << false;
    QTest::newRow("29 and 120")       << record(R"("scoring":{"overall_gem_score":29})", 120) << false;
    QTest::newRow("report gem 10")    << record(R"("report":{"overall_gem_score":10})", 200) << true;
    // The report's 10 would be low enough, but the score of 50 takes its place. The report counts
    // only when scoring has no value, as in the row before.
    QTest::newRow("score beats report") << record(R"("scoring":{"overall_gem_score":50},"report":{"overall_gem_score":10})", 200) << false;
    QTest::newRow("already retired")  << record(R"("scoring":{"overall_gem_score":10})", 200, R"(,"retired":true)") << false;
    // Here cacheWith supplies the git member, which has no "stale_days"; an unknown age must not
    // be taken for a long one.
    QTest::newRow("no stale days")    << QByteArray(R"("scoring":{"overall_gem_score":10})") << false;
    // clang-format on
}

void TestStoreDiscovery::retireSuggested()
{
    QFETCH(QByteArray, members);
    QFETCH(bool, suggested);
    QCOMPARE(cacheWith(members).retireSuggested(), suggested);
}

void TestStoreDiscovery::scanStamp_data()
{
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<ScanTier>("tier");
    QTest::addColumn<QString>("at"); // empty: no stamp
    QTest::addColumn<bool>("hasHead");
    const QByteArray stamps = R"("scan":{"fast":{"at":"2025-01-02T03:04:05Z","head":"abc1234"},)"
                              R"("git":{"at":"2025-01-01T00:00:00Z","head":"abc1234","mtime":1.5}})";
    const QByteArray last = R"("last_scanned":"2024-06-01T12:00:00Z")";
    // clang-format off
    QTest::newRow("fast stamp, no gem")      << stamps << ScanTier::Fast << QString() << false;
    QTest::newRow("fast stamp with gem")     << stamps + R"(,"scoring":{"overall_gem_score":60})" << ScanTier::Fast << QStringLiteral("2025-01-02T03:04:05Z") << true;
    // With a score but no stamp, the time of the last scan stands in. It has no head, which is why
    // the last column is false.
    QTest::newRow("gem, last scanned only")  << last + R"(,"scoring":{"overall_gem_score":60})" << ScanTier::Fast << QStringLiteral("2024-06-01T12:00:00Z") << false;
    QTest::newRow("git stamp")               << stamps << ScanTier::Git << QStringLiteral("2025-01-01T00:00:00Z") << true;
    // The stamp is there, but the record says the folder is not a repository, and that overrides
    // it.
    QTest::newRow("not a repo")              << stamps + R"(,"git":{"is_repo":false,"has_uncommitted_changes":false})" << ScanTier::Git << QString() << false;
    QTest::newRow("deep needs deep content") << last << ScanTier::Deep << QString() << false;
    QTest::newRow("deep from last scan")     << last + R"(,"report":{"roadmap":)" + kRoadmap + "}" << ScanTier::Deep << QStringLiteral("2024-06-01T12:00:00Z") << false;
    // As with the tiers, an empty list counts as no result, so the last scan time is not used; the
    // next row has one capability and gets it.
    QTest::newRow("capabilities empty")      << last + R"(,"report":{"capabilities":[]})" << ScanTier::Capability << QString() << false;
    QTest::newRow("capabilities present")    << last + R"(,"report":{"capabilities":[{"name":"n","detail":"d","tags":[]}]})" << ScanTier::Capability << QStringLiteral("2024-06-01T12:00:00Z") << false;
    QTest::newRow("no stamp, no last scan")  << QByteArray(R"("scoring":{"overall_gem_score":60})") << ScanTier::Fast << QString() << false;
    // clang-format on
}

void TestStoreDiscovery::scanStamp()
{
    QFETCH(QByteArray, members);
    QFETCH(ScanTier, tier);
    QFETCH(QString, at);
    QFETCH(bool, hasHead);
    const auto stamp = cacheWith(members).scanStamp(tier);
    // An empty `at` in a row means that no stamp may be returned at all, and the time and head are
    // then not looked at.
    QCOMPARE(stamp.has_value(), !at.isEmpty());
    if (stamp) {
        QCOMPARE(stamp->at, QDateTime::fromString(at, Qt::ISODate));
        QCOMPARE(stamp->head.has_value(), hasHead);
    }
}

void TestStoreDiscovery::reloadReadsOnlyWhatMoved()
{
    const QString ws = root() + QStringLiteral("/ws");
    const QStringList names{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")};
    for (int i = 0; i < names.size(); ++i) {
        const QString repo = makeRepo(ws + QLatin1Char('/') + names.at(i));
        writeRecord(repo, scored(10 + i));
        // Puts the records, scored 10, 11 and 12, well into the past, so that the refresh below
        // can rely on their unchanged times.
        age(repo, 1600000000);
    }
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());
    const quint64 first = store.recordReads();
    QCOMPARE(first, quint64(3));
    store.refreshCache();
    QCOMPARE(store.recordReads(), first);

    // Changed behind the store's back: only that file is read again.
    writeRecord(ws + QStringLiteral("/zwei"), scored(55));
    // Moves the time by 100 seconds: different from what the store saw, yet still old enough not
    // to count as just changed.
    age(ws + QStringLiteral("/zwei"), 1600000100);
    store.refreshCache();
    QCOMPARE(store.recordReads(), first + 1);
    QCOMPARE(gemOf(store, QStringLiteral("zwei")), std::optional<qint64>(55));
    QCOMPARE(gemOf(store, QStringLiteral("eins")), std::optional<qint64>(10));

    // The store's own write hands its record over; nothing is read back.
    const auto eins = *std::find_if(store.discoveredProjects().begin(), store.discoveredProjects().end(),
                                    [](const auto &p) { return p.name == QLatin1String("eins"); });
    store.setFavorite(eins.id, 4);
    // Waits for the store to finish its write before reloading, so the reload meets the final
    // file.
    QTRY_VERIFY(store.isIdle());
    Async::runToCompletion(store.reloadCache());
    QCOMPARE(store.recordReads(), first + 1);
    const auto einsCached = std::find_if(store.cachedFolders().begin(), store.cachedFolders().end(),
                                         [](const auto &c) { return c.displayName == QLatin1String("eins"); });
    QCOMPARE(einsCached->data->favorite, std::optional<qint64>(4));

    // A vanished record is no record; a vanished project leaves the cache.
    QVERIFY(QFile::remove(ws + QStringLiteral("/drei/.tolvar")));
    QVERIFY(QDir(ws + QStringLiteral("/zwei")).removeRecursively());
    // Has to come before the reload: this drops "zwei" from the project list, and the reload then
    // drops its row. "drei" keeps its row without data, and neither change costs a read, so the
    // count stays at 4.
    store.rediscoverProjects();
    Async::runToCompletion(store.reloadCache());
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("drei"), QStringLiteral("eins")}));
    QVERIFY(!store.cachedFolders().at(0).data);
    QCOMPARE(store.recordReads(), first + 1);
}

void TestStoreDiscovery::backgroundLoadFillsInAfterConstruction()
{
    const QString ws = root() + QStringLiteral("/ws");
    makeRepo(ws + QStringLiteral("/a"));
    makeRepo(ws + QStringLiteral("/b"));
    watch({ws});
    {
        // Leaves git stamps in both records for the second store to find. The inner scope ends
        // this store first, so the other one starts from what is on disk.
        TolvarStore scanning(StoreEnvironment::headless());
        scanning.gitScanOnly();
        QTRY_VERIFY_WITH_TIMEOUT(scanning.isIdle(), 30000);
    }

    StoreEnvironment env = StoreEnvironment::headless();
    env.backgroundRecordLoad = true;
    TolvarStore store(env);
    QCOMPARE(store.discoveredProjects().size(), 2);
    // Discovery is already done at this point, but the records are not. No event loop has run
    // since construction, so the load can't have finished unnoticed and the spy below is attached
    // in time.
    QVERIFY(!store.recordsLoaded());
    QVERIFY(store.cachedFolders().isEmpty());
    QSignalSpy loaded(&store, &TolvarStore::recordsLoadedChanged);
    // Asked at once, the staleness filter waits for the stamps rather than
    // finding every project stale.
    QVERIFY(Async::runToCompletion(store.staleProjects(store.discoveredProjects(), ScanTier::Git)).isEmpty());
    QVERIFY(store.recordsLoaded());
    // The filter and the store's own start both need the records, yet the change may be announced
    // only once.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(store.cachedFolders().size(), 2);
    for (const auto &cached : store.cachedFolders())
        QVERIFY(cached.data && cached.data->git.isRepo);
    // Lets remaining work end before the store goes out of scope.
    QTRY_VERIFY(store.isIdle());
}

// Runs the tests without a GUI application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreDiscovery)
#include "TestStoreDiscovery.moc"
