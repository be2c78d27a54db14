/*
 * Reads, replaces and appends to files under a size cap, working on regular files and not
 * following a link at the final name. A replacement goes to a temporary file beside the target, is
 * flushed, and then takes over the name by rename, so readers see the old or the new content, not
 * a mixture. Each replacement first sweeps out old temporaries that interrupted writes left
 * behind.
 */
#include "Core/KitFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvik::KitFile {

namespace {

// Owns one file descriptor and closes it on every return path. Copying is deleted because two
// owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Accepts the base name, a dot and six ASCII letters or digits, the form mkostemp gives. For
// "log.json", "log.json.a1B2c3" passes and "log.json.backup1" fails on length.
bool isTemporaryName(const QString &name, const QString &base)
{
    if (name.size() != base.size() + 7 || !name.startsWith(base) || name.at(base.size()) != QLatin1Char('.'))
        return false;
    for (qsizetype i = base.size() + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

// Writes all of `bytes`, going on after a signal broke a write off.
bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

Result read(const QString &path, qint64 maxBytes, bool prefix)
{
    Result result;
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a link at the last path component fail with ELOOP, reported as Refused.
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        result.status = errno == ENOENT ? Status::Missing : errno == ELOOP ? Status::Refused : Status::Failed;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return result;
    // Checked on the open descriptor, so the answer holds for the very file read below, even if
    // the name is replaced meanwhile.
    if (!S_ISREG(info.st_mode) || (info.st_size > maxBytes && !prefix)) {
        result.status = Status::Refused;
        return result;
    }
    const qint64 want = std::min<qint64>(info.st_size, maxBytes);
    // With a cap of 100, a 250-byte file gets here only with prefix set; it yields 100 bytes and
    // cut is true.
    result.cut = info.st_size > maxBytes;
    // Read up to the cap, whatever the size said: the file may grow.
    QByteArray bytes;
    bytes.resize(want);
    qint64 done = 0;
    while (done < want) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(want - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return result;
        // The file shrank after fstat; what was read so far is kept and the buffer trimmed to it.
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    result.bytes = std::move(bytes);
    result.status = Status::Read;
    return result;
}

void removeStaleTemporaries(const QString &path, const QDateTime &now)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString base = target.fileName();
    const QStringList names = folder.entryList({base + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isTemporaryName(name, base))
            continue;
        const QString full = folder.filePath(name);
        struct stat info {};
        if (::lstat(QFile::encodeName(full).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // A younger temporary may belong to a write still in progress, so it stays.
        if (qint64(info.st_mtime) + staleTemporarySeconds < now.toSecsSinceEpoch())
            ::unlink(QFile::encodeName(full).constData());
    }
}

bool write(const QString &path, const QByteArray &bytes, const QDateTime &now)
{
    removeStaleTemporaries(path, now);
    // Staying in the target's directory keeps the rename within one file system, which rename()
    // needs.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (!writeAll(fd.get(), bytes) || ::fdatasync(fd.get()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // rename() replaces the entry at the name: a link there goes, its
    // target stays untouched.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool append(const QString &path, const QByteArray &bytes, bool sync, qint64 maxBytes)
{
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0)
        return false;
    struct stat info {};
    // The cap covers old and new bytes together: 90 plus 20 against 100 is refused before anything
    // is written, while exactly 100 passes.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || qint64(info.st_size) + bytes.size() > maxBytes)
        return false;
    return writeAll(fd.get(), bytes) && (!sync || ::fdatasync(fd.get()) == 0);
}

bool isLink(const QString &path)
{
    struct stat info {};
    // lstat examines the link itself, so a dangling link counts too; a missing path gives false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace halvik::KitFile
