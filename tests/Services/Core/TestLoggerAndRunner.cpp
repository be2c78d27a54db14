/*
 * Tests the log file, the child process runner, the argument lists for the agent tools, and the
 * probe program that reaches the first two from outside. The log tests share one file in a
 * temporary home, so they look for their own lines rather than count on an empty file, and they
 * flush before reading. The runner tests start real commands and check the decoded streams, the
 * status and, where signals matter, the time taken. A status is the exit code, or the signal
 * number when a signal ended the child.
 */
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include "ProbeRunner.h"
#include "Services/Agents/AgentTools.h"
#include "Services/Core/Async.h"
#include "Services/Core/Subprocess.h"
#include "Services/Core/TolvarLogger.h"
#include "TempHome.h"

using namespace tolvar;
using namespace std::chrono_literals;

namespace {

// Gives the permission bits only, for example 0600 for a regular file of mode 0100600. lstat does
// not follow a symbolic link, and the -1 for a failed call matches no expected mode.
int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestLoggerAndRunner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void logsLinesFromManyThreads();
    void keepsMessageUnchanged();
    void rotatesAndStaysPrivate();
    void runnerCollectsStreams_data();
    void runnerCollectsStreams();
    void runnerDecodesLeniently_data();
    void runnerDecodesLeniently();
    void runnerDrainsLargeStderr();
    void runnerStopsAChildThatWritesWithoutEnd();
    void runnerTimesOut();
    void runnerKillsChildThatIgnoresTerm();
    void runnerReportsLaunchError();
    void runnerRunsInFolder();
    void runnerRunsInParallel();
    void agentCommandLines();
    void probeLogAndRun();

private:
    QByteArray logContent() const;
    std::unique_ptr<testing::TempHome> m_home;
};

void TestLoggerAndRunner::initTestCase()
{
    m_home = std::make_unique<testing::TempHome>();
}

QByteArray TestLoggerAndRunner::logContent() const
{
    TolvarLogger::flush();
    QFile f(m_home->home() + QStringLiteral("/Library/Logs/Tolvar/tolvar.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TestLoggerAndRunner::logsLinesFromManyThreads()
{
    QCOMPARE(TolvarLogger::filePath(), m_home->home() + QStringLiteral("/Library/Logs/Tolvar/tolvar.log"));
    QList<QFuture<void>> workers;
    for (int t = 0; t < 4; ++t) {
        workers << QtConcurrent::run([t] {
            for (int i = 0; i < 50; ++i)
                TolvarLogger::info(QStringLiteral("worker %1 line %2 %3").arg(t).arg(i).arg(QString(200, QLatin1Char('x'))));
        });
    }
    for (auto &w : workers)
        w.waitForFinished();
    const QList<QByteArray> lines = logContent().split('\n');
    // The anchors and the exact 200 x reject a line that another thread's text has run into.
    static const QRegularExpression shape(QStringLiteral(
        "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] INFO worker \\d line \\d+ x{200}$"));
    int matching = 0;
    for (const QByteArray &line : lines)
        matching += shape.match(QString::fromUtf8(line)).hasMatch() ? 1 : 0;
    // 4 threads with 50 lines each; the empty piece after the last line feed does not match the
    // pattern and is not counted.
    QCOMPARE(matching, 200);
}

void TestLoggerAndRunner::keepsMessageUnchanged()
{
    TolvarLogger::warn(QString());
    TolvarLogger::error(QStringLiteral("zwei\nZeilen ü"));
    TolvarLogger::debug(QStringLiteral("d"));
    const QByteArray content = logContent();
    // An empty message still gets a line, with the blank after the level. A line feed inside a
    // message is written as it is, so one entry can span two lines.
    QVERIFY(content.contains("] WARN \n"));
    QVERIFY(content.contains("] ERROR zwei\nZeilen \xc3\xbc\n"));
    QVERIFY(content.endsWith("] DEBUG d\n"));
}

void TestLoggerAndRunner::rotatesAndStaysPrivate()
{
    const QString path = TolvarLogger::filePath();
    TolvarLogger::info(QStringLiteral("erste Zeile"));
    TolvarLogger::flush();
    QCOMPARE(modeOf(QFileInfo(path).path()), 0700);
    // A file another program left readable is made private again.
    QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther));
    TolvarLogger::info(QStringLiteral("noch eine"));
    TolvarLogger::flush();
    QCOMPARE(modeOf(path), 0600);

    // 24 MiB of lines: the file never passes 10 MiB and one older file is kept.
    const QString filler(10 * 1024, QLatin1Char('f'));
    // Each entry is a little over 10 KiB, so the loop writes more than two full files and forces
    // at least two rotations. The size is looked at every 200 entries, about 2 MiB apart, to catch
    // a file that grows too far in between.
    for (int i = 0; i < 2400; ++i) {
        TolvarLogger::debug(QStringLiteral("flut %1 ").arg(i) + filler);
        if (i % 200 == 0) {
            TolvarLogger::flush();
            QVERIFY(QFileInfo(path).size() <= 10 * 1024 * 1024);
        }
    }
    TolvarLogger::info(QStringLiteral("letzte Zeile"));
    TolvarLogger::flush();
    const QFileInfo current(path);
    const QFileInfo older(path + QStringLiteral(".1"));
    QVERIFY(current.size() <= 10 * 1024 * 1024);
    QVERIFY(older.exists() && older.size() <= 10 * 1024 * 1024 && older.size() > 9 * 1024 * 1024);
    // At least two rotations have taken place, so a later one must have replaced the first older
    // file.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".2")));
    QVERIFY(logContent().endsWith("] INFO letzte Zeile\n"));
    QCOMPARE(modeOf(older.filePath()), 0600);
}

void TestLoggerAndRunner::runnerCollectsStreams_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("status");
    // clang-format off
    QTest::newRow("both streams")  << QStringLiteral("printf 'a b\\n'; printf 'oops' >&2; exit 3") << QStringLiteral("a b\n") << QStringLiteral("oops") << 3;
    // The octal escapes are the bytes FF and FE, which never occur in UTF-8. Strict decoding then
    // gives an empty text for that stream, while stderr is decoded on its own and kept.
    QTest::newRow("invalid utf8")  << QStringLiteral("printf '\\377\\376'; printf 'ok' >&2") << QString() << QStringLiteral("ok") << 0;
    QTest::newRow("umlaut kept")   << QStringLiteral("printf '\\303\\274'") << QStringLiteral("ü") << QString() << 0;
    QTest::newRow("killed by sig") << QStringLiteral("kill -TERM $$") << QString() << QString() << 15;
    // clang-format on
}

void TestLoggerAndRunner::runnerCollectsStreams()
{
    QFETCH(QString, script);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, status);
    const auto r = Async::runToCompletion(Subprocess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}));
    QCOMPARE(r.stdout, out);
    QCOMPARE(r.stderr, err);
    QCOMPARE(r.status, status);
}

// Lenient decoding keeps valid UTF-8 sequences and turns each byte that belongs to none into the
// character with the same number, as in Latin-1. The literals are split where a following letter
// would be read as part of the hex escape.
void TestLoggerAndRunner::runnerDecodesLeniently_data()
{
    QTest::addColumn<QByteArray>("bytes");   // what the child prints
    QTest::addColumn<QString>("lenient");
    QTest::addColumn<bool>("strictKeeps");   // whether strict decoding keeps it
    // clang-format off
    QTest::newRow("plain utf8")          << QByteArray("Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x8c\xb1") << QStringLiteral("Größe 🌱") << true;
    QTest::newRow("latin-1 line")        << QByteArray("Gr\xf6\xdf" "e\n")                    << QStringLiteral("Größe\n") << false;
    // The valid pair C3 B6 becomes one ö although FC later on the same line is invalid, so the
    // choice is made per sequence, not per line.
    QTest::newRow("both on one line")    << QByteArray("J\xc3\xb6rg \xfc\n2")             << QStringLiteral("Jörg ü\n2") << false;
    QTest::newRow("lead at the end")     << QByteArray("ab\xc3")                         << QStringLiteral("ab\u00c3") << false;
    // Decoded without a check, C0 AF would give a slash (0 and 2F); a sequence longer than needed
    // counts as invalid.
    QTest::newRow("overlong slash")      << QByteArray("\xc0\xaf")                       << QStringLiteral("\u00c0\u00af") << false;
    QTest::newRow("surrogate half")      << QByteArray("\xed\xa0\x80")                   << QStringLiteral("\u00ed\u00a0\u0080") << false;
    QTest::newRow("beyond U+10FFFF")     << QByteArray("\xf4\x90\x80\x80")               << QStringLiteral("\u00f4\u0090\u0080\u0080") << false;
    QTest::newRow("lone continuation")   << QByteArray("a\x80" "b")                          << QStringLiteral("a\u0080b") << false;
    // clang-format on
}

void TestLoggerAndRunner::runnerDecodesLeniently()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lenient);
    QFETCH(bool, strictKeeps);
    const QString file = m_home->writeFile(QStringLiteral("bytes.bin"), bytes);
    // The sh after the script becomes $0 and the file $1, so the path is not pasted into the
    // script text and needs no escaping there. Printing it twice checks both streams.
    const QStringList cat{QStringLiteral("-c"), QStringLiteral("cat \"$1\"; cat \"$1\" >&2"), QStringLiteral("sh"), file};
    const Subprocess::Result kept =
        Subprocess::runBlocking(QStringLiteral("/bin/sh"), cat, std::nullopt, Subprocess::Decoding::Lenient);
    QCOMPARE(kept.stdout, lenient);
    QCOMPARE(kept.stderr, lenient);
    // Other callers keep the strict reading.
    const Subprocess::Result strict = Subprocess::runBlocking(QStringLiteral("/bin/sh"), cat);
    QCOMPARE(strict.stdout, strictKeeps ? lenient : QString());
}

void TestLoggerAndRunner::runnerDrainsLargeStderr()
{
    // Six million bytes are far more than a pipe holds. If stderr were not read while the child
    // runs, the child would block in its write until the 60 second timeout.
    const auto r = Async::runToCompletion(Subprocess::run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 6000000 /dev/zero | tr '\\0' e >&2")},
        std::nullopt, 60));
    QCOMPARE(r.status, 0);
    QCOMPARE(r.stdout, QString());
    QCOMPARE(r.stderr.size(), 6000000);
}

void TestLoggerAndRunner::runnerStopsAChildThatWritesWithoutEnd()
{
    const QString shell = QStringLiteral("/bin/sh");
    const QStringList endless{QStringLiteral("-c"), QStringLiteral("yes")};
    // The 60 second timeout is far off, so the byte limit has to end this child. It does so with
    // signal 9, and the output read so far is dropped, not returned cut.
    const auto flood = Async::runToCompletion(Subprocess::run(shell, endless, std::nullopt, 60, 1024 * 1024));
    QVERIFY(flood.outputCut);
    QCOMPARE(flood.stdout, QString());
    QCOMPARE(flood.status, 9);
    // Up to the limit, on either stream, the run is as always.
    const QStringList exact{QStringLiteral("-c"), QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' e >&2")};
    const auto full = Async::runToCompletion(Subprocess::run(shell, exact, std::nullopt, 60, 1024 * 1024));
    QVERIFY(!full.outputCut);
    QCOMPARE(full.status, 0);
    QCOMPARE(full.stderr.size(), 1024 * 1024);
    // 1048577 is one byte over 1024 * 1024, which together with the run above fixes the limit as
    // inclusive.
    const QStringList over{QStringLiteral("-c"), QStringLiteral("head -c 1048577 /dev/zero | tr '\\0' e >&2")};
    QVERIFY(Async::runToCompletion(Subprocess::run(shell, over, std::nullopt, 60, 1024 * 1024)).outputCut);
}

void TestLoggerAndRunner::runnerTimesOut()
{
    QElapsedTimer clock;
    clock.start();
    const auto slow = Async::runToCompletion(
        Subprocess::run(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, std::nullopt, 2));
    // SIGTERM comes after 2 seconds; the 10 second bound below is well short of the 30 the child
    // would sleep.
    QCOMPARE(slow.status, 15);
    QVERIFY(Subprocess::isTimeoutStatus(slow.status));
    QVERIFY(clock.elapsed() < 10000);

    // A quick child is not signalled after it is done, and keeps its own code.
    const auto quick = Async::runToCompletion(
        Subprocess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")}, std::nullopt, 1));
    QCOMPARE(quick.status, 4);
}

void TestLoggerAndRunner::runnerKillsChildThatIgnoresTerm()
{
    QElapsedTimer clock;
    clock.start();
    // An ignored signal stays ignored in the processes the shell starts, so SIGTERM ends neither
    // the shell nor its sleeps. The background sleep also holds the output pipes, so waiting for
    // those to close after killing just the shell would take up to 60 seconds.
    const auto r = Async::runToCompletion(Subprocess::run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; sleep 60 & wait; sleep 60")},
        std::nullopt, 1));
    QCOMPARE(r.status, 9);
    QVERIFY2(clock.elapsed() < 15000, "the kill signal must follow the terminate signal");
}

void TestLoggerAndRunner::runnerReportsLaunchError()
{
    try {
        Async::runToCompletion(Subprocess::run(m_home->path(QStringLiteral("no-such-tool")), {}, std::nullopt, 1));
        QFAIL("expected a launch error");
    } catch (const Subprocess::LaunchError &e) {
        QVERIFY(!e.message().isEmpty());
    }
    // A file that is not executable refuses to start as well.
    const QString plain = m_home->writeFile(QStringLiteral("plain.txt"), "hello");
    QVERIFY_THROWS_EXCEPTION(Subprocess::LaunchError, Async::runToCompletion(Subprocess::run(plain, {})));
}

void TestLoggerAndRunner::runnerRunsInFolder()
{
    QDir().mkpath(m_home->path(QStringLiteral("work")));
    const auto inFolder = Async::runToCompletion(
        Subprocess::run(QStringLiteral("/bin/pwd"), {}, m_home->path(QStringLiteral("work"))));
    // canonicalPath is needed because pwd prints the path with symbolic links resolved, and the
    // temporary folder may lie behind one.
    QCOMPARE(inFolder.stdout.trimmed(), QDir(m_home->path(QStringLiteral("work"))).canonicalPath());
    // An empty folder text acts like none given: the child starts in the test's own current
    // folder.
    const auto emptyCwd = Async::runToCompletion(Subprocess::run(QStringLiteral("/bin/pwd"), {}, QString()));
    QCOMPARE(emptyCwd.stdout.trimmed(), QDir::currentPath());
}

void TestLoggerAndRunner::runnerRunsInParallel()
{
    QElapsedTimer clock;
    clock.start();
    QList<int> statuses;
    Async::runToCompletion(Async::boundedGroup<int, Subprocess::Result>(
        {1, 2, 3, 4}, 4,
        [](int i) {
            return Subprocess::run(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), QStringLiteral("sleep 1; exit %1").arg(i)});
        },
        [&](int, Subprocess::Result r) { statuses << r.status; }));
    // All four end at about the same time in no fixed order, hence the sorting. One after another
    // they would need at least 4 seconds, over the 3.5 allowed.
    std::sort(statuses.begin(), statuses.end());
    QCOMPARE(statuses, (QList<int>{1, 2, 3, 4}));
    QVERIFY2(clock.elapsed() < 3500, "four one-second children must run side by side");
}

void TestLoggerAndRunner::agentCommandLines()
{
    using namespace AgentTools;
    // The provider auto adds no --provider option, while a named one does. The prompt stays last.
    QCOMPARE(jcodeRunArguments(QStringLiteral("m"), QStringLiteral("auto"), JcodeTools::None, QStringLiteral("P")),
             (QStringList{"run", "--model", "m", "--tool-profile", "none", "--json", "--quiet", "--no-update", "P"}));
    QCOMPARE(jcodeRunArguments(QStringLiteral("m"), QStringLiteral("openai"), JcodeTools::ReadOnly, QStringLiteral("P")),
             (QStringList{"run", "--model", "m", "--provider", "openai", "--tools", "read,grep,glob", "--json", "--quiet",
                          "--no-update", "P"}));
    QCOMPARE(kimiRunArguments(QStringLiteral("P"), QString()), (QStringList{"-p", "P", "--output-format", "text"}));
    QCOMPARE(kimiRunArguments(QStringLiteral("P"), QStringLiteral("k2")),
             (QStringList{"-p", "P", "--output-format", "text", "-m", "k2"}));
    QCOMPARE(jcodeProtocolArguments(QStringLiteral("claude")), (QStringList{"acp", "--provider", "claude", "--no-update"}));
    QCOMPARE(kimiProtocolArguments(), QStringList{"acp"});
}

void TestLoggerAndRunner::probeLogAndRun()
{
    auto logged = testing::runProbe({QStringLiteral("log"), QStringLiteral("WARN"), QStringLiteral("probe: hallo")});
    QCOMPARE(logged.exitCode, 0);
    QVERIFY(logContent().contains("] WARN probe: hallo\n"));

    auto ran = testing::runProbe({"run", "--timeout", "5", "--", "/bin/sh", "-c", "printf out; printf err >&2; exit 2"});
    // The probe's own exit code is 0 although the child ended with 2; the child's status is
    // reported in the JSON.
    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.out, QByteArray(R"({"status":2,"stderr":"err","stdout":"out"})" "\n"));

    auto missing = testing::runProbe({"run", "--", m_home->path(QStringLiteral("nothing-here"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(!missing.err.isEmpty());

    // Code 2 stands for a wrong call: an unknown level, a command without the -- before it, and an
    // unknown area. Code 1 above means the child could not be started.
    QCOMPARE(testing::runProbe({"log", "LOUD", "x"}).exitCode, 2);
    QCOMPARE(testing::runProbe({"run", "/bin/true"}).exitCode, 2);
    QCOMPARE(testing::runProbe({"nosucharea"}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestLoggerAndRunner)
#include "TestLoggerAndRunner.moc"
