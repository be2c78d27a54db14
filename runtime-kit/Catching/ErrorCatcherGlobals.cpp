#include "Catching/ErrorCatcherGlobals.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <typeinfo>
#include <unistd.h>

#include "Catching/CallStack.h"
#include "Core/CaughtError.h"
#include "Logging/ErrorFileLogger.h"

namespace halvik::ErrorCatcherGlobals {

namespace {

// Everything the signal handler touches is prepared here at set-up: the
// path as bytes, the buffers, a pipe that collects the stack symbols, and
// the handlers it replaced. The handler itself allocates nothing and takes
// no lock (the interrupted thread may hold malloc's or Qt's).
char crashPathBytes[PATH_MAX + 1];
bool haveCrashPath = false;
std::optional<QString> crashPathText;

constexpr size_t recordCapacity = 64 * 1024;
char recordBuffer[recordCapacity];
constexpr int maxFrames = 64;
void *frameBuffer[maxFrames];
int symbolPipe[2] = {-1, -1};
std::atomic_flag writing = ATOMIC_FLAG_INIT;

constexpr int fatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
struct sigaction replacedActions[NSIG];
std::terminate_handler replacedTerminate = nullptr;

struct Buffer {
    char *data;
    size_t capacity;
    size_t size = 0;
    void append(const char *text, size_t length)
    {
        const size_t room = capacity - size;
        const size_t n = length < room ? length : room;
        std::memcpy(data + size, text, n);
        size += n;
    }
    void append(const char *text) { append(text, std::strlen(text)); }
    void appendDigits(long value, int width)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 20);
        while (n < width && n < 20)
            digits[n++] = '0';
        while (n > 0)
            append(&digits[--n], 1);
    }
};

// "2024-05-17T08:03:09Z" from time(), by hand: no formatter, no time zone
// data, nothing that may lock.
void appendUtcTime(Buffer &out, time_t now)
{
    long long days = now / 86400;
    long secs = long(now % 86400);
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long day = long(doy - (153 * mp + 2) / 5 + 1);
    const long month = long(mp < 10 ? mp + 3 : mp - 9);
    if (month <= 2)
        year += 1;
    out.appendDigits(long(year), 4);
    out.append("-");
    out.appendDigits(month, 2);
    out.append("-");
    out.appendDigits(day, 2);
    out.append("T");
    out.appendDigits(secs / 3600, 2);
    out.append(":");
    out.appendDigits((secs / 60) % 60, 2);
    out.append(":");
    out.appendDigits(secs % 60, 2);
    out.append("Z");
}

const char *signalNameBytes(int sig, char *scratch, size_t scratchSize)
{
    switch (sig) {
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGSEGV:
        return "SIGSEGV";
    default:
        break;
    }
    Buffer b{scratch, scratchSize - 1};
    b.append("SIG");
    b.appendDigits(sig < 0 ? 0 : sig, 1);
    scratch[b.size] = '\0';
    return scratch;
}

// Opened when the record is written, not at start: a descriptor kept from
// the start would name the previous run's file, which the replay removes.
void appendToCrashFile(const char *data, size_t size)
{
    if (!haveCrashPath)
        return;
    // Never through a link, never blocking on a pipe put there.
    const int fd = ::open(crashPathBytes, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, data, size);
    (void)written;
    ::close(fd);
}

// Appends the current thread's stack symbols, one per line, without a line
// feed after the last. backtrace() was warmed up at set-up, so it does not
// load its unwinder here; backtrace_symbols_fd writes into the pipe, which
// is read back into the record.
void appendStack(Buffer &out)
{
    if (symbolPipe[0] < 0)
        return;
    const int frames = backtrace(frameBuffer, maxFrames);
    backtrace_symbols_fd(frameBuffer, frames, symbolPipe[1]);
    const size_t start = out.size;
    for (;;) {
        const size_t room = out.capacity - out.size;
        if (room == 0)
            break;
        const ssize_t n = ::read(symbolPipe[0], out.data + out.size, room);
        if (n <= 0)
            break;
        out.size += size_t(n);
    }
    if (out.size > start && out.data[out.size - 1] == '\n')
        out.size -= 1;
    // Whatever did not fit stays in the pipe; drain it for the next record.
    char sink[256];
    while (::read(symbolPipe[0], sink, sizeof sink) > 0) {
    }
}

void signalHandler(int sig, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (!writing.test_and_set()) {
        Buffer record{recordBuffer, recordCapacity};
        char scratch[32];
        record.append("[");
        appendUtcTime(record, time(nullptr));
        record.append("] [Signal] ");
        record.append(signalNameBytes(sig, scratch, sizeof scratch));
        record.append("\n");
        appendStack(record);
        record.append("\n---\n");
        appendToCrashFile(record.data, record.size);
        writing.clear();
    }

    if (sig > 0 && sig < NSIG) {
        const struct sigaction &previous = replacedActions[sig];
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            if (previous.sa_flags & SA_SIGINFO)
                previous.sa_sigaction(sig, info, context);
            else
                previous.sa_handler(sig);
        }
    }

    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    errno = savedErrno;
    raise(sig);
}

void terminateHandler()
{
    QString message;
    if (const std::exception_ptr current = std::current_exception()) {
        QString type;
        QString reason;
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            type = TypeNames::demangled(typeid(e));
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            const std::type_info *info = abi::__cxa_current_exception_type();
            type = info ? TypeNames::demangled(*info) : QStringLiteral("unknown");
        }
        message = type + QStringLiteral(": ") + (reason.isEmpty() ? QStringLiteral("Unknown reason") : reason);
    } else {
        message = QStringLiteral("std::terminate: Unknown reason");
    }
    // The type stays the one the crash file has always named exceptions by.
    writeCrashInfo(QStringLiteral("NSException"), message, CallStack::current());
    if (replacedTerminate)
        replacedTerminate();
    std::abort();
}

} // namespace

void setupCrashFile()
{
    const auto logPath = ErrorFileLogger::defaultFilePath();
    if (!logPath)
        return;
    const QString folder = *ErrorFileLogger::supportFolder();
    const QString path = folder + QStringLiteral("/crash.log");
    QDir().mkpath(folder);
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() > PATH_MAX)
        return;
    std::memcpy(crashPathBytes, bytes.constData(), size_t(bytes.size()));
    crashPathBytes[bytes.size()] = '\0';
    haveCrashPath = true;
    crashPathText = path;

    if (symbolPipe[0] < 0 && ::pipe2(symbolPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        symbolPipe[0] = symbolPipe[1] = -1;
    }
    // The first backtrace() loads the unwinder, which allocates: do it now.
    backtrace(frameBuffer, maxFrames);
}

std::optional<QString> crashFilePath()
{
    return crashPathText;
}

void writeCrashInfo(const QString &type, const QString &message, const QString &stackTrace)
{
    if (!haveCrashPath)
        return;
    char stamp[32];
    Buffer head{stamp, sizeof stamp};
    appendUtcTime(head, time(nullptr));
    const QByteArray record = QByteArrayLiteral("[") + QByteArray(head.data, qsizetype(head.size)) + QByteArrayLiteral("] [")
        + type.toUtf8() + QByteArrayLiteral("] ") + message.toUtf8() + QByteArrayLiteral("\n") + stackTrace.toUtf8()
        + QByteArrayLiteral("\n---\n");
    appendToCrashFile(record.constData(), size_t(record.size()));
}

QString signalName(int sig)
{
    char scratch[32];
    return QString::fromLatin1(signalNameBytes(sig, scratch, sizeof scratch));
}

void installExceptionHandler()
{
    replacedTerminate = std::set_terminate(terminateHandler);
}

void installSignalHandlers()
{
    // An alternate stack, so the handler still runs when the thread's own
    // stack has overflowed.
    static const size_t altSize = size_t(SIGSTKSZ) + 256 * 1024;
    static void *altStack = std::malloc(altSize);
    if (altStack) {
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = altStack;
        ss.ss_size = altSize;
        sigaltstack(&ss, nullptr);
    }
    for (const int sig : fatalSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = signalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &replacedActions[sig]);
    }
}

} // namespace halvik::ErrorCatcherGlobals
