/*
 * Checks what ProjectContext::gather reads from a folder on disk and how combined() joins the
 * result into one text limited by size. Most tests build a throwaway Project, gather from it and
 * compare single fields; others fill a ProjectContext by hand, so that the joining is tested
 * without a disk. Expected values come from fixed tables or from a second source: an outside
 * listing tool, the text the cockpit loads, or a separate probe process. The tests share the home
 * made in initTestCase, and one swaps PATH for a while, so that change must be undone before the
 * next test runs.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

#include "Platform/ReEntryActions.h"
#include "ProbeRunner.h"
#include "Services/Core/Async.h"
#include "Services/Scanning/ProjectContext.h"
#include "TempHome.h"

using namespace tolvar;

namespace {

// A project folder of its own per test, written through small helpers.
class Project
{
public:
    // The XXXXXX part is replaced by random characters, so projects that exist at the same time
    // never share a folder. QTemporaryDir deletes the folder when the Project goes out of scope.
    Project() : m_dir(QDir::tempPath() + QStringLiteral("/ctx-XXXXXX")) {}
    QString path() const { return m_dir.path(); }
    QString at(const QString &relative) const { return path() + QLatin1Char('/') + relative; }

    // QVERIFY needs a void function and by default returns only from the function it stands in. A
    // failure in this helper or its neighbours marks the test as failed, but the calling test goes
    // on with its next line.
    void write(const QString &relative, const QByteArray &content) const
    {
        // Parent folders are made first because QFile does not create them, so a path like
        // "src/lib/deep.c" works in a single call.
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        QFile f(at(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The data reaches the disk when f is destroyed at the end of the function, before the
        // caller can gather.
        f.write(content);
    }
    void folder(const QString &relative) const { QVERIFY(QDir().mkpath(at(relative))); }
    // The existing file comes first and the new link's name second. Callers pass absolute targets;
    // a relative one would be resolved from the link's own folder.
    void link(const QString &target, const QString &relative) const { QVERIFY(QFile::link(target, at(relative))); }

    // Runs git in the project; the test repository has its own identity.
    void git(const QStringList &args) const
    {
        QProcess p;
        p.setWorkingDirectory(path());
        p.start(QStringLiteral("git"), args);
        // False when git could not be started as well as when it ran longer than 20 seconds, so
        // the exit code below is read only from a finished run.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
    }
    // Makes a repository with the given number of commits, numbered from 1, so the newest is
    // "Schritt <commits>". With 0 it stays a repository without history, which is a case of its
    // own for the log.
    void initRepo(int commits) const
    {
        git({QStringLiteral("init"), QStringLiteral("-q")});
        // git refuses to commit without a name and an email, so both are set in the repository
        // instead of relying on the machine's settings.
        git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.org")});
        // A signing setting on the machine would otherwise make the commits ask for a key or fail.
        git({QStringLiteral("config"), QStringLiteral("commit.gpgsign"), QStringLiteral("false")});
        // The commits carry no files, hence --allow-empty. Files already written to the project
        // stay untracked.
        for (int i = 1; i <= commits; ++i)
            git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                 QStringLiteral("Schritt %1").arg(i)});
    }

private:
    QTemporaryDir m_dir;
};

QByteArray numberedLines(int count, const QByteArray &eol = "\n")
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "line " + QByteArray::number(i) + eol;
    return out;
}

// Direct entries in the order the file system lists them, from an outside
// tool rather than from Qt.
QStringList listingOrder(const QString &folder)
{
    QProcess ls;
    // -U turns sorting off, and names starting with a dot are left out by default. Into a pipe ls
    // prints one name per line, which the split below relies on. If ls fails the list is empty, so
    // callers should check its size.
    ls.start(QStringLiteral("/bin/ls"), {QStringLiteral("-U"), folder});
    ls.waitForFinished(10000);
    return QString::fromUtf8(ls.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row, with a
// fresh Project or context each time.
class TestProjectContext : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void picksReadmeAndManifest_data();
    void picksReadmeAndManifest();
    void agentGetsTheReadmeTheCockpitShows_data();
    void agentGetsTheReadmeTheCockpitShows();
    void cutsHeads_data();
    void cutsHeads();
    void buildsTree();
    void treeFollowsListingOrder();
    void readsRecentCommits();
    void stopsHungGit();
    void gathersConfigFiles();
    void staysInsideProject();
    void combinesSections();
    void cutsCombined_data();
    void cutsCombined();
    void gathersInBackgroundAndProbe();

private:
    // Held as a member so that it lasts from initTestCase until the test object is destroyed,
    // across all the tests.
    std::unique_ptr<testing::TempHome> m_home;
};

void TestProjectContext::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

void TestProjectContext::picksReadmeAndManifest_data()
{
    QTest::addColumn<QStringList>("files");   // "name" is a file holding its own name, "name/" a folder
    QTest::addColumn<QString>("readme");      // "-" = absent
    QTest::addColumn<QString>("manifest");    // "-" = absent
    // clang-format off
    QTest::newRow("md before txt")        << QStringList{"README.txt", "README.md"}        << "README.md"  << "-";
    QTest::newRow("bare name first")      << QStringList{"README.md", "README"}            << "README"     << "-";
    QTest::newRow("org last")             << QStringList{"README.org", "README.rst"}       << "README.rst" << "-";
    // "README" is the first candidate and exists as a folder. The search ends there with no result
    // instead of moving on to README.md.
    QTest::newRow("folder blocks others") << QStringList{"README/", "README.md"}           << "-"          << "-";
    QTest::newRow("swift before json")    << QStringList{"package.json", "Package.swift"}  << "-"          << "Package.swift";
    QTest::newRow("cargo before go")      << QStringList{"go.mod", "Cargo.toml"}           << "-"          << "Cargo.toml";
    QTest::newRow("pyproject beside a README.MD") << QStringList{"pyproject.toml", "README.MD"} << "README.MD" << "pyproject.toml";
    // README names match in any case, in the candidates' order; among
    // names that differ only in case the exact spelling wins, then the
    // first in code-point order.
    QTest::newRow("lower-case readme")    << QStringList{"readme.md"}                      << "readme.md"  << "-";
    QTest::newRow("title-case readme")    << QStringList{"Readme.md"}                      << "Readme.md"  << "-";
    // The candidate order outranks the spelling: the bare name comes before README.md, so "readme"
    // wins although README.md is spelled exactly.
    QTest::newRow("bare name in any case") << QStringList{"README.md", "readme"}           << "readme"     << "-";
    QTest::newRow("md before txt, any case") << QStringList{"Readme.TXT", "readme.Md"}     << "readme.Md"  << "-";
    // This row and the next put names that differ only in case side by side, so they need a file
    // system that tells case apart.
    QTest::newRow("exact spelling first") << QStringList{"readme.md", "README.md", "Readme.md"} << "README.md" << "-";
    // No exact README.md here. "README.Md" and "Readme.md" first differ at the second letter, and
    // E (0x45) sorts before e (0x65).
    QTest::newRow("then code-point order") << QStringList{"readme.md", "Readme.md", "README.Md"} << "README.Md" << "-";
    QTest::newRow("folder in other case blocks") << QStringList{"readme/", "README.md"}    << "-"          << "-";
    QTest::newRow("prefix is no match")   << QStringList{"readme.markdown", "READMEmd"}    << "-"          << "-";
    // clang-format on
}

void TestProjectContext::picksReadmeAndManifest()
{
    QFETCH(QStringList, files);
    QFETCH(QString, readme);
    QFETCH(QString, manifest);
    Project project;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1Char('/')))
            project.folder(file);
        else
            project.write(file, file.toUtf8());
    }
    // Each file holds its own name, so the gathered text tells which file was picked. An absent
    // field becomes "-", which none of the files contains.
    const ProjectContext context = ProjectContext::gather(project.path());
    QCOMPARE(context.readme.value_or(QStringLiteral("-")), readme);
    QCOMPARE(context.packageFile.value_or(QStringLiteral("-")), manifest);
}

void TestProjectContext::agentGetsTheReadmeTheCockpitShows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inCockpit"); // a name the cockpit looks for
    // clang-format off
    QTest::newRow("README.md")  << "README.md"  << true;
    QTest::newRow("Readme.md")  << "Readme.md"  << true;
    QTest::newRow("readme.md")  << "readme.md"  << true;
    QTest::newRow("README")     << "README"     << true;
    // With false the row checks the gathered context alone and leaves out the comparison with the
    // cockpit.
    QTest::newRow("readme")     << "readme"     << false;
    QTest::newRow("ReadMe.txt") << "ReadMe.txt" << false;
    // clang-format on
}

void TestProjectContext::agentGetsTheReadmeTheCockpitShows()
{
    // A cloned repository with the README under its own spelling: the
    // prompt's README section holds the text the cockpit shows.
    QFETCH(QString, name);
    QFETCH(bool, inCockpit);
    Project project;
    project.initRepo(0);
    // The literal is split after the escapes because a hex escape takes in all hex digits that
    // follow: "\xbc" directly before "ckkehrer" would swallow the c.
    const QByteArray text = "# Werkbank\n\nEin Werkzeug f\xc3\xbc" "r R\xc3\xbc" "ckkehrer.\n";
    project.write(name, text);
    project.write(QStringLiteral("src/main.c"), "int main(void) { return 0; }\n");
    project.git({QStringLiteral("add"), QStringLiteral(".")});
    project.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Anfang")});

    const ProjectContext context = ProjectContext::gather(project.path());
    QCOMPARE(context.readme, QString::fromUtf8(text));
    QVERIFY(context.combined(8000).startsWith(QStringLiteral("## README\n") + QString::fromUtf8(text)));
    if (inCockpit) {
        const std::optional<ReEntryActions::Readme> shown = ReEntryActions::loadReadmeHead(project.path());
        QVERIFY(shown);
        QCOMPARE(shown->text, *context.readme);
    }
}

void TestProjectContext::cutsHeads_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // "-" = absent

    const QByteArray wide(100, 'x');
    QByteArray wideLines;
    // 130 lines of 101 bytes with the newline. The cut at 8000 keeps 79 whole lines (7979
    // characters) and 21 characters of the 80th, so the size limit takes effect well before the
    // 120-line limit.
    for (int i = 0; i < 130; ++i)
        wideLines += wide + "\n";
    // 0xE4 takes two bytes in UTF-8 but is one character in a QString, which sets the byte count
    // and the character count apart.
    const QString umlautLine = QString(50, QChar(0xE4));
    QByteArray umlauts;
    QStringList umlautKept;
    for (int i = 0; i < 120; ++i) {
        umlauts += umlautLine.toUtf8() + "\n";
        umlautKept << umlautLine;
    }
    QStringList first120;
    for (int i = 1; i <= 120; ++i)
        first120 << QStringLiteral("line %1").arg(i);
    QStringList first80 = first120.mid(0, 80);
    const QByteArray crlf = numberedLines(200, "\r\n");
    // 120 lines of 100 bytes are more than 8000 bytes: 8000 characters stay.
    const QString wideCut = QString::fromLatin1(wideLines).left(8000);

    // clang-format off
    QTest::newRow("500 lines keep 120")         << "README.md"    << numberedLines(500)               << first120.join(QLatin1Char('\n'));
    // The final newline opens a 121st, empty piece. Keeping 120 pieces drops it, so the expected
    // text ends without a newline.
    QTest::newRow("exactly 120 and final lf")   << "README.md"    << numberedLines(120)               << first120.join(QLatin1Char('\n'));
    // Only five pieces, far below 120, so the text comes back unchanged with its blank lines and
    // its final newline.
    QTest::newRow("empty lines count")          << "README.md"    << QByteArray("a\n\n\nb\n")         << "a\n\n\nb\n";
    QTest::newRow("wide lines cut by bytes")    << "README.md"    << wideLines                        << wideCut;
    // 12000 bytes but only 6119 characters: the character cut keeps it whole.
    QTest::newRow("umlauts cut by characters")  << "README.md"    << umlauts                          << umlautKept.join(QLatin1Char('\n'));
    // 200 lines with CRLF endings come back whole, although the same count with plain newlines
    // would be cut to 120: a CRLF pair does not count as a line break here. The text is below 8000
    // characters, so the size limit does not cut it either.
    QTest::newRow("crlf is one line")           << "README.md"    << crlf                             << QString::fromLatin1(crlf);
    QTest::newRow("invalid utf8 absent")        << "README.md"    << QByteArray("ok \xff\xfe bad")    << "-";
    QTest::newRow("manifest keeps 80")          << "package.json" << numberedLines(100)               << first80.join(QLatin1Char('\n'));
    // clang-format on
}

void TestProjectContext::cutsHeads()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    Project project;
    project.write(file, content);
    const ProjectContext context = ProjectContext::gather(project.path());
    // The file name decides which field the row is about. Both branches name fields of context, so
    // the reference stays valid as long as context does.
    const auto &field = file.startsWith(QLatin1String("README")) ? context.readme : context.packageFile;
    QCOMPARE(field.value_or(QStringLiteral("-")), expected);
}

void TestProjectContext::buildsTree()
{
    Project project;
    project.write(QStringLiteral("src/lib/deep.c"), "int x;");
    // Everything beside src/lib is there to be left out: dot names, and dependency or build
    // folders both at the top and one level down.
    project.write(QStringLiteral("src/.secret"), "");
    project.folder(QStringLiteral("src/node_modules/pkg"));
    project.folder(QStringLiteral("src/target"));
    project.folder(QStringLiteral("node_modules"));
    project.folder(QStringLiteral("target"));
    project.folder(QStringLiteral("Pods"));
    project.folder(QStringLiteral("DerivedData"));
    project.folder(QStringLiteral("__pycache__"));
    project.write(QStringLiteral(".env"), "SECRET=1");
    project.folder(QStringLiteral(".venv"));
    // One visible entry per level: the tree is independent of listing order.
    // "deep.c" sits three levels down and is not listed.
    QCOMPARE(ProjectContext::gather(project.path()).sourceTree, QStringLiteral("└── src\n    └── lib\n"));

    // With hidden entries only, and with a folder that does not exist, the tree is an empty text
    // rather than an error.
    Project empty;
    empty.write(QStringLiteral(".hidden"), "x");
    QCOMPARE(ProjectContext::gather(empty.path()).sourceTree, QString());
    QCOMPARE(ProjectContext::gather(empty.at(QStringLiteral("missing"))).sourceTree, QString());
}

void TestProjectContext::treeFollowsListingOrder()
{
    Project project;
    for (const char *name : {"zeta", "alpha", "mid"})
        project.write(QString::fromLatin1(name), "x");
    project.write(QStringLiteral("beta/one"), "x");
    project.write(QStringLiteral("beta/two"), "x");

    const QStringList top = listingOrder(project.path());
    const QStringList sub = listingOrder(project.at(QStringLiteral("beta")));
    // Also catches a failed listing, which would be empty. The four entries are the three files
    // and beta.
    QCOMPARE(top.size(), 4);
    QString expected;
    for (qsizetype i = 0; i < top.size(); ++i) {
        const bool last = i == top.size() - 1;
        expected += (last ? QStringLiteral("└── ") : QStringLiteral("├── ")) + top.at(i) + QLatin1Char('\n');
        if (top.at(i) == QLatin1String("beta")) {
            // The children of beta are indented by its own position: a bar while siblings follow,
            // blanks when beta is the last entry. Which case applies depends on the listing order,
            // so both are built here.
            const QString prefix = last ? QStringLiteral("    ") : QStringLiteral("│   ");
            expected += prefix + QStringLiteral("├── ") + sub.at(0) + QLatin1Char('\n');
            expected += prefix + QStringLiteral("└── ") + sub.at(1) + QLatin1Char('\n');
        }
    }
    QCOMPARE(ProjectContext::gather(project.path()).sourceTree, expected);
}

void TestProjectContext::readsRecentCommits()
{
    Project repo;
    repo.initRepo(12);
    const ProjectContext context = ProjectContext::gather(repo.path());
    const QStringList lines = context.recentGitLog.split(QLatin1Char('\n'));
    // Twelve commits are cut to the newest ten, from "Schritt 12" down to "Schritt 3". A newline
    // at the end of the log would show up as an eleventh, empty piece.
    QCOMPARE(lines.size(), 10);
    QVERIFY2(lines.first().endsWith(QLatin1String(" Schritt 12")), qPrintable(lines.first()));
    QVERIFY(lines.last().endsWith(QLatin1String(" Schritt 3")));
    QVERIFY(!context.recentGitLog.endsWith(QLatin1Char('\n')));
    QVERIFY(context.combined(100000).contains(QStringLiteral("## Letzte Commits\n") + lines.first()));

    Project plain;
    plain.write(QStringLiteral("README.md"), "Hallo");
    const ProjectContext none = ProjectContext::gather(plain.path());
    QCOMPARE(none.recentGitLog, QString());
    QVERIFY(!none.combined(100000).contains(QStringLiteral("## Letzte Commits")));

    Project fresh;
    // A repository without a commit has no log to show; the result is empty, just as for a folder
    // outside git.
    fresh.initRepo(0);
    QCOMPARE(ProjectContext::gather(fresh.path()).recentGitLog, QString());
}

void TestProjectContext::stopsHungGit()
{
    // A git that never answers must not hold the caller: the run is stopped
    // and the commits stay empty, while the rest is still gathered.
    QTemporaryDir fakeBin;
    QFile script(fakeBin.path() + QStringLiteral("/git"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // exec replaces the shell with sleep, so ending the process ends the sleep too and leaves no
    // child behind. The 60 seconds must outlast kGitTimeoutMs, or the script would finish by
    // itself.
    script.write("#!/bin/sh\nexec sleep 60\n");
    // Closed before it is run: the script must be fully written, and some systems refuse to
    // execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    // The fake folder goes in front so that its git is found first, while the rest of PATH keeps
    // sh and sleep reachable.
    qputenv("PATH", fakeBin.path().toUtf8() + ':' + savedPath);

    Project project;
    project.write(QStringLiteral("README.md"), "Hallo");
    QElapsedTimer clock;
    clock.start();
    const ProjectContext context = ProjectContext::gather(project.path());
    const qint64 elapsed = clock.elapsed();
    // Restored before the first check, because a failing check leaves the function at once and
    // later tests would then run the fake git.
    qputenv("PATH", savedPath);

    QCOMPARE(context.recentGitLog, QString());
    QCOMPARE(context.readme, std::optional<QString>(QStringLiteral("Hallo")));
    // The lower bound shows that the fake git really was waited for, with 500 ms of tolerance. The
    // upper bound leaves 8 seconds for stopping it and for a slow machine.
    QVERIFY2(elapsed >= ProjectContext::kGitTimeoutMs - 500 && elapsed < ProjectContext::kGitTimeoutMs + 8000,
             qPrintable(QString::number(elapsed)));
}

void TestProjectContext::gathersConfigFiles()
{
    Project project;
    project.write(QStringLiteral("Makefile"), QByteArray(3000, 'm'));
    project.write(QStringLiteral("app.json"), "{}");
    project.write(QStringLiteral(".circleci/config.yml"), "version: 2");
    project.write(QStringLiteral(".xcodeproj/project.pbxproj"), "// pbx");
    project.write(QStringLiteral("fastlane/Fastfile"), "lane :beta");
    project.write(QStringLiteral("Dockerfile"), "\xff\xfe");            // not UTF-8: skipped
    project.folder(QStringLiteral("tsconfig.json"));                     // a folder: skipped
    project.write(QStringLiteral("App.xcodeproj/project.pbxproj"), "x"); // not the literal path
    project.write(QStringLiteral(".github/workflows/ci.yml"), "on: push");
    project.write(QStringLiteral(".github/workflows/deploy.yaml"), "on: tag");
    project.write(QStringLiteral(".github/workflows/.hidden.yml"), "on: pr");
    // The workflow ending is matched by case, so ci.YML is not picked up, while the hidden .yml
    // above is. Subfolders of workflows are not searched.
    project.write(QStringLiteral(".github/workflows/ci.YML"), "upper");
    project.write(QStringLiteral(".github/workflows/notes.txt"), "text");
    project.write(QStringLiteral(".github/workflows/sub/inner.yml"), "deeper");
    // Larger than the read cap, with the cap falling inside a two-byte character.
    project.write(QStringLiteral("Podfile"), "a" + QString(200000, QChar(0xE4)).toUtf8());

    const ProjectContext context = ProjectContext::gather(project.path());
    // The keys come in code-point order: the dot (0x2E) sorts before capitals, and capitals before
    // small letters, so Podfile stands before app.json.
    QCOMPARE(context.configFiles.keys(),
             (QStringList{".circleci/config.yml", ".github/workflows/.hidden.yml", ".github/workflows/ci.yml",
                          ".github/workflows/deploy.yaml", ".xcodeproj/project.pbxproj", "Makefile", "Podfile",
                          "app.json", "fastlane/Fastfile"}));
    QCOMPARE(context.configFiles.value(QStringLiteral("Makefile")), QString(2000, QLatin1Char('m')));
    // The cut counts characters, not bytes: one "a" and 1999 umlauts make 2000. The character
    // split by the read cap must not make the whole file count as invalid UTF-8.
    QCOMPARE(context.configFiles.value(QStringLiteral("Podfile")), QLatin1Char('a') + QString(1999, QChar(0xE4)));
    QCOMPARE(context.configFiles.value(QStringLiteral(".github/workflows/deploy.yaml")), QStringLiteral("on: tag"));

    const QString text = context.combined(100000);
    const qsizetype circle = text.indexOf(QStringLiteral("### .circleci/config.yml\nversion: 2"));
    const qsizetype make = text.indexOf(QStringLiteral("### Makefile\n") + QString(2000, QLatin1Char('m')) + QStringLiteral("\n\n"));
    const qsizetype app = text.indexOf(QStringLiteral("### app.json\n{}"));
    // indexOf gives -1 for a text that is not found, which breaks the chain at any of the three
    // places, so this checks presence and order together.
    QVERIFY(circle > 0 && circle < make && make < app);
    QVERIFY(text.contains(QStringLiteral("## Konfigurationsdateien\n\n### .circleci")));
}

void TestProjectContext::staysInsideProject()
{
    QTemporaryDir outside;
    QFile secret(outside.path() + QStringLiteral("/secret.md"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("geheim");
    secret.close();
    QDir().mkpath(outside.path() + QStringLiteral("/foreign/child"));

    Project project;
    project.link(secret.fileName(), QStringLiteral("README.md"));
    project.link(secret.fileName(), QStringLiteral("Makefile"));
    project.link(outside.path() + QStringLiteral("/foreign"), QStringLiteral("foreign"));
    // The whole .github folder is a link leading out, so the workflow file created below is
    // reached through a linked parent and is not itself a link.
    project.link(outside.path(), QStringLiteral(".github"));
    project.write(QStringLiteral("docs/guide.md"), "Anleitung");
    project.link(project.at(QStringLiteral("docs")), QStringLiteral("handbook"));
    project.link(project.at(QStringLiteral("docs/guide.md")), QStringLiteral("app.json"));
    QVERIFY(QDir().mkpath(outside.path() + QStringLiteral("/workflows")));
    QFile wf(outside.path() + QStringLiteral("/workflows/ci.yml"));
    QVERIFY(wf.open(QIODevice::WriteOnly));
    wf.write("outside");
    wf.close();

    const ProjectContext context = ProjectContext::gather(project.path());
    // The README link is the first candidate: it leads out, so no README.
    QCOMPARE(context.readme, std::nullopt);
    // Makefile and the workflow lead out and are dropped. app.json is a link too, but its target
    // docs/guide.md lies inside the project, so its text is kept.
    QCOMPARE(context.configFiles.keys(), QStringList{QStringLiteral("app.json")});
    QCOMPARE(context.configFiles.value(QStringLiteral("app.json")), QStringLiteral("Anleitung"));
    // The link that leads out is named but not opened; the inner one is.
    QVERIFY(context.sourceTree.contains(QStringLiteral("── foreign\n")));
    QVERIFY(!context.sourceTree.contains(QStringLiteral("child")));
    QVERIFY(context.sourceTree.contains(QStringLiteral("└── guide.md\n")));
    // Listed once under docs and once under handbook, the link to it.
    QCOMPARE(context.sourceTree.count(QStringLiteral("guide.md")), 2);
    QVERIFY(!context.combined(100000).contains(QStringLiteral("geheim")));
    QVERIFY(!context.combined(100000).contains(QStringLiteral("outside")));

    // A pipe is never opened, so gathering cannot block on it.
    Project piped;
    QCOMPARE(::system(qPrintable(QStringLiteral("mkfifo '%1'").arg(piped.at(QStringLiteral("README.md"))))), 0);
    QCOMPARE(ProjectContext::gather(piped.path()).readme, std::nullopt);
}

void TestProjectContext::combinesSections()
{
    ProjectContext context;
    context.readme = QStringLiteral("# Rezepte");
    context.packageFile = QStringLiteral("{\"name\":\"r\"}");
    context.sourceTree = QStringLiteral("└── src\n");
    context.recentGitLog = QStringLiteral("abc1234 Start");
    context.configFiles.insert(QStringLiteral("b.yml"), QStringLiteral("B"));
    context.configFiles.insert(QStringLiteral("A.yml"), QStringLiteral("A"));
    // Tells code-point order from UTF-16 order: U+1F600 is stored with the leading unit 0xD83D,
    // which is below 0xFF21, yet the larger code point must come last.
    context.configFiles.insert(QString::fromUcs4(U"\U0001F600.yml"), QStringLiteral("emoji"));
    context.configFiles.insert(QString(QChar(0xFF21)) + QStringLiteral(".yml"), QStringLiteral("wide"));
    const QString expected = QStringLiteral("## README\n# Rezepte\n\n"
                                            "## Build Config\n{\"name\":\"r\"}\n\n"
                                            "## Verzeichnisse (Tiefe 2)\n└── src\n\n\n"
                                            "## Letzte Commits\nabc1234 Start\n\n"
                                            "## Konfigurationsdateien\n\n"
                                            "### A.yml\nA\n\n"
                                            "### b.yml\nB\n\n"
                                            "### \uFF21.yml\nwide\n\n"
                                            "### ")
                             + QString::fromUcs4(U"\U0001F600") + QStringLiteral(".yml\nemoji");
    QCOMPARE(context.combined(100000), expected);

    // Present but empty heads are left out like absent ones; nothing at all
    // gives the empty text, not a lone heading.
    ProjectContext sparse;
    sparse.readme = QString();
    sparse.packageFile = QString();
    QCOMPARE(sparse.combined(100000), QString());
    sparse.recentGitLog = QStringLiteral("x");
    QCOMPARE(sparse.combined(100000), QStringLiteral("## Letzte Commits\nx"));
}

void TestProjectContext::cutsCombined_data()
{
    QTest::addColumn<QString>("readme");
    QTest::addColumn<int>("slack");    // maxBytes = UTF-8 length + slack
    QTest::addColumn<int>("expected"); // characters kept, -1 = whole text

    // clang-format off
    QTest::newRow("exact length whole")      << QStringLiteral("abc")           << 0   << -1;
    // The heading "## README\n" takes 10 characters, so the whole text has 13 bytes. A limit of 12
    // leaves "## README\nab".
    QTest::newRow("one byte less cuts")      << QStringLiteral("abc")           << -1  << 12;
    // 10 + 100 characters in 210 bytes: a cut to 209 characters keeps it all.
    QTest::newRow("umlauts keep characters") << QString(100, QChar(0xE4))       << -1  << -1;
    // 210 bytes less 160 gives a limit of 50, and 50 characters remain: the heading and 40
    // umlauts.
    QTest::newRow("umlauts deep cut")        << QString(100, QChar(0xE4))       << -160 << 50;
    QTest::newRow("zero budget")             << QStringLiteral("abc")           << -13 << 0;
    // clang-format on
}

void TestProjectContext::cutsCombined()
{
    QFETCH(QString, readme);
    QFETCH(int, slack);
    QFETCH(int, expected);
    ProjectContext context;
    context.readme = readme;
    // A limit of 1048576 is far above these texts, so this is the uncut form from which the real
    // limit is worked out.
    const QString whole = context.combined(1 << 20);
    const QString cut = context.combined(whole.toUtf8().size() + slack);
    QCOMPARE(cut, expected < 0 ? whole : whole.left(expected));
}

void TestProjectContext::gathersInBackgroundAndProbe()
{
    Project project;
    project.write(QStringLiteral("README.md"), "Hallo \xc3\xbc");
    project.write(QStringLiteral("Makefile"), "all:");
    project.initRepo(1);
    const ProjectContext direct = ProjectContext::gather(project.path());
    // The background run must equal the direct one in full. The repository is finished before
    // either starts, so both see the same commit.
    QCOMPARE(Async::runToCompletion(ProjectContext::gatherInBackground(project.path())), direct);

    const auto probed = testing::runProbe({QStringLiteral("context"), project.path(), QStringLiteral("100000")});
    QCOMPARE(probed.exitCode, 0);
    QCOMPARE(probed.out, direct.combined(100000).toUtf8());
    // The README is untracked and still gathered. The tree follows it directly, since a Makefile
    // is a configuration file and not a manifest, so there is no build section between them.
    QVERIFY(probed.out.startsWith("## README\nHallo \xc3\xbc\n\n## Verzeichnisse (Tiefe 2)\n"));

    const auto small = testing::runProbe({QStringLiteral("context"), project.path(), QStringLiteral("12")});
    // 12 characters are the 10 of the heading and "Ha".
    QCOMPARE(small.out, QByteArray("## README\nHa"));
    // A limit that is left out and one that is not a number both end the probe with exit code 2.
    QCOMPARE(testing::runProbe({QStringLiteral("context"), project.path()}).exitCode, 2);
    QCOMPARE(testing::runProbe({QStringLiteral("context"), project.path(), QStringLiteral("many")}).exitCode, 2);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProjectContext)
#include "TestProjectContext.moc"
