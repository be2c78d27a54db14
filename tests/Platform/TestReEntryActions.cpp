/*
 * Checks ReEntryActions by what it makes other programs do. The terminal, file opener, editor and
 * agent tools are shell scripts that write the arguments or working folder they receive into text
 * files under one temporary home; the tests poll those files, since a started program may still be
 * running when the call returns. initTestCase writes the scripts once, and init runs before each
 * test row to give it a fresh number and clear the agent's record. README loading is tested on
 * files written into that same home, and probeVerbs goes through the same actions again from a
 * separate probe process.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <sys/stat.h>

#include "Platform/ReEntryActions.h"
#include "ProbeRunner.h"
#include "TempHome.h"

using namespace tolvar;
using namespace tolvar::testing;

// The re-entry actions start other programs; fake ones in the test's PATH
// record what reached them.
class TestReEntryActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void loadReadmeTakesFirstReadable_data();
    void loadReadmeTakesFirstReadable();
    void agentGetsFolderAndTaskLiterally_data();
    void agentGetsFolderAndTaskLiterally();
    void noTerminalStartsNothing();
    void editorGetsTheFolder();
    void editorFallsBackWithoutLauncher();
    void terminalStartsInTheFolder();
    void readmeSkipsWhatIsNoRegularFile();
    void longReadmeIsCut_data();
    void longReadmeIsCut();
    void probeVerbs();

private:
    QString readAll(const QString &relative) const;
    // Lives for the whole run, so records written by the scripts outlast the test that caused
    // them. A test that waits for a file which an earlier one may have written has to remove it
    // first.
    std::unique_ptr<TempHome> m_home;
    // Goes up once per data row, not once per test function, so folder names built from it, such
    // as "readme%1", never meet files left by another row.
    int m_case = 0;
};

void TestReEntryActions::initTestCase()
{
    m_home = std::make_unique<TempHome>();
    // The terminal runs its command at once, with a shell that ends at once;
    // started without one it notes the folder it opened in.
    m_home->writeScript(QStringLiteral("x-terminal-emulator"),
                        "#!/bin/sh\nif [ $# -eq 0 ]; then pwd > \"" + m_home->path(QStringLiteral("terminal.txt")).toUtf8()
                            + "\"; exit 0; fi\n[ \"$1\" = -e ] || exit 3\nshift\nSHELL=/bin/true exec \"$@\"\n");
    // The output path is absolute because the script inherits its working folder from whoever
    // starts it. The file is written in place and can be seen half filled, so readers retry on its
    // content and not on its existence.
    m_home->writeScript(QStringLiteral("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \""
                                                        + m_home->path(QStringLiteral("opened.txt")).toUtf8() + "\"\n");
    // Each agent tool writes its working folder and then one argument a line.
    const QByteArray agent = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
                             + m_home->path(QStringLiteral("agent.tmp")).toUtf8() + "\"\nmv \""
                             + m_home->path(QStringLiteral("agent.tmp")).toUtf8() + "\" \""
                             + m_home->path(QStringLiteral("agent.txt")).toUtf8() + "\"\n";
    // Both tools share one script and one record. It is filled as agent.tmp and then renamed, so
    // agent.txt is complete as soon as it exists and a test may read it just once.
    m_home->writeScript(QStringLiteral("jcode"), agent);
    m_home->writeScript(QStringLiteral("kimi"), agent);
    m_home->writeScript(QStringLiteral("code"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \""
                                                    + m_home->path(QStringLiteral("code.txt")).toUtf8() + "\"\n");
}

void TestReEntryActions::init()
{
    ++m_case;
    // Without this the wait for agent.txt would end at once on the record of the row before.
    QFile::remove(m_home->path(QStringLiteral("agent.txt")));
    // A value from the user's environment, or the one noTerminalStartsNothing sets, would name a
    // terminal other than the fake x-terminal-emulator.
    qunsetenv("TERMINAL");
}

QString TestReEntryActions::readAll(const QString &relative) const
{
    // A missing file reads as an empty string, which lets the retrying comparisons treat "not
    // written yet" like any other mismatch and go on waiting.
    QFile file(m_home->path(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TestReEntryActions::loadReadmeTakesFirstReadable_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<QString>("expected"); // empty: none

    // An empty file does not end the search, whereas the blank text two rows further down does:
    // only a file without content is passed over.
    QTest::newRow("empty first, text later")
        << QStringList{QStringLiteral("README.md"), QStringLiteral("README.txt")}
        << QList<QByteArray>{"", "Hallo"} << QStringLiteral("Hallo");
    QTest::newRow("invalid UTF-8 only") << QStringList{QStringLiteral("README.md")}
                                        << QList<QByteArray>{"\xff\xfe kaputt"} << QString();
    QTest::newRow("blank text counts") << QStringList{QStringLiteral("readme.md"), QStringLiteral("README")}
                                       << QList<QByteArray>{"  \n", "später"} << QStringLiteral("  \n");
    // The files are written in the opposite order to the one expected, so the result must come
    // from the order of the candidate names: Readme.md goes before README.markdown.
    QTest::newRow("order of names") << QStringList{QStringLiteral("README.markdown"), QStringLiteral("Readme.md")}
                                    << QList<QByteArray>{"letzter", "zweiter"} << QStringLiteral("zweiter");
    QTest::newRow("nothing") << QStringList{QStringLiteral("NOTES.md")} << QList<QByteArray>{"x"} << QString();
}

void TestReEntryActions::loadReadmeTakesFirstReadable()
{
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);
    QFETCH(QString, expected);
    const QString folder = QStringLiteral("readme%1").arg(m_case);
    // The files come before the folder made below. In the row that has its own README.txt, mkpath
    // then fails on the existing file and leaves it alone; in the other rows README.txt becomes a
    // folder.
    for (int i = 0; i < names.size(); ++i)
        m_home->writeFile(folder + QLatin1Char('/') + names.at(i), contents.at(i));
    // A folder under a candidate's name is skipped like an unreadable file.
    QDir().mkpath(m_home->path(folder + QStringLiteral("/README.txt")));

    const std::optional<QString> text = ReEntryActions::loadReadme(m_home->path(folder));
    // An empty expectation stands for "no README", so a row cannot ask for a README whose text is
    // empty.
    if (expected.isEmpty())
        QCOMPARE(text, std::nullopt);
    else
        QCOMPARE(text, expected);
}

void TestReEntryActions::agentGetsFolderAndTaskLiterally_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("jcode runs") << QStringLiteral("demo") << QStringLiteral("Fix it") << QStringLiteral("jcode")
                                << QStringList{QStringLiteral("run"), QStringLiteral("Fix it")};
    QTest::newRow("kimi without run") << QStringLiteral("demo") << QStringLiteral("Tests schreiben")
                                      << QStringLiteral("kimi") << QStringList{QStringLiteral("Tests schreiben")};
    QTest::newRow("double quotes become apostrophes")
        << QStringLiteral("demo") << QStringLiteral("Sag \"hallo\"") << QStringLiteral("kimi")
        << QStringList{QStringLiteral("Sag 'hallo'")};
    // The "\\n" is a backslash and the letter n, not a line break. A real line break would split
    // the argument over two lines of agent.txt and upset the comparison.
    const QString nasty = QStringLiteral("it's $HOME `id` $(id) \\n !! \"q\"");
    // If a shell evaluated the task, touch would leave "pwned" in the working folder, which is the
    // place the test looks at in the end.
    QTest::newRow("quotes, variables and substitutions")
        << QStringLiteral("it's \"q\" $HOME") << QStringLiteral("Fix \"it\"; $(touch pwned)") << QStringLiteral("kimi")
        << QStringList{QStringLiteral("Fix 'it'; $(touch pwned)")};
    QTest::newRow("shell characters stay text")
        << QStringLiteral("o'neil $HOME `x` \\ !") << nasty << QStringLiteral("jcode")
        << QStringList{QStringLiteral("run"), QStringLiteral("it's $HOME `id` $(id) \\n !! 'q'")};
}

void TestReEntryActions::agentGetsFolderAndTaskLiterally()
{
    QFETCH(QString, folderName);
    QFETCH(QString, action);
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    // The row number is a parent folder of its own, so the folder name under test stays exactly as
    // given, quotes and dollar signs included.
    const QString folder = m_home->path(QStringLiteral("agent%1/").arg(m_case) + folderName);
    QVERIFY(QDir().mkpath(folder));

    ReEntryActions::startAgent(folder, action, tool);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home->path(QStringLiteral("agent.txt"))), 10000);
    // For the first row the file holds the folder, "run" and "Fix it", each ended by a line break.
    // Splitting gives four parts: the last is empty and proves the final line break, the first is
    // the folder, and what remains must equal the arguments.
    QStringList lines = readAll(QStringLiteral("agent.txt")).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeFirst(), QFileInfo(folder).canonicalFilePath());
    QCOMPARE(lines, arguments);
    // Nothing of the task ran as a command.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/pwned")));
}

void TestReEntryActions::noTerminalStartsNothing()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    QCOMPARE(ReEntryActions::agentCommandLine(QStringLiteral("/tmp"), QStringLiteral("x"), QStringLiteral("kimi")),
             std::nullopt);
    // PATH still leads nowhere here, so a command can only come about if the terminal named in
    // TERMINAL is accepted without being found there.
    qputenv("TERMINAL", "my-term");
    const auto command =
        ReEntryActions::agentCommandLine(QStringLiteral("/tmp"), QStringLiteral("x"), QStringLiteral("kimi"));
    // Put back before the result is checked, because a failing QVERIFY returns at once and later
    // tests need the fake programs on PATH.
    qputenv("PATH", path);
    QVERIFY(command);
    QCOMPARE(command->first(), QStringLiteral("my-term"));
    // Only the tail is compared: folder, tool and task arrive as three separate arguments,
    // whatever stands between them and the terminal's name.
    QCOMPARE(command->mid(command->size() - 3),
             (QStringList{QStringLiteral("/tmp"), QStringLiteral("kimi"), QStringLiteral("x")}));
}

void TestReEntryActions::editorGetsTheFolder()
{
    const QString folder = m_home->path(QStringLiteral("editor folder"));
    QDir().mkpath(folder);
    ReEntryActions::openEditor(folder);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(QStringLiteral("code.txt")), folder + QLatin1Char('\n'), 10000);
}

void TestReEntryActions::editorFallsBackWithoutLauncher()
{
    // env answers 127 when "code" is nowhere on the search path.
    const QString folder = m_home->path(QStringLiteral("no editor"));
    QDir().mkpath(folder);
    // The record must be gone, or the comparison at the end could pass on an older one.
    QFile::remove(m_home->path(QStringLiteral("opened.txt")));
    const QString code = m_home->bin() + QStringLiteral("/code");
    QVERIFY(QFile::rename(code, code + QStringLiteral(".off")));
    bool ended = false;
    ReEntryActions::openEditor(folder, [&ended]() { ended = true; });
    // The launcher may come back only after the attempt has ended; restored earlier, it could
    // still be found and the fallback would not happen.
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QVERIFY(QFile::rename(code + QStringLiteral(".off"), code));
    QTRY_COMPARE_WITH_TIMEOUT(readAll(QStringLiteral("opened.txt")),
                              QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QLatin1Char('\n'), 10000);
}

void TestReEntryActions::terminalStartsInTheFolder()
{
    // Had a shell expanded or unquoted this name on the way, the terminal would report a different
    // folder or none.
    const QString folder = m_home->path(QStringLiteral("term $HOME 'x'"));
    QDir().mkpath(folder);
    ReEntryActions::openTerminal(folder);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(QStringLiteral("terminal.txt")),
                              QFileInfo(folder).canonicalFilePath() + QLatin1Char('\n'), 10000);
}

void TestReEntryActions::readmeSkipsWhatIsNoRegularFile()
{
    // A FIFO would block a plain read for good; a link may lead anywhere.
    const QString folder = m_home->path(QStringLiteral("special"));
    QDir().mkpath(folder);
    // Mode 0600 makes the FIFO readable for its owner, so it has to be skipped for its type and
    // not for lack of permission.
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/README.md")).constData(), 0600) == 0);
    m_home->writeFile(QStringLiteral("outside.txt"), "geheim");
    QVERIFY(QFile::link(m_home->path(QStringLiteral("outside.txt")), folder + QStringLiteral("/Readme.md")));
    QCOMPARE(ReEntryActions::loadReadme(folder), std::nullopt);
    // Added only after the empty result, this regular file under a later name shows that the
    // search carries on past both special entries.
    m_home->writeFile(QStringLiteral("special/README"), "echt");
    QCOMPARE(ReEntryActions::loadReadmeHead(folder), (ReEntryActions::Readme{QStringLiteral("echt"), false}));
}

void TestReEntryActions::longReadmeIsCut_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("shortened");

    constexpr qsizetype kMiB = 1024 * 1024;
    QByteArray lines;
    while (lines.size() <= kMiB)
        lines += "Zeile \xc3\xbc\n"; // 9 bytes, the umlaut in two
    QTest::newRow("cut at the last line end") << lines << lines.left(lines.lastIndexOf('\n', kMiB - 1) + 1) << true;
    // No line end at all: cut before the character that does not fit whole.
    const QByteArray oneLine = QByteArray(kMiB - 1, 'x') + "\xc3\xbc" + "mehr";
    // The two bytes of the umlaut lie on either side of the limit. Keeping the first alone would
    // be invalid UTF-8, so the cut falls one byte below 1 MiB.
    QTest::newRow("one line, a character on the edge") << oneLine << QByteArray(kMiB - 1, 'x') << true;
    const QByteArray exact = QByteArray(kMiB - 1, 'y') + "\n";
    QTest::newRow("exactly 1 MiB: whole") << exact << exact << false;
}

void TestReEntryActions::longReadmeIsCut()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(bool, shortened);
    const QString folder = QStringLiteral("long%1").arg(m_case);
    m_home->writeFile(folder + QStringLiteral("/README.md"), content);
    const std::optional<ReEntryActions::Readme> readme = ReEntryActions::loadReadmeHead(m_home->path(folder));
    QVERIFY(readme);
    QCOMPARE(readme->shortened, shortened);
    QVERIFY(readme->text.toUtf8().size() <= 1024 * 1024);
    // Compared as UTF-8 because the limit counts bytes: an umlaut is one QString unit but two
    // bytes.
    QCOMPARE(readme->text.toUtf8(), expected);
    QCOMPARE(ReEntryActions::loadReadme(m_home->path(folder)), readme->text);
}

void TestReEntryActions::probeVerbs()
{
    const QString folder = m_home->path(QStringLiteral("probe dir"));
    m_home->writeFile(QStringLiteral("probe dir/README.txt"), "Hallo\n");
    testing::ProbeOutput out = testing::runProbe({QStringLiteral("reentry"), QStringLiteral("readme"), folder});
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.out, QByteArray("Hallo\n"));
    out = testing::runProbe({QStringLiteral("reentry"), QStringLiteral("readme"), m_home->path(QStringLiteral("none"))});
    QCOMPARE(out.out.trimmed(), QByteArray("none"));

    out = testing::runProbe({QStringLiteral("reentry"), QStringLiteral("agent"), folder, QStringLiteral("Sag \"a\""),
                             QStringLiteral("jcode")});
    QCOMPARE(out.exitCode, 0);
    const QJsonArray argv = QJsonDocument::fromJson(out.out).array();
    // The probe prints the command line as a JSON array. Counting from the end keeps the check
    // free of the terminal and wrapper arguments in front.
    QCOMPARE(argv.at(argv.size() - 4).toString(), folder);
    QCOMPARE(argv.at(argv.size() - 3).toString(), QStringLiteral("jcode"));
    QCOMPARE(argv.at(argv.size() - 2).toString(), QStringLiteral("run"));
    QCOMPARE(argv.last().toString(), QStringLiteral("Sag 'a'"));
    // The probe also starts the command it prints, and init had removed agent.txt, so the file can
    // only come from this start.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home->path(QStringLiteral("agent.txt"))), 10000);

    // No launcher: after the wait the file manager has the folder.
    QFile::remove(m_home->path(QStringLiteral("opened.txt")));
    const QString code = m_home->bin() + QStringLiteral("/code");
    QVERIFY(QFile::rename(code, code + QStringLiteral(".off")));
    out = testing::runProbe({QStringLiteral("reentry"), QStringLiteral("editor"), folder});
    // Restored before the output is checked, so that a failed comparison does not leave the
    // launcher renamed.
    QVERIFY(QFile::rename(code + QStringLiteral(".off"), code));
    QCOMPARE(out.out.trimmed(), QByteArray("none"));
    QTRY_COMPARE_WITH_TIMEOUT(readAll(QStringLiteral("opened.txt")),
                              QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QLatin1Char('\n'), 10000);
}

// Needs no display, yet gives the tests a QCoreApplication, whose events are processed while the
// QTRY macros wait.
QTEST_GUILESS_MAIN(TestReEntryActions)
#include "TestReEntryActions.moc"
