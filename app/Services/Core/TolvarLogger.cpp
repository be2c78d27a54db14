#include "Services/Core/TolvarLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "Models/Diagnostics.h"

namespace tolvar::TolvarLogger {

namespace {

constexpr const char *kSyslogPrefix = "dev.halvik.tolvar[general] ";
// Past this size the file moves to "tolvar.log.1" and a new one starts.
constexpr qint64 kRotateBytes = 10 * 1024 * 1024;

// The serial file queue: one thread appends the lines in the order they were
// enqueued, opening and closing the file for every line.
class FileWriter
{
public:
    FileWriter() : m_thread([this] { loop(); }) {}
    ~FileWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void enqueue(QByteArray line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(line));
            ++m_enqueued;
        }
        m_wake.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_enqueued;
        m_drained.wait(lock, [&] { return m_written >= target; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty() && m_stopping)
                return;
            QByteArray line = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            append(line);
            lock.lock();
            ++m_written;
            m_drained.notify_all();
        }
    }

    static void append(const QByteArray &line)
    {
        // Append to the existing file, or create it with the line as its
        // whole content; a failure drops the line. Only the owner may read
        // it, and a link in its place is never written through.
        const QByteArray path = QFile::encodeName(filePath());
        int fd = openLog(path);
        if (fd < 0)
            return;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return;
        }
        if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR))
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        if (info.st_size > 0 && info.st_size + line.size() > kRotateBytes) {
            // One older file is kept; the one before it goes.
            ::close(fd);
            ::rename(path.constData(), (path + ".1").constData());
            fd = openLog(path);
            if (fd < 0)
                return;
        }
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::close(fd);
    }

    static int openLog(const QByteArray &path)
    {
        return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<QByteArray> m_queue;
    quint64 m_enqueued = 0;
    quint64 m_written = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

FileWriter &writer()
{
    static FileWriter instance;
    return instance;
}

void openSystemLog()
{
    static std::once_flag once;
    std::call_once(once, [] { openlog("tolvar", LOG_PID, LOG_USER); });
}

void log(const char *level, const QString &message)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const QString line = QLatin1Char('[') + time + QLatin1String("] ") + QLatin1String(level) + QLatin1Char(' ')
                         + message + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    openSystemLog();
    const QByteArray tagged = QByteArray(kSyslogPrefix) + bytes;
    syslog(LOG_NOTICE, "%s", tagged.constData());
    writer().enqueue(bytes);
}

// The records report through the logger wherever it is linked in.
void forwardDiagnostics(Diagnostics::Level level, const QString &message)
{
    log(level == Diagnostics::Level::Error ? "ERROR" : "WARN", message);
}

[[maybe_unused]] const bool kDiagnosticsForwarded = (Diagnostics::setSink(&forwardDiagnostics), true);

} // namespace

QString filePath()
{
    static const QString path = [] {
        const QString folder = QDir::homePath() + QStringLiteral("/Library/Logs/Tolvar");
        QDir().mkpath(folder);
        // The log names projects, paths and agents' words: for the owner only.
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
        return folder + QStringLiteral("/tolvar.log");
    }();
    return path;
}

void debug(const QString &message) { log("DEBUG", message); }
void info(const QString &message) { log("INFO", message); }
void warn(const QString &message) { log("WARN", message); }
void error(const QString &message) { log("ERROR", message); }

void flush()
{
    writer().flush();
}

} // namespace tolvar::TolvarLogger
