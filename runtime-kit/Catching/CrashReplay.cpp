#include "Catching/CrashReplay.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <algorithm>

#include "Core/KitFile.h"
#include "Logging/ErrorConsoleLogger.h"

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace halvik::CrashReplay {

namespace {
// A crash file is a few records of a few kilobytes; a larger one is read
// only up to this size, so a runaway file cannot exhaust memory at start.
constexpr qsizetype maxReplayBytes = 4 * 1024 * 1024;

// Equal headers give equal names within a run; 64-bit FNV-1a keeps them
// equal across runs too.
qint64 headerHash(const QString &header)
{
    quint64 value = 14695981039346656037ull;
    const QByteArray bytes = header.toUtf8();
    for (const char byte : bytes) {
        value ^= quint8(byte);
        value *= 1099511628211ull;
    }
    return qint64(value);
}
} // namespace

class ReplayClaim
{
public:
    explicit ReplayClaim(int fd) : m_fd(fd) {}
    ~ReplayClaim() { ::close(m_fd); }
    ReplayClaim(const ReplayClaim &) = delete;
    ReplayClaim &operator=(const ReplayClaim &) = delete;

    // Every process starting with the kit looks at the same crash files;
    // two starting together would both take a fresh ".replaying" for a
    // killed one's leftover. A lock on the folder itself (no file of its
    // own to plant a link at or to leave behind) lets one of them in, and
    // dies with its holder. Nothing when another process holds it.
    static std::shared_ptr<ReplayClaim> tryTake(const QString &crashFile)
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(crashFile).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_shared<ReplayClaim>(fd);
    }

private:
    int m_fd;
};

ErrorEntry entryFor(const QString &header, const QString &stackTrace, const QDateTime &now)
{
    ErrorEntry entry;
    entry.id = QUuid::createUuid();
    entry.hash = QStringLiteral("crash-") + QString::number(headerHash(header));
    entry.error = header;
    entry.errorType = QStringLiteral("PreviousCrash");
    entry.stackTrace = stackTrace;
    entry.source = ErrorSource::signal;
    entry.diagnostics = QStringLiteral("Recovered from previous session crash");
    entry.firstSeen = now;
    entry.lastSeen = now;
    entry.count = 1;
    return entry;
}

namespace {

// The records of a file, or nothing when it must stay as it is.
std::optional<QList<ErrorEntry>> recordsOf(const QByteArray &read, bool cut, ErrorConsoleLogger &consoleLogger, Clock &clock)
{
    QByteArray bytes = read;
    if (cut) {
        // Only whole records up to the limit; the rest goes with the file.
        const qsizetype lastRecord = bytes.lastIndexOf("\n---\n");
        bytes.truncate(lastRecord >= 0 ? lastRecord + 5 : std::max<qsizetype>(bytes.lastIndexOf('\n'), 0));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    QList<ErrorEntry> recovered;
    const QStringList pieces = text.split(QStringLiteral("---\n"));
    for (const QString &piece : pieces) {
        const QString record = piece.trimmed();
        if (record.isEmpty())
            continue;
        QStringList lines = record.split(QLatin1Char('\n'));
        const QString header = lines.takeFirst();
        ErrorEntry entry = entryFor(header, lines.join(QLatin1Char('\n')), clock.now());
        consoleLogger.log(entry);
        recovered.append(entry);
    }
    return recovered;
}

// Reads a regular file (never through a link) and renames it to `as`
// first when that differs, so the records read are the records renamed.
std::optional<Taken> takeFile(const QString &path, const QString &as, const std::shared_ptr<ReplayClaim> &claim,
                             ErrorConsoleLogger &consoleLogger, Clock &clock)
{
    const KitFile::Result file = KitFile::read(path, maxReplayBytes, true);
    if (!file.isRead())
        return std::nullopt;
    const std::optional<QList<ErrorEntry>> entries = recordsOf(file.bytes, file.cut, consoleLogger, clock);
    if (!entries)
        return std::nullopt;
    if (path != as && ::rename(QFile::encodeName(path).constData(), QFile::encodeName(as).constData()) != 0)
        return std::nullopt;
    Taken taken{as, *entries, claim};
    if (taken.entries.isEmpty()) {
        finish(taken);
        return std::nullopt;
    }
    return taken;
}

} // namespace

QList<Taken> take(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock)
{
    QList<Taken> out;
    const std::shared_ptr<ReplayClaim> claim = ReplayClaim::tryTake(path);
    if (!claim)
        return out;
    const QString replaying = path + QStringLiteral(".replaying");
    if (auto left = takeFile(replaying, replaying, claim, consoleLogger, clock))
        out.append(*left);
    // The crash file is renamed only where no earlier hand-over waits (a
    // leftover is never replaced); beside one it is replayed in place.
    const bool leftoverStays = QFileInfo::exists(replaying) || KitFile::isLink(replaying);
    if (auto current = takeFile(path, leftoverStays ? path : replaying, claim, consoleLogger, clock))
        out.append(*current);
    return out;
}

void finish(const Taken &taken)
{
    QFile::remove(taken.file);
}

QList<ErrorEntry> replay(const QString &path, ErrorConsoleLogger &consoleLogger, Clock &clock)
{
    QList<ErrorEntry> recovered;
    for (const Taken &taken : take(path, consoleLogger, clock)) {
        recovered += taken.entries;
        finish(taken);
    }
    return recovered;
}

} // namespace halvik::CrashReplay
