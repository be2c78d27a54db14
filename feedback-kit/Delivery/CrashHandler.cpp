/*
 * Writes crashes as lines of a log file and later moves those lines into the crash cache. The
 * install step opens the descriptor and formats the signal records before it hooks the signals and
 * std::terminate; the handlers share g_fd and append to whatever file it names. A drain renames
 * the log, points g_fd at a fresh file if this process writes there, then parses and saves the
 * renamed one. TAB separates summary from details and a line feed ends the record, so writers
 * replace both inside the fields.
 */
#include "Delivery/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

#include "Delivery/CrashCache.h"
#include "Core/VantelKitFile.h"
#include "Core/Storage.h"

namespace vnk::CrashHandler {

namespace {
constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGTRAP};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
constexpr int kMaxFrames = 30;
constexpr qint64 kMaxLogBytes = 16 * 1024 * 1024;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the descriptor lock-free");

// Everything the signal handler touches is prepared at install.
std::atomic<int> g_fd{-1};
std::atomic<bool> g_installed{false};
char g_records[kSignalCount][64];
size_t g_recordLengths[kSignalCount];
// The action each signal had before install, under the same index as in kSignals, so that onSignal
// can hand the crash on.
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
alignas(16) char g_altStack[256 * 1024];
QString g_logPath; // main thread only

void onSignal(int signal, siginfo_t *, void *)
{
    int index = -1;
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            index = i;
    // Pairs with the release store in install; -1 means that no log is open and the record is
    // skipped.
    const int fd = g_fd.load(std::memory_order_acquire);
    if (index >= 0 && fd >= 0) {
        const ssize_t written = ::write(fd, g_records[index], g_recordLengths[index]);
        (void)written;
    }
    // The earlier action is put back before the raise, so the repeated signal goes there instead
    // of looping through this handler.
    struct sigaction restore;
    if (index >= 0) {
        restore = g_previous[index];
        const bool plain = !(restore.sa_flags & SA_SIGINFO);
        // An ignored signal becomes a default one: with SIG_IGN back in place the raise would be
        // dropped instead of ending the process.
        if (plain && (restore.sa_handler == SIG_DFL || restore.sa_handler == SIG_IGN)) {
            std::memset(&restore, 0, sizeof(restore));
            restore.sa_handler = SIG_DFL;
            sigemptyset(&restore.sa_mask);
        }
    } else {
        std::memset(&restore, 0, sizeof(restore));
        restore.sa_handler = SIG_DFL;
        sigemptyset(&restore.sa_mask);
    }
    ::sigaction(signal, &restore, nullptr);
    // Blocked while this handler runs; delivered to the restored action on return.
    ::raise(signal);
}

std::string sanitized(std::string text)
{
    for (char &c : text)
        if (c == '\t' || c == '\n')
            c = ' ';
    return text;
}

void writeRaw(const std::string &summary, const std::string &details)
{
    const int fd = g_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    const std::string line = sanitized(summary) + '\t' + sanitized(details) + '\n';
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
}

void onTerminate()
{
    // Stays when terminate runs without an active exception; the summary is then "std::terminate:
    // ".
    std::string name = "std::terminate";
    std::string reason;
    if (std::exception_ptr current = std::current_exception()) {
        if (const std::type_info *type = abi::__cxa_current_exception_type()) {
            int status = 0;
            char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            // Demangling can fail; the raw type name then serves, and free accepts the null
            // pointer.
            name = status == 0 && demangled ? demangled : type->name();
            std::free(demangled);
        }
        // Rethrowing gives access to what(). A type outside std::exception leaves the reason
        // empty, so a thrown int is recorded as "int: ".
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            reason = e.what();
        } catch (...) {
        }
    }
    std::string details;
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    if (char **symbols = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i) {
            // Frames share one line, since a line feed would end the record.
            if (i > 0)
                details += " \xE2\x8F\x8E ";
            details += symbols[i];
        }
        // The strings lie in the same block as the array, so one free releases them all.
        std::free(symbols);
    }
    writeRaw(name + ": " + reason, details);
    // If the replaced handler aborts, SIGABRT still passes through onSignal, which then adds its
    // own line after this record.
    if (g_previousTerminate)
        g_previousTerminate();
    // A terminate handler must not return, so this ends the process when there was no earlier
    // handler or it came back.
    std::abort();
}

// Never through a link: whatever else stands at the path is replaced by a
// fresh log file.
int openLog(const QString &path)
{
    KitFile::clearNonRegular(path);
    // O_NOFOLLOW refuses a link that appears after the clearing, and O_NONBLOCK keeps a pipe
    // without a reader from hanging the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    struct stat info {};
    // Checked on the descriptor, not the path, so the file tested is the file written to later.
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one log file into the cache; true when the file was consumed
// (removed, or nothing in it needs keeping).
QCoro::Task<bool> drainFile(QString path, QPointer<CrashCache> cache)
{
    // Judged on the open descriptor: a link, a pipe or a device is never read.
    const KitFile::Result file = KitFile::read(path, kMaxLogBytes, true);
    if (file.status == KitFile::Status::Refused) {
        // Never a log of ours: the entry itself goes, whatever it names stays.
        co_return KitFile::clearNonRegular(path);
    }
    // A missing file leaves nothing to do and counts as consumed; other outcomes keep the file.
    if (file.status != KitFile::Status::Read)
        co_return file.status == KitFile::Status::Missing;
    const QByteArray &bytes = file.bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError means something only after
    // it. Stateless also makes a sequence cut off at the end an error.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        co_return false;
    // One save for the whole log, not one per line.
    if (!cache)
        co_return false;
    const bool allSaved = co_await cache->addAll(parseLog(text));
    // Removed only after the save: a stop between the two repeats records instead of losing them.
    if (allSaved)
        QFile::remove(path);
    co_return allSaved;
}
} // namespace

std::optional<QString> defaultLogURL(const QString &projectId)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const QString folder = FileStorage::defaultDirectory();
    // mkpath also succeeds for an existing folder, whose rights are then set to owner-only again.
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString id = FileStorage::fileName(projectId);
    id.chop(5); // ".json"
    return folder + QStringLiteral("/crash-") + id + QStringLiteral(".log");
}

void install(const QString &logPath)
{
    if (g_installed.load())
        return;
    const int fd = openLog(logPath);
    g_fd.store(fd, std::memory_order_release);
    if (fd < 0)
        return;
    g_installed.store(true);
    g_logPath = logPath;

    // Filled before the handlers go in, because onSignal writes these bytes without formatting
    // anything.
    for (int i = 0; i < kSignalCount; ++i) {
        const QByteArray record = signalRecord(kSignals[i]);
        std::memcpy(g_records[i], record.constData(), size_t(record.size()));
        g_recordLengths[i] = size_t(record.size());
    }

    // A stack overflow leaves no stack for the handler: give this thread an
    // alternate one, unless it has one already.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = g_altStack;
        stack.ss_size = sizeof(g_altStack);
        ::sigaltstack(&stack, nullptr);
    }

    g_previousTerminate = std::set_terminate(onTerminate);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onSignal;
    // Without SA_ONSTACK the alternate stack would stay unused and a stack overflow could not run
    // the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

bool isInstalled()
{
    return g_installed.load();
}

QCoro::Task<void> drainPending(QString logPath, CrashCache *target)
{
    // The cache may be destroyed while a save is awaited; the pointer then turns null and
    // drainFile leaves the file in place.
    QPointer<CrashCache> cache(target);
    const QString draining = logPath + QStringLiteral(".draining");
    const QFileInfo leftover(draining);
    // exists() follows links and is false for a dangling one, hence the second test.
    if (leftover.exists() || leftover.isSymLink()) {
        const bool consumed = co_await drainFile(draining, cache);
        if (!consumed)
            co_return;
    }
    const QFileInfo log(logPath);
    if (log.isSymLink() || !log.isFile() || log.size() == 0)
        co_return;
    // QFile::rename does not overwrite an existing file, so the leftover had to be gone first.
    if (!QFile::rename(logPath, draining))
        co_return;
    if (g_installed.load() && logPath == g_logPath) {
        // Later crashes of this process go to a fresh file at the path. dup3
        // swaps what the descriptor names in one step, so a handler running
        // meanwhile on another thread writes to the old or the new file.
        const int fresh = openLog(logPath);
        const int fd = g_fd.load(std::memory_order_acquire);
        if (fresh >= 0 && fd >= 0) {
            ::dup3(fresh, fd, O_CLOEXEC);
            ::close(fresh);
        }
    }
    // The result is not needed: a file that was not consumed stays and is the leftover of the next
    // drain.
    co_await drainFile(draining, cache);
}

QByteArray formatRecord(const QString &summary, const QString &details)
{
    QString a = summary;
    QString b = details;
    a.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    b.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return (a + QLatin1Char('\t') + b + QLatin1Char('\n')).toUtf8();
}

void writeRecord(const QString &summary, const QString &details)
{
    const int fd = g_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    const QByteArray line = formatRecord(summary, details);
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    (void)written;
}

QByteArray signalRecord(int signal)
{
    char buffer[64];
    // The count n leaves out the terminating zero. Signal 11 gives 38 bytes, which fits this
    // buffer and the 64-byte slots that install copies into.
    const int n = std::snprintf(buffer, sizeof(buffer), "Fatal signal %d\tnative crash (SIG %d)\n", signal, signal);
    return QByteArray(buffer, n);
}

QList<QPair<QString, QString>> parseLog(const QString &text)
{
    QList<QPair<QString, QString>> records;
    // A last line without its line feed still counts. The line "a", TAB, "b", TAB, "c" gives the
    // summary "a" and the details "b", TAB, "c"; a line without a TAB becomes a summary with empty
    // details.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            records.append({line, QString()});
        else
            records.append({line.left(tab), line.mid(tab + 1)});
    }
    return records;
}

} // namespace vnk::CrashHandler
