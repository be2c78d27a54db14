#include <QTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Models/Dates.h"
#include "Models/Json.h"
#include "Models/ReportOperations.h"
#include "ProbeRunner.h"
#include "Services/Core/Async.h"
#include "Services/Core/Clock.h"
#include "Services/Core/Subprocess.h"
#include "Services/Scanning/GitFacts.h"
#include "Services/Scanning/ProjectContext.h"
#include "Services/Scanning/ProjectScanner.h"
#include "Services/Scanning/RecordVersion.h"
#include "Services/Store/TolvarStore.h"
#include "TempHome.h"

using namespace tolvar;
using Project = ProjectScanner::DiscoveredProject;

namespace {

const QDateTime kLastCommit(QDate(2025, 3, 1), QTime(10, 0, 0), QTimeZone::utc());
constexpr double kOld = 1600000000.0;

// Runs git in `dir` for a fixture; commits get the given time.
QString git(const QString &dir, const QStringList &args, const QDateTime &when = QDateTime())
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (when.isValid()) {
        const QString date = QStringLiteral("@%1 +0000").arg(when.toSecsSinceEpoch());
        env.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
        env.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("git"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("git %s failed: %s", qPrintable(args.join(u' ')), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
}

QString makeRepo(const QString &dir)
{
    QDir().mkpath(dir);
    git(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Jörg Müller")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("joerg@example.org")});
    return dir;
}

void commit(const QString &dir, const QString &file, const QString &subject, const QDateTime &when)
{
    writeFile(dir + QLatin1Char('/') + file, subject.toUtf8());
    git(dir, {QStringLiteral("add"), file});
    git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), subject}, when);
}

// Sets an entry's own times (a link is not followed).
void setTime(const QString &path, double seconds)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
}

void setAllTimes(const QString &root, double seconds)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        setTime(it.next(), seconds);
}

// Writes a commit object byte for byte, as an old history may hold one
// (no encoding header, any bytes in name and subject), on top of HEAD, and
// moves the branch to it.
QString rawCommit(const QString &dir, const QByteArray &author, const QByteArray &subject, qint64 when)
{
    const QByteArray tree = git(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD^{tree}")}).toLatin1();
    const QByteArray parent = git(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).toLatin1();
    const QByteArray ident = author + " <old@example.org> " + QByteArray::number(when) + " +0000\n";
    const QByteArray object =
        "tree " + tree + "\nparent " + parent + "\nauthor " + ident + "committer " + ident + "\n" + subject + "\n";
    const QString file = dir + QStringLiteral("/../raw-commit");
    writeFile(file, object);
    const QString id = git(dir, {QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                 QStringLiteral("-w"), file});
    QFile::remove(file);
    git(dir, {QStringLiteral("update-ref"), QStringLiteral("HEAD"), id});
    return id;
}

} // namespace

class TestGitFacts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsRepository();
    void repositoryWithoutCommits();
    void folderThatIsNoRepository();
    void gitMissingWritesNothing();
    void bytesThatAreNotUtf8();
    void commitDatedAhead();
    void branchName_data();
    void branchName();
    void refusedRepository_data();
    void refusedRepository();
    void readsLeaveTheIndexAlone();
    void commitCountKeptWhileHeadStands_data();
    void commitCountKeptWhileHeadStands();
    void lastCommitLine_data();
    void lastCommitLine();
    void remoteAddresses_data();
    void remoteAddresses();
    void wholeDays_data();
    void wholeDays();
    void fingerprints();
    void walkCountsThreeLevelsAndSkipsIgnored_data();
    void walkCountsThreeLevelsAndSkipsIgnored();
    void freshness_data();
    void freshness();
    void recordTierKeepsOtherStamps();
    void oneWriteMatchesTwoSteps_data();
    void oneWriteMatchesTwoSteps();
    void ownRecordIsNoChange();
    void scoringInOneWriteMatchesSteps_data();
    void scoringInOneWriteMatchesSteps();
    void scanThatFindsNothingNewWritesNothing_data();
    void scanThatFindsNothingNewWritesNothing();
    void gitIsFoundOnAbsoluteSearchPathOnly();
    void probeVerbs();

private:
    QString folder(const QString &name) const { return m_home->path(QStringLiteral("projects/") + name); }
    std::unique_ptr<testing::TempHome> m_home;
};

void TestGitFacts::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestGitFacts::readsRepository()
{
    const QString dir = makeRepo(folder(QStringLiteral("werk")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Anfang"), kLastCommit.addDays(-10));
    commit(dir, QStringLiteral("b.txt"), QStringLiteral("Mitte"), kLastCommit.addDays(-5));
    commit(dir, QStringLiteral("c.txt"), QStringLiteral("Fix: cat | bat|Lexer"), kLastCommit);
    git(dir, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
              QStringLiteral("git@github.com:owner/werk.git")});

    ManualClock clock(kLastCommit.addSecs(47 * 3600)); // one day and 23 hours later
    ProjectScanner scanner(clock);
    TolvarData::GitSummary summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QVERIFY(summary.isRepo);
    QCOMPARE(summary.lastCommitDate, kLastCommit);
    // Bars in the subject stay in it, as git prints it.
    QCOMPARE(summary.lastCommitMessage, QStringLiteral("Fix: cat | bat|Lexer"));
    QCOMPARE(summary.lastCommitAuthor, QStringLiteral("Jörg Müller"));
    QCOMPARE(summary.totalCommits, 3);
    QCOMPARE(summary.staleDays, 1);
    QCOMPARE(summary.hasUncommittedChanges, false);
    QCOMPARE(summary.uncommittedFilesCount, 0); // present, not absent
    QCOMPARE(summary.currentBranch, QStringLiteral("main"));
    QCOMPARE(summary.githubUrl, QStringLiteral("https://github.com/owner/werk"));

    writeFile(dir + QStringLiteral("/a.txt"), "geändert");
    writeFile(dir + QStringLiteral("/neu1.txt"), "1");
    writeFile(dir + QStringLiteral("/neu2.txt"), "2");
    summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QCOMPARE(summary.hasUncommittedChanges, true);
    QCOMPARE(summary.uncommittedFilesCount, 3);

    // The scan stores the same facts in the record file.
    const Project project{QUuid::createUuid(), QStringLiteral("werk"), dir};
    const TolvarData written = Async::runToCompletion(scanner.scan(project));
    QCOMPARE(written.git, summary);
    QCOMPARE(written.lastScanned, clock.now());
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(dir)), std::optional<TolvarData>(written));
}

void TestGitFacts::repositoryWithoutCommits()
{
    const QString dir = makeRepo(folder(QStringLiteral("leer")));
    git(dir, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
              QStringLiteral("https://ann:ghp_geheim@github.com/o/x.git-tools.git")});
    ProjectScanner scanner;
    const Project project{QUuid::createUuid(), QStringLiteral("leer"), dir};
    const TolvarData written = Async::runToCompletion(scanner.scan(project));
    const TolvarData::GitSummary &s = written.git;
    QVERIFY(s.isRepo);
    QVERIFY(!s.lastCommitDate && !s.lastCommitMessage && !s.lastCommitAuthor);
    QVERIFY(!s.totalCommits);
    QVERIFY(!s.staleDays);
    QCOMPARE(s.hasUncommittedChanges, false);
    QCOMPARE(s.uncommittedFilesCount, 0);
    QCOMPARE(s.githubUrl, QStringLiteral("https://github.com/o/x.git-tools"));
    QFile file(ProjectScanner::recordLocation(dir));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("ghp_geheim"));
    QVERIFY(!bytes.contains("ann:"));

    // Without an origin there is no address.
    git(dir, {QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
    QVERIFY(!Async::runToCompletion(scanner.analyzeGit(dir)).githubUrl);
}

void TestGitFacts::folderThatIsNoRepository()
{
    const QString dir = folder(QStringLiteral("ordner"));
    QDir().mkpath(dir);
    TolvarData stored;
    stored.projectPath = dir;
    stored.git.isRepo = true;
    stored.git.staleDays = 3;
    stored.rekindledAt = kLastCommit;
    writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(stored));

    ProjectScanner scanner;
    QCOMPARE(Async::runToCompletion(scanner.analyzeGit(dir)), TolvarData::GitSummary{});
    const TolvarData written =
        Async::runToCompletion(scanner.scan(Project{QUuid::createUuid(), QStringLiteral("ordner"), dir}));
    QCOMPARE(written.git, TolvarData::GitSummary{});
    QVERIFY(!written.rekindledAt);
}

void TestGitFacts::gitMissingWritesNothing()
{
    const QString dir = makeRepo(folder(QStringLiteral("ohnegit")));
    const QByteArray before = R"({"kept": true})";
    writeFile(ProjectScanner::recordLocation(dir), before);
    const QByteArray path = qgetenv("PATH");
    QDir().mkpath(m_home->path(QStringLiteral("leer-bin")));
    qputenv("PATH", m_home->path(QStringLiteral("leer-bin")).toUtf8());
    ProjectScanner scanner;
    QString message;
    try {
        Async::runToCompletion(scanner.scan(Project{QUuid::createUuid(), QStringLiteral("ohnegit"), dir}));
    } catch (const ProjectScanner::ScanError &e) {
        QCOMPARE(e.kind(), ProjectScanner::ScanError::Kind::GitNotAvailable);
        message = e.message();
    }
    qputenv("PATH", path);
    QCOMPARE(message, QStringLiteral("Git is not available on this system"));
    QFile file(ProjectScanner::recordLocation(dir));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestGitFacts::bytesThatAreNotUtf8()
{
    const QString dir = makeRepo(folder(QStringLiteral("latin")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Anfang"), kLastCommit.addDays(-10));
    rawCommit(dir, "J\xf6rg M\xfcller", "Gr\xf6\xdf" "e angepasst | alt", kLastCommit.toSecsSinceEpoch());

    ManualClock clock(kLastCommit.addDays(3));
    ProjectScanner scanner(clock);
    TolvarData::GitSummary summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QCOMPARE(summary.lastCommitDate, kLastCommit);
    QCOMPARE(summary.lastCommitMessage, QStringLiteral("Größe angepasst | alt"));
    QCOMPARE(summary.lastCommitAuthor, QStringLiteral("Jörg Müller"));
    QCOMPARE(summary.staleDays, 3);
    QCOMPARE(summary.totalCommits, 2);
    QCOMPARE(summary.currentBranch, QStringLiteral("main"));
    const ProjectScanner::Fingerprint print = Async::runToCompletion(ProjectScanner::fingerprint(dir));
    QCOMPARE(print.head, git(dir, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")}));
    QCOMPARE(print.lastCommit, double(kLastCommit.toSecsSinceEpoch()));

    // The commit list of the prompts keeps both commits.
    const QStringList log = ProjectContext::gather(dir).recentGitLog.split(u'\n');
    QCOMPARE(log.size(), 2);
    QVERIFY2(log.at(0).endsWith(QStringLiteral(" Größe angepasst | alt")), qPrintable(log.at(0)));

    // A file name that is not UTF-8, printed raw, is still uncommitted work.
    git(dir, {QStringLiteral("config"), QStringLiteral("core.quotePath"), QStringLiteral("false")});
    const QByteArray name = QFile::encodeName(dir) + "/caf\xe9.txt";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QCOMPARE(summary.hasUncommittedChanges, true);
    QCOMPARE(summary.uncommittedFilesCount, 1);
    QCOMPARE(summary.lastCommitMessage, QStringLiteral("Größe angepasst | alt"));
}

void TestGitFacts::commitDatedAhead()
{
    const QString dir = makeRepo(folder(QStringLiteral("zukunft")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Uhr falsch"), kLastCommit.addDays(155));
    ManualClock clock(kLastCommit);
    ProjectScanner scanner(clock);
    const TolvarData written =
        Async::runToCompletion(scanner.scan(Project{QUuid::createUuid(), QStringLiteral("zukunft"), dir}));
    QCOMPARE(written.git.lastCommitDate, kLastCommit.addDays(155));
    QCOMPARE(written.git.staleDays, 0);
    QCOMPARE(ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(dir))->git.staleDays, 0);
}

void TestGitFacts::branchName_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("branch");
    // clang-format off
    QTest::newRow("unborn branch")  << QStringLiteral("unborn")   << QStringLiteral("trunk");
    QTest::newRow("branch")         << QStringLiteral("branch")   << QStringLiteral("trunk");
    QTest::newRow("detached HEAD")  << QStringLiteral("detached") << QStringLiteral("HEAD");
    // clang-format on
}

void TestGitFacts::branchName()
{
    QFETCH(QString, state);
    QFETCH(QString, branch);
    const QString dir = folder(QStringLiteral("zweig-") + state);
    QDir().mkpath(dir);
    git(dir, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("trunk")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ann")});
    git(dir, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ann@example.org")});
    if (state != QLatin1String("unborn"))
        commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    if (state == QLatin1String("detached"))
        git(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    ProjectScanner scanner;
    const TolvarData::GitSummary summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QVERIFY(summary.isRepo);
    QCOMPARE(summary.currentBranch, branch);
}

void TestGitFacts::refusedRepository_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("firstLine"); // the start of the error kept; "" none
    // clang-format off
    QTest::newRow("other owner")       << QStringLiteral("chown")     << QStringLiteral("fatal: detected dubious ownership in repository at '");
    QTest::newRow(".git points nowhere") << QStringLiteral("gitfile") << QStringLiteral("fatal: not a git repository: ");
    QTest::newRow("no repository")     << QStringLiteral("plain")     << QString();
    // clang-format on
}

void TestGitFacts::refusedRepository()
{
    QFETCH(QString, breakage);
    QFETCH(QString, firstLine);
    if (breakage == QLatin1String("chown") && ::geteuid() != 0)
        QSKIP("only root can give a repository to another user");
    // Nothing but the test's own home may allow the folder: no system file,
    // no sudo user that git would take for the owner.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qunsetenv("SUDO_UID");
    QVERIFY(!QFileInfo::exists(m_home->home() + QStringLiteral("/.gitconfig")));
    const QString dir = folder(QStringLiteral("verweigert-") + breakage);
    if (breakage == QLatin1String("plain")) {
        writeFile(dir + QStringLiteral("/a.txt"), "x");
    } else {
        makeRepo(dir);
        commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    }
    if (breakage == QLatin1String("chown")) {
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList entries{dir};
        while (it.hasNext())
            entries << it.next();
        for (const QString &entry : entries)
            QVERIFY(::lchown(QFile::encodeName(entry).constData(), 4242, 4242) == 0);
    } else if (breakage == QLatin1String("gitfile")) {
        QVERIFY(QDir(dir + QStringLiteral("/.git")).removeRecursively());
        writeFile(dir + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(m_home->path(QStringLiteral("weg/.git"))) + "\n");
    }

    ManualClock clock(kLastCommit.addDays(30));
    ProjectScanner scanner(clock);
    const TolvarData::GitSummary summary = Async::runToCompletion(scanner.analyzeGit(dir));
    QCOMPARE(summary, TolvarData::GitSummary{}); // nothing was read
    const std::optional<QString> refusal = scanner.gitRefusal(dir);
    if (firstLine.isEmpty()) {
        QVERIFY(!refusal);
        return;
    }
    QVERIFY(refusal);
    QVERIFY2(refusal->startsWith(firstLine), qPrintable(*refusal));
    QVERIFY(!refusal->contains(u'\n'));
    // The scan for the list keeps it too, and the record holds no new field.
    const ProjectScanner::GitScanReading reading = Async::runToCompletion(scanner.readForScan(dir, *ProjectScanner::locateGit()));
    QCOMPARE(reading.summary, TolvarData::GitSummary{});
    QCOMPARE(scanner.gitRefusal(dir), refusal);
    const TolvarData written =
        Async::runToCompletion(scanner.scan(Project{QUuid::createUuid(), QStringLiteral("verweigert"), dir}));
    QVERIFY(!json::encodeBytes(written).contains("fatal"));

    // Once git reads it again, the refusal is gone.
    if (breakage == QLatin1String("chown")) {
        QVERIFY(::lchown(QFile::encodeName(dir).constData(), 0, 0) == 0);
        QVERIFY(::lchown(QFile::encodeName(dir + QStringLiteral("/.git")).constData(), 0, 0) == 0);
    } else {
        QVERIFY(QFile::remove(dir + QStringLiteral("/.git")));
        git(dir, {QStringLiteral("init"), QStringLiteral("-q")});
    }
    QVERIFY(Async::runToCompletion(scanner.analyzeGit(dir)).isRepo);
    QVERIFY(!scanner.gitRefusal(dir));
}

void TestGitFacts::readsLeaveTheIndexAlone()
{
    const QString dir = makeRepo(folder(QStringLiteral("index")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    commit(dir, QStringLiteral("b.txt"), QStringLiteral("zwei"), kLastCommit.addDays(1));
    const QByteArray index = QFile::encodeName(dir + QStringLiteral("/.git/index"));
    const auto look = [&index]() {
        struct stat info {};
        if (::stat(index.constData(), &info) != 0)
            qFatal("no index");
        return std::pair{info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    };
    // A tracked file with the same bytes and a new time: a refreshing
    // status would write the index anew.
    setTime(dir + QStringLiteral("/a.txt"), kOld);
    setTime(dir + QStringLiteral("/.git/index"), kOld);
    const auto before = look();

    ProjectScanner scanner;
    const Project project{QUuid::createUuid(), QStringLiteral("index"), dir};
    Async::runToCompletion(scanner.scanAndStamp(project, *ProjectScanner::locateGit()));
    Async::runToCompletion(scanner.analyzeGit(dir));
    Async::runToCompletion(ProjectScanner::fingerprint(dir));
    Async::runToCompletion(ProjectScanner::originWebUrl(dir));
    ProjectContext::gather(dir);
    QCOMPARE(look(), before);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.git/index.lock")));

    // The fixture does make git want to refresh: the user's own status does.
    git(dir, {QStringLiteral("status"), QStringLiteral("--porcelain")});
    QVERIFY(look() != before);
}

void TestGitFacts::commitCountKeptWhileHeadStands_data()
{
    QTest::addColumn<QString>("move"); // how HEAD moves after the stored count was planted
    QTest::addColumn<qint64>("count"); // the real count afterwards
    // clang-format off
    QTest::newRow("commit")   << QStringLiteral("commit") << qint64(4);
    QTest::newRow("reset")    << QStringLiteral("reset")  << qint64(1);
    QTest::newRow("amend")    << QStringLiteral("amend")  << qint64(3);
    QTest::newRow("checkout") << QStringLiteral("checkout") << qint64(2);
    // clang-format on
}

void TestGitFacts::commitCountKeptWhileHeadStands()
{
    QFETCH(QString, move);
    QFETCH(qint64, count);
    const QString dir = makeRepo(folder(QStringLiteral("zaehlen-") + move));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    commit(dir, QStringLiteral("b.txt"), QStringLiteral("zwei"), kLastCommit.addSecs(60));
    git(dir, {QStringLiteral("branch"), QStringLiteral("zwei")});
    commit(dir, QStringLiteral("c.txt"), QStringLiteral("drei"), kLastCommit.addSecs(120));
    ManualClock clock(kLastCommit.addDays(2));
    ProjectScanner scanner(clock);
    const QString gitTool = *ProjectScanner::locateGit();
    const Project project{QUuid::createUuid(), QStringLiteral("zaehlen"), dir};
    QCOMPARE(Async::runToCompletion(scanner.scanAndStamp(project, gitTool)).git.totalCommits, 3);

    // A count no walk would give, stored with the stamp: while HEAD stands
    // every reading keeps it, so none counted again.
    TolvarData planted = *ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(dir));
    planted.git.totalCommits = 999;
    writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(planted));
    clock.advance(3600);
    QCOMPARE(Async::runToCompletion(scanner.scanAndStamp(project, gitTool)).git.totalCommits, 999);
    QCOMPARE(Async::runToCompletion(scanner.readForScan(dir, gitTool)).summary.totalCommits, 999);
    QCOMPARE(Async::runToCompletion(scanner.analyzeGit(dir)).totalCommits, 999);

    // Facts written by another step than the git scan (here: without the
    // stamp's time) are counted again, as is a moved HEAD.
    TolvarData otherWrite = planted;
    otherWrite.lastScanned = otherWrite.lastScanned->addSecs(5);
    writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(otherWrite));
    QCOMPARE(Async::runToCompletion(scanner.analyzeGit(dir)).totalCommits, 3);
    writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(planted));

    if (move == QLatin1String("commit"))
        commit(dir, QStringLiteral("d.txt"), QStringLiteral("vier"), kLastCommit.addSecs(180));
    else if (move == QLatin1String("reset"))
        git(dir, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("HEAD~2")});
    else if (move == QLatin1String("amend"))
        git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--amend"), QStringLiteral("-m"),
                  QStringLiteral("drei, neu")},
            kLastCommit.addSecs(240));
    else
        git(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("zwei")});
    const TolvarData written = Async::runToCompletion(scanner.scanAndStamp(project, gitTool));
    QCOMPARE(written.git.totalCommits, count);
    // The new count is what the next reading gives.
    QCOMPARE(Async::runToCompletion(scanner.analyzeGit(dir)).totalCommits, count);
}

void TestGitFacts::lastCommitLine_data()
{
    QTest::addColumn<QString>("line"); // "~" stands for the NUL separator
    QTest::addColumn<QString>("head"); // "<none>" absent
    QTest::addColumn<QString>("date"); // "" absent
    QTest::addColumn<QString>("message"); // "<none>" absent
    QTest::addColumn<QString>("author");
    const QString none = QStringLiteral("<none>");
    // clang-format off
    QTest::newRow("full")           << QStringLiteral("ab12cd3~1740823200~Ann~Fertig\n") << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << QStringLiteral("Fertig") << QStringLiteral("Ann");
    QTest::newRow("bars stay")      << QStringLiteral("ab12cd3~1740823200~Ann~a | b|c")   << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << QStringLiteral("a | b|c") << QStringLiteral("Ann");
    QTest::newRow("nul in subject") << QStringLiteral("ab12cd3~1740823200~Ann~a~b")       << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << QStringLiteral("a~b")    << QStringLiteral("Ann");
    QTest::newRow("blanks kept")    << QStringLiteral("ab12cd3~1740823200~ Ann ~ Fertig \n") << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << QStringLiteral(" Fertig ") << QStringLiteral(" Ann ");
    QTest::newRow("time zero")      << QStringLiteral("ab12cd3~0~Ann~Fertig")             << QStringLiteral("ab12cd3") << QString()                              << QStringLiteral("Fertig") << QStringLiteral("Ann");
    QTest::newRow("time text")      << QStringLiteral("ab12cd3~gestern~Ann~Fertig")       << QStringLiteral("ab12cd3") << QString()                              << QStringLiteral("Fertig") << QStringLiteral("Ann");
    QTest::newRow("empty pieces")   << QStringLiteral("ab12cd3~1740823200~~\n")           << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << QString()                << QString();
    QTest::newRow("no subject")     << QStringLiteral("ab12cd3~1740823200~Ann")           << QStringLiteral("ab12cd3") << QStringLiteral("2025-03-01T10:00:00Z") << none                     << QStringLiteral("Ann");
    QTest::newRow("head only")      << QStringLiteral("ab12cd3\n")                        << QStringLiteral("ab12cd3") << QString()                              << none                     << none;
    QTest::newRow("nothing")        << QString()                                          << none                      << QString()                              << none                     << none;
    // clang-format on
}

void TestGitFacts::lastCommitLine()
{
    QFETCH(QString, line);
    QFETCH(QString, head);
    QFETCH(QString, date);
    QFETCH(QString, message);
    QFETCH(QString, author);
    const GitFacts::LastCommit last = GitFacts::readLastCommit(QString(line).replace(u'~', QChar(u'\0')));
    QCOMPARE(last.head.value_or(QStringLiteral("<none>")), head);
    QCOMPARE(last.date ? Dates::toIso(*last.date) : QString(), date);
    QCOMPARE(last.message.value_or(QStringLiteral("<none>")).replace(QChar(u'\0'), u'~'), message);
    QCOMPARE(last.author.value_or(QStringLiteral("<none>")), author);
}

void TestGitFacts::remoteAddresses_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("url");
    // clang-format off
    QTest::newRow("ssh")                 << QStringLiteral("git@github.com:owner/repo.git")          << QStringLiteral("https://github.com/owner/repo");
    QTest::newRow("ssh without suffix")  << QStringLiteral("git@github.com:owner/repo")              << QStringLiteral("https://github.com/owner/repo");
    QTest::newRow("web")                 << QStringLiteral("https://github.com/owner/repo.git")      << QStringLiteral("https://github.com/owner/repo");
    QTest::newRow("pages site")          << QStringLiteral("git@github.com:o/site.github.io.git")    << QStringLiteral("https://github.com/o/site.github.io");
    QTest::newRow(".git inside name")    << QStringLiteral("https://github.com/o/x.git-tools")       << QStringLiteral("https://github.com/o/x.git-tools");
    QTest::newRow("token")               << QStringLiteral("https://x-access-token:ghp_abc@github.com/o/r.git") << QStringLiteral("https://github.com/o/r");
    QTest::newRow("user only")           << QStringLiteral("https://ann@github.com/o/r")             << QStringLiteral("https://github.com/o/r");
    QTest::newRow("at in password")      << QStringLiteral("https://ann:p@ss@github.com/o/r.git")    << QStringLiteral("https://github.com/o/r");
    QTest::newRow("other host")          << QStringLiteral("https://gitlab.com/o/r.git")             << QStringLiteral("https://gitlab.com/o/r.git");
    QTest::newRow("other host, token")   << QStringLiteral("https://oauth2:glpat-x@gitlab.com/o/r.git") << QStringLiteral("https://gitlab.com/o/r.git");
    QTest::newRow("ssh url")             << QStringLiteral("ssh://git@github.com/o/r.git")           << QStringLiteral("https://github.com/o/r");
    QTest::newRow("ssh url, port")       << QStringLiteral("ssh://git@github.com:22/o/r")            << QStringLiteral("https://github.com/o/r");
    QTest::newRow("ssh url other host")  << QStringLiteral("ssh://git@gitlab.com/o/r.git")           << QStringLiteral("ssh://gitlab.com/o/r.git");
    QTest::newRow("ssh url, host prefix")<< QStringLiteral("ssh://git@github.com.evil.org/o/r.git")  << QStringLiteral("ssh://github.com.evil.org/o/r.git");
    QTest::newRow("scp other host")      << QStringLiteral("git@gitlab.com:o/r.git")                 << QStringLiteral("git@gitlab.com:o/r.git");
    QTest::newRow("at after the host")   << QStringLiteral("https://github.com/o/r@v2")              << QStringLiteral("https://github.com/o/r@v2");
    QTest::newRow("local path")          << QStringLiteral("/srv/git/r.git")                         << QStringLiteral("/srv/git/r.git");
    // clang-format on
}

void TestGitFacts::remoteAddresses()
{
    QFETCH(QString, remote);
    QFETCH(QString, url);
    QCOMPARE(GitFacts::webUrlForRemote(remote), url);
}

void TestGitFacts::wholeDays_data()
{
    // Local times in Europe/Berlin (CTest sets TZ).
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<qint64>("days");
    const QDateTime noon(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    // clang-format off
    QTest::newRow("1 d 23 h")       << noon << noon.addSecs(47 * 3600) << qint64(1);
    QTest::newRow("exactly 2 d")    << noon << noon.addDays(2)         << qint64(2);
    QTest::newRow("just before")    << noon << noon.addSecs(86399)     << qint64(0);
    QTest::newRow("22 h in future") << noon << noon.addSecs(-22 * 3600) << qint64(0);
    QTest::newRow("25 h in future") << noon << noon.addSecs(-25 * 3600) << qint64(-1);
    // 23 hours across the spring change are one calendar day.
    QTest::newRow("spring forward") << QDateTime(QDate(2025, 3, 29), QTime(12, 0), QTimeZone::systemTimeZone())
                                    << QDateTime(QDate(2025, 3, 30), QTime(12, 0), QTimeZone::systemTimeZone()) << qint64(1);
    // clang-format on
}

void TestGitFacts::wholeDays()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(qint64, days);
    QCOMPARE(GitFacts::wholeDaysBetween(from, to), days);
}

void TestGitFacts::fingerprints()
{
    const QString repo = makeRepo(folder(QStringLiteral("abdruck")));
    commit(repo, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    const auto f = Async::runToCompletion(ProjectScanner::fingerprint(repo));
    QCOMPARE(f.head, git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")}));
    QCOMPARE(f.lastCommit, double(kLastCommit.toSecsSinceEpoch()));
    QVERIFY(f.mtime.has_value());

    const QString plain = folder(QStringLiteral("ohne-repo"));
    writeFile(plain + QStringLiteral("/datei.txt"), "x");
    setTime(plain + QStringLiteral("/datei.txt"), kOld + 0.0);
    const auto g = Async::runToCompletion(ProjectScanner::fingerprint(plain));
    QVERIFY(!g.head && !g.lastCommit);
    QCOMPARE(g.mtime, kOld);
}

void TestGitFacts::walkCountsThreeLevelsAndSkipsIgnored_data()
{
    QTest::addColumn<QString>("bumped");
    QTest::addColumn<bool>("changes");
    // clang-format off
    QTest::newRow("level 1 file")       << QStringLiteral("README.md")               << true;
    QTest::newRow("level 3 file")       << QStringLiteral("a/b/f.txt")               << true;
    QTest::newRow("level 3 folder")     << QStringLiteral("a/b/c")                   << true;
    QTest::newRow("level 4 file")       << QStringLiteral("a/b/c/tief.txt")          << false;
    QTest::newRow("hidden file")        << QStringLiteral(".env")                    << true;
    QTest::newRow("record file")        << QStringLiteral(".tolvar")                 << false;
    QTest::newRow("node_modules")       << QStringLiteral("node_modules/x.js")       << false;
    QTest::newRow("nested node_modules")<< QStringLiteral("a/node_modules")          << false;
    QTest::newRow("git folder")         << QStringLiteral(".git/HEAD")               << false;
    QTest::newRow("target folder")      << QStringLiteral("target")                  << false;
    QTest::newRow("behind a link")      << QStringLiteral("../draussen/neu.txt")     << false;
    QTest::newRow("the link itself")    << QStringLiteral("link")                    << true;
    // clang-format on
}

void TestGitFacts::walkCountsThreeLevelsAndSkipsIgnored()
{
    QFETCH(QString, bumped);
    QFETCH(bool, changes);
    const QString root = folder(QStringLiteral("baum-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    const QString outside = root + QStringLiteral("/../draussen");
    for (const char *file : {"README.md", "a/b/f.txt", "a/b/c/tief.txt", ".env", ".tolvar", "node_modules/x.js",
                             "a/node_modules/y.js", ".git/HEAD", "target/out.o"})
        writeFile(root + QLatin1Char('/') + QLatin1String(file), "x");
    writeFile(outside + QStringLiteral("/neu.txt"), "x");
    QVERIFY(QFile::link(QDir::cleanPath(outside), root + QStringLiteral("/link")));
    setAllTimes(root, kOld);
    setAllTimes(outside, kOld);
    setTime(root + QStringLiteral("/link"), kOld);
    QCOMPARE(GitFacts::newestMtime(root, 3), kOld);

    setTime(root + QLatin1Char('/') + bumped, kOld + 500.25);
    const auto newest = Async::runToCompletion(ProjectScanner::fingerprint(root)).mtime;
    QCOMPARE(newest, changes ? kOld + 500.0 : kOld); // utimensat was given whole seconds
}

void TestGitFacts::freshness_data()
{
    QTest::addColumn<bool>("hasStamp");
    QTest::addColumn<QString>("stampHead"); // "" absent
    QTest::addColumn<double>("stampMtime"); // < 0 absent
    QTest::addColumn<bool>("atReadable");
    QTest::addColumn<QString>("head");
    QTest::addColumn<double>("mtime");
    QTest::addColumn<double>("lastCommit");
    QTest::addColumn<bool>("fresh");
    const double t = 1740823200.0; // the stamp's `at`
    // clang-format off
    QTest::newRow("no stamp")                << false << QString() << -1.0 << true << QStringLiteral("abc") << -1.0 << -1.0 << false;
    QTest::newRow("same head, mtime +1")     << true << QStringLiteral("abc") << 100.0 << true << QStringLiteral("abc") << 101.0 << -1.0 << true;
    QTest::newRow("same head, mtime +1.5")   << true << QStringLiteral("abc") << 100.0 << true << QStringLiteral("abc") << 101.5 << -1.0 << false;
    QTest::newRow("same head, newer commit") << true << QStringLiteral("abc") << 100.0 << true << QStringLiteral("abc") << 100.0 << 500.0 << true;
    QTest::newRow("different heads")         << true << QStringLiteral("abc") << 100.0 << true << QStringLiteral("def") << 50.0 << 50.0 << false;
    QTest::newRow("no head, commit +2")      << true << QString() << -1.0 << true << QString() << -1.0 << t + 2 << false;
    QTest::newRow("no head, commit +1")      << true << QString() << -1.0 << true << QString() << t - 5 << t + 1 << true;
    QTest::newRow("stamp head only, +2")     << true << QStringLiteral("abc") << -1.0 << true << QString() << -1.0 << t + 2 << false;
    QTest::newRow("at gives the time")       << true << QStringLiteral("abc") << -1.0 << true << QStringLiteral("abc") << t + 2 << -1.0 << false;
    QTest::newRow("no time, same heads")     << true << QStringLiteral("abc") << -1.0 << false << QStringLiteral("abc") << 9e9 << 9e9 << true;
    QTest::newRow("no time, other heads")    << true << QStringLiteral("abc") << -1.0 << false << QStringLiteral("xyz") << 0.0 << 0.0 << false;
    // clang-format on
}

void TestGitFacts::freshness()
{
    QFETCH(bool, hasStamp);
    QFETCH(QString, stampHead);
    QFETCH(double, stampMtime);
    QFETCH(bool, atReadable);
    QFETCH(QString, head);
    QFETCH(double, mtime);
    QFETCH(double, lastCommit);
    QFETCH(bool, fresh);
    std::optional<ScanStamp> stamp;
    if (hasStamp) {
        stamp = ScanStamp{atReadable ? kLastCommit : QDateTime(), std::nullopt, std::nullopt};
        if (!stampHead.isEmpty())
            stamp->head = stampHead;
        if (stampMtime >= 0)
            stamp->mtime = stampMtime;
    }
    ProjectScanner::Fingerprint f;
    if (!head.isEmpty())
        f.head = head;
    if (mtime >= 0)
        f.mtime = mtime;
    if (lastCommit >= 0)
        f.lastCommit = lastCommit;
    QCOMPARE(ProjectScanner::isFresh(stamp, f), fresh);
}

void TestGitFacts::recordTierKeepsOtherStamps()
{
    const QString dir = makeRepo(folder(QStringLiteral("stempel")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);
    const ScanStamp gitStamp{kLastCommit, QStringLiteral("0000000"), 12.5};
    TolvarData stored;
    stored.projectPath = dir;
    stored.scan = ScanStatus{gitStamp, std::nullopt, std::nullopt, std::nullopt};
    writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(stored));

    const QDateTime now(QDate(2025, 4, 1), QTime(8, 0, 0), QTimeZone::utc());
    ManualClock clock(now);
    ProjectScanner scanner(clock);
    const Project project{QUuid::createUuid(), QStringLiteral("stempel"), dir};
    Async::runToCompletion(scanner.recordTier(ScanTier::Deep, project));
    const auto fingerprint = Async::runToCompletion(ProjectScanner::fingerprint(dir));
    const auto record = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(dir));
    QCOMPARE(record->scan->git, gitStamp);
    QCOMPARE(record->scan->deep, (ScanStamp{now, fingerprint.head, fingerprint.mtime}));
    QVERIFY(!record->scan->fast && !record->scan->capability);
    QVERIFY(ProjectScanner::isFresh(record->scan->deep, fingerprint));
    QVERIFY(!ProjectScanner::isFresh(record->scan->git, fingerprint));

    // A project without a record gets a fresh one holding the one stamp.
    const QString plain = folder(QStringLiteral("stempel-neu"));
    writeFile(plain + QStringLiteral("/x.txt"), "x");
    Async::runToCompletion(scanner.recordTier(ScanTier::Capability, Project{QUuid::createUuid(), QStringLiteral("n"), plain}));
    const auto fresh = ProjectScanner::readTolvarFile(ProjectScanner::recordLocation(plain));
    QCOMPARE(fresh->projectPath, plain);
    QCOMPARE(fresh->git, TolvarData::GitSummary{});
    QVERIFY(fresh->scan->capability && !fresh->scan->capability->head && fresh->scan->capability->mtime);
    QVERIFY(!fresh->scan->git && !fresh->scan->fast && !fresh->scan->deep);
}

void TestGitFacts::oneWriteMatchesTwoSteps_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("repository") << QStringLiteral("repository");
    QTest::newRow("no commits") << QStringLiteral("no-commits");
    QTest::newRow("detached") << QStringLiteral("detached");
    QTest::newRow("no repository") << QStringLiteral("plain");
}

void TestGitFacts::oneWriteMatchesTwoSteps()
{
    QFETCH(QString, kind);
    const QString dir = folder(QStringLiteral("einmal-") + kind);
    QByteArray stored;
    if (kind == QLatin1String("plain")) {
        writeFile(dir + QStringLiteral("/notes.txt"), "nur Notizen\n");
    } else {
        makeRepo(dir);
    }
    if (kind == QLatin1String("repository") || kind == QLatin1String("detached")) {
        commit(dir, QStringLiteral("a.txt"), QStringLiteral("Erster | Schritt"), kLastCommit.addDays(-2));
        commit(dir, QStringLiteral("b.txt"), QStringLiteral("Zweiter"), kLastCommit);
    }
    if (kind == QLatin1String("repository")) {
        git(dir, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                  QStringLiteral("https://x-access-token:ghp_abc@github.com/o/r.git")});
        writeFile(dir + QStringLiteral("/offen.txt"), "ungesichert\n");
        // Long stale before: this scan rekindles it, and score and report stay.
        stored = R"({"tolvar_version":1,"project_path":"/alt","git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":90},"scoring":{"overall_gem_score":70},"report":{"vision":"Weiter"},"scan":{"fast":{"at":"2025-02-01T00:00:00Z"}}})";
    }
    if (kind == QLatin1String("detached"))
        git(dir, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach"), QStringLiteral("HEAD~1")});
    setAllTimes(dir, kOld);
    const QString location = ProjectScanner::recordLocation(dir);
    const auto restore = [&]() {
        if (stored.isEmpty())
            QFile::remove(location);
        else
            writeFile(location, stored);
    };
    restore();

    // The same instant for both: the records must then agree byte for byte.
    ManualClock clock(kLastCommit.addDays(3));
    ProjectScanner scanner(clock);
    const Project project{QUuid::createUuid(), kind, dir};
    Async::runToCompletion(scanner.scan(project));
    Async::runToCompletion(scanner.recordTier(ScanTier::Git, project));
    QFile twoStepFile(location);
    QVERIFY(twoStepFile.open(QIODevice::ReadOnly));
    const QByteArray twoSteps = twoStepFile.readAll();
    twoStepFile.close();

    restore();
    std::optional<TolvarData> handed;
    std::optional<RecordVersion> handedVersion;
    int writes = 0;
    scanner.setWrittenHandler([&](const Project &, const TolvarData &record, const std::optional<RecordVersion> &version) {
        ++writes;
        handed = record;
        handedVersion = version;
    });
    const std::optional<QString> gitTool = ProjectScanner::locateGit();
    QVERIFY(gitTool);
    const TolvarData written = Async::runToCompletion(scanner.scanAndStamp(project, *gitTool));
    QFile oneStepFile(location);
    QVERIFY(oneStepFile.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(oneStepFile.readAll()), QString::fromUtf8(twoSteps));
    QCOMPARE(written.git.isRepo, kind != QLatin1String("plain"));
    QVERIFY(written.scan && written.scan->git);
    // One write, handed over as it is on disk.
    QCOMPARE(writes, 1);
    QCOMPARE(handed, std::optional<TolvarData>(written));
    QCOMPARE(handedVersion, RecordVersion::of(location));
}

void TestGitFacts::ownRecordIsNoChange()
{
    // A clean repository stays clean once the app has written its record,
    // untracked or committed and rewritten since; other changes still count.
    const QString dir = makeRepo(folder(QStringLiteral("sauber")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Anfang"), kLastCommit);
    ManualClock clock(kLastCommit.addDays(1));
    ProjectScanner scanner(clock);
    const Project project{QUuid::createUuid(), QStringLiteral("sauber"), dir};
    Async::runToCompletion(scanner.scan(project));
    QVERIFY(QFileInfo::exists(ProjectScanner::recordLocation(dir)));
    TolvarData written = Async::runToCompletion(scanner.scan(project));
    QCOMPARE(written.git.hasUncommittedChanges, false);
    QCOMPARE(written.git.uncommittedFilesCount, std::optional<qint64>(0));

    git(dir, {QStringLiteral("add"), QStringLiteral(".tolvar")});
    git(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Record")}, kLastCommit);
    clock.setNow(clock.now().addSecs(3600));
    Async::runToCompletion(scanner.scan(project)); // rewrites the tracked record
    QVERIFY(!git(dir, {QStringLiteral("status"), QStringLiteral("--porcelain")}).isEmpty());
    written = Async::runToCompletion(scanner.scan(project));
    QCOMPARE(written.git.hasUncommittedChanges, false);
    QCOMPARE(written.git.uncommittedFilesCount, std::optional<qint64>(0));

    writeFile(dir + QStringLiteral("/a.txt"), "geändert");
    writeFile(dir + QStringLiteral("/sub/.tolvar"), "kein Record dieses Ordners");
    written = Async::runToCompletion(scanner.scan(project));
    QCOMPARE(written.git.hasUncommittedChanges, true);
    QCOMPARE(written.git.uncommittedFilesCount, std::optional<qint64>(2));
}

void TestGitFacts::scoringInOneWriteMatchesSteps_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("no record") << QByteArray();
    // A deep report stays under the card; the folder moved since.
    QTest::newRow("deep record, moved") << QByteArray(
        R"({"tolvar_version":1,"project_path":"/alt","git":{"is_repo":true,"has_uncommitted_changes":false,"stale_days":90},"scoring":{"overall_gem_score":30},"report":{"vision":"Weiter","roadmap":[{"t":"A","d":"B","next":true}]},"scan":{"deep":{"at":"2025-02-01T00:00:00Z"}}})");
}

void TestGitFacts::scoringInOneWriteMatchesSteps()
{
    QFETCH(QByteArray, stored);
    const QString dir = makeRepo(folder(QStringLiteral("karte-%1").arg(QTest::currentDataTag()).replace(u' ', u'-')));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Erster"), kLastCommit);
    setAllTimes(dir, kOld);
    const QString location = ProjectScanner::recordLocation(dir);
    const auto restore = [&]() {
        if (stored.isEmpty())
            QFile::remove(location);
        else
            writeFile(location, stored);
    };
    ReEntryReport card;
    card.overallGemScore = 66;
    card.recency = 40;
    card.aiNote = QStringLiteral("Karte");
    const TolvarScore score = scoreOf(card);

    // The steps one after another, at the same instant as the one write.
    restore();
    ManualClock clock(kLastCommit.addDays(3));
    ProjectScanner scanner(clock);
    const Project project{QUuid::createUuid(), QStringLiteral("karte"), dir};
    Async::runToCompletion(scanner.scan(project));
    Async::runToCompletion(scanner.updateScoring(project, score));
    Async::runToCompletion(scanner.updateReport(project, card, true));
    Async::runToCompletion(scanner.recordTier(ScanTier::Fast, project));
    QFile stepsFile(location);
    QVERIFY(stepsFile.open(QIODevice::ReadOnly));
    const QByteArray steps = stepsFile.readAll();
    stepsFile.close();

    restore();
    int writes = 0;
    scanner.setWrittenHandler([&](const Project &, const TolvarData &, const std::optional<RecordVersion> &) { ++writes; });
    const std::optional<QString> gitTool = ProjectScanner::locateGit();
    QVERIFY(gitTool);
    const ProjectScanner::GitScanReading reading = Async::runToCompletion(scanner.readForScan(dir, *gitTool));
    // What the agent is handed: the new facts in the record, nothing written.
    const TolvarData handed = Async::runToCompletion(scanner.previewGit(project, reading.summary));
    QCOMPARE(handed.git, reading.summary);
    QCOMPARE(handed.projectPath, dir);
    QCOMPARE(writes, 0);
    QCOMPARE(QFileInfo::exists(location), !stored.isEmpty());
    const TolvarData written =
        Async::runToCompletion(scanner.storeScored(project, reading, score, card, true, ScanTier::Fast));
    QCOMPARE(writes, 1);
    QFile oneFile(location);
    QVERIFY(oneFile.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(oneFile.readAll()), QString::fromUtf8(steps));
    QCOMPARE(written.scoring.overallGemScore, std::optional<qint64>(66));
}

void TestGitFacts::scanThatFindsNothingNewWritesNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("written");
    QTest::newRow("nothing") << QStringLiteral("nothing") << false;
    QTest::newRow("new commit") << QStringLiteral("commit") << true;
    QTest::newRow("file changed") << QStringLiteral("touch") << true;
    QTest::newRow("folder moved") << QStringLiteral("move") << true;
    // A result without its own stamp is judged by the last scan time: the
    // scan that finds it writes that time down as the tier's stamp once.
    QTest::newRow("score without stamp") << QStringLiteral("unstamped") << true;
    QTest::newRow("capabilities without stamp") << QStringLiteral("capabilities") << true;
    QTest::newRow("deep parts without stamp") << QStringLiteral("deep") << true;
}

void TestGitFacts::scanThatFindsNothingNewWritesNothing()
{
    QFETCH(QString, change);
    QFETCH(bool, written);
    QString dir = makeRepo(folder(QStringLiteral("ruhig-") + change));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("Erster"), kLastCommit);
    setAllTimes(dir, kOld);
    ManualClock clock(kLastCommit.addDays(3));
    ProjectScanner scanner(clock);
    Project project{QUuid::createUuid(), QStringLiteral("ruhig"), dir};
    const std::optional<QString> gitTool = ProjectScanner::locateGit();
    QVERIFY(gitTool);
    const TolvarData first = Async::runToCompletion(scanner.scanAndStamp(project, *gitTool));
    const bool unstamped = change == QLatin1String("unstamped") || change == QLatin1String("capabilities")
                           || change == QLatin1String("deep");
    if (unstamped) {
        TolvarData held = first;
        if (change == QLatin1String("unstamped")) {
            held.scoring.overallGemScore = 55;
        } else if (change == QLatin1String("capabilities")) {
            ReEntryReport report;
            report.capabilities = QList<Capability>{Capability{QStringLiteral("Kalenderabgleich"), QString(), {}}};
            held.report = report;
        } else {
            ReEntryReport report;
            report.threads = QList<OpenThread>{OpenThread{QStringLiteral("🧵"), QStringLiteral("orange"),
                                                          QStringLiteral("Export halb fertig"), QStringLiteral("export.cpp")}};
            held.report = report;
        }
        writeFile(ProjectScanner::recordLocation(dir), json::encodeBytes(held));
    }

    clock.setNow(clock.now().addSecs(3600));
    if (change == QLatin1String("commit")) {
        commit(dir, QStringLiteral("b.txt"), QStringLiteral("Zweiter"), kLastCommit.addDays(1));
        setAllTimes(dir, kOld);
    } else if (change == QLatin1String("touch")) {
        setTime(dir + QStringLiteral("/a.txt"), kOld + 100);
    } else if (change == QLatin1String("move")) {
        const QString moved = dir + QStringLiteral("-neu");
        QVERIFY(QDir().rename(dir, moved));
        dir = moved;
        project.path = moved;
    }
    const QString location = ProjectScanner::recordLocation(dir);
    const std::optional<RecordVersion> versionBefore = RecordVersion::of(location);

    std::optional<TolvarData> handed;
    scanner.setWrittenHandler(
        [&](const Project &, const TolvarData &record, const std::optional<RecordVersion> &) { handed = record; });
    const TolvarData second = Async::runToCompletion(scanner.scanAndStamp(project, *gitTool));
    const std::optional<TolvarData> onDisk = ProjectScanner::readTolvarFile(location);
    QCOMPARE(RecordVersion::of(location) != versionBefore, written);
    // Either way the caller and the cache get the record as it is on disk.
    QCOMPARE(std::optional<TolvarData>(second), onDisk);
    QCOMPARE(handed, onDisk);
    QCOMPARE(onDisk->projectPath, dir);
    if (!written) {
        QCOMPARE(second.lastScanned, first.lastScanned);
    } else {
        QCOMPARE(second.lastScanned, std::optional<QDateTime>(clock.now()));
        QCOMPARE(second.scan->git->at, clock.now());
    }
    if (!unstamped)
        return;

    // The tier's stamp as the store reads it stays that of the first scan
    // that saw the result, and a further scan that finds nothing new writes
    // nothing.
    const ScanTier tier = change == QLatin1String("unstamped")      ? ScanTier::Fast
                          : change == QLatin1String("capabilities") ? ScanTier::Capability
                                                                    : ScanTier::Deep;
    const auto readStamp = [&](const TolvarData &record) {
        return TolvarStore::FolderCache{project.id, project.name, dir, record}.scanStamp(tier);
    };
    const std::optional<ScanStamp> stampAfterSecond = readStamp(second);
    if (tier != ScanTier::Deep)
        QCOMPARE(stampAfterSecond, std::optional<ScanStamp>(ScanStamp{clock.now(), std::nullopt, std::nullopt}));
    const std::optional<RecordVersion> versionAfterSecond = RecordVersion::of(location);
    clock.setNow(clock.now().addSecs(3600));
    handed.reset();
    const TolvarData third = Async::runToCompletion(scanner.scanAndStamp(project, *gitTool));
    QCOMPARE(RecordVersion::of(location), versionAfterSecond);
    QCOMPARE(std::optional<TolvarData>(third), ProjectScanner::readTolvarFile(location));
    QCOMPARE(third.lastScanned, second.lastScanned);
    QCOMPARE(readStamp(third), stampAfterSecond);
}

void TestGitFacts::gitIsFoundOnAbsoluteSearchPathOnly()
{
    const QByteArray path = qgetenv("PATH");
    const QString started = QDir::currentPath();
    const QString fake = m_home->writeScript(QStringLiteral("git"), "#!/bin/sh\nexit 0\n",
                                             m_home->path(QStringLiteral("git-bin")));
    QDir().mkpath(m_home->path(QStringLiteral("leer")));
    // Empty and relative entries would make the start folder decide.
    QDir::setCurrent(m_home->path(QStringLiteral("git-bin")));
    qputenv("PATH", QByteArray("::.:git-bin:") + m_home->path(QStringLiteral("leer")).toUtf8() + ':'
                        + m_home->path(QStringLiteral("git-bin")).toUtf8());
    const std::optional<QString> found = ProjectScanner::locateGit();
    qputenv("PATH", QByteArray("git-bin"));
    const std::optional<QString> relativeOnly = ProjectScanner::locateGit();
    qputenv("PATH", path);
    QDir::setCurrent(started);
    QCOMPARE(found, std::optional<QString>(fake));
    QVERIFY(!relativeOnly);
}

void TestGitFacts::probeVerbs()
{
    const QString dir = makeRepo(folder(QStringLiteral("sonde")));
    commit(dir, QStringLiteral("a.txt"), QStringLiteral("eins"), kLastCommit);

    auto out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("git"), dir, QStringLiteral("Sonde")});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject written = QJsonDocument::fromJson(out.out).object();
    QCOMPARE(written.value(QStringLiteral("git")).toObject().value(QStringLiteral("total_commits")).toInt(), 1);
    QCOMPARE(written.value(QStringLiteral("project_path")).toString(), dir);

    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("read"), dir});
    QCOMPARE(QJsonDocument::fromJson(out.out).object(), written);

    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("set-favorite"), dir, QStringLiteral("3")});
    QCOMPARE(QJsonDocument::fromJson(out.out).object().value(QStringLiteral("favorite")).toInt(), 3);

    // The one-write scan stores the facts with a git stamp that is fresh.
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("git-stamp"), dir});
    QCOMPARE(out.exitCode, 0);
    const QJsonObject stamped = QJsonDocument::fromJson(out.out).object();
    // The record written before is untracked now, and still no change.
    QCOMPARE(stamped.value(QStringLiteral("git")).toObject(), written.value(QStringLiteral("git")).toObject());
    QCOMPARE(stamped.value(QStringLiteral("favorite")).toInt(), 3);
    QVERIFY(stamped.value(QStringLiteral("scan")).toObject().contains(QStringLiteral("git")));
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("fresh"), dir, QStringLiteral("git")});
    QCOMPARE(out.out.trimmed(), QByteArray("true"));
    QFile::remove(ProjectScanner::recordLocation(dir));
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("locate-git")});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson("[" + out.out + "]").array().at(0).toString(), ProjectScanner::locateGit().value());
    QCOMPARE(testing::runProbe({QStringLiteral("scanner"), QStringLiteral("set-favorite"), dir, QStringLiteral("3")}).exitCode, 0);

    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("fresh"), dir, QStringLiteral("git")});
    QCOMPARE(out.out.trimmed(), QByteArray("false"));
    QCOMPARE(testing::runProbe({QStringLiteral("scanner"), QStringLiteral("record-tier"), dir, QStringLiteral("git")}).exitCode, 0);
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("fresh"), dir, QStringLiteral("git")});
    QCOMPARE(out.out.trimmed(), QByteArray("true"));

    const QString report = m_home->writeFile(QStringLiteral("report.json"), R"({"vision": "Sonde"})");
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("update-report"), dir, report,
                             QStringLiteral("--preserve-deep")});
    QCOMPARE(out.exitCode, 0);
    QVERIFY(out.out.contains("\"vision\":\"Sonde\""));

    QCOMPARE(testing::runProbe({QStringLiteral("scanner"), QStringLiteral("fresh"), dir, QStringLiteral("tief")}).exitCode, 2);
    QCOMPARE(testing::runProbe({QStringLiteral("scanner"), QStringLiteral("update-demand"), dir, report}).exitCode, 2);

    const QString broken = folder(QStringLiteral("sonde-kaputt"));
    QDir().mkpath(broken + QStringLiteral("/.tolvar"));
    out = testing::runProbe({QStringLiteral("scanner"), QStringLiteral("set-retired"), broken, QStringLiteral("true")});
    QCOMPARE(out.exitCode, 1);
    QVERIFY(!out.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestGitFacts)
#include "TestGitFacts.moc"
