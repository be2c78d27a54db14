/*
 * Runs TolvarStore against a shell script named gh that takes the place of the GitHub command line
 * tool. A test writes the answers a run will need into one folder, triggers a load or an action on
 * the store, waits until it is idle, and then compares status lines, inventory and what the script
 * recorded. Answers are keyed by run number, so a test has to know the order in which the store
 * starts gh. The test object keeps the temporary home and a case counter; init empties the
 * script's folder and resets the configuration, so numbering starts at 1 again for the next row.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "FakeGh.h"
#include "Models/TolvarConfig.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// The store's GitHub inventory and its clone, archive and delete actions,
// with a fake gh that records each run and answers from canned files.
class TestStoreGitHub : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase once, and init before each test function and again before each
    // data row. State that must not leak between rows therefore belongs in init.
    void initTestCase();
    void init();

    void reloadRules();
    void remoteOnlyUsesCachedProjects();
    void inventoryMatch_data();
    void inventoryMatch();

    void refusedActionsRunNothing_data();
    void refusedActionsRunNothing();
    void cloneRunsInFirstFreeFolder();
    void cloneKeepsExistingTarget();
    void failureLines_data();
    void failureLines();
    void remoteRemovalReloadsInventory_data();
    void remoteRemovalReloadsInventory();

private:
    // The number grows with each row that init does not skip, so repositories left by an earlier
    // row lie outside the folder the current row watches.
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    // The path stays the same for the whole run because the script learns it from an environment
    // variable that is set once. init empties the folder instead of picking a new one.
    QString fakeFolder() const { return m_home->path(QStringLiteral("fake-gh")); }
    // The fake gh: run N records its arguments and working folder and
    // answers with out.N, err.N and status.N (exit 0 without one); a
    // successful "repo clone" creates the repository folder as gh would.
    void installGh(const QByteArray &shebang = "#!/bin/sh") const;
    // Leaves the store with no gh to find. init installs the script again before the next row.
    void removeGh() const;
    // Prepares the given run, counted from 1 since init. It must be called before that run starts,
    // because the script looks for its files while it runs.
    void answer(int call, const QByteArray &out, int status = 0, const QByteArray &err = {}) const;
    int ghCalls() const;
    QStringList ghArgv(int call) const;
    QString ghCwd(int call) const;
    static QByteArray listJson(const QStringList &slugs);
    // Lets the event loop run until the store has no work left. Results of a load or an action are
    // complete only after this.
    static void waitIdle(TolvarStore &store);
    static QStringList slugsOf(const QList<GitHubRepo> &repos);
    static int logCount(const QByteArray &needle);
    // Changes the user name and leaves the rest of the saved configuration alone, so it can be
    // combined with watch in either order.
    void setUser(const QString &user) const;

    // Empty until initTestCase. The path and script helpers dereference it without a check, so
    // none of them may run earlier.
    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

void TestStoreGitHub::initTestCase()
{
    // The temporary home has to exist first, since fakeFolder on the next line asks it for a path.
    m_home = std::make_unique<TempHome>();
    qputenv("TOLVAR_TEST_GH", fakeFolder().toUtf8());
}

void TestStoreGitHub::init()
{
    // With the script bypassed, the archive and delete tests would hand their commands to the real
    // tool. The skip comes before anything is written.
    if (realGhInstalled())
        QSKIP("a real gh is installed here and would be found first");
    ++m_case;
    QDir().mkpath(root());
    // Removing the folder also removes the calls file. The script counts a missing file as 0, so
    // the first run of the row is run 1, and no argv or out file of an earlier row can be mistaken
    // for a new one.
    QDir(fakeFolder()).removeRecursively();
    QDir().mkpath(fakeFolder());
    // Needed for each row: an earlier one may have removed the script or installed it with an
    // interpreter that does not exist.
    installGh();
    // Overwrites the watch folders and the user name that the previous row saved.
    TolvarConfig().save();
}

void TestStoreGitHub::installGh(const QByteArray &shebang) const
{
    // Arguments are stored with a NUL after each, so blanks inside one survive. The folder is
    // recorded with links resolved. For a successful clone, cutting the third argument up to its
    // first slash turns me/tool into tool, and git init creates that folder in the working folder.
    // The counter is read and written back without a lock, so the numbering holds as long as two
    // runs do not overlap.
    m_home->writeScript(QStringLiteral("gh"),
                        shebang
                            + "\n"
                              "d=\"$TOLVAR_TEST_GH\"\n"
                              "n=$(( $(cat \"$d/calls\" 2>/dev/null || echo 0) + 1 ))\n"
                              "echo \"$n\" > \"$d/calls\"\n"
                              "printf '%s\\0' \"$@\" > \"$d/argv.$n\"\n"
                              "pwd -P > \"$d/cwd.$n\"\n"
                              "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
                              "[ -f \"$d/err.$n\" ] && cat \"$d/err.$n\" >&2\n"
                              "s=$(cat \"$d/status.$n\" 2>/dev/null || echo 0)\n"
                              "if [ \"$1 $2\" = 'repo clone' ] && [ \"$s\" = 0 ]; then git init -q \"${3#*/}\"; fi\n"
                              "exit \"$s\"\n");
}

void TestStoreGitHub::removeGh() const
{
    QFile::remove(m_home->bin() + QStringLiteral("/gh"));
}

void TestStoreGitHub::answer(int call, const QByteArray &out, int status, const QByteArray &err) const
{
    // The suffix ties the files to one run: answer(2, ...) writes out.2 and status.2, which the
    // script reads when its counter reaches 2.
    const QString suffix = QStringLiteral(".%1").arg(call);
    writeText(fakeFolder() + QStringLiteral("/out") + suffix, out);
    writeText(fakeFolder() + QStringLiteral("/status") + suffix, QByteArray::number(status));
    // Without an err file the script prints nothing to stderr, which is how a silent failure is
    // set up.
    if (!err.isEmpty())
        writeText(fakeFolder() + QStringLiteral("/err") + suffix, err);
}

int TestStoreGitHub::ghCalls() const
{
    // The script creates the file on its first run, so a missing file means that gh was not
    // started since init.
    QFile file(fakeFolder() + QStringLiteral("/calls"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

QStringList TestStoreGitHub::ghArgv(int call) const
{
    QFile file(fakeFolder() + QStringLiteral("/argv.%1").arg(call));
    // The placeholder makes a comparison fail with a readable text that names the missing run,
    // instead of with an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no call %1>").arg(call)};
    QString all = QString::fromUtf8(file.readAll());
    // The script ends the last argument with a NUL too. Left in place, it would make split return
    // an extra empty entry, so that two arguments would come back as three.
    all.chop(1);
    return all.split(QChar(0));
}

QString TestStoreGitHub::ghCwd(int call) const
{
    // The result is empty when the run did not happen. Trimming drops the newline that pwd prints.
    QFile file(fakeFolder() + QStringLiteral("/cwd.%1").arg(call));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QByteArray TestStoreGitHub::listJson(const QStringList &slugs)
{
    QJsonArray array;
    for (const QString &slug : slugs) {
        // The name is the part after the slash, so me/a gives the name a. The order of the slugs
        // is kept in the array, and some tests depend on it.
        array.append(QJsonObject{{QStringLiteral("name"), slug.section(QLatin1Char('/'), 1)},
                                 {QStringLiteral("nameWithOwner"), slug},
                                 {QStringLiteral("url"), QStringLiteral("https://github.com/") + slug}});
    }
    // No slugs give the text [], the same answer that reloadRules writes by hand for an empty
    // listing.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void TestStoreGitHub::waitIdle(TolvarStore &store)
{
    // An idle store has no reason to emit the signal, so waiting for it would run into the
    // timeout.
    if (store.isIdle())
        return;
    QSignalSpy idle(&store, &TolvarStore::idle);
    // A failed check returns from this helper only. The calling test is marked as failed but
    // carries on with its next line.
    QVERIFY(idle.wait(30000));
}

QStringList TestStoreGitHub::slugsOf(const QList<GitHubRepo> &repos)
{
    QStringList slugs;
    for (const GitHubRepo &repo : repos)
        slugs.append(repo.slug);
    return slugs;
}

int TestStoreGitHub::logCount(const QByteArray &needle)
{
    // Lines the logger still holds back would be missing from the count, so they are written out
    // before the file is read.
    TolvarLogger::flush();
    QFile file(TolvarLogger::filePath());
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count(needle)) : 0;
}

void TestStoreGitHub::setUser(const QString &user) const
{
    // Loading first keeps the watch folders a test has already saved. Saving a new configuration
    // here would drop them.
    TolvarConfig config = TolvarConfig::load();
    config.githubUsername = user;
    config.save();
}

// -- the inventory -----------------------------------------------------------------

void TestStoreGitHub::reloadRules()
{
    setUser(QStringLiteral("me"));
    // The clock is shared with the store and moved by the test, so the one-hour limit can be
    // checked to the second without waiting.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    TolvarStore store(StoreEnvironment::headless(clock));
    QSignalSpy loading(&store, &TolvarStore::inventoryLoadingChanged);
    const QByteArray infoLine = "INFO GitHub inventory: 2 repos\n";
    // init does not empty the log, so earlier lines may already be there. The checks below compare
    // against this count, not against zero.
    const int infoBefore = logCount(infoLine);

    // An empty listing keeps nothing and sets no date, so the next unforced
    // call tries again at once.
    answer(1, "[]");
    // Unforced and still run, because no load has set a date yet.
    store.refreshGitHubInventory(false);
    waitIdle(store);
    QCOMPARE(ghCalls(), 1);
    QVERIFY(store.githubInventory().isEmpty());
    QCOMPARE(store.inventoryDate(), std::nullopt);
    QVERIFY(!store.inventoryLoading());

    answer(2, listJson({QStringLiteral("me/a"), QStringLiteral("me/b")}));
    store.refreshGitHubInventory(false);
    // The flag is already up when the call returns, before gh has answered. This is what lets the
    // next call see a load in progress.
    QVERIFY(store.inventoryLoading());
    store.refreshGitHubInventory(true); // ignored while a load runs, forced or not
    waitIdle(store);
    QCOMPARE(ghCalls(), 2);
    // The user name from the configuration is passed as the owner. The field list is compared with
    // the constant the inventory itself exposes.
    QCOMPARE(ghArgv(2), (QStringList{QStringLiteral("repo"), QStringLiteral("list"), QStringLiteral("me"),
                                     QStringLiteral("--limit"), QStringLiteral("1000"), QStringLiteral("--json"),
                                     GitHubInventory::kListFields}));
    QCOMPARE(slugsOf(store.githubInventory()), (QStringList{QStringLiteral("me/a"), QStringLiteral("me/b")}));
    const QDateTime loadedAt = clock->now();
    // The clock has not moved since the load began, so reading it afterwards gives the same time
    // the store saw.
    QCOMPARE(store.inventoryDate(), loadedAt);
    QVERIFY(!store.inventoryLoading());
    // Two loads have run, and each switched the flag on and off: 2 × 2 = 4. The refused call in
    // between added no signal.
    QCOMPARE(loading.count(), 4);
    QCOMPARE(logCount(infoLine), infoBefore + 1);

    // Fresh: an unforced call within the hour does nothing.
    clock->advance(10);
    // Only 10 seconds have passed since the load. The checks follow without waiting, because a
    // refused call starts no work.
    store.refreshGitHubInventory(false);
    QVERIFY(store.isIdle());
    QVERIFY(!store.inventoryLoading());
    QCOMPARE(ghCalls(), 2);

    // Forced it runs; an empty answer keeps the inventory and its date.
    answer(3, "[]");
    store.refreshGitHubInventory(true);
    waitIdle(store);
    QCOMPARE(ghCalls(), 3);
    QCOMPARE(slugsOf(store.githubInventory()), (QStringList{QStringLiteral("me/a"), QStringLiteral("me/b")}));
    // The date stays at the second load although a run has finished since. An empty answer must
    // not make the old list look fresh.
    QCOMPARE(store.inventoryDate(), loadedAt);
    QVERIFY(!store.inventoryLoading());
    QCOMPARE(logCount(infoLine), infoBefore + 1);

    // One second short of the hour, so the count must stay at 3.
    clock->setNow(loadedAt.addSecs(3599));
    store.refreshGitHubInventory(false);
    QCOMPARE(ghCalls(), 3);

    // An hour after the last successful load the list is replaced whole.
    clock->setNow(loadedAt.addSecs(3600));
    answer(4, listJson({QStringLiteral("me/c")}));
    store.refreshGitHubInventory(false);
    waitIdle(store);
    // The new list holds me/c alone. Entries of the old one are not merged into it.
    QCOMPARE(ghCalls(), 4);
    QCOMPARE(slugsOf(store.githubInventory()), QStringList{QStringLiteral("me/c")});
    QCOMPARE(store.inventoryDate(), loadedAt.addSecs(3600));
}

void TestStoreGitHub::remoteOnlyUsesCachedProjects()
{
    // Writes the record a scan would leave for a repository with this GitHub address. A repository
    // without such a call has no record, and its cached entry then has no data and no address to
    // match by.
    const auto recordWithUrl = [](const QString &repo, const QString &url) {
        const QJsonObject record{
            {QStringLiteral("tolvar_version"), 1},
            {QStringLiteral("project_path"), repo},
            {QStringLiteral("scoring"), QJsonObject{}},
            {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true},
                                                {QStringLiteral("has_uncommitted_changes"), false},
                                                {QStringLiteral("github_url"), url}}}};
        writeRecord(repo, QJsonDocument(record).toJson());
    };
    // By slug, ignoring case.
    recordWithUrl(makeRepo(root() + QStringLiteral("/tool")), QStringLiteral("https://github.com/ME/Tool.git"));
    // No record: by name.
    makeRepo(root() + QStringLiteral("/SITE"));
    // A clone of someone else's repository: its address picks that one, so
    // the user's repository of the same name stays without a local project.
    recordWithUrl(makeRepo(root() + QStringLiteral("/fork")), QStringLiteral("https://github.com/other/fork"));
    watch({root()});
    setUser(QStringLiteral("me"));

    TolvarStore store(StoreEnvironment::headless());
    // The order ignores case: fork, SITE, tool. Compared by character code, SITE would come first.
    QCOMPARE(namesOf(store.cachedFolders()),
             (QStringList{QStringLiteral("fork"), QStringLiteral("SITE"), QStringLiteral("tool")}));
    // Confirms the setup before the matching is tested: entry 0 is fork, which has a record, and
    // entry 1 is SITE, which has none.
    QVERIFY(store.cachedFolders().at(0).data && !store.cachedFolders().at(1).data);
    QVERIFY(store.remoteOnlyRepos().isEmpty());
    // The local tool takes me/tool by its address, SITE takes me/site by its name, and fork takes
    // other/fork by its address. That leaves me/zeta, me/fork and me/Beta, which come back sorted
    // and not in the order gh listed them.
    answer(1, listJson({QStringLiteral("me/zeta"), QStringLiteral("me/tool"), QStringLiteral("me/site"),
                        QStringLiteral("me/fork"), QStringLiteral("other/fork"), QStringLiteral("me/Beta")}));
    store.refreshGitHubInventory(true);
    waitIdle(store);
    QCOMPARE(slugsOf(store.remoteOnlyRepos()),
             (QStringList{QStringLiteral("me/Beta"), QStringLiteral("me/fork"), QStringLiteral("me/zeta")}));
}

void TestStoreGitHub::inventoryMatch_data()
{
    // The rows are written for the four repositories that inventoryMatch lists. The slug in the
    // address is tried first; the name counts when the address yields no listed repository.
    QTest::addColumn<QString>("githubUrl"); // empty: the project has none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // slug; empty: no match

    // clang-format off
    QTest::newRow("slug before name")      << QStringLiteral("https://github.com/acme/tool") << QStringLiteral("tool")    << QStringLiteral("acme/tool");
    QTest::newRow("slug ignoring case")    << QStringLiteral("https://github.com/ACME/Tool.git") << QStringLiteral("x")   << QStringLiteral("acme/tool");
    // The name zzz matches nothing, so the result can come only from the address.
    QTest::newRow("ssh address")           << QStringLiteral("git@github.com:me/thing.git") << QStringLiteral("zzz")      << QStringLiteral("me/thing");
    // The address gives someone/thing, which is not in the inventory. The search then falls back
    // to the name and finds me/thing, ignoring case.
    QTest::newRow("foreign fork by name")  << QStringLiteral("https://github.com/someone/thing") << QStringLiteral("Thing") << QStringLiteral("me/thing");
    // The path me/tool would match if the host were ignored. Since it is not GitHub, the name
    // decides and gives me/Other.
    QTest::newRow("other host by name")    << QStringLiteral("https://gitlab.com/me/tool") << QStringLiteral("other")     << QStringLiteral("me/Other");
    // Both me/tool and acme/tool have this name. The one listed first wins.
    QTest::newRow("no address, first name") << QString() << QStringLiteral("TOOL")                                        << QStringLiteral("me/tool");
    QTest::newRow("no match")              << QStringLiteral("https://github.com/someone/none") << QStringLiteral("none") << QString();
    // The whole name has to match; tool as the beginning of tool2 is not enough.
    QTest::newRow("no address, no match")  << QString() << QStringLiteral("tool2")                                        << QString();
    // clang-format on
}

void TestStoreGitHub::inventoryMatch()
{
    QFETCH(QString, githubUrl);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    setUser(QStringLiteral("me"));
    TolvarStore store(StoreEnvironment::headless());
    // me/tool has to stay ahead of acme/tool. The rows that prefer the slug over the name, and the
    // first of two equal names, depend on this order.
    answer(1, listJson({QStringLiteral("me/tool"), QStringLiteral("acme/tool"), QStringLiteral("me/thing"),
                        QStringLiteral("me/Other")}));
    store.refreshGitHubInventory(true);
    waitIdle(store);
    QCOMPARE(store.githubInventory().size(), 4);

    PriorityProject project;
    project.name = name;
    // The address is optional in the project. It stays unset for the rows without one, which is
    // different from setting an empty text.
    if (!githubUrl.isEmpty())
        project.githubUrl = githubUrl;
    const std::optional<GitHubRepo> match = store.inventoryMatch(project);
    QCOMPARE(match ? match->slug : QString(), expected);
}

// -- remote actions ---------------------------------------------------------------------

void TestStoreGitHub::refusedActionsRunNothing_data()
{
    // Each row has one reason for refusal and is otherwise valid, so the expected line shows which
    // check stopped the action. Where gh is absent, for example, the slug is good and a free
    // folder exists.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<bool>("ghPresent");
    QTest::addColumn<bool>("freeFolder"); // clone: an enabled plain watch folder exists
    QTest::addColumn<QString>("status");

    const QString missing = QStringLiteral("⚠️ gh CLI nicht gefunden");
    const QString badName = QStringLiteral("⚠️ Ungültiger Repo-Name");
    const QString badClone = QStringLiteral("⚠️ Klonen fehlgeschlagen: ungültiger Repo-Name");
    // clang-format off
    QTest::newRow("clone, no gh")       << "clone"   << "me/tool"          << false << true  << missing;
    QTest::newRow("archive, no gh")     << "archive" << "me/tool"          << false << true  << missing;
    QTest::newRow("delete, no gh")      << "delete"  << "me/tool"          << false << true  << missing;
    // The folders that remain are a disabled one and one that is itself a project. Neither counts
    // as a place to clone into.
    QTest::newRow("clone, no folder")   << "clone"   << "me/tool"          << true  << false << QStringLiteral("⚠️ Kein freier Watch-Folder zum Klonen");
    QTest::newRow("clone, dot-dot")     << "clone"   << "me/.."            << true  << true  << badClone;
    // The part after the first slash is tool/../../x. Seen from the plain folder it leads to x
    // directly under root, the path that the test checks for at its end.
    QTest::newRow("clone, deeper path") << "clone"   << "me/tool/../../x"  << true  << true  << badClone;
    // gh would read a slug that starts with a dash as an option and not as a repository.
    QTest::newRow("archive, option")    << "archive" << "--help"           << true  << true  << badName;
    QTest::newRow("archive, blank")     << "archive" << "me/tool --yes"    << true  << true  << badName;
    QTest::newRow("delete, dash owner") << "delete"  << "-R/tool"          << true  << true  << badName;
    QTest::newRow("delete, empty")      << "delete"  << ""                 << true  << true  << badName;
    // clang-format on
}

void TestStoreGitHub::refusedActionsRunNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, slug);
    QFETCH(bool, ghPresent);
    QFETCH(bool, freeFolder);
    QFETCH(QString, status);

    if (!ghPresent)
        removeGh();
    // Disabled, then itself a project; a plain enabled folder only when asked.
    const QString disabled = root() + QStringLiteral("/disabled");
    QDir().mkpath(disabled);
    const QString project = makeRepo(root() + QStringLiteral("/project"));
    // The order matters: index 0 is the disabled folder, whose flag is cleared on the next line.
    QList<WatchFolder> folders = watch({disabled, project});
    folders[0].enabled = false;
    if (freeFolder) {
        QDir().mkpath(root() + QStringLiteral("/plain"));
        folders.append(WatchFolder::create(root() + QStringLiteral("/plain")));
    }
    // The list was changed after watch returned it, so it has to be saved before the store is
    // built.
    TolvarConfig config = TolvarConfig::load();
    config.watchedFolders = folders;
    config.save();

    TolvarStore store(StoreEnvironment::headless());
    // Attached before the action, because a refusal sets its line while the call is still running.
    StatusRecorder lines(store);
    if (action == QLatin1String("clone"))
        store.cloneRemote(slug);
    else if (action == QLatin1String("archive"))
        store.archiveRemote(slug);
    else
        store.deleteRemote(slug);
    // Checked without waiting: a refusal ends within the call and leaves no work behind.
    QVERIFY(store.isIdle());
    // Exactly one line is expected, so the progress line that a started action shows must not
    // appear.
    QCOMPARE(lines.lines(), QStringList{status});
    QCOMPARE(ghCalls(), 0);
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/x")));
}

void TestStoreGitHub::cloneRunsInFirstFreeFolder()
{
    const QString disabled = root() + QStringLiteral("/disabled");
    const QString plain = root() + QStringLiteral("/plain");
    const QString later = root() + QStringLiteral("/later");
    QDir().mkpath(disabled);
    QDir().mkpath(plain);
    QDir().mkpath(later);
    const QString project = makeRepo(root() + QStringLiteral("/project"));
    // The first two entries are unfit, one disabled and one a project. The third must be chosen,
    // and the fourth shows that the search stops at the first fit.
    QList<WatchFolder> folders = watch({disabled, project, plain, later});
    folders[0].enabled = false;
    TolvarConfig config = TolvarConfig::load();
    config.watchedFolders = folders;
    config.save();

    TolvarStore store(StoreEnvironment::headless());
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("project")});
    StatusRecorder lines(store);
    store.cloneRemote(QStringLiteral("me/tool"));
    // The progress line is set within the call, before gh has finished.
    QCOMPARE(store.statusMessage(), QStringLiteral("⬇️ Klone me/tool…"));
    waitIdle(store);

    QCOMPARE(ghCalls(), 1);
    // gh passes what follows the double dash on to git, so --quiet is an option for git clone.
    QCOMPARE(ghArgv(1), (QStringList{QStringLiteral("repo"), QStringLiteral("clone"), QStringLiteral("me/tool"),
                                     QStringLiteral("--"), QStringLiteral("--quiet")}));
    // The script prints its folder with links resolved, so the expected path has to be resolved as
    // well. A temporary folder may lie behind a link.
    QCOMPARE(ghCwd(1), QFileInfo(plain).canonicalFilePath());
    // The message shows the watch folder as configured, not the resolved path compared above.
    QCOMPARE(lines.lines(), (QStringList{QStringLiteral("⬇️ Klone me/tool…"),
                                         QStringLiteral("✅ me/tool geklont nach ") + plain}));
    // The clone is listed at once.
    QCOMPARE(namesOf(store.discoveredProjects()), (QStringList{QStringLiteral("project"), QStringLiteral("tool")}));
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("project"), QStringLiteral("tool")}));
}

void TestStoreGitHub::cloneKeepsExistingTarget()
{
    // Even an empty folder of that name (git would clone into it) stays as
    // it is, and so does a dangling link.
    watch({root()});
    QDir().mkpath(root() + QStringLiteral("/tool"));
    // Nothing exists at the target of this link. A plain existence test follows links and reports
    // such a path as missing, so the store has to look at the link itself.
    QFile::link(root() + QStringLiteral("/gone"), root() + QStringLiteral("/link"));
    TolvarStore store(StoreEnvironment::headless());

    store.cloneRemote(QStringLiteral("me/tool"));
    QCOMPARE(store.statusMessage(),
             QStringLiteral("⚠️ Klonen fehlgeschlagen: „tool“ gibt es in ") + root() + QStringLiteral(" schon"));
    store.cloneRemote(QStringLiteral("me/link"));
    QCOMPARE(store.statusMessage(),
             QStringLiteral("⚠️ Klonen fehlgeschlagen: „link“ gibt es in ") + root() + QStringLiteral(" schon"));
    // Both clones were refused within their calls, and gh was not started for either.
    QVERIFY(store.isIdle());
    QCOMPARE(ghCalls(), 0);
}

void TestStoreGitHub::failureLines_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("starts"); // false: gh cannot be started
    QTest::addColumn<QString>("status");

    // 200 characters with the change at 150. Both limits, 60 and 120, fall inside the first
    // letter, so the expected lines hold nothing but e.
    const QByteArray longText = QByteArray(150, 'e') + QByteArray(50, 'f');
    const QString hint = QStringLiteral(" — fehlender delete_repo-Scope: `gh auth refresh -s delete_repo`");
    const QByteArray forbidden = "HTTP 403: Must have admin rights to Repository.";
    // clang-format off
    QTest::newRow("clone cuts to 60")    << "clone"   << longText << true  << QStringLiteral("⚠️ Klonen fehlgeschlagen: ") + QString(60, QLatin1Char('e'));
    QTest::newRow("archive cuts to 60")  << "archive" << longText << true  << QStringLiteral("⚠️ ") + QString(60, QLatin1Char('e'));
    QTest::newRow("delete cuts to 120")  << "delete"  << longText << true  << QStringLiteral("⚠️ ") + QString(120, QLatin1Char('e'));
    // The text has 47 characters and is shown whole. The hint is added after the cut and does not
    // count towards the 120.
    QTest::newRow("delete 403")          << "delete"  << forbidden << true << QStringLiteral("⚠️ ") + QString::fromUtf8(forbidden) + hint;
    // This text has no 403 in it, so the words about admin rights are enough for the hint.
    QTest::newRow("delete admin rights") << "delete"  << QByteArray("must have admin rights") << true << QStringLiteral("⚠️ must have admin rights") + hint;
    // Only what the line shows counts for the hint.
    QTest::newRow("403 beyond the cut")  << "delete"  << QByteArray(120, 'e') + "403" << true << QStringLiteral("⚠️ ") + QString(120, QLatin1Char('e'));
    // gh ran and failed without a word, so nothing follows the sign. The question mark in the rows
    // below is kept for a gh that could not be started.
    QTest::newRow("delete, silent")      << "delete"  << QByteArray() << true << QStringLiteral("⚠️ ");
    QTest::newRow("clone not started")   << "clone"   << QByteArray() << false << QStringLiteral("⚠️ Klonen fehlgeschlagen: ?");
    QTest::newRow("archive not started") << "archive" << QByteArray() << false << QStringLiteral("⚠️ ?");
    QTest::newRow("delete not started")  << "delete"  << QByteArray() << false << QStringLiteral("⚠️ ?");
    // clang-format on
}

void TestStoreGitHub::failureLines()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, starts);
    QFETCH(QString, status);

    watch({root()});
    setUser(QStringLiteral("me"));
    // The file is still there and executable, so gh is found, but the system cannot start it
    // because its interpreter is missing. This is a different case from having no gh at all, which
    // is refused earlier.
    if (!starts)
        installGh("#!/nonexistent/interpreter");
    // Exit status 1 also keeps the script from creating a clone folder, which the last check of
    // this test needs.
    answer(1, QByteArray(), 1, stderrText);
    TolvarStore store(StoreEnvironment::headless());
    StatusRecorder lines(store);
    if (action == QLatin1String("clone"))
        store.cloneRemote(QStringLiteral("me/tool"));
    else if (action == QLatin1String("archive"))
        store.archiveRemote(QStringLiteral("me/tool"));
    else
        store.deleteRemote(QStringLiteral("me/tool"));
    waitIdle(store);

    // The first line is the progress line and the second the failure. A third would mean that the
    // store went on after the error.
    QCOMPARE(lines.lines().size(), 2);
    QCOMPARE(lines.lines().at(1), status);
    // No reload, no rediscovery after a failure.
    QCOMPARE(ghCalls(), starts ? 1 : 0);
    // A reload would have set a date or added a run, and a finished clone would have been
    // discovered under the watched root.
    QVERIFY(!store.inventoryDate());
    QVERIFY(store.discoveredProjects().isEmpty());
}

void TestStoreGitHub::remoteRemovalReloadsInventory_data()
{
    // Both actions follow the same path and differ in the verb and the texts, so one test serves
    // them.
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QStringList>("status");

    QTest::newRow("archive") << QStringLiteral("archive")
                             << QStringList{QStringLiteral("📦 Archiviere me/old…"), QStringLiteral("📦 me/old archiviert")};
    QTest::newRow("delete") << QStringLiteral("delete")
                            << QStringList{QStringLiteral("🗑 Lösche me/old…"), QStringLiteral("🗑 me/old gelöscht")};
}

void TestStoreGitHub::remoteRemovalReloadsInventory()
{
    QFETCH(QString, verb);
    QFETCH(QStringList, status);

    setUser(QStringLiteral("me"));
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    TolvarStore store(StoreEnvironment::headless(clock));
    // The runs in this test are 1, the first listing, 2, the action, and 3, the reload. Run 2 gets
    // no answer file and so exits with 0 and prints nothing.
    answer(1, listJson({QStringLiteral("me/old"), QStringLiteral("me/kept")}));
    store.refreshGitHubInventory(false);
    waitIdle(store);

    // The reload after the action is forced: the inventory is only a
    // minute old.
    clock->advance(60);
    StatusRecorder lines(store);
    // Written before the action starts, since the store goes on to run 3 by itself.
    answer(3, listJson({QStringLiteral("me/kept")}));
    if (verb == QLatin1String("archive"))
        store.archiveRemote(QStringLiteral("me/old"));
    else
        store.deleteRemote(QStringLiteral("me/old"));
    waitIdle(store);

    QCOMPARE(ghCalls(), 3);
    // The --yes option stops gh from asking for confirmation, which nobody could answer here.
    QCOMPARE(ghArgv(2), (QStringList{QStringLiteral("repo"), verb, QStringLiteral("me/old"), QStringLiteral("--yes")}));
    QCOMPARE(ghArgv(3).mid(0, 3), (QStringList{QStringLiteral("repo"), QStringLiteral("list"), QStringLiteral("me")}));
    // The reload is silent: the line that reports the finished action stays the last one.
    QCOMPARE(lines.lines(), status);
    QCOMPARE(slugsOf(store.githubInventory()), QStringList{QStringLiteral("me/kept")});
    // The date is 10:01, the time of the reload. Without it the date would still be 10:00.
    QCOMPARE(store.inventoryDate(), clock->now());
}

// Runs the tests with a core application and no display. The include below is needed because the
// class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestStoreGitHub)
#include "TestStoreGitHub.moc"
