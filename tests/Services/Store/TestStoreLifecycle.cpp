/*
 * Drives TolvarStore through edits of its watch folders and through the actions on a single
 * project: rating, retiring, landing address, archiving and deleting. Results are checked from
 * several sides: the settings and records read back from disk, the store's discovered and cached
 * lists, and its status line. Settings and repositories have to be in place before a store is
 * constructed, and actions that write or move files are followed by waitIdle(). Calls to GitHub's
 * gh tool land in a script that logs its arguments, and the last test repeats the main actions
 * through the probe program.
 */
#include <QTest>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "FakeGh.h"
#include "ProbeRunner.h"
#include "Services/Store/ComebackRanking.h"
#include "Services/Store/TolvarStore.h"
#include "StoreTestSupport.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// The store's watch-folder edits and its actions on one project's life.
class TestStoreLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void addFolderIgnoresTheSameFolder_data();
    void addFolderIgnoresTheSameFolder();
    void addFolderWhileScanningStartsNoPass();
    void removeFolderLeavesCacheUntilRefresh();
    void toggleFolderWaitsForRediscovery();
    void watchFolderNamesAreUniqueAndSorted();

    void unknownIdDoesNothing();
    void favoriteTogglesOffOnSameRating();
    void retireWithoutRecordAndBack();
    void landingUrlSetAndCleared();
    void archiveMovesAndRetires();
    void archiveOnceMoreTheSameDay();
    void archiveThatCannotMoveStaysRetired();
    void remoteActionFollowsLiveOrigin_data();
    void remoteActionFollowsLiveOrigin();
    void probeVerbs();

private:
    // init() runs before each data row too, so every row of a data-driven test gets a folder of
    // its own.
    QString root() const { return m_home->path(QStringLiteral("case%1").arg(m_case)); }
    QString project(const QString &name) const { return root() + QLatin1Char('/') + name; }
    void fakeGh() const;
    QStringList ghCalls() const;
    static void waitIdle(TolvarStore &store);
    static const TolvarStore::Project &named(const TolvarStore &store, const QString &name);
    static std::optional<TolvarData> recordOf(const QString &folder);

    std::unique_ptr<TempHome> m_home;
    int m_case = 0;
};

void TestStoreLifecycle::initTestCase()
{
    m_home = std::make_unique<TempHome>();
}

void TestStoreLifecycle::init()
{
    ++m_case;
    QDir().mkpath(root());
    // A script or call log left by an earlier test or row would change what ghCalls() reports, so
    // both are removed; a test that needs gh calls fakeGh() itself.
    QFile::remove(m_home->bin() + QStringLiteral("/gh"));
    QFile::remove(m_home->path(QStringLiteral("gh-calls")));
    // Saves default settings over those of the previous test. Tests that start without any watch
    // folder rely on this.
    TolvarConfig().save();
}

void TestStoreLifecycle::fakeGh() const
{
    // Each call appends its arguments, joined by spaces, as one line: "gh repo archive Me/tool
    // --yes" logs "repo archive Me/tool --yes". The log path stands in single quotes, so it must
    // not contain one.
    m_home->writeScript(QStringLiteral("gh"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '"
                                                  + m_home->path(QStringLiteral("gh-calls")).toUtf8() + "'\n");
}

QStringList TestStoreLifecycle::ghCalls() const
{
    QFile file(m_home->path(QStringLiteral("gh-calls")));
    // No log file means that gh was not called, which is an expected result for several rows and
    // not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestStoreLifecycle::waitIdle(TolvarStore &store)
{
    // An idle store sends no further signal, so waiting for one here would run into the timeout.
    if (store.isIdle())
        return;
    QSignalSpy idle(&store, &TolvarStore::idle);
    QVERIFY(idle.wait(30000));
}

const TolvarStore::Project &TestStoreLifecycle::named(const TolvarStore &store, const QString &name)
{
    // The result refers into the store's list. Tests that go on to change the store take a copy,
    // as that list may be replaced meanwhile.
    for (const auto &project : store.discoveredProjects()) {
        if (project.name == name)
            return project;
    }
    // Ends the run, which is why no value has to be returned for an unknown name.
    qFatal("no discovered project %s", qPrintable(name));
}

std::optional<TolvarData> TestStoreLifecycle::recordOf(const QString &folder)
{
    // Reads the file itself, independent of the store's cache, so a test can compare what was
    // written with what is cached. A folder without a record gives nullopt.
    return ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(folder));
}

// -- watch folders --------------------------------------------------------------

void TestStoreLifecycle::addFolderIgnoresTheSameFolder_data()
{
    // The folder added, relative to the case's folder, where "ws" is
    // watched and "ws-link" is a link to it; whether it becomes an entry.
    QTest::addColumn<QString>("added");
    // Rows with false must leave the settings untouched and start no scan; rows with true must add
    // a second entry.
    QTest::addColumn<bool>("isNew");
    // clang-format off
    QTest::newRow("exact text")        << "ws"              << false;
    QTest::newRow("trailing slash")    << "ws/"             << false;
    QTest::newRow("doubled slashes")   << "ws//"            << false;
    // On disk this path can be followed because the test creates sub; it then leads back to ws.
    QTest::newRow("dot parts")         << "sub/../ws/."     << false;
    // Tidying the text of the path is not enough for this row: the link has to be resolved to see
    // that it is ws.
    QTest::newRow("through a link")    << "ws-link"         << false;
    // Lies inside a watched folder but is a different folder, so it becomes an entry. Its project
    // is then reachable through two entries and must still be listed once.
    QTest::newRow("a folder inside")   << "ws/a"            << true;
    QTest::newRow("a sibling")         << "sub"             << true;
    // A folder does not have to exist to be added.
    QTest::newRow("missing, new")      << "gone"            << true;
    // clang-format on
}

void TestStoreLifecycle::addFolderIgnoresTheSameFolder()
{
    QFETCH(QString, added);
    QFETCH(bool, isNew);
    const QString ws = project(QStringLiteral("ws"));
    makeRepo(ws + QStringLiteral("/a"));
    QVERIFY(QDir().mkpath(project(QStringLiteral("sub"))));
    QVERIFY(QFile::link(ws, project(QStringLiteral("ws-link"))));
    // Saves the settings, so it has to come before the store is constructed.
    watch({ws});
    TolvarStore store(StoreEnvironment::headless());
    // Both spies are set up before addFolder(), so signals sent within the call are counted as
    // well.
    QSignalSpy saved(&store, &TolvarStore::configChanged);
    QSignalSpy task(&store, &TolvarStore::scanTaskChanged);

    store.addFolder(project(added));
    waitIdle(store);
    const TolvarConfig stored = TolvarConfig::load();
    // However often the folder is named, its project is listed once.
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("a")});
    // A folder that is already watched causes no save at all, not even one with the same content.
    if (!isNew) {
        QCOMPARE(saved.count(), 0);
        QCOMPARE(task.count(), 0);
        QCOMPARE(stored.watchedFolders.size(), 1);
        return;
    }
    QCOMPARE(stored.watchedFolders.size(), 2);
    QCOMPARE(stored.watchedFolders.at(1).path, project(added));
    QVERIFY(stored.watchedFolders.at(1).enabled);
    // Still unset after the pass has ended: adding and triaging a folder does not count as a scan
    // of it.
    QCOMPARE(stored.watchedFolders.at(1).lastScanned, std::nullopt);
    QCOMPARE(task.count(), 1); // the triage of the new folder
}

void TestStoreLifecycle::addFolderWhileScanningStartsNoPass()
{
    makeRepo(project(QStringLiteral("a")));
    TolvarStore store(StoreEnvironment::headless());
    // Holds because init() saved settings without watch folders.
    QVERIFY(store.discoveredProjects().isEmpty());
    // Stands in for a scan under way. addFolder() must then still save the folder and list its
    // projects, but start no pass of its own.
    store.setIsScanning(true);
    QSignalSpy task(&store, &TolvarStore::scanTaskChanged);

    store.addFolder(root());
    QCOMPARE(TolvarConfig::load().watchedFolders.size(), 1);
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("a")});
    QCOMPARE(namesOf(store.cachedFolders()), QStringList{QStringLiteral("a")});
    QCOMPARE(task.count(), 0);
    // Checked without waiting, since nothing may have been started in the background.
    QVERIFY(store.isIdle());
}

void TestStoreLifecycle::removeFolderLeavesCacheUntilRefresh()
{
    const QString first = root() + QStringLiteral("/one");
    const QString second = root() + QStringLiteral("/two");
    makeRepo(first + QStringLiteral("/a"));
    makeRepo(second + QStringLiteral("/b"));
    watch({first, second});
    TolvarStore store(StoreEnvironment::headless());

    // Takes positions in the list, not ids: 0 is the folder "one", after which "two" moves up to
    // position 0.
    store.removeFolder({0});
    QCOMPARE(TolvarConfig::load().watchedFolders.size(), 1);
    QCOMPARE(TolvarConfig::load().watchedFolders.at(0).path, second);
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("b")});
    // The two lists differ on purpose: discovery follows the settings at once, while the cache
    // keeps project a until refreshCache().
    QCOMPARE(namesOf(store.cachedFolders()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    store.refreshCache();
    QCOMPARE(namesOf(store.cachedFolders()), QStringList{QStringLiteral("b")});
}

void TestStoreLifecycle::toggleFolderWaitsForRediscovery()
{
    makeRepo(project(QStringLiteral("a")));
    // The returned entries carry the ids that toggleFolder() expects.
    const QList<WatchFolder> folders = watch({root()});
    TolvarStore store(StoreEnvironment::headless());

    store.toggleFolder(QUuid::createUuid()); // no such folder
    QVERIFY(TolvarConfig::load().watchedFolders.at(0).enabled);

    store.toggleFolder(folders.at(0).id);
    // The switch is saved right away, but both lists keep the project. Only a rediscovery makes
    // them follow, so switching back before it loses nothing.
    QVERIFY(!TolvarConfig::load().watchedFolders.at(0).enabled);
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("a")});
    QCOMPARE(namesOf(store.cachedFolders()), QStringList{QStringLiteral("a")});

    // Back on before any rediscovery: everything as it was.
    store.toggleFolder(folders.at(0).id);
    QVERIFY(TolvarConfig::load().watchedFolders.at(0).enabled);
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("a")});

    store.toggleFolder(folders.at(0).id);
    // Rediscovery drops the projects of the disabled folder first, then the refresh brings the
    // cache in line with that list.
    store.rediscoverProjects();
    store.refreshCache();
    QVERIFY(store.discoveredProjects().isEmpty());
    QVERIFY(store.cachedFolders().isEmpty());
}

void TestStoreLifecycle::watchFolderNamesAreUniqueAndSorted()
{
    const QString zeta = root() + QStringLiteral("/Zeta");
    const QString alpha = root() + QStringLiteral("/alpha");
    makeRepo(zeta + QStringLiteral("/z1"));
    makeRepo(zeta + QStringLiteral("/z2"));
    makeRepo(alpha + QStringLiteral("/a1"));
    watch({zeta, alpha});
    TolvarStore store(StoreEnvironment::headless());
    // Zeta holds two projects and appears once. Its place before alpha fits code points, Z being
    // 90 and a 97; a user's collation would put alpha first.
    QCOMPARE(store.watchFolderNames(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha")}));

    // A cached project under no watch folder any more shows as "—", which
    // sorts after letters and digits.
    store.removeFolder({0});
    // z1 and z2 are still cached but belong to no folder, and together they give a single "—".
    QCOMPARE(store.watchFolderNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("—")}));
}

// -- project lifecycle ------------------------------------------------------------

void TestStoreLifecycle::unknownIdDoesNothing()
{
    makeRepo(project(QStringLiteral("a")));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    StatusRecorder status(store);
    // A fresh random id that belongs to no project. Each call below has to return without a task,
    // a status line or a change on disk.
    const QUuid stranger = QUuid::createUuid();
    store.setFavorite(stranger, 3);
    store.toggleRetired(stranger);
    store.archiveProject(stranger);
    store.deleteProject(stranger);
    store.setLandingUrl(stranger, QStringLiteral("https://example.org"));
    QVERIFY(store.isIdle());
    QVERIFY(status.lines().isEmpty());
    // The repository starts without a record, so a single write by one of the calls would show up
    // here.
    QCOMPARE(recordOf(project(QStringLiteral("a"))), std::nullopt);
}

void TestStoreLifecycle::favoriteTogglesOffOnSameRating()
{
    makeRepo(project(QStringLiteral("a")));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    // A copy, not a reference: the list it comes from may change with each step below.
    const auto a = named(store, QStringLiteral("a"));

    // Pairs of the rating given and the one stored afterwards. Giving 3 to a project rated 3
    // clears it, giving it once more sets it again, and 4 over 3 replaces it without clearing
    // first.
    const QList<std::pair<qint64, std::optional<qint64>>> steps{{3, 3}, {3, std::nullopt}, {3, 3}, {4, 4}};
    for (const auto &[given, expected] : steps) {
        store.setFavorite(a.id, given);
        // The record is written in the background; reading it before the store is idle could show
        // the previous rating.
        waitIdle(store);
        QCOMPARE(recordOf(a.path)->favorite, expected);
        QCOMPARE(store.cachedFolders().at(0).data->favorite, expected);
    }
}

void TestStoreLifecycle::retireWithoutRecordAndBack()
{
    makeRepo(project(QStringLiteral("a")));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    const auto a = named(store, QStringLiteral("a"));

    // The project has no record yet, so this also covers creating one just to hold the mark.
    store.toggleRetired(a.id);
    waitIdle(store);
    QCOMPARE(recordOf(a.path)->retired, true);
    QCOMPARE(store.cachedFolders().at(0).data->retired, true);
    store.toggleRetired(a.id);
    waitIdle(store);
    QCOMPARE(recordOf(a.path)->retired, false);
}

void TestStoreLifecycle::landingUrlSetAndCleared()
{
    makeRepo(project(QStringLiteral("a")));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    const auto a = named(store, QStringLiteral("a"));

    // The store hands the text on unchanged; the record writer trims it.
    store.setLandingUrl(a.id, QStringLiteral("  https://a.example  "));
    waitIdle(store);
    QCOMPARE(recordOf(a.path)->landingUrl, QStringLiteral("https://a.example"));
    // A null string removes the address: it reads back as absent and not as an empty text.
    store.setLandingUrl(a.id, QString());
    waitIdle(store);
    QCOMPARE(recordOf(a.path)->landingUrl, std::nullopt);
    QCOMPARE(store.cachedFolders().at(0).data->landingUrl, std::nullopt);
}

void TestStoreLifecycle::archiveMovesAndRetires()
{
    makeRepo(project(QStringLiteral("a")));
    makeRepo(project(QStringLiteral("b")));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());
    StatusRecorder status(store);

    store.archiveProject(named(store, QStringLiteral("a")).id);
    // Read before waiting, since this line is set within the call and is replaced once the move is
    // done.
    QCOMPARE(store.statusMessage(), QStringLiteral("📦 Archiviere a…"));
    waitIdle(store);
    const QString moved = root() + QStringLiteral("/_Archive/a");
    QCOMPARE(status.lines().size(), 2);
    QCOMPARE(status.lines().at(1), QStringLiteral("📦 a archiviert — Verzeichnis → ") + moved);
    // The folder is moved, not copied, so the old path must be gone.
    QVERIFY(!QFileInfo::exists(project(QStringLiteral("a"))));
    // The record lies within the project and moves with it, so the mark is looked up at the new
    // path.
    QCOMPARE(recordOf(moved)->retired, true);
    // The archive lies below a watched folder, yet what is in it is not discovered as a project.
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("b")});
    QCOMPARE(namesOf(store.cachedFolders()), QStringList{QStringLiteral("b")});

    store.deleteProject(named(store, QStringLiteral("b")).id);
    QCOMPARE(store.statusMessage(), QStringLiteral("🗑 Lösche b…"));
    waitIdle(store);
    QCOMPARE(store.statusMessage(), QStringLiteral("🗑 b gelöscht — Verzeichnis gelöscht"));
    QVERIFY(!QFileInfo::exists(project(QStringLiteral("b"))));
    QVERIFY(store.discoveredProjects().isEmpty());
}

void TestStoreLifecycle::archiveOnceMoreTheSameDay()
{
    makeRepo(project(QStringLiteral("a")));
    // Archived twice today already.
    const QString dated = QStringLiteral("a-") + QLocale().toString(QDate::currentDate(), QStringLiteral("yyyyMMdd"));
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/_Archive/a")));
    QVERIFY(QDir().mkpath(root() + QStringLiteral("/_Archive/") + dated));
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());

    store.archiveProject(named(store, QStringLiteral("a")).id);
    waitIdle(store);
    // With "a" and the dated name both taken, the next free one gets a counter that starts at 2.
    const QString moved = root() + QStringLiteral("/_Archive/") + dated + QStringLiteral("-2");
    QCOMPARE(store.statusMessage(), QStringLiteral("📦 a archiviert — Verzeichnis → ") + moved);
    // Shows that the project's content arrived, and that the store did not merely make an empty
    // folder.
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/README.md")));
    QVERIFY(store.discoveredProjects().isEmpty());
}

void TestStoreLifecycle::archiveThatCannotMoveStaysRetired()
{
    makeRepo(project(QStringLiteral("a")));
    // A file where the archive folder would go: the move cannot happen.
    writeText(root() + QStringLiteral("/_Archive"), "not a folder");
    watch({root()});
    TolvarStore store(StoreEnvironment::headless());

    store.archiveProject(named(store, QStringLiteral("a")).id);
    waitIdle(store);
    // The text after the colon is the reason for the failure, which this test leaves open.
    QVERIFY2(store.statusMessage().startsWith(QStringLiteral("⚠️ Verschieben fehlgeschlagen: ")),
             qPrintable(store.statusMessage()));
    // The mark is kept even though the move failed: the project is retired but stays where it was
    // and, as the next check shows, stays listed.
    QCOMPARE(recordOf(project(QStringLiteral("a")))->retired, true);
    QCOMPARE(namesOf(store.discoveredProjects()), QStringList{QStringLiteral("a")});
}

void TestStoreLifecycle::remoteActionFollowsLiveOrigin_data()
{
    // Rows choose between deleteProject() for true and archiveProject() for false.
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("origin");       // empty: no origin remote
    QTest::addColumn<QString>("storedUrl");    // the address the record carries
    QTest::addColumn<QStringList>("calls");    // what gh was asked
    QTest::addColumn<QString>("messageStart"); // of the outcome in the status line

    // Ends before the target path, which differs from case to case; the test compares just the
    // start of the message.
    const QString moved = QStringLiteral("Verzeichnis → ");
    // The settings name the user "me" and the origin says "Me": ownership ignores case, while gh
    // gets the spelling of the origin. The ".git" ending is dropped on the way.
    QTest::newRow("own account") << false << QStringLiteral("git@github.com:Me/tool.git") << QString()
                                 << QStringList{QStringLiteral("repo archive Me/tool --yes")}
                                 << QStringLiteral("GitHub-Repo Me/tool archiviert · ") + moved;
    QTest::newRow("own organisation, other case")
        << false << QStringLiteral("https://github.com/ACME/tool") << QString()
        << QStringList{QStringLiteral("repo archive ACME/tool --yes")}
        << QStringLiteral("GitHub-Repo ACME/tool archiviert · ") + moved;
    // A repository of someone else is left alone and named in a warning, while the local folder is
    // still archived.
    QTest::newRow("foreign origin") << false << QStringLiteral("https://github.com/someone/tool.git") << QString()
                                    << QStringList()
                                    << QStringLiteral("⚠️ GitHub-Repo someone/tool gehört nicht zu deinem Konto — "
                                                      "nicht archiviert · ")
                                           + moved;
    // A record that names the user's repository does not count: git's origin does.
    QTest::newRow("record names own, origin foreign")
        << true << QStringLiteral("https://github.com/someone/tool") << QStringLiteral("https://github.com/Me/victim")
        << QStringList()
        << QStringLiteral("⚠️ GitHub-Repo someone/tool gehört nicht zu deinem Konto — nicht gelöscht · ");
    // Without an origin there is no remote step and no warning, although the record names a
    // repository of the user.
    QTest::newRow("record names own, no origin") << true << QString() << QStringLiteral("https://github.com/Me/victim")
                                                 << QStringList() << QStringLiteral("Verzeichnis gelöscht");
    QTest::newRow("delete own") << true << QStringLiteral("https://github.com/me/tool.git") << QString()
                                << QStringList{QStringLiteral("repo delete me/tool --yes")}
                                << QStringLiteral("GitHub-Repo me/tool gelöscht · Verzeichnis gelöscht");
    // Host names do not depend on case, so this must be treated like github.com.
    QTest::newRow("host in other case") << true << QStringLiteral("https://GitHub.com/me/tool.git") << QString()
                                        << QStringList{QStringLiteral("repo delete me/tool --yes")}
                                        << QStringLiteral("GitHub-Repo me/tool gelöscht · Verzeichnis gelöscht");
    // Another host that names GitHub in its path or query is no GitHub
    // repository: gh is never asked, only the folder step runs.
    QTest::newRow("github.com in another host's path")
        << true << QStringLiteral("https://gitlab.example/group/github.com/me/precious") << QString() << QStringList()
        << QStringLiteral("⚠️ GitHub-Repo https://gitlab.example/group/github.com/me/precious gehört nicht zu deinem "
                          "Konto — nicht gelöscht · Verzeichnis gelöscht");
    // The same for archiving, with the name in the query. The warning shows the whole address, as
    // no owner and repository can be taken from it.
    QTest::newRow("github.com in another host's query")
        << false << QStringLiteral("https://evil.example/x/y/?next=github.com/me/victim") << QString() << QStringList()
        << QStringLiteral("⚠️ GitHub-Repo https://evil.example/x/y/?next=github.com/me/victim gehört nicht zu deinem "
                          "Konto — nicht archiviert · ")
               + moved;
    // Unlike the two rows above, this address does not mention github.com at all, so the remote is
    // passed over without a warning.
    QTest::newRow("other host") << true << QStringLiteral("https://gitlab.com/me/tool.git") << QString() << QStringList()
                                << QStringLiteral("Verzeichnis gelöscht");
}

void TestStoreLifecycle::remoteActionFollowsLiveOrigin()
{
    QFETCH(bool, deleting);
    QFETCH(QString, origin);
    QFETCH(QString, storedUrl);
    QFETCH(QStringList, calls);
    QFETCH(QString, messageStart);
    // Keeps a real gh from being asked to archive or delete a repository.
    if (realGhInstalled())
        QSKIP("a real gh is installed here");
    fakeGh();

    const QString repo = makeRepo(project(QStringLiteral("tool")));
    // Rows with an empty origin get no remote at all, which is not the same as a remote with an
    // empty address.
    if (!origin.isEmpty())
        runGit(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin});
    // Just the two rows that set storedUrl get a record, whose github_url disagrees with what git
    // reports.
    if (!storedUrl.isEmpty()) {
        const QJsonObject record{
            {QStringLiteral("tolvar_version"), 1},
            {QStringLiteral("project_path"), repo},
            {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true},
                                                {QStringLiteral("has_uncommitted_changes"), false},
                                                {QStringLiteral("github_url"), storedUrl}}}};
        writeRecord(repo, QJsonDocument(record).toJson());
    }
    watch({root()});
    // Loaded rather than built anew, so the watch folder saved by watch() is kept when the account
    // names are added.
    TolvarConfig config = TolvarConfig::load();
    config.githubUsername = QStringLiteral("me");
    config.githubOrgs = QStringList{QStringLiteral("acme")};
    config.save();

    TolvarStore store(StoreEnvironment::headless());
    const QUuid id = named(store, QStringLiteral("tool")).id;
    if (deleting)
        store.deleteProject(id);
    else
        store.archiveProject(id);
    waitIdle(store);

    // Compares the full list, so an extra call to gh fails the test just as a missing one does.
    QCOMPARE(ghCalls(), calls);
    const QString done = deleting ? QStringLiteral("🗑 tool gelöscht — ") : QStringLiteral("📦 tool archiviert — ");
    // The line opens with the outcome for the project, then names the remote step, if there was
    // one, and the folder step last.
    QVERIFY2(store.statusMessage().startsWith(done + messageStart), qPrintable(store.statusMessage()));
}

// The store's probe verbs for folders, marks and nudges, each one run.
void TestStoreLifecycle::probeVerbs()
{
    const QString repo = makeRepo(project(QStringLiteral("tool")));
    // With this score, progress and age in days, the nudge step below posts one note for this
    // project.
    const QJsonObject record{{QStringLiteral("tolvar_version"), 1},
                             {QStringLiteral("project_path"), repo},
                             {QStringLiteral("scoring"), QJsonObject{{QStringLiteral("overall_gem_score"), 80},
                                                                     {QStringLiteral("progress"), 50}}},
                             {QStringLiteral("git"), QJsonObject{{QStringLiteral("is_repo"), true},
                                                                 {QStringLiteral("has_uncommitted_changes"), false},
                                                                 {QStringLiteral("stale_days"), 40}}}};
    writeRecord(repo, QJsonDocument(record).toJson());
    // A failing run is only reported as a warning; its output then lacks the expected values, and
    // the checks that follow fail. Calls share nothing but what is saved, so their order matters.
    const auto probe = [](const QStringList &words) {
        const ProbeOutput run = runProbe(QStringList{QStringLiteral("store")} + words);
        if (run.exitCode != 0)
            qWarning("probe %s: %s", qPrintable(words.join(QLatin1Char(' '))), run.err.constData());
        return QJsonDocument::fromJson(run.out).object();
    };

    // Scanning stays off, so adding the folder starts no agent.
    TolvarConfig config;
    config.isEnabled = false;
    config.save();
    QJsonObject out = probe({QStringLiteral("folders"), QStringLiteral("add"), root()});
    const QJsonArray folders =
        out.value(QStringLiteral("settings")).toObject().value(QStringLiteral("watchedFolders")).toArray();
    // Compares whole objects, so an additional field printed for a folder would fail here.
    QCOMPARE(folders, (QJsonArray{QJsonObject{{QStringLiteral("path"), root()}, {QStringLiteral("enabled"), true}}}));

    // The probe takes project names, where the store's own methods take ids.
    probe({QStringLiteral("favorite"), QStringLiteral("tool"), QStringLiteral("4")});
    QCOMPARE(recordOf(repo)->favorite, 4);
    probe({QStringLiteral("landing"), QStringLiteral("tool"), QStringLiteral("https://tool.example")});
    QCOMPARE(recordOf(repo)->landingUrl, QStringLiteral("https://tool.example"));

    // The time is passed in and carries no zone. Fixing it keeps the result independent of when
    // the test runs.
    out = probe({QStringLiteral("nudge"), QStringLiteral("--now"), QStringLiteral("2026-12-21T09:30:00")});
    const QJsonArray posted = out.value(QStringLiteral("notifications")).toArray();
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Strobian hat eine Idee 💡"));
    QCOMPARE(posted.at(0).toObject().value(QStringLiteral("userInfo")).toObject(),
             (QJsonObject{{QStringLiteral("nudgePath"), repo}}));
    // The path has to be saved with the settings.
    QCOMPARE(out.value(QStringLiteral("settings")).toObject().value(QStringLiteral("lastNudgedPath")).toString(), repo);
    // Within 20 hours nothing more goes out.
    out = probe({QStringLiteral("nudge"), QStringLiteral("--now"), QStringLiteral("2026-12-22T05:29:00+01:00")});
    // If local time is one hour ahead of UTC, this run comes 19 hours and 59 minutes after the
    // first, one minute short of the limit.
    QVERIFY(out.value(QStringLiteral("notifications")).toArray().isEmpty());

    out = probe({QStringLiteral("nudge-action"), QStringLiteral("start"), repo});
    // Starting on a nudge opens the project in the editor; the probe lists that request as a pair
    // of kind and path.
    QCOMPARE(out.value(QStringLiteral("cockpit")).toArray(),
             (QJsonArray{QJsonArray{QStringLiteral("editor"), repo}}));
    out = probe({QStringLiteral("nudge-action"), QStringLiteral("snooze"), repo, QStringLiteral("--now"),
                 QStringLiteral("2026-12-21T10:00:00Z")});
    const QJsonObject settings = out.value(QStringLiteral("settings")).toObject();
    // Two weeks from the time passed in: 21 December plus 14 days is 4 January, at the same hour
    // and in UTC.
    QCOMPARE(settings.value(QStringLiteral("nudgeSnoozedPaths")).toObject(),
             (QJsonObject{{repo, QStringLiteral("2027-01-04T10:00:00Z")}}));
    QCOMPARE(settings.value(QStringLiteral("nudgeEngagement")).toObject(), (QJsonObject{{repo, 0}}));
    QCOMPARE(out.value(QStringLiteral("status")).toArray(),
             (QJsonArray{QStringLiteral("👍 Ok — frühestens in 2 Wochen wieder.")}));

    out = probe({QStringLiteral("retire"), QStringLiteral("tool")});
    // The mark is set before the archive step, so that step runs here on a project that is already
    // retired.
    QCOMPARE(recordOf(repo)->retired, true);
    // Comes last because it moves the folder: recordOf(repo) would find no record at the old path
    // afterwards.
    out = probe({QStringLiteral("archive"), QStringLiteral("tool")});
    QCOMPARE(out.value(QStringLiteral("status")).toArray().first().toString(), QStringLiteral("📦 Archiviere tool…"));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/_Archive/tool")));

    // A name that is not discovered is bad usage.
    QCOMPARE(runProbe({QStringLiteral("store"), QStringLiteral("delete"), QStringLiteral("nope")}).exitCode, 2);
}

// No display is needed, as this runs on a QCoreApplication. The .moc include has to stay while the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestStoreLifecycle)
#include "TestStoreLifecycle.moc"
