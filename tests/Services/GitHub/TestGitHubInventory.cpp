/*
 * Checks how a list of GitHub repositories is read from the gh command, gathered over several
 * owners, reduced to those without a local project and dated by last push. The fetch tests put a
 * shell script named gh into a temporary home; answer() writes what it prints for each owner, and
 * ghCalls() and log() show afterwards what was run and what was reported. init() clears the
 * script, its answers and its call record before each test, but not the log. The last test runs
 * the same steps through the probe's command line.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>

#include "FakeGh.h"
#include "ProbeRunner.h"
#include "Services/Core/Async.h"
#include "Services/Core/TolvarLogger.h"
#include "Services/GitHub/GitHubInventory.h"
#include "TempHome.h"

using namespace tolvar;
using GitHubInventory::LocalProject;

namespace {

using testing::noWellKnownPaths;
using testing::realGhInstalled;

// ownerLogin is the part of the slug before the first slash, which fits well-formed slugs. For
// "/lead" it would be empty, while parse() is expected to give "lead".
GitHubRepo repo(const QString &name, const QString &slug)
{
    GitHubRepo r;
    r.name = name;
    r.slug = slug;
    r.url = QStringLiteral("https://github.com/") + slug;
    r.ownerLogin = slug.section(QLatin1Char('/'), 0, 0);
    return r;
}

// Returns slugs, not names, because two owners can have repositories of the same name and the
// tests must tell them apart.
QStringList names(const QList<GitHubRepo> &repos)
{
    QStringList out;
    for (const GitHubRepo &r : repos)
        out << r.slug;
    return out;
}

// Builds what gh would print, with the flags and pushedAt left out. Repositories parsed from it
// have all flags false and no push time.
QString listJson(const QStringList &slugs)
{
    QJsonArray array;
    for (const QString &slug : slugs) {
        array.append(QJsonObject{{QStringLiteral("name"), slug.section(QLatin1Char('/'), 1)},
                                 {QStringLiteral("nameWithOwner"), slug},
                                 {QStringLiteral("url"), QStringLiteral("https://github.com/") + slug}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// The tests share one temporary home, and Qt Test runs them one after another. A test that needs
// gh has to call fakeGh() first and then answer() for each owner.
class TestGitHubInventory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void parsesEntries();
    void rejectsWholeOutput_data();
    void rejectsWholeOutput();
    void fetchRunsOwnersInOrder();
    void fetchGoesOnAfterFailedOwner();
    void fetchWithoutOwnersOrGh();
    void fetchKeepsBadOwnersFromGh();
    void remoteOnlyMatches_data();
    void remoteOnlyMatches();
    void remoteOnlySortsByName();
    void staleDays_data();
    void staleDays();
    void probeVerbs();

private:
    void fakeGh();
    void answer(const QString &owner, const QString &out, const QString &err = QString(), int status = 0);
    QStringList ghCalls() const;
    QByteArray log() const;
    std::unique_ptr<testing::TempHome> m_home;
};

// Runs once, before all tests. Changing TZ has no sure effect on the C library's local time until
// tzset() reads it again.
void TestGitHubInventory::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
    // Whole days are counted in the local calendar; the short-day row needs
    // a zone with summer time.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

// The script appends to its call record, so without this clearing a test would also count the
// calls of earlier ones. The empty folder is made again because the script does not create it.
void TestGitHubInventory::init()
{
    QFile::remove(m_home->bin() + QStringLiteral("/gh"));
    QDir(m_home->path(QStringLiteral("gh"))).removeRecursively();
    QDir().mkpath(m_home->path(QStringLiteral("gh")));
}

// A fake gh that records its arguments and answers per owner ($3) from
// files the test writes: OWNER.out, OWNER.err and OWNER.status.
void TestGitHubInventory::fakeGh()
{
    // gh is called as "repo list OWNER ...", which makes the owner the third argument. Each call
    // adds one line with all arguments joined by spaces. Output is printed before the exit status
    // is set, so an owner can deliver a list and still fail. An owner without files gets no output
    // and status 0.
    const QByteArray dir = m_home->path(QStringLiteral("gh")).toUtf8();
    m_home->writeScript(QStringLiteral("gh"), "#!/bin/sh\n"
                                              "d='" + dir + "'\n"
                                              "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                                              "[ -f \"$d/$3.out\" ] && cat \"$d/$3.out\"\n"
                                              "[ -f \"$d/$3.err\" ] && cat \"$d/$3.err\" >&2\n"
                                              "[ -f \"$d/$3.status\" ] && exit \"$(cat \"$d/$3.status\")\"\n"
                                              "exit 0\n");
}

// All three files are written each time, so a second call for the same owner leaves nothing of the
// first behind.
void TestGitHubInventory::answer(const QString &owner, const QString &out, const QString &err, int status)
{
    m_home->writeFile(QStringLiteral("gh/") + owner + QStringLiteral(".out"), out.toUtf8());
    m_home->writeFile(QStringLiteral("gh/") + owner + QStringLiteral(".err"), err.toUtf8());
    m_home->writeFile(QStringLiteral("gh/") + owner + QStringLiteral(".status"), QByteArray::number(status));
}

QStringList TestGitHubInventory::ghCalls() const
{
    QFile f(m_home->path(QStringLiteral("gh/calls")));
    // The script creates the file on its first call, so a missing file means that gh was not run.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray TestGitHubInventory::log() const
{
    // Lines may still be waiting to be written, so they are flushed before the file is read. The
    // result is the whole log so far, including lines from earlier tests.
    TolvarLogger::flush();
    QFile f(TolvarLogger::filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestGitHubInventory::parsesEntries()
{
    // Each entry tries one deviation. A url that is missing or not a string drops the entry; an
    // empty slug, a slug with a leading slash and mistyped flags or times do not.
    const QString output = QStringLiteral(R"([
        {"name":"Tool","nameWithOwner":"strobe/Tool","url":"https://github.com/strobe/Tool",
         "isPrivate":true,"isFork":false,"isArchived":true,"pushedAt":"2024-03-01T10:00:00Z"},
        {"name":"n","nameWithOwner":"o/n","url":"u","isPrivate":null,"isFork":"yes","pushedAt":"2024-03-01T10:00:00.5Z"},
        {"name":"off","nameWithOwner":"o/off","url":"u","pushedAt":"2024-03-01T12:00:00+02:00"},
        {"name":"odd","nameWithOwner":"/lead","url":"u","pushedAt":1709287200},
        {"name":"nourl","nameWithOwner":"o/nourl"},
        {"name":"numurl","nameWithOwner":"o/numurl","url":7},
        {"name":"bare","nameWithOwner":"","url":"u"}
    ])");
    const QList<GitHubRepo> repos = GitHubInventory::parse(output);
    QCOMPARE(names(repos), (QStringList{"strobe/Tool", "o/n", "o/off", "/lead", ""}));

    // The comparison covers the whole record, so isFork, which stays at its default here, must be
    // false as well.
    GitHubRepo tool = repo(QStringLiteral("Tool"), QStringLiteral("strobe/Tool"));
    tool.isPrivate = true;
    tool.isArchived = true;
    tool.pushedAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    QCOMPARE(repos.at(0), tool);
    // null and mistyped flags read false; a fractional time is no time.
    QVERIFY(!repos.at(1).isPrivate && !repos.at(1).isFork);
    QCOMPARE(repos.at(1).pushedAt, std::nullopt);
    // Without a push time the age is 0, not an error or a huge number.
    QCOMPARE(repos.at(1).staleDays(), 0);
    // 12:00 at two hours ahead of UTC is 10:00 UTC, so the offset has to be taken into account.
    QCOMPARE(repos.at(2).pushedAt->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
    // 1709287200 is 10:00 UTC on that same day in Unix seconds, yet a number is not accepted as a
    // time.
    QCOMPARE(repos.at(3).pushedAt, std::nullopt);
    // The owner is the first part of the slug that is not empty, hence "lead" for "/lead" and an
    // empty owner for an empty slug.
    QCOMPARE(repos.at(3).ownerLogin, QStringLiteral("lead"));
    QCOMPARE(repos.at(4).ownerLogin, QString());
}

// These faults void the whole output. In the last row a valid entry is lost along with the stray
// 3, whereas an object that merely lacks its url costs only itself.
void TestGitHubInventory::rejectsWholeOutput_data()
{
    QTest::addColumn<QString>("output");
    // clang-format off
    QTest::newRow("empty")            << QString();
    QTest::newRow("not json")         << QStringLiteral("error: not logged in");
    QTest::newRow("object")           << QStringLiteral(R"({"name":"a","nameWithOwner":"o/a","url":"u"})");
    QTest::newRow("one non-object")   << QStringLiteral(R"([{"name":"a","nameWithOwner":"o/a","url":"u"}, 3])");
    // clang-format on
}

void TestGitHubInventory::rejectsWholeOutput()
{
    QFETCH(QString, output);
    QCOMPARE(GitHubInventory::parse(output), QList<GitHubRepo>());
}

void TestGitHubInventory::fetchRunsOwnersInOrder()
{
    fakeGh();
    answer(QStringLiteral("strobe"), listJson({"strobe/a", "strobe/b"}));
    answer(QStringLiteral("halvik"), listJson({"halvik/c"}));
    // strobe/a is listed a second time under another owner, to show that fetch joins the lists
    // without removing duplicates.
    answer(QStringLiteral("vantel"), listJson({"vantel/d", "strobe/a"}));
    const auto repos = Async::runToCompletion(
        GitHubInventory::fetch(QStringLiteral("strobe"), {QStringLiteral("halvik"), QStringLiteral("vantel")}, noWellKnownPaths));
    QCOMPARE(names(repos), (QStringList{"strobe/a", "strobe/b", "halvik/c", "vantel/d", "strobe/a"}));
    const QString tail = QStringLiteral(" --limit 1000 --json name,nameWithOwner,url,isPrivate,isFork,isArchived,pushedAt");
    // Comparing the full argument lines checks the order, with the user first and then the
    // organisations as passed, and that each owner is asked once with all the fields parse()
    // reads.
    QCOMPARE(ghCalls(), (QStringList{QStringLiteral("repo list strobe") + tail, QStringLiteral("repo list halvik") + tail,
                                     QStringLiteral("repo list vantel") + tail}));
}

void TestGitHubInventory::fetchGoesOnAfterFailedOwner()
{
    fakeGh();
    // The message is longer than the log keeps. Its first 120 characters are the 100 a's and 20 of
    // the b's, so a wrong cut shows up in the text.
    const QString error = QString(100, QLatin1Char('a')) + QString(200, QLatin1Char('b'));
    answer(QStringLiteral("strobe"), listJson({"strobe/a"}));
    // The list is valid but the exit status is 1. broken/x must not appear in the result: the
    // status decides before the output is looked at.
    answer(QStringLiteral("broken"), listJson({"broken/x"}), error, 1);
    answer(QStringLiteral("garbled"), QStringLiteral("not json"));
    answer(QStringLiteral("halvik"), listJson({"halvik/c"}));
    const auto repos = Async::runToCompletion(GitHubInventory::fetch(
        QStringLiteral("strobe"), {QStringLiteral("broken"), QStringLiteral("garbled"), QStringLiteral("halvik")}, noWellKnownPaths));
    QCOMPARE(names(repos), (QStringList{"strobe/a", "halvik/c"}));
    // The line break right after the 120 characters proves that the rest of the message was cut
    // off.
    const QByteArray expected = "] WARN GitHubInventory: repo list failed for broken: " + error.left(120).toUtf8() + "\n";
    QVERIFY(log().contains(expected));
    // Output that cannot be parsed, with status 0, yields no repositories and no warning. This
    // searches the whole log, so no earlier test may have an owner of this name in a logged line.
    QVERIFY(!log().contains("garbled"));
}

void TestGitHubInventory::fetchWithoutOwnersOrGh()
{
    fakeGh();
    // The log holds lines of earlier tests, so only what is added after this point counts.
    const qsizetype before = log().size();
    // With no user and no organisation there is nothing to ask: gh is not started and nothing is
    // logged, although it is present.
    QCOMPARE(Async::runToCompletion(GitHubInventory::fetch(QString(), {}, noWellKnownPaths)), QList<GitHubRepo>());
    QVERIFY(ghCalls().isEmpty());
    QCOMPARE(log().size(), before);

    // QSKIP leaves the function, so the part that works on every machine stands before it.
    if (realGhInstalled())
        QSKIP("a real gh is installed here");
    QFile::remove(m_home->bin() + QStringLiteral("/gh"));
    QCOMPARE(Async::runToCompletion(GitHubInventory::fetch(QStringLiteral("strobe"), {QStringLiteral("o")}, noWellKnownPaths)),
             QList<GitHubRepo>());
    // Two owners were asked for but the warning appears once: the missing program is reported per
    // fetch, not per owner.
    QCOMPARE(log().mid(before).count("WARN GitHubInventory: gh CLI not found\n"), 1);

    // gh claimed at a fixed place where nothing can start: "?" stands for the error.
    if (QFileInfo::exists(QStringLiteral("/opt/homebrew/bin/gh")))
        QSKIP("a gh is installed at the fixed place");
    // The last argument decides whether a path counts as existing. Claiming this one makes fetch
    // try to start a file that is not there, so the start fails without any error text.
    Async::runToCompletion(GitHubInventory::fetch(QStringLiteral("strobe"), {},
                                                  [](const QString &p) { return p == QLatin1String("/opt/homebrew/bin/gh"); }));
    QVERIFY(log().mid(before).contains("WARN GitHubInventory: repo list failed for strobe: ?\n"));
}

void TestGitHubInventory::fetchKeepsBadOwnersFromGh()
{
    fakeGh();
    answer(QStringLiteral("ok"), listJson({"ok/a"}));
    const auto repos = Async::runToCompletion(
        GitHubInventory::fetch(QStringLiteral("--help"), {QStringLiteral("../x"), QStringLiteral("ok")}, noWellKnownPaths));
    QCOMPARE(names(repos), QStringList{"ok/a"});
    // The single call is the one for "ok".
    QCOMPARE(ghCalls().size(), 1);
    QVERIFY(log().contains("WARN GitHubInventory: repo list failed for --help: invalid owner name\n"));
    QVERIFY(log().contains("WARN GitHubInventory: repo list failed for ../x: invalid owner name\n"));
}

// A local project hides a repository by its GitHub slug if that is in the inventory, otherwise by
// its name; case is ignored in both. The expected lists are in sorted order, not in the order of
// the inventory.
void TestGitHubInventory::remoteOnlyMatches_data()
{
    QTest::addColumn<QList<LocalProject>>("locals");
    QTest::addColumn<QStringList>("kept");
    // Wraps the text in an optional, to set it apart from std::nullopt, which stands for a project
    // without a url.
    const auto url = [](const char *u) { return std::optional<QString>(QString::fromLatin1(u)); };
    // Inventory: strobe/Tool, halvik/Tool, strobe/mytool, strobe/Side
    // clang-format off
    QTest::newRow("none local")           << QList<LocalProject>{} << QStringList{"strobe/mytool", "strobe/Side", "strobe/Tool", "halvik/Tool"};
    // The slug picks halvik/Tool although strobe/Tool comes first, and the local name "whatever"
    // matches nothing.
    QTest::newRow("slug ignoring case")   << QList<LocalProject>{{"whatever", url("git@github.com:HALVIK/tool.git")}}
                                          << QStringList{"strobe/mytool", "strobe/Side", "strobe/Tool"};
    // strobe/gone is not in the inventory, so the name takes over and hides strobe/Side.
    QTest::newRow("unknown slug, by name")<< QList<LocalProject>{{"Side", url("https://github.com/strobe/gone")}}
                                          << QStringList{"strobe/mytool", "strobe/Tool", "halvik/Tool"};
    QTest::newRow("name, no url")         << QList<LocalProject>{{"MyTool", std::nullopt}}
                                          << QStringList{"strobe/Side", "strobe/Tool", "halvik/Tool"};
    // Two repositories are called Tool. A name hides one of them, the first in the inventory, so
    // halvik/Tool stays.
    QTest::newRow("name hides first only")<< QList<LocalProject>{{"tool", std::nullopt}}
                                          << QStringList{"strobe/mytool", "strobe/Side", "halvik/Tool"};
    // If the host were ignored, the slug would hide strobe/Tool. Instead the name hides
    // strobe/Side.
    QTest::newRow("url of other host")    << QList<LocalProject>{{"Side", url("https://gitlab.com/strobe/Tool")}}
                                          << QStringList{"strobe/mytool", "strobe/Tool", "halvik/Tool"};
    // Here github.com is only a folder on another host, so the url gives no slug and halvik/Tool
    // stays.
    QTest::newRow("github.com in a path") << QList<LocalProject>{{"Side", url("https://gitlab.example/g/github.com/halvik/Tool")}}
                                          << QStringList{"strobe/mytool", "strobe/Tool", "halvik/Tool"};
    // clang-format on
}

void TestGitHubInventory::remoteOnlyMatches()
{
    QFETCH(QList<LocalProject>, locals);
    QFETCH(QStringList, kept);
    // The order matters: strobe/Tool has to stand before halvik/Tool for the rows in which the
    // name is matched or the two are listed together.
    const QList<GitHubRepo> inventory{repo(QStringLiteral("Tool"), QStringLiteral("strobe/Tool")),
                                      repo(QStringLiteral("Tool"), QStringLiteral("halvik/Tool")),
                                      repo(QStringLiteral("mytool"), QStringLiteral("strobe/mytool")),
                                      repo(QStringLiteral("Side"), QStringLiteral("strobe/Side"))};
    QCOMPARE(names(GitHubInventory::remoteOnly(inventory, locals)), kept);
}

void TestGitHubInventory::remoteOnlySortsByName()
{
    // z/alpha comes before o/Alpha in the input and must stay there, which shows that neither the
    // owner nor the case of the name breaks a tie.
    const QList<GitHubRepo> inventory{repo(QStringLiteral("beta"), QStringLiteral("o/beta")),
                                      repo(QStringLiteral("alpha"), QStringLiteral("z/alpha")),
                                      repo(QStringLiteral("Alpha"), QStringLiteral("o/Alpha")),
                                      repo(QStringLiteral("alpha2"), QStringLiteral("o/alpha2"))};
    // Equal names ignoring case keep their input order.
    QCOMPARE(names(GitHubInventory::remoteOnly(inventory, {})), (QStringList{"z/alpha", "o/Alpha", "o/alpha2", "o/beta"}));
}

void TestGitHubInventory::staleDays_data()
{
    QTest::addColumn<QDateTime>("pushed"); // invalid: no push time
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");
    // A fixed moment keeps the rows independent of the day on which the test runs. 9:30 UTC is
    // 11:30 in Berlin in June.
    const QDateTime now(QDate(2024, 6, 10), QTime(9, 30), Qt::UTC);
    const QTimeZone berlin("Europe/Berlin");
    // clang-format off
    QTest::newRow("no push")       << QDateTime() << now << 0;
    // The push was on the day before by date, but a full day has not passed, so the age is 0.
    QTest::newRow("23 hours")      << now.addSecs(-23 * 3600) << now << 0;
    // 49 hours are two whole days and one hour; the rest is dropped.
    QTest::newRow("49 hours")      << now.addSecs(-49 * 3600) << now << 2;
    // A push time ahead of now, as with clocks that differ, gives 0 and not a negative age.
    QTest::newRow("future")        << now.addSecs(3600) << now << 0;
    QTest::newRow("exactly 1 day") << now.addDays(-1) << now << 1;
    // Across the switch to summer time a calendar day has 23 hours.
    QTest::newRow("short day")     << QDateTime(QDate(2024, 3, 30), QTime(12, 0), berlin)
                                   << QDateTime(QDate(2024, 3, 31), QTime(12, 0), berlin) << 1;
    // clang-format on
}

void TestGitHubInventory::staleDays()
{
    QFETCH(QDateTime, pushed);
    QFETCH(QDateTime, now);
    QFETCH(int, days);
    GitHubRepo r = repo(QStringLiteral("a"), QStringLiteral("o/a"));
    // An invalid time marks the row without a push, so pushedAt keeps its empty state and does not
    // hold an invalid value.
    if (pushed.isValid())
        r.pushedAt = pushed;
    QCOMPARE(r.staleDays(now), days);
}

void TestGitHubInventory::probeVerbs()
{
    // The probe is given no function to rule out fixed places, unlike the direct calls to fetch,
    // so an installed gh could answer in place of the script.
    if (realGhInstalled())
        QSKIP("a real gh is installed here; the probe would find it");
    fakeGh();
    answer(QStringLiteral("strobe"), listJson({"strobe/beta", "strobe/Alpha"}));
    answer(QStringLiteral("halvik"), listJson({"halvik/gamma"}));
    const auto fetched = testing::runProbe({"inventory", "fetch", "--user", "strobe", "--org", "halvik"});
    QCOMPARE(fetched.exitCode, 0);
    const QJsonArray all = QJsonDocument::fromJson(fetched.out).array();
    QCOMPARE(all.size(), 3);
    // beta comes before Alpha as in gh's answer, so the fetch verb does not sort. The false flags
    // and the 0 days follow from the fields that listJson() leaves out.
    QCOMPARE(all.at(0).toObject(), (QJsonObject{{"name", "beta"}, {"slug", "strobe/beta"}, {"url", "https://github.com/strobe/beta"},
                                                {"isPrivate", false}, {"isFork", false}, {"isArchived", false},
                                                {"ownerLogin", "strobe"}, {"staleDays", 0}}));

    // Each --local is NAME=URL. The first hides halvik/gamma by its slug, since "x" matches no
    // name; the second has nothing after the equals sign and hides strobe/beta by name, ignoring
    // case. Only strobe/Alpha is left.
    const auto remote = testing::runProbe({"inventory", "remote-only", "--user", "strobe", "--org", "halvik", "--local",
                                           "x=https://github.com/halvik/gamma", "--local", "BETA="});
    QCOMPARE(remote.exitCode, 0);
    const QJsonArray left = QJsonDocument::fromJson(remote.out).array();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).toObject().value("slug").toString(), QStringLiteral("strobe/Alpha"));

    // Wrong usage ends with status 2: fetch without an owner, and fetch with --local, which
    // belongs to remote-only.
    QCOMPARE(testing::runProbe({"inventory", "fetch"}).exitCode, 2);
    QCOMPARE(testing::runProbe({"inventory", "fetch", "--user", "a", "--local", "x=y"}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestGitHubInventory)
#include "TestGitHubInventory.moc"
