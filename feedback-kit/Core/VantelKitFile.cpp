/*
 * Reads, appends, moves and clears files by path while guarding against links, pipes and other
 * entries that are not regular files. Reading and appending open first and then judge the open
 * descriptor, so a swap of the path in between cannot change what was checked. Errors come back as
 * a status or false with a reason, not as kit exceptions. The stale-file sweeps share one helper
 * and differ in the name pattern.
 */
#include "Core/VantelKitFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnk::KitFile {

namespace {

QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every return path. Copying is deleted because a second owner would
// close the same number again, perhaps after it was reused for another file.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

Result refused(QString reason, bool oversized = false)
{
    Result result;
    result.status = Status::Refused;
    result.reason = std::move(reason);
    result.oversized = oversized;
    return result;
}

Result failed(int error)
{
    Result result;
    result.status = Status::Failed;
    result.reason = describe(error);
    return result;
}

} // namespace

Result read(const QString &path, qint64 maxBytes, bool prefix)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW turns a link at the last path component into ELOOP, and O_NONBLOCK keeps the open
    // of a pipe without a writer from hanging.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            Result missing;
            missing.status = Status::Missing;
            return missing;
        }
        if (error == ELOOP)
            return refused(QStringLiteral("is a symbolic link"));
        return failed(error);
    }
    const Descriptor held(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(errno);
    if (!S_ISREG(info.st_mode))
        return refused(QStringLiteral("is not a regular file"));
    // An early refusal from the reported size, before any buffer is allocated; the check after the
    // loop catches growth since then.
    if (info.st_size > maxBytes && !prefix)
        return refused(QStringLiteral("is larger than %1 bytes").arg(maxBytes), true);

    // The file may grow while it is read: one byte past the cap tells.
    const qint64 want = maxBytes + 1;
    Result result;
    // One byte more than the reported size leaves room to see the end without growing. For 10
    // bytes under a cap of 100 the buffer is 11: the first read can fill 10, the next returns 0
    // and ends the loop.
    result.bytes.resize(qsizetype(std::min<qint64>(want, qint64(info.st_size) + 1)));
    qint64 done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done >= want)
                break;
            // Reached when the file outgrew its reported size. With 11 bytes done and a cap of
            // 100, min(101, 4118) gives 101, so the buffer never passes the cap by more than one
            // byte.
            result.bytes.resize(qsizetype(std::min<qint64>(want, done * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, result.bytes.data() + done, size_t(result.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes && !prefix)
        return refused(QStringLiteral("is larger than %1 bytes").arg(maxBytes), true);
    // Drops the unused tail of the buffer and, for a prefix read, the extra byte past the cap.
    result.bytes.truncate(qsizetype(std::min(done, maxBytes)));
    result.status = Status::Read;
    return result;
}

Entry entryAt(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Entry::None;
    return S_ISREG(info.st_mode) ? Entry::Regular : Entry::Other;
}

bool clearNonRegular(const QString &path)
{
    // An absent entry and a regular file both pass. A folder does not: unlink fails on it, so
    // FileStorage::write moves a folder aside before calling this.
    if (entryAt(path) != Entry::Other)
        return true;
    // unlink removes a link, a pipe or a device node itself, never what it names.
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool moveAside(const QString &path, const QString &target)
{
    const QByteArray from = QFile::encodeName(path);
    // Tries the target, then "-1" up to "-99". Only a taken name leads to another try; any other
    // error ends the loop.
    for (int n = 0; n < 100; ++n) {
        const QString to = n == 0 ? target : target + QLatin1Char('-') + QString::number(n);
        // RENAME_NOREPLACE: a name taken meanwhile is never replaced.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return true;
        // The source vanished meanwhile, so nothing stands in the way any more.
        if (errno == ENOENT)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

namespace {
void removeStaleMatching(const QString &folder, const QString &pattern, int maxAgeSeconds)
{
    const QDir dir(folder);
    // System also lists pipes and dangling links, and Hidden covers keys that begin with a dot.
    const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        // The age must exceed the limit: at 60, a file 60 seconds old stays and one of 61 goes. A
        // modification time in the future gives a negative age and stays.
        if (now - qint64(info.st_mtime) > maxAgeSeconds)
            ::unlink(path.constData());
    }
}
} // namespace

void removeStaleTemporaries(const QString &folder, const QString &fileName, int maxAgeSeconds)
{
    // The six wildcards match the random suffix QSaveFile adds to the final name.
    removeStaleMatching(folder, fileName + QStringLiteral(".??????"), maxAgeSeconds);
}

void removeAllStaleTemporaries(const QString &folder, int maxAgeSeconds)
{
    // A write killed before its rename leaves "<key>.json.XXXXXX", for the
    // outbox a whole copy of it; a running write's file is younger.
    removeStaleMatching(folder, QStringLiteral("*.json.??????"), maxAgeSeconds);
}

bool append(const QString &path, const QByteArray &bytes, bool sync, qint64 maxBytes, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND places each write at the current end of the file. The mode 0600 counts only when
    // this open creates the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        if (reason)
            *reason = errno == ELOOP ? QStringLiteral("is a symbolic link") : describe(errno);
        return false;
    }
    const Descriptor held(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (reason)
            *reason = QStringLiteral("is not a regular file");
        return false;
    }
    // Checked before the first write, so a refusal leaves the content as it was. With a cap of 100
    // and 90 bytes stored, 10 more fit and 11 are refused.
    if (qint64(info.st_size) + bytes.size() > maxBytes) {
        if (reason)
            *reason = QStringLiteral("would grow past %1 bytes").arg(maxBytes);
        return false;
    }
    qint64 done = 0;
    // A write may take fewer bytes than asked, so the loop continues from where it stopped. After
    // an error, bytes already written stay in the file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (reason)
                *reason = describe(errno);
            return false;
        }
        done += n;
    }
    if (sync && ::fdatasync(fd) != 0) {
        if (reason)
            *reason = describe(errno);
        return false;
    }
    return true;
}

} // namespace vnk::KitFile
