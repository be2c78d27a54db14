// `kit crash die|log|drain --project P`: crash capture in a real process.

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "Core/BlockingWait.h"
#include "Delivery/CrashCache.h"
#include "Delivery/CrashHandler.h"
#include "ProbeKit.h"
#include "Core/Storage.h"

namespace probe::kit {
namespace {

// installOther hooks these signals and signalNamed returns them by position. The order must match
// the name list there: index 2 is SIGSEGV here and SEGV there, so moving an entry in one list
// alone would raise the wrong signal.
constexpr int kFatal[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP};

// A stand-in for another crash reporter in the same process: it appends
// "other SIG <n>" to its own file, puts back what it replaced and passes
// the signal on.
int g_otherFd = -1;
struct sigaction g_otherPrevious[NSIG];
// The lines are formatted at install time and indexed by signal number, because a handler may use
// only async-signal-safe calls. write, sigaction and raise are among them, snprintf is not.
char g_otherLines[NSIG][32];
size_t g_otherLengths[NSIG];

// The signal is blocked while its handler runs, since SA_NODEFER is not set. The raise at the end
// therefore stays pending and reaches the restored handler once this one returns.
void otherHandler(int signal, siginfo_t *, void *)
{
    // If the file could not be opened the descriptor is still -1: the line is skipped, but the
    // signal is passed on all the same.
    if (g_otherFd >= 0 && signal > 0 && signal < NSIG) {
        const ssize_t n = ::write(g_otherFd, g_otherLines[signal], g_otherLengths[signal]);
        (void)n;
    }
    // sa_handler and sa_sigaction may share storage, so sa_handler is looked at only when
    // SA_SIGINFO is clear. An ignored signal is turned into the default action, or the raise would
    // be dropped and the process would carry on.
    struct sigaction restore = g_otherPrevious[signal];
    if (!(restore.sa_flags & SA_SIGINFO) && restore.sa_handler == SIG_IGN)
        restore.sa_handler = SIG_DFL;
    ::sigaction(signal, &restore, nullptr);
    ::raise(signal);
}

void installOther(const QString &file)
{
    g_otherFd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    for (int signal : kFatal) {
        // For signal 11 the line has 13 bytes with its newline, well inside the 32. The stored
        // length leaves out the closing zero, so none ends up in the file.
        const int n = std::snprintf(g_otherLines[signal], sizeof(g_otherLines[signal]), "other SIG %d\n", signal);
        g_otherLengths[signal] = size_t(n);
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = otherHandler;
        // SA_ONSTACK runs the handler on the alternate signal stack if the thread has one; after a
        // stack overflow there is no room left on the normal one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &g_otherPrevious[signal]);
    }
}

// The prefix is removed before upper-casing and only in capitals: SIGSEGV, SEGV and segv all give
// SIGSEGV, while sigsegv keeps its prefix, matches no name and gives nullopt.
std::optional<int> signalNamed(QString name)
{
    if (name.startsWith(QStringLiteral("SIG")))
        name = name.mid(3);
    const QStringList names{QStringLiteral("ABRT"), QStringLiteral("ILL"), QStringLiteral("SEGV"), QStringLiteral("FPE"), QStringLiteral("BUS"), QStringLiteral("TRAP")};
    const qsizetype i = names.indexOf(name.toUpper());
    if (i < 0)
        return std::nullopt;
    return kFatal[i];
}

void throwIt(const std::string &text)
{
    throw std::runtime_error(text);
}
// The pointer is volatile, so it is loaded at the time of the call and the compiler cannot assume
// that the call always throws.
void (*volatile g_thrower)(const std::string &) = throwIt;

void throwFrom(const std::string &text) noexcept
{
    // An exception that leaves a noexcept function ends in std::terminate
    // with the exception still current: an uncaught exception.
    g_thrower(text);
}

// recurse starts at depth 0 and counts up, so it does not meet -1 before the stack is used up.
// Being volatile, the value cannot be folded into the code.
volatile int g_bottom = -1;

int recurse(int depth)
{
    // Each frame holds at least these 512 bytes, so an 8 MiB stack is gone after at most 16384
    // calls. Reading pad[0] after the inner call keeps the recursion from becoming a loop.
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth == g_bottom)
        return 0;
    return recurse(depth + 1) + pad[0];
}

QJsonArray cacheJson(vnk::CrashCache &cache)
{
    QJsonArray out;
    for (const auto &crash : vnk::blockingWait(cache.peekAll()))
        out.append(crash.encode());
    return out;
}

int crashVerb(const QStringList &args)
{
    const QString verb = args.value(0);
    const auto project = option(args, QStringLiteral("--project"));
    if (!project)
        return usageError(QStringLiteral("kit crash die|log|drain --project P …"));
    // The path depends on the project, and it is what links separate runs: die installs the
    // handler on this log, and a later drain with the same project reads it.
    const auto log = vnk::CrashHandler::defaultLogURL(*project);
    if (!log)
        return failure(QStringLiteral("no data folder"));
    if (verb == QStringLiteral("log")) {
        QJsonObject out;
        out.insert(QStringLiteral("path"), *log);
        printJson(out);
        return Ok;
    }
    if (verb == QStringLiteral("drain")) {
        auto storage = std::make_shared<vnk::FileStorage>();
        vnk::CrashCache cache(storage);
        vnk::blockingWait(vnk::CrashHandler::drainPending(*log, &cache));
        printJson(cacheJson(cache));
        return Ok;
    }
    if (verb != QStringLiteral("die"))
        return usageError(QStringLiteral("kit crash die|log|drain --project P …"));

    if (const auto before = option(args, QStringLiteral("--chain-before")))
        installOther(*before);
    vnk::CrashHandler::install(*log);
    if (!vnk::CrashHandler::isInstalled())
        return failure(QStringLiteral("crash log could not be opened"));
    if (const auto after = option(args, QStringLiteral("--chain-after")))
        installOther(*after);
    // This drain runs with the handler already installed, so the crash that follows goes to a log
    // that the same process has just drained.
    if (flag(args, QStringLiteral("--drain-first"))) {
        auto storage = std::make_shared<vnk::FileStorage>();
        vnk::CrashCache cache(storage);
        vnk::blockingWait(vnk::CrashHandler::drainPending(*log, &cache));
    }

    // The first option found decides, in the order signal, throw, segv, overflow. --thread counts
    // only together with --throw.
    if (const auto name = option(args, QStringLiteral("--signal"))) {
        const auto signal = signalNamed(*name);
        if (!signal)
            return usageError(QStringLiteral("--signal ABRT|ILL|SEGV|FPE|BUS|TRAP"));
        ::raise(*signal);
    } else if (const auto text = option(args, QStringLiteral("--throw"))) {
        const std::string what = text->toStdString();
        if (flag(args, QStringLiteral("--thread"))) {
            // The exception leaves throwFrom on the worker, so std::terminate runs on that thread
            // while the main thread waits in join.
            std::thread worker([what] { throwFrom(what); });
            worker.join();
        } else {
            throwFrom(what);
        }
    } else if (flag(args, QStringLiteral("--segv"))) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (flag(args, QStringLiteral("--overflow"))) {
        return recurse(0);
    } else {
        return usageError(QStringLiteral("kit crash die --project P (--signal NAME | --throw TEXT [--thread] | --segv | --overflow)"));
    }
    // Getting here means that the process survived what should have ended it, so this counts as a
    // failure.
    return failure(QStringLiteral("still alive"));
}

const Verb crash("crash",
                 "crash die --project P (--signal NAME | --throw TEXT [--thread] | --segv | --overflow) [--drain-first] "
                 "[--chain-before FILE | --chain-after FILE] | log --project P | drain --project P",
                 crashVerb);

} // namespace
} // namespace probe::kit
