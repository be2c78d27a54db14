// Real deaths in child processes: the probe's `runkit crash` verbs, and this
// executable itself as a child that installs a second, stand-in crash
// handler before or after the kit.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HalvikRunApp.h"
#include "TempHome.h"

extern char **environ;

namespace {

// The defaults describe a child that didn't start or couldn't be waited for: no signal and exit
// code -1. A test that expects a death by signal therefore fails on them.
struct Death {
    bool signaled = false;
    int signal = 0;
    int exitCode = -1;
};

// posix_spawn, so nothing runs between fork and exec in this threaded
// process; the exit is read with waitpid to learn the death signal.
Death runChild(const QString &program, const QStringList &args, const QMap<QString, QString> &env)
{
    // The child gets this process's environment, with the entries of env added or replacing those
    // of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    std::vector<std::string> envText;
    for (const QString &key : environment.keys())
        envText.push_back((key + QLatin1Char('=') + environment.value(key)).toStdString());
    std::vector<std::string> argText{program.toStdString()};
    for (const QString &arg : args)
        argText.push_back(arg.toStdString());
    // These pointers look into the strings of argText and envText, so both vectors must be
    // complete first. A later push_back could move the strings and leave the pointers dangling.
    std::vector<char *> argv, envp;
    for (auto &s : argText)
        argv.push_back(s.data());
    // posix_spawn finds the end of each array by its null pointer.
    argv.push_back(nullptr);
    for (auto &s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output is thrown away, so crash messages don't mix with the test's own report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Death death;
    // The program is given as a path, with no search through PATH. A failure comes back as an
    // error number, not through errno, so anything but 0 means no child.
    const int started = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return death;
    int status = 0;
    // This blocks until the child ends, and there is no time limit: a child that hangs instead of
    // dying holds up the test.
    if (waitpid(pid, &status, 0) != pid)
        return death;
    // The signal number can be read only if a signal ended the child, and the exit code only if it
    // exited by itself, so each is read behind its own check.
    death.signaled = WIFSIGNALED(status);
    death.signal = death.signaled ? WTERMSIG(status) : 0;
    death.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return death;
}

struct Record {
    QDateTime time;
    QString type;
    QString message;
    QStringList stack;
};

// Reads a crash file strictly: every record is "[time] [type] message\n",
// at least one stack line, and "\n---\n"; anything else fails.
std::optional<QList<Record>> readRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    // \G ties each match to the given offset, so stray text between records makes the match fail
    // instead of being skipped. The stack part is lazy and ends at the first "---" line, which
    // keeps two records from merging into one.
    static const QRegularExpression shape(QStringLiteral(
        "\\G\\[(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\\] \\[(Signal|NSException)\\] ([^\\n]+)\\n((?:[^\\n]+\\n)*?[^\\n]+)\\n---\\n"));
    QList<Record> records;
    qsizetype at = 0;
    // An empty file gives an empty list, while a missing or malformed one gives nullopt. Each
    // match is longer than zero, so the offset moves on and the loop ends.
    while (at < text.size()) {
        const auto m = shape.match(text, at);
        if (!m.hasMatch())
            return std::nullopt;
        Record r;
        r.time = QDateTime::fromString(m.captured(1), Qt::ISODate);
        r.type = m.captured(2);
        r.message = m.captured(3);
        r.stack = m.captured(4).split(QLatin1Char('\n'));
        records.append(r);
        at = m.capturedEnd();
    }
    return records;
}

// ---- the child: a stand-in for a second crash reporter -----------------------

char standInPath[4096];
struct sigaction standInReplaced[NSIG];
std::terminate_handler standInReplacedTerminate = nullptr;

// Runs inside a signal handler, so it stays with plain system calls and a fixed path buffer and
// allocates nothing. Appending keeps the lines in the order in which the handlers ran, which the
// test compares.
void standInWrite(const char *text)
{
    const int fd = ::open(standInPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t n = ::write(fd, text, std::strlen(text));
    (void)n;
    ::close(fd);
}

void standInSignal(int sig, siginfo_t *info, void *context)
{
    standInWrite(sig == SIGSEGV ? "standin SIGSEGV\n" : sig == SIGABRT ? "standin SIGABRT\n" : "standin other\n");
    const struct sigaction &previous = standInReplaced[sig];
    // On Linux both handler forms share storage, so this comparison works for either. SA_SIGINFO
    // then tells which signature to call.
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(sig, info, context);
        else
            previous.sa_handler(sig);
    }
    // The default action has to be back before raise, or the signal would enter this handler
    // again. The signal is blocked while the handler runs, so the raised one stays pending and
    // kills the process on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Calls the displaced terminate handler after its own line. The abort is reached only if that
// handler returns, and its SIGABRT then goes through the signal handlers, which is why a throw
// leaves a terminate line followed by a SIGABRT line.
void standInTerminate()
{
    standInWrite("standin terminate\n");
    if (standInReplacedTerminate)
        standInReplacedTerminate();
    std::abort();
}

// Must run only once per process: a second call would save standInSignal as its own predecessor,
// and the handler would then call itself without end.
void installStandIn()
{
    for (const int sig : {SIGSEGV, SIGABRT}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = standInSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &standInReplaced[sig]);
    }
    standInReplacedTerminate = std::set_terminate(standInTerminate);
}

// The pointer and its target are both volatile, so the compiler can't assume the value is null or
// drop the write. The fault really happens at run time.
volatile int *volatile nowhere = nullptr;

int crashChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The plan reads "order:kind", such as "before:segv". The value function gives an empty string
    // for a missing part, so a lone "before" still crashes, by the throw.
    const QStringList plan = qEnvironmentVariable("HALVIK_TEST_CHILD").split(QLatin1Char(':'));
    const QByteArray standIn = qgetenv("HALVIK_TEST_STANDIN");
    // The path is copied before any handler is installed, as the handler can't safely read the
    // environment. At most 4095 bytes are copied, and the last byte of the zeroed global stays as
    // terminator.
    std::strncpy(standInPath, standIn.constData(), sizeof standInPath - 1);
    if (plan.value(0) == QLatin1String("before"))
        installStandIn();
    // The kit is set up between the two possible installs, so the plan decides which side finds
    // the other's handlers already in place.
    halvik::HalvikRunApp::configure(nullptr, halvik::HalvikRunAppConfig());
    if (plan.value(0) == QLatin1String("after"))
        installStandIn();
    // Any kind but "segv" throws from a thread. An exception that leaves a thread's function calls
    // std::terminate, with no frame above that could catch it.
    if (plan.value(1) == QLatin1String("segv"))
        *nowhere = 1;
    else
        std::thread([]() { throw std::runtime_error("boom"); }).join();
    // Reached only if the crash didn't kill the process. The ordinary exit then fails the test's
    // check for a signal.
    return 3;
}

} // namespace

class TestRunKitCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void crashLeavesItsRecord_data();
    void crashLeavesItsRecord();
    void noFolderNoFileSameDeath();
    void bothHandlersRecord_data();
    void bothHandlersRecord();
    void feedbackKitAlsoRecords_data();
    void feedbackKitAlsoRecords();

private:
    // Lives as long as the test object, so the folders of all rows stay until the run is over.
    std::unique_ptr<tolvar::testing::TempHome> m_home;
};

void TestRunKitCrash::initTestCase()
{
    m_home = std::make_unique<tolvar::testing::TempHome>();
    // Children inherit this: the deaths leave no core files.
    struct rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

void TestRunKitCrash::crashLeavesItsRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("records"); // "type message" of each record
    const QString abrt = QStringLiteral("Signal SIGABRT");
    // clang-format off
    QTest::newRow("null write")       << "segv"      << SIGSEGV << QStringList{"Signal SIGSEGV"};
    // The normal stack is used up at this point, so a handler can leave a record only if it runs
    // on an alternate signal stack.
    QTest::newRow("stack overflow")   << "overflow"  << SIGSEGV << QStringList{"Signal SIGSEGV"};
    QTest::newRow("abort")            << "abort"     << SIGABRT << QStringList{abrt};
    QTest::newRow("division by zero") << "fpe"       << SIGFPE  << QStringList{"Signal SIGFPE"};
    QTest::newRow("builtin trap")     << "ill"       << SIGILL  << QStringList{"Signal SIGILL"};
    QTest::newRow("bus error")        << "bus"       << SIGBUS  << QStringList{"Signal SIGBUS"};
    QTest::newRow("breakpoint trap")  << "trap"      << SIGTRAP << QStringList{"Signal SIGTRAP"};
    // An uncaught exception leaves two records: one from the terminate handler with type and text,
    // then one for the SIGABRT that ends the process.
    QTest::newRow("runtime_error")    << "throw"     << SIGABRT << QStringList{"NSException std::runtime_error: boom", abrt};
    // An int has no what(), so the type is named and the reason is a fixed text. The next row has
    // no exception at all and names std::terminate instead.
    QTest::newRow("thrown int")       << "throw-int" << SIGABRT << QStringList{"NSException int: Unknown reason", abrt};
    QTest::newRow("terminate")        << "terminate" << SIGABRT << QStringList{"NSException std::terminate: Unknown reason", abrt};
    // clang-format on
}

void TestRunKitCrash::crashLeavesItsRecord()
{
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QStringList, records);
    // A folder for each kind keeps the log down to the records of this one death.
    const QString data = m_home->path(QStringLiteral("crash-") + kind);
    QDir().mkpath(data);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Death death = runChild(QStringLiteral(TOLVAR_PROBE_PATH), {QStringLiteral("runkit"), QStringLiteral("crash"), kind},
                                 {{QStringLiteral("XDG_DATA_HOME"), data}});
    QVERIFY(death.signaled);
    QCOMPARE(death.signal, signal);
    const auto found = readRecords(data + QStringLiteral("/HalvikRunApp/crash.log"));
    QVERIFY(found);
    QStringList seen;
    for (const Record &r : *found) {
        seen.append(r.type + QLatin1Char(' ') + r.message);
        // Stamps hold whole seconds, so a record can look older than the start: started at
        // 10:00:00.9, it may read 10:00:00. One second of slack covers that, and the other bound
        // wants the record to be at most 5 seconds old.
        QVERIFY(r.time.secsTo(before) <= 1 && r.time.secsTo(QDateTime::currentDateTimeUtc()) <= 5);
        // The stack has to name the probe's own binary, so a record with only library frames or
        // filler text fails.
        QVERIFY2(r.stack.join(QLatin1Char('\n')).contains(QStringLiteral("tolvar-probe")), qPrintable(r.stack.join(QLatin1Char('\n'))));
    }
    QCOMPARE(seen, records);
}

void TestRunKitCrash::noFolderNoFileSameDeath()
{
    // A plain file stands where the data folder's parent should be, so no folder can be made below
    // it. The kit then has nowhere to write, and the child must still die by the original signal.
    const QString blocker = m_home->writeFile(QStringLiteral("blocker"), "a file where a folder should be");
    const Death death = runChild(QStringLiteral(TOLVAR_PROBE_PATH), {QStringLiteral("runkit"), QStringLiteral("crash"), QStringLiteral("segv")},
                                 {{QStringLiteral("XDG_DATA_HOME"), blocker + QStringLiteral("/data")}});
    QVERIFY(death.signaled);
    QCOMPARE(death.signal, SIGSEGV);
    QVERIFY(!QFile::exists(blocker + QStringLiteral("/data")));
}

void TestRunKitCrash::bothHandlersRecord_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QByteArray>("standIn");
    const QStringList segv{QStringLiteral("Signal SIGSEGV")};
    const QStringList thrown{QStringLiteral("NSException std::runtime_error: boom"), QStringLiteral("Signal SIGABRT")};
    // clang-format off
    QTest::newRow("segv, other first")  << "before" << "segv"  << SIGSEGV << segv   << QByteArray("standin SIGSEGV\n");
    QTest::newRow("segv, other last")   << "after"  << "segv"  << SIGSEGV << segv   << QByteArray("standin SIGSEGV\n");
    // Both orders expect the same text. The comparison is exact, so a handler that ran twice or
    // was left out of the chain would show up here.
    QTest::newRow("throw, other first") << "before" << "throw" << SIGABRT << thrown << QByteArray("standin terminate\nstandin SIGABRT\n");
    QTest::newRow("throw, other last")  << "after"  << "throw" << SIGABRT << thrown << QByteArray("standin terminate\nstandin SIGABRT\n");
    // clang-format on
}

void TestRunKitCrash::bothHandlersRecord()
{
    QFETCH(QString, order);
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QStringList, records);
    QFETCH(QByteArray, standIn);
    const QString data = m_home->path(QStringLiteral("both-%1-%2").arg(order, kind));
    QDir().mkpath(data);
    const QString standInFile = data + QStringLiteral("/standin.log");
    // Starts this same executable without arguments. HALVIK_TEST_CHILD alone turns it into the
    // crashing child.
    const Death death = runChild(QCoreApplication::applicationFilePath(), {},
                                 {{QStringLiteral("XDG_DATA_HOME"), data},
                                  {QStringLiteral("HALVIK_TEST_CHILD"), order + QLatin1Char(':') + kind},
                                  {QStringLiteral("HALVIK_TEST_STANDIN"), standInFile}});
    QVERIFY(death.signaled);
    QCOMPARE(death.signal, signal);
    const auto found = readRecords(data + QStringLiteral("/HalvikRunApp/crash.log"));
    QVERIFY(found);
    QStringList seen;
    for (const Record &r : *found)
        seen.append(r.type + QLatin1Char(' ') + r.message);
    QCOMPARE(seen, records);
    QFile other(standInFile);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), standIn);
}

void TestRunKitCrash::feedbackKitAlsoRecords_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("records");   // this kit's crash.log
    QTest::addColumn<QStringList>("summaries"); // the feedback kit's log, first fields
    const QStringList segv{QStringLiteral("Signal SIGSEGV")};
    const QStringList thrown{QStringLiteral("NSException std::runtime_error: boom"), QStringLiteral("Signal SIGABRT")};
    // The feedback kit writes signals as numbers: on Linux 11 is SIGSEGV and 6 is SIGABRT.
    const QStringList kitSegv{QStringLiteral("Fatal signal 11")};
    const QStringList kitThrown{QStringLiteral("std::runtime_error: boom"), QStringLiteral("Fatal signal 6")};
    // clang-format off
    QTest::newRow("segv, feedback kit first")  << "before" << "segv"  << SIGSEGV << segv   << kitSegv;
    QTest::newRow("segv, feedback kit last")   << "after"  << "segv"  << SIGSEGV << segv   << kitSegv;
    QTest::newRow("throw, feedback kit first") << "before" << "throw" << SIGABRT << thrown << kitThrown;
    QTest::newRow("throw, feedback kit last")  << "after"  << "throw" << SIGABRT << thrown << kitThrown;
    // clang-format on
}

// The real tester-feedback kit's capture beside this kit's handlers, in
// either order: one death, a record in each kit's file.
void TestRunKitCrash::feedbackKitAlsoRecords()
{
    QFETCH(QString, order);
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QStringList, records);
    QFETCH(QStringList, summaries);
    // The prefix keeps these folders apart from those of the other tests, as both kits write below
    // the same data folder.
    const QString data = m_home->path(QStringLiteral("feedback-%1-%2").arg(order, kind));
    QDir().mkpath(data);
    const Death death = runChild(QStringLiteral(TOLVAR_PROBE_PATH),
                                 {QStringLiteral("runkit"), QStringLiteral("crash"), kind,
                                  QStringLiteral("--feedback-kit"), order},
                                 {{QStringLiteral("XDG_DATA_HOME"), data}});
    QVERIFY(death.signaled);
    QCOMPARE(death.signal, signal);
    const auto found = readRecords(data + QStringLiteral("/HalvikRunApp/crash.log"));
    QVERIFY(found);
    QStringList seen;
    for (const Record &r : *found)
        seen.append(r.type + QLatin1Char(' ') + r.message);
    QCOMPARE(seen, records);

    QFile kitLog(data + QStringLiteral("/VantelKit/crash-probe.log"));
    QVERIFY(kitLog.open(QIODevice::ReadOnly));
    QStringList kitSeen;
    // Fields are parted by tabs, and only the first is compared. The split leaves an empty piece
    // after the final newline, which is skipped.
    for (const QByteArray &line : kitLog.readAll().split('\n')) {
        if (!line.isEmpty())
            kitSeen.append(QString::fromUtf8(line.left(line.indexOf('\t'))));
    }
    QCOMPARE(kitSeen, summaries);
}

int main(int argc, char *argv[])
{
    // Has to come before the application object: crashChild makes its own QCoreApplication, and a
    // process may have only one. It also keeps the child from running the tests and starting
    // children of its own.
    if (qEnvironmentVariableIsSet("HALVIK_TEST_CHILD"))
        return crashChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunKitCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestRunKitCrash.moc"
