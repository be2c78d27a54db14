#include <QTest>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "FakeGh.h"
#include "ProbeRunner.h"
#include "Services/Core/Async.h"
#include "Services/GitHub/ProjectLifecycle.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::ProjectLifecycle;

namespace {

using testing::noWellKnownPaths;
using testing::realGhInstalled;

const QString kArchived = QStringLiteral("⚠️ gh CLI nicht gefunden — GitHub-Repo nicht archiviert");
const QString kNotDeleted = QStringLiteral("⚠️ gh CLI nicht gefunden — GitHub-Repo nicht gelöscht");
const QString kHint = QStringLiteral(" — dem gh-Token fehlt der delete_repo-Scope: `gh auth refresh -s delete_repo`");

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void slugs_data();
    void slugs();
    void classifies_data();
    void classifies();
    void originRawValues();
    void nameRules_data();
    void nameRules();
    void locatesGh();
    void archiveMovesFolder();
    void archiveReportsGitHub_data();
    void archiveReportsGitHub();
    void archiveTakesNextFreeName();
    void archiveKeepsNameInsideArchive();
    void deleteRemovesTreeNotLinkTargets();
    void deleteScopeHint_data();
    void deleteScopeHint();
    void deleteWithoutGhStillRemoves();
    void deleteFailureHidesGitHub();
    void removeRefuses_data();
    void removeRefuses();
    void moveNeverReplaces();
    void moveAcrossFileSystems();
    void probeVerbs();

private:
    QString makeProject(const QString &relative);
    void fakeGh(const QByteArray &body);
    QStringList ghCalls() const;
    std::unique_ptr<testing::TempHome> m_home;
};

void TestLifecycle::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestLifecycle::init()
{
    QFile::remove(m_home->bin() + QStringLiteral("/gh"));
    QFile::remove(m_home->path(QStringLiteral("gh-calls")));
    QDir(m_home->path(QStringLiteral("work"))).removeRecursively();
}

// A project folder with a file, a sub-folder and a git-like read-only file.
QString TestLifecycle::makeProject(const QString &relative)
{
    m_home->writeFile(relative + QStringLiteral("/README.md"), "hallo");
    const QString object = m_home->writeFile(relative + QStringLiteral("/.git/objects/ab/cd"), "blob");
    QFile::setPermissions(object, QFileDevice::ReadOwner);
    return m_home->path(relative);
}

// A fake gh that records its arguments, one call a line, then runs `body`.
void TestLifecycle::fakeGh(const QByteArray &body)
{
    m_home->writeScript(QStringLiteral("gh"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + m_home->path(QStringLiteral("gh-calls")).toUtf8()
                                                   + "'\n" + body + "\n");
}

QStringList TestLifecycle::ghCalls() const
{
    QFile f(m_home->path(QStringLiteral("gh-calls")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestLifecycle::slugs_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("slug"); // empty: none
    // clang-format off
    QTest::newRow("https with .git")     << QStringLiteral("https://github.com/Strobe/MyApp.git") << QStringLiteral("Strobe/MyApp");
    QTest::newRow("ssh remote")          << QStringLiteral("git@github.com:Strobe/MyApp.git") << QStringLiteral("Strobe/MyApp");
    QTest::newRow("trailing slash")      << QStringLiteral("https://github.com/Strobe/MyApp/") << QStringLiteral("Strobe/MyApp");
    QTest::newRow("blanks around")       << QStringLiteral("  https://github.com/Strobe/MyApp \n") << QStringLiteral("Strobe/MyApp");
    QTest::newRow("inner .git kept")     << QStringLiteral("https://github.com/o/r.git/") << QStringLiteral("o/r.git");
    QTest::newRow("credentials ignored") << QStringLiteral("https://me:tok@github.com/o/r.git") << QStringLiteral("o/r");
    QTest::newRow("owner only")          << QStringLiteral("https://github.com/Strobe") << QString();
    QTest::newRow("tree page")           << QStringLiteral("https://github.com/o/r/tree/main") << QString();
    QTest::newRow("issue page")          << QStringLiteral("https://github.com/o/r/issues/4") << QString();
    QTest::newRow("other host")          << QStringLiteral("https://gitlab.com/o/r.git") << QString();
    QTest::newRow("host in any case")    << QStringLiteral("https://GitHub.com/o/r") << QStringLiteral("o/r");
    QTest::newRow("www host")            << QStringLiteral("https://www.github.com/o/r") << QStringLiteral("o/r");
    QTest::newRow("ssh url with port")   << QStringLiteral("ssh://git@GITHUB.com:22/o/r.git") << QStringLiteral("o/r");
    QTest::newRow("scp without user")    << QStringLiteral("github.com:o/r") << QStringLiteral("o/r");
    // "github.com" elsewhere than as the host names no GitHub repository.
    QTest::newRow("in another's path")   << QStringLiteral("https://gitlab.example/group/github.com/me/precious") << QString();
    QTest::newRow("in the query")        << QStringLiteral("https://evil.example/?next=github.com/me/victim") << QString();
    QTest::newRow("as user name")        << QStringLiteral("https://github.com@evil.example/me/victim") << QString();
    QTest::newRow("as subdomain")        << QStringLiteral("https://github.com.evil.example/me/victim") << QString();
    QTest::newRow("scp other host")      << QStringLiteral("git@evil.example:github.com/me") << QString();
    QTest::newRow("scp path with colon") << QStringLiteral("/srv/github.com:me/victim") << QString();
    QTest::newRow("http scheme")         << QStringLiteral("http://github.com/o/r") << QString();
    QTest::newRow("query on github")     << QStringLiteral("https://github.com/o/r?tab=x") << QString();
    QTest::newRow("upper .GIT stays")    << QStringLiteral("https://github.com/o/r.GIT") << QStringLiteral("o/r.GIT");
    QTest::newRow("empty")               << QString() << QString();
    // clang-format on
}

void TestLifecycle::slugs()
{
    QFETCH(QString, url);
    QFETCH(QString, slug);
    QCOMPARE(repoSlug(url).value_or(QString()), slug);
    const QString owner = slug.isEmpty() ? QString() : slug.section(QLatin1Char('/'), 0, 0);
    QCOMPARE(remoteOwner(url).value_or(QString()), owner);
}

void TestLifecycle::classifies_data()
{
    QTest::addColumn<QString>("owner"); // "<none>": no owner
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("orgs");
    QTest::addColumn<QString>("origin");
    const QStringList orgs{QStringLiteral("Halvik"), QStringLiteral("vantel")};
    // clang-format off
    QTest::newRow("no owner")            << QStringLiteral("<none>") << QString() << orgs << QStringLiteral("local");
    QTest::newRow("user, other case")    << QStringLiteral("STROBE") << QStringLiteral("strobe") << orgs << QStringLiteral("ownPersonal");
    QTest::newRow("org, other case")     << QStringLiteral("halvik") << QStringLiteral("strobe") << orgs << QStringLiteral("ownOrg");
    QTest::newRow("empty user, org")     << QStringLiteral("Vantel") << QString() << orgs << QStringLiteral("ownOrg");
    QTest::newRow("empty user, empty")   << QString() << QString() << QStringList() << QStringLiteral("foreign");
    QTest::newRow("stranger")            << QStringLiteral("torvalds") << QStringLiteral("strobe") << orgs << QStringLiteral("foreign");
    // clang-format on
}

void TestLifecycle::classifies()
{
    QFETCH(QString, owner);
    QFETCH(QString, user);
    QFETCH(QStringList, orgs);
    QFETCH(QString, origin);
    const std::optional<QString> o = owner == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(owner);
    QCOMPARE(rawValue(classify(o, user, orgs)), origin);
}

void TestLifecycle::originRawValues()
{
    for (const auto origin : {RepoOrigin::ownPersonal, RepoOrigin::ownOrg, RepoOrigin::foreign, RepoOrigin::local})
        QCOMPARE(repoOrigin(rawValue(origin)), origin);
    QCOMPARE(rawValue(RepoOrigin::ownOrg), QStringLiteral("ownOrg"));
    QCOMPARE(repoOrigin(QStringLiteral("ownorg")), std::nullopt);
    QCOMPARE(repoOrigin(QString()), std::nullopt);
    QSet<RepoOrigin> set{RepoOrigin::local, RepoOrigin::local, RepoOrigin::foreign};
    QCOMPARE(set.size(), 2);
}

void TestLifecycle::nameRules_data()
{
    QTest::addColumn<QString>("slug");
    QTest::addColumn<bool>("valid");
    // clang-format off
    QTest::newRow("plain")                << QStringLiteral("strobe/my_app.v2-x") << true;
    QTest::newRow("owner with hyphen")    << QStringLiteral("a-b/r") << true;
    QTest::newRow("owner 39")             << QString(39, QLatin1Char('a')) + QStringLiteral("/r") << true;
    QTest::newRow("owner 40")             << QString(40, QLatin1Char('a')) + QStringLiteral("/r") << false;
    QTest::newRow("owner is an option")   << QStringLiteral("-rf/r") << false;
    QTest::newRow("owner trailing -")     << QStringLiteral("ab-/r") << false;
    QTest::newRow("owner double -")       << QStringLiteral("a--b/r") << false;
    QTest::newRow("owner with dot")       << QStringLiteral("a.b/r") << false;
    QTest::newRow("repo 100")             << QStringLiteral("o/") + QString(100, QLatin1Char('r')) << true;
    QTest::newRow("repo 101")             << QStringLiteral("o/") + QString(101, QLatin1Char('r')) << false;
    QTest::newRow("repo dot")             << QStringLiteral("o/.") << false;
    QTest::newRow("repo dotdot")          << QStringLiteral("o/..") << false;
    QTest::newRow("repo with query")      << QStringLiteral("o/r?token=abc") << false;
    QTest::newRow("repo with blank")      << QStringLiteral("o/r x") << false;
    QTest::newRow("non-ascii letter")     << QStringLiteral("ö/r") << false;
    QTest::newRow("three parts")          << QStringLiteral("o/r/x") << false;
    QTest::newRow("empty owner")          << QStringLiteral("/r") << false;
    // clang-format on
}

void TestLifecycle::nameRules()
{
    QFETCH(QString, slug);
    QFETCH(bool, valid);
    QCOMPARE(isValidSlug(slug), valid);
}

void TestLifecycle::locatesGh()
{
    if (realGhInstalled())
        QSKIP("a real gh is installed here; the not-found paths cannot be checked");
    QCOMPARE(ghPath(noWellKnownPaths), std::nullopt);
    fakeGh("exit 0");
    QCOMPARE(ghPath(noWellKnownPaths), m_home->bin() + QStringLiteral("/gh"));
    // The fixed places come first, in their order.
    QCOMPARE(ghPath([](const QString &p) { return p == QLatin1String("/usr/local/bin/gh"); }),
             QStringLiteral("/usr/local/bin/gh"));
    QCOMPARE(ghPath([](const QString &p) { return p.endsWith(QLatin1String("/bin/gh")); }),
             QStringLiteral("/opt/homebrew/bin/gh"));
}

void TestLifecycle::archiveMovesFolder()
{
    const QString project = makeProject(QStringLiteral("work/projects/folder-name"));
    const Outcome outcome = Async::runToCompletion(archive(project, QStringLiteral("MyApp"), std::nullopt, noWellKnownPaths));
    const QString destination = m_home->path(QStringLiteral("work/projects/_Archive/MyApp"));
    QCOMPARE(outcome, (Outcome{true, QStringLiteral("Verzeichnis → ") + destination}));
    QVERIFY(!QFileInfo::exists(project));
    QFile readme(destination + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QCOMPARE(readme.readAll(), QByteArray("hallo"));
    QVERIFY(QFileInfo::exists(destination + QStringLiteral("/.git/objects/ab/cd")));
    QVERIFY(ghCalls().isEmpty());
}

void TestLifecycle::archiveReportsGitHub_data()
{
    QTest::addColumn<QByteArray>("gh");  // body of the fake; empty: no gh
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("first"); // first line of the message
    QTest::addColumn<QStringList>("calls");
    const QString err90 = QString(90, QLatin1Char('e'));
    // clang-format off
    QTest::newRow("archived")       << QByteArray("exit 0") << QStringLiteral("git@github.com:Strobe/MyApp.git")
                                    << QStringLiteral("GitHub-Repo Strobe/MyApp archiviert")
                                    << QStringList{QStringLiteral("repo archive Strobe/MyApp --yes")};
    QTest::newRow("gh fails")       << QByteArray("printf '%s' '") + err90.toUtf8() + "' >&2; exit 1" << QStringLiteral("https://github.com/o/r")
                                    << QStringLiteral("⚠️ GitHub-Archivierung fehlgeschlagen: ") + err90.left(80)
                                    << QStringList{QStringLiteral("repo archive o/r --yes")};
    QTest::newRow("gh missing")     << QByteArray() << QStringLiteral("https://github.com/o/r")
                                    << kArchived << QStringList();
    QTest::newRow("option as owner")<< QByteArray("exit 0") << QStringLiteral("https://github.com/-R/x")
                                    << QStringLiteral("⚠️ GitHub-Archivierung fehlgeschlagen: ungültiger Repo-Name") << QStringList();
    // clang-format on
}

void TestLifecycle::archiveReportsGitHub()
{
    QFETCH(QByteArray, gh);
    QFETCH(QString, url);
    QFETCH(QString, first);
    QFETCH(QStringList, calls);
    if (gh.isEmpty() && realGhInstalled())
        QSKIP("a real gh is installed here");
    if (!gh.isEmpty())
        fakeGh(gh);
    const QString project = makeProject(QStringLiteral("work/p/MyApp"));
    const Outcome outcome = Async::runToCompletion(archive(project, QStringLiteral("MyApp"), url, noWellKnownPaths));
    QVERIFY(outcome.success);
    QCOMPARE(outcome.message,
             first + QStringLiteral(" · Verzeichnis → ") + m_home->path(QStringLiteral("work/p/_Archive/MyApp")));
    QCOMPARE(ghCalls(), calls);
}

void TestLifecycle::archiveTakesNextFreeName()
{
    fakeGh("exit 0");
    const QString dated = QStringLiteral("MyApp-") + QLocale().toString(QDate::currentDate(), QStringLiteral("yyyyMMdd"));
    QVERIFY(QRegularExpression(QStringLiteral("^MyApp-\\d{8}$")).match(dated).hasMatch());
    const QString archiveFolder = m_home->path(QStringLiteral("work/p/_Archive"));
    const auto archiveAgain = [this](const std::optional<QString> &url = std::nullopt) {
        const QString project = makeProject(QStringLiteral("work/p/MyApp"));
        return Async::runToCompletion(archive(project, QStringLiteral("MyApp"), url, noWellKnownPaths));
    };

    QCOMPARE(archiveAgain().message, QStringLiteral("Verzeichnis → ") + archiveFolder + QStringLiteral("/MyApp"));
    QCOMPARE(archiveAgain().message, QStringLiteral("Verzeichnis → ") + archiveFolder + QLatin1Char('/') + dated);

    // Both names taken, the dated one by an empty folder that a plain rename
    // would replace: the next number of the day, which the message names.
    QDir(archiveFolder + QLatin1Char('/') + dated).removeRecursively();
    QVERIFY(QDir().mkpath(archiveFolder + QLatin1Char('/') + dated));
    const Outcome third = archiveAgain(QStringLiteral("https://github.com/o/r"));
    QVERIFY2(third.success, qPrintable(third.message));
    QCOMPARE(third.message, QStringLiteral("GitHub-Repo o/r archiviert · Verzeichnis → ") + archiveFolder
                                + QLatin1Char('/') + dated + QStringLiteral("-2"));
    QVERIFY(QFileInfo::exists(archiveFolder + QLatin1Char('/') + dated + QStringLiteral("-2/README.md")));
    QVERIFY(QDir(archiveFolder + QLatin1Char('/') + dated).isEmpty());
    QVERIFY(!QFileInfo::exists(m_home->path(QStringLiteral("work/p/MyApp"))));

    // A link by the next name, even one that leads nowhere, counts as taken.
    QVERIFY(QFile::link(m_home->path(QStringLiteral("nowhere")), archiveFolder + QLatin1Char('/') + dated + QStringLiteral("-3")));
    QCOMPARE(archiveAgain().message,
             QStringLiteral("Verzeichnis → ") + archiveFolder + QLatin1Char('/') + dated + QStringLiteral("-4"));
    QCOMPARE(ghCalls(), QStringList{QStringLiteral("repo archive o/r --yes")});
}

void TestLifecycle::archiveKeepsNameInsideArchive()
{
    const QString project = makeProject(QStringLiteral("work/p/real-folder"));
    const Outcome outcome = Async::runToCompletion(archive(project, QStringLiteral("../../escaped"), std::nullopt, noWellKnownPaths));
    QCOMPARE(outcome.message, QStringLiteral("Verzeichnis → ") + m_home->path(QStringLiteral("work/p/_Archive/real-folder")));
    QVERIFY(!QFileInfo::exists(m_home->path(QStringLiteral("escaped"))));

    const Outcome relative = Async::runToCompletion(archive(QStringLiteral("p/x"), QStringLiteral("x"), std::nullopt, noWellKnownPaths));
    QCOMPARE(relative, (Outcome{false, QStringLiteral("Verschieben fehlgeschlagen: Invalid argument")}));
}

void TestLifecycle::deleteRemovesTreeNotLinkTargets()
{
    fakeGh("exit 0");
    const QString project = makeProject(QStringLiteral("work/p/Gone"));
    const QString outside = m_home->writeFile(QStringLiteral("work/keep/precious.txt"), "bleibt");
    QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), project + QStringLiteral("/linked-folder")));
    QVERIFY(QFile::link(outside, project + QStringLiteral("/linked-file")));
    QVERIFY(QFile::link(m_home->path(QStringLiteral("nowhere")), project + QStringLiteral("/dangling")));

    const Outcome outcome = Async::runToCompletion(
        deleteProject(project, QStringLiteral("https://github.com/Strobe/Gone.git"), noWellKnownPaths));
    QCOMPARE(outcome, (Outcome{true, QStringLiteral("GitHub-Repo Strobe/Gone gelöscht · Verzeichnis gelöscht")}));
    QCOMPARE(ghCalls(), QStringList{QStringLiteral("repo delete Strobe/Gone --yes")});
    QVERIFY(!QFileInfo::exists(project));
    QVERIFY(QFileInfo::exists(outside));
}

void TestLifecycle::deleteScopeHint_data()
{
    QTest::addColumn<QString>("stderr");
    QTest::addColumn<bool>("hinted");
    // clang-format off
    QTest::newRow("403")                  << QStringLiteral("HTTP 403: Forbidden") << true;
    QTest::newRow("admin rights")         << QStringLiteral("Must have admin rights to Repository.") << true;
    QTest::newRow("capitals do not count")<< QStringLiteral("MUST HAVE ADMIN RIGHTS") << false;
    QTest::newRow("403 beyond 200")       << QString(205, QLatin1Char('x')) + QStringLiteral("403") << false;
    QTest::newRow("other failure")        << QStringLiteral("Not Found (HTTP 404)") << false;
    // clang-format on
}

void TestLifecycle::deleteScopeHint()
{
    QFETCH(QString, stderr);
    QFETCH(bool, hinted);
    m_home->writeFile(QStringLiteral("gh-err"), stderr.toUtf8());
    fakeGh("cat '" + m_home->path(QStringLiteral("gh-err")).toUtf8() + "' >&2; exit 1");
    const QString project = makeProject(QStringLiteral("work/p/X"));
    const Outcome outcome = Async::runToCompletion(deleteProject(project, QStringLiteral("https://github.com/o/x"), noWellKnownPaths));
    const QString detail = stderr.left(200) + (hinted ? kHint : QString());
    QCOMPARE(outcome, (Outcome{true, QStringLiteral("⚠️ GitHub-Löschung fehlgeschlagen: ") + detail
                                         + QStringLiteral(" · Verzeichnis gelöscht")}));
}

void TestLifecycle::deleteWithoutGhStillRemoves()
{
    if (realGhInstalled())
        QSKIP("a real gh is installed here");
    const QString project = makeProject(QStringLiteral("work/p/X"));
    const Outcome outcome = Async::runToCompletion(deleteProject(project, QStringLiteral("https://github.com/o/x"), noWellKnownPaths));
    QCOMPARE(outcome, (Outcome{true, kNotDeleted + QStringLiteral(" · Verzeichnis gelöscht")}));
    QVERIFY(!QFileInfo::exists(project));

    // gh claimed at a fixed place where nothing starts: "?" stands for the detail.
    if (QFileInfo::exists(QStringLiteral("/opt/homebrew/bin/gh")))
        QSKIP("a gh is installed at the fixed place");
    const QString other = makeProject(QStringLiteral("work/p/Y"));
    const Outcome unstarted = Async::runToCompletion(deleteProject(
        other, QStringLiteral("https://github.com/o/y"), [](const QString &p) { return p == QLatin1String("/opt/homebrew/bin/gh"); }));
    QCOMPARE(unstarted.message, QStringLiteral("⚠️ GitHub-Löschung fehlgeschlagen: ? · Verzeichnis gelöscht"));
}

void TestLifecycle::deleteFailureHidesGitHub()
{
    fakeGh("exit 0");
    const Outcome outcome = Async::runToCompletion(
        deleteProject(m_home->path(QStringLiteral("work/p/missing")), QStringLiteral("https://github.com/o/x"), noWellKnownPaths));
    QCOMPARE(outcome, (Outcome{false, QStringLiteral("Löschen fehlgeschlagen: No such file or directory")}));
    QCOMPARE(ghCalls().size(), 1);
}

void TestLifecycle::removeRefuses_data()
{
    QTest::addColumn<QString>("target"); // relative to the temp root unless it starts with '/' or is a keyword
    QTest::addColumn<QString>("error");
    // clang-format off
    QTest::newRow("empty")             << QStringLiteral("<empty>") << QStringLiteral("Invalid argument");
    QTest::newRow("relative")          << QStringLiteral("<relative>") << QStringLiteral("Invalid argument");
    QTest::newRow("root")              << QStringLiteral("/") << QStringLiteral("Operation not permitted");
    QTest::newRow("root, unclean")     << QStringLiteral("/tmp/..//") << QStringLiteral("Operation not permitted");
    QTest::newRow("home")              << QStringLiteral("home") << QStringLiteral("Operation not permitted");
    QTest::newRow("home, trailing /")  << QStringLiteral("home/") << QStringLiteral("Operation not permitted");
    QTest::newRow("holds home")        << QStringLiteral("<root>") << QStringLiteral("Operation not permitted");
    QTest::newRow("home via link")     << QStringLiteral("work/homelink/home") << QStringLiteral("Operation not permitted");
    QTest::newRow("plain file")        << QStringLiteral("work/file.txt") << QStringLiteral("Not a directory");
    QTest::newRow("link to file")      << QStringLiteral("work/filelink") << QStringLiteral("Not a directory");
    QTest::newRow("missing")           << QStringLiteral("work/none") << QStringLiteral("No such file or directory");
    // clang-format on
}

void TestLifecycle::removeRefuses()
{
    QFETCH(QString, target);
    QFETCH(QString, error);
    const QString file = m_home->writeFile(QStringLiteral("work/file.txt"), "x");
    QFile::link(file, m_home->path(QStringLiteral("work/filelink")));
    QFile::link(m_home->root(), m_home->path(QStringLiteral("work/homelink")));
    QString path;
    if (target == QLatin1String("<empty>"))
        path = QString();
    else if (target == QLatin1String("<relative>"))
        path = QStringLiteral("work");
    else if (target == QLatin1String("<root>"))
        path = m_home->root();
    else
        path = target.startsWith(QLatin1Char('/')) ? target : m_home->path(target);
    QCOMPARE(removeFolder(path), error);
    QVERIFY(QFileInfo::exists(m_home->home()));
    QVERIFY(QFileInfo::exists(file));
}

void TestLifecycle::moveNeverReplaces()
{
    const QString project = makeProject(QStringLiteral("work/a"));
    QVERIFY(QDir().mkpath(m_home->path(QStringLiteral("work/b"))));
    QCOMPARE(moveFolder(project, m_home->path(QStringLiteral("work/b"))), QStringLiteral("File exists"));
    QVERIFY(QFileInfo::exists(project + QStringLiteral("/README.md")));

    // A top-level link to a folder is unlinked; its target stays.
    QVERIFY(QFile::link(project, m_home->path(QStringLiteral("work/alias"))));
    QCOMPARE(removeFolder(m_home->path(QStringLiteral("work/alias"))), std::nullopt);
    QVERIFY(!QFileInfo(m_home->path(QStringLiteral("work/alias"))).isSymLink());
    QVERIFY(QFileInfo::exists(project + QStringLiteral("/README.md")));
}

void TestLifecycle::moveAcrossFileSystems()
{
    QTemporaryDir other(QStringLiteral("/dev/shm/tolvar-test-XXXXXX"));
    struct stat a {}, b {};
    if (!other.isValid() || ::stat(QFile::encodeName(other.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(m_home->root()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        QSKIP("no second file system to move across");
    const QString project = makeProject(QStringLiteral("work/cross"));
    QVERIFY(QFile::link(QStringLiteral("README.md"), project + QStringLiteral("/readme-link")));
    const QString destination = other.path() + QStringLiteral("/cross");
    QCOMPARE(moveFolder(project, destination), std::nullopt);
    QVERIFY(!QFileInfo::exists(project));
    QFile readme(destination + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QCOMPARE(readme.readAll(), QByteArray("hallo"));
    QCOMPARE(QFileInfo(destination + QStringLiteral("/readme-link")).symLinkTarget(), destination + QStringLiteral("/README.md"));
    QVERIFY(QFileInfo(destination + QStringLiteral("/readme-link")).isSymLink());
    QVERIFY(QFileInfo::exists(destination + QStringLiteral("/.git/objects/ab/cd")));
}

void TestLifecycle::probeVerbs()
{
    if (realGhInstalled())
        QSKIP("a real gh is installed here; the probe would find it");
    fakeGh("exit 0");
    const QString project = makeProject(QStringLiteral("work/p/Tool"));
    const auto archived = testing::runProbe({QStringLiteral("lifecycle"), QStringLiteral("archive"), project,
                                             QStringLiteral("Tool"), QStringLiteral("https://github.com/o/tool")});
    QCOMPARE(archived.exitCode, 0);
    const QJsonObject result = QJsonDocument::fromJson(archived.out).object();
    QCOMPARE(result.value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(result.value(QStringLiteral("message")).toString(),
             QStringLiteral("GitHub-Repo o/tool archiviert · Verzeichnis → ") + m_home->path(QStringLiteral("work/p/_Archive/Tool")));

    const auto deleted = testing::runProbe({QStringLiteral("lifecycle"), QStringLiteral("delete"),
                                            m_home->path(QStringLiteral("work/p/_Archive/Tool")), QStringLiteral("Tool")});
    QCOMPARE(deleted.out, QByteArray(R"({"message":"Verzeichnis gelöscht","success":true})" "\n"));
    QCOMPARE(ghCalls(), QStringList{QStringLiteral("repo archive o/tool --yes")});

    QCOMPARE(testing::runProbe({QStringLiteral("lifecycle"), QStringLiteral("slug"), QStringLiteral("git@github.com:a/b.git")}).out,
             QByteArray("\"a/b\"\n"));
    QCOMPARE(testing::runProbe({QStringLiteral("lifecycle"), QStringLiteral("slug"), QStringLiteral("https://x.org/a/b")}).out,
             QByteArray("none\n"));
    QCOMPARE(testing::runProbe({QStringLiteral("lifecycle"), QStringLiteral("archive"), project}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "TestLifecycle.moc"
