/*
 * Checks the way of a crash from the dying process to the saved report. A real crash would end the
 * test itself, so a probe program is started that installs the handler and dies on purpose; the
 * test then reads its exit status and the log it left. Draining turns the log lines into records
 * of a CrashCache, and a log goes away once its records are saved. Each case has its own project
 * name or file, because the probe and the test find the log by project. The temporary home from
 * initTestCase must exist before any of this.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "LiveProbe.h"
#include "RecordingStorage.h"
#include "Core/Storage.h"
#include "TempHome.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Handed to the probe so that it runs in the same environment as this process and resolves the
// same log path.
extern char **environ;

using namespace vnk;

namespace {
// Runs the probe and returns the signal that ended it (0: it exited).
int dyingSignal(const QStringList &args)
{
    // Owns the argument texts. The pointers in argv refer into these arrays, so the list is filled
    // completely before they are taken and stays alive until the probe has started.
    QList<QByteArray> storage{QByteArray(TOLVAR_PROBE_PATH)};
    for (const QString &a : args)
        storage.append(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The probe's error output is dropped and its input is empty, so a crash message does not mix
    // with the test log and the probe cannot wait for input.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, TOLVAR_PROBE_PATH, &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A negative result above means the probe could not be started or waited for. It matches no
    // signal number, so the comparison fails.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker tells a missing log from an empty one, which a plain empty array could not.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestKitCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signals_data();
    void signals();
    void realFaults_data();
    void realFaults();
    void uncaughtException_data();
    void uncaughtException();
    void chainsWithAnotherHandler_data();
    void chainsWithAnotherHandler();
    void drainBeforeCrashInSameProcess();
    void drainTable_data();
    void drainTable();
    void unsavableCacheKeepsLog();
    void cacheKeepsWhatItCannotRead();
    void logNames();

private:
    // The log path is optional; the tests rely on it being present and take the value directly.
    QString logOf(const QString &project) const { return *CrashHandler::defaultLogURL(project); }
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestKitCrash::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
}

void TestKitCrash::signals_data()
{
    // The name goes to the probe, the number is what the system reports and the log prints. The
    // numbers are those of Linux, where SIGBUS is 7.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    // clang-format off
    QTest::newRow("SIGABRT") << "ABRT" << 6;
    QTest::newRow("SIGILL")  << "ILL"  << 4;
    QTest::newRow("SIGSEGV") << "SEGV" << 11;
    QTest::newRow("SIGFPE")  << "FPE"  << 8;
    QTest::newRow("SIGBUS")  << "BUS"  << 7;
    QTest::newRow("SIGTRAP") << "TRAP" << 5;
    // clang-format on
}

void TestKitCrash::signals()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    // A separate project per row, such as sig-ABRT, gives each crash its own log, so the exact
    // comparison sees one record.
    const QString project = QStringLiteral("sig-") + name;
    QCOMPARE(dyingSignal({QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("die"), QStringLiteral("--project"), project, QStringLiteral("--signal"), name}), number);
    // Both places take the number: signal 11 gives "Fatal signal 11", a TAB, "native crash (SIG
    // 11)" and a line feed. The probe must also die by that same signal, so the handler may not
    // swallow it.
    const QByteArray expected = QStringLiteral("Fatal signal %1\tnative crash (SIG %1)\n").arg(number).toUtf8();
    QCOMPARE(readAll(logOf(project)), expected);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(logOf(project)).constData(), &st), 0);
    // The log may hold private details, so it is readable and writable by its owner alone.
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestKitCrash::realFaults_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("null write") << "--segv";
    // With the normal stack used up, a handler can run only on an alternate signal stack. A
    // complete record here shows that one is in place.
    QTest::newRow("stack overflow") << "--overflow";
}

void TestKitCrash::realFaults()
{
    QFETCH(QString, how);
    const QString project = QStringLiteral("fault") + how;
    QCOMPARE(dyingSignal({QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("die"), QStringLiteral("--project"), project, how}), SIGSEGV);
    // Both faults arrive as SIGSEGV and must leave the same single line as a raised signal.
    QCOMPARE(readAll(logOf(project)), QByteArray("Fatal signal 11\tnative crash (SIG 11)\n"));
}

void TestKitCrash::uncaughtException_data()
{
    QTest::addColumn<bool>("thread");
    QTest::newRow("main thread") << false;
    QTest::newRow("worker thread") << true;
}

void TestKitCrash::uncaughtException()
{
    QFETCH(bool, thread);
    const QString project = thread ? QStringLiteral("throw-thread") : QStringLiteral("throw-main");
    // The message contains a TAB and a line feed, the two characters that separate fields and
    // records in the log. Both must turn into spaces, or one exception would read as several
    // records.
    QStringList args{QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("die"), QStringLiteral("--project"), project,
                     QStringLiteral("--throw"), QStringLiteral("kaputt\tmit\nZeilen")};
    if (thread)
        args.append(QStringLiteral("--thread"));
    // An uncaught exception ends in std::terminate, which aborts. The log therefore gets a record
    // for the exception and then one for signal 6.
    QCOMPARE(dyingSignal(args), SIGABRT);
    const QList<QByteArray> lines = readAll(logOf(project)).split('\n');
    QCOMPARE(lines.size(), 3); // two records and the empty rest after the last line feed
    QVERIFY2(lines.at(0).startsWith("std::runtime_error: kaputt mit Zeilen\t"), lines.at(0).constData());
    // One TAB means that the details after it contain none, so the line splits in one place.
    QCOMPARE(lines.at(0).count('\t'), 1);
    const QString details = QString::fromUtf8(lines.at(0).mid(lines.at(0).indexOf('\t') + 1));
    QVERIFY(!details.isEmpty());
    // The details are joined by this sign in place of line feeds. At most 29 joints means at most
    // 30 pieces.
    QVERIFY(details.count(QStringLiteral(" \u23CE ")) <= 29);
    QCOMPARE(lines.at(1), QByteArray("Fatal signal 6\tnative crash (SIG 6)"));
}

void TestKitCrash::chainsWithAnotherHandler_data()
{
    QTest::addColumn<QString>("order");
    // Covers both orders of installation, since the handler installed last runs first and has to
    // pass the signal on.
    QTest::newRow("other installed before") << "--chain-before";
    QTest::newRow("other installed after") << "--chain-after";
}

void TestKitCrash::chainsWithAnotherHandler()
{
    QFETCH(QString, order);
    const QString project = QStringLiteral("chain") + order;
    // The other handler writes to its own file, so each log shows whether its handler ran, and ran
    // once.
    const QString other = m_home->path(QStringLiteral("other") + order + QStringLiteral(".log"));
    QCOMPARE(dyingSignal({QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("die"), QStringLiteral("--project"), project,
                          QStringLiteral("--signal"), QStringLiteral("SEGV"), order, other}),
             SIGSEGV);
    QCOMPARE(readAll(logOf(project)), QByteArray("Fatal signal 11\tnative crash (SIG 11)\n"));
    QCOMPARE(readAll(other), QByteArray("other SIG 11\n"));
}

void TestKitCrash::drainBeforeCrashInSameProcess()
{
    const QString project = QStringLiteral("drain-first");
    // Prepares a record from an earlier run. The probe drains it and then crashes in the same
    // process, so the handler must not go on writing to a file that the drain has taken away.
    QFile log(logOf(project));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("earlier\tcrash\n");
    log.close();
    QCOMPARE(dyingSignal({QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("die"), QStringLiteral("--project"), project,
                          QStringLiteral("--drain-first"), QStringLiteral("--signal"), QStringLiteral("ABRT")}),
             SIGABRT);
    // The crash after the drain went to a fresh log at the same path.
    QCOMPARE(readAll(logOf(project)), QByteArray("Fatal signal 6\tnative crash (SIG 6)\n"));
    // The drain works on the log under this second name, and nothing may be left there once the
    // records are saved.
    QVERIFY(!QFileInfo::exists(logOf(project) + QStringLiteral(".draining")));
    // A second process drains the new log. It must report both crashes: the earlier one from the
    // saved cache and signal 6 from the log.
    const auto drained = tolvar::testing::runProbeLive({QStringLiteral("kit"), QStringLiteral("crash"), QStringLiteral("drain"), QStringLiteral("--project"), project});
    QCOMPARE(drained.exitCode, 0);
    QVERIFY(drained.out.contains("\"summary\":\"earlier\""));
    QVERIFY(drained.out.contains("\"summary\":\"Fatal signal 6\""));
    QVERIFY(!QFileInfo::exists(logOf(project)));
}

void TestKitCrash::drainTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records"); // "summary|details"
    // True when the log, or its renamed form, must still exist after the drain.
    QTest::addColumn<bool>("kept");
    // clang-format off
    QTest::newRow("blank lines between") << QByteArray("a\tone\n\n\nb\ttwo\n\nc\tthree\n") << QStringList{"a|one", "b|two", "c|three"} << false;
    // Without a TAB the whole line is the summary and the details stay empty.
    QTest::newRow("no TAB")              << QByteArray("just a line\n")        << QStringList{"just a line|"} << false;
    // The first TAB separates; a later one belongs to the details.
    QTest::newRow("second TAB")          << QByteArray("s\td1\td2\n")          << QStringList{"s|d1\td2"} << false;
    // The space after the colon is kept, as summaries are not trimmed.
    QTest::newRow("reason-less summary") << QByteArray("std::bad_alloc: \tx\n") << QStringList{"std::bad_alloc: |x"} << false;
    QTest::newRow("carriage return")     << QByteArray("s\td\r\n")             << QStringList{"s|d\r"} << false;
    // An empty log is left where it is, whereas one with nothing but line feeds is removed
    // although it too gives no records.
    QTest::newRow("empty log")           << QByteArray("")                     << QStringList{} << true;
    QTest::newRow("only line feeds")     << QByteArray("\n\n\n")               << QStringList{} << false;
    // The byte 0xff occurs in no valid UTF-8 text. The log gives no record and is kept, so its
    // content is not lost.
    QTest::newRow("invalid UTF-8")       << QByteArray("s\t\xff\n")            << QStringList{} << true;
    // clang-format on
}

void TestKitCrash::drainTable()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QFETCH(bool, kept);
    // The row name becomes the file name, which keeps the rows from seeing each other's leftovers.
    const QString path = m_home->writeFile(QStringLiteral("drain/%1.log").arg(QTest::currentDataTag()), content);
    auto storage = std::make_shared<InMemoryStorage>();
    CrashCache cache(storage);
    blockingWait(CrashHandler::drainPending(path, &cache));
    QStringList got;
    for (const auto &crash : blockingWait(cache.peekAll())) {
        got.append(crash.summary + QLatin1Char('|') + crash.details);
        // Ids have the length of a hyphenated UUID and are lowercase; the time ends in Z for UTC.
        QCOMPARE(crash.id.size(), 36);
        QCOMPARE(crash.id, crash.id.toLower());
        QVERIFY(crash.createdAt.endsWith(QLatin1Char('Z')));
    }
    QCOMPARE(got, records);
    // Either name counts as kept, because the drain may stop before or after it renames the log.
    const bool present = QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".draining"));
    QCOMPARE(present, kept);
}

void TestKitCrash::unsavableCacheKeepsLog()
{
    const QString path = m_home->writeFile(QStringLiteral("unsaved/crash.log"), "a\tb\n");
    auto storage = std::make_shared<tolvar::testing::RecordingStorage>();
    CrashCache cache(storage);
    // Reading works but saving fails, so the drain has a record it cannot hand over. It must leave
    // it on disk under one of the two names.
    storage->failWrites = true;
    blockingWait(CrashHandler::drainPending(path, &cache));
    QVERIFY(QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".draining")));
    // The next drain, with a cache that saves, still finds the record.
    storage->failWrites = false;
    // Stands for a new crash at the usual path while the older record still waits.
    m_home->writeFile(QStringLiteral("unsaved/crash.log"), "c\td\n");
    blockingWait(CrashHandler::drainPending(path, &cache));
    QStringList got;
    for (const auto &crash : blockingWait(cache.peekAll()))
        got.append(crash.summary);
    // The older record comes first, and neither is lost or doubled.
    QCOMPARE(got, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".draining")));
}

void TestKitCrash::cacheKeepsWhatItCannotRead()
{
    FileStorage files(m_home->path(QStringLiteral("cache")));
    auto storage = std::make_shared<FileStorage>(files.directory());
    // Valid JSON, but the entry does not decode: its id is a number and the other fields are
    // absent.
    blockingWait(storage->setData("[{\"id\":1}]", CrashCache::storageKey));
    CrashCache cache(storage);
    // Content that cannot be decoded counts as empty instead of raising an error.
    QCOMPARE(blockingWait(cache.count()), 0);
    QVERIFY(blockingWait(cache.add(QStringLiteral("s"), QStringLiteral("d"))));
    // Adding moves the undecodable content to a file of its own before saving the new list, so it
    // can still be looked at.
    const QStringList aside = QDir(storage->directory()).entryList({QStringLiteral("crash_cache.corrupt-*.json")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(blockingWait(cache.count()), 1);
    const QString id = blockingWait(cache.peekAll()).first().id;
    // An unknown id removes nothing and is no error.
    blockingWait(cache.remove(QStringLiteral("not-there")));
    QCOMPARE(blockingWait(cache.count()), 1);
    blockingWait(cache.remove(id));
    QCOMPARE(blockingWait(cache.count()), 0);

    auto refusing = std::make_shared<tolvar::testing::RecordingStorage>();
    CrashCache unreadable(refusing);
    // A failed read differs from undecodable content: entries may exist that cannot be seen now.
    // Adding must report false and write nothing, since a new list would replace them.
    refusing->failReads = true;
    QVERIFY(!blockingWait(unreadable.add(QStringLiteral("s"), QStringLiteral("d"))));
    blockingWait(unreadable.remove(QStringLiteral("x")));
    // Covers both the add and the remove above.
    QCOMPARE(refusing->writes, 0);
}

void TestKitCrash::logNames()
{
    const QString folder = FileStorage::defaultDirectory();
    QCOMPARE(*CrashHandler::defaultLogURL(QStringLiteral("3f2a0c1e-9b7d-4c55-8e21-0a1b2c3d4e5f")),
             folder + QStringLiteral("/crash-3f2a0c1e-9b7d-4c55-8e21-0a1b2c3d4e5f.log"));
    // Slashes and the space become underscores while dots stay, so "../../etc/x y" yields one file
    // name inside the storage folder. An id of hex digits and hyphens, as above, passes unchanged.
    QCOMPARE(*CrashHandler::defaultLogURL(QStringLiteral("../../etc/x y")), folder + QStringLiteral("/crash-.._.._etc_x_y.log"));
}

QTEST_GUILESS_MAIN(TestKitCrash)
#include "TestKitCrash.moc"
