/*
 * Opens a file without following links, judges the open descriptor and reads at most a given
 * number of bytes from it. read opens a path directly, while readBeneath first reduces the path to
 * one relative to the root, then opens it below a descriptor of that root. Both hand the
 * descriptor to readOpen, which owns it from then on and closes it on return. Failed opens go
 * through openFailure, which turns errno into a Result, so errno must reach it unchanged.
 */
#include "Services/Core/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolvar::BoundedFile {

namespace {

// O_NOFOLLOW makes a link as the last component fail with ELOOP, and O_NONBLOCK lets the open of a
// FIFO without a writer return at once, so that readOpen can refuse it by type.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Result refused(QString reason)
{
    Result result;
    result.status = Status::Refused;
    result.reason = std::move(reason);
    return result;
}

// What a failed open means: nothing there, a link where none may be, or
// the system's own reason.
Result openFailure(int error)
{
    Result result;
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at the path.
    if (error == ENOENT || error == ENOTDIR) {
        result.status = Status::Missing;
        result.reason = describe(error);
    } else if (error == ELOOP) {
        return refused(QStringLiteral("is a symbolic link"));
    } else if (error == EXDEV) {
        return refused(QStringLiteral("leads outside the folder"));
    } else {
        result.status = Status::Failed;
        result.reason = describe(error);
    }
    return result;
}

// Copying is deleted because two holders would close the same descriptor number twice.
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

// Judges and reads the open descriptor (which it closes).
Result readOpen(int fd, qint64 maxBytes, Overflow overflow)
{
    const Descriptor held(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Result result;
        result.reason = describe(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode))
        return refused(QStringLiteral("is a folder"));
    if (!S_ISREG(info.st_mode))
        return refused(QStringLiteral("is not a regular file"));
    if (info.st_size > maxBytes && overflow == Overflow::Refuse)
        return refused(QStringLiteral("is larger than %1 bytes").arg(maxBytes));

    // The file may grow while it is read: one byte past the limit tells.
    const qint64 want = maxBytes + 1;
    Result result;
    // The spare byte lets the end of an unchanged file show without growing the buffer: 100 bytes
    // under a limit of 1000 get a buffer of 101, and the second read returns 0. A reported size of
    // 0 still gets one byte, so the content is tried anyway.
    result.bytes.resize(qsizetype(std::min<qint64>(want, std::max<qint64>(info.st_size + 1, 1))));
    qint64 done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done >= want)
                break;
            // Reached when the file holds more than fstat reported; a full buffer of 101 grows to
            // 4298, but not past want.
            result.bytes.resize(qsizetype(std::min<qint64>(want, done * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, result.bytes.data() + done, size_t(result.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Result failed;
            failed.reason = describe(errno);
            return failed;
        }
        if (n == 0)
            break;
        done += n;
    }
    result.bytes.truncate(qsizetype(done));
    if (done > maxBytes) {
        if (overflow == Overflow::Refuse)
            return refused(QStringLiteral("is larger than %1 bytes").arg(maxBytes));
        // With a limit of 10 and a file of 25 bytes, 11 are read, 10 are kept and cut is set.
        result.bytes.truncate(qsizetype(maxBytes));
        result.cut = true;
    }
    result.status = Status::Read;
    return result;
}

// openat2 where the kernel has it; -1 with errno ENOSYS where it does not.
int openBeneath(int rootFd, const QByteArray &relative)
{
    struct open_how how {};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
        if (fd < 0 && errno == EAGAIN)
            continue; // a rename raced the lookup: the kernel asks to try again
        return int(fd);
    }
}

// The same by hand: each folder opened below the last, none a link.
int openByComponents(int rootFd, const QStringList &parts)
{
    int current = rootFd;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts.at(i));
        const bool last = i + 1 == parts.size();
        const int flags = last ? kOpenFlags : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int next = ::openat(current, name.constData(), flags);
        // The close below may overwrite errno, which the caller needs for ENOENT or ELOOP.
        const int error = errno;
        // Only the folders opened here are closed; rootFd belongs to the caller.
        if (current != rootFd)
            ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current;
}

} // namespace

Result read(const QString &path, qint64 maxBytes, Overflow overflow)
{
    if (path.isEmpty())
        return openFailure(ENOENT);
    const int fd = ::open(QFile::encodeName(path).constData(), kOpenFlags);
    if (fd < 0)
        return openFailure(errno);
    return readOpen(fd, maxBytes, overflow);
}

Result readBeneath(const QString &root, const QString &relative, qint64 maxBytes, Overflow overflow)
{
    // An embedded NUL would end the C string early, so the path opened would differ from the one
    // checked.
    if (root.isEmpty() || relative.isEmpty() || relative.contains(QChar(0)))
        return refused(QStringLiteral("has no path inside the folder"));
    QString inside = relative;
    if (QDir::isAbsolutePath(relative)) {
        // The trailing slash keeps a sibling out: /a/project2/x does not start with /a/project/.
        const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (!relative.startsWith(base))
            return refused(QStringLiteral("leads outside the folder"));
        inside = relative.mid(base.size());
    }
    // ".." may not climb out, whatever lies in between.
    inside = QDir::cleanPath(inside);
    // After cleaning, a climb can only stand at the front: a/../../b becomes ../b and is refused.
    // The parts passed to openByComponents therefore hold no "..".
    if (inside.isEmpty() || inside == QLatin1String(".") || inside == QLatin1String("..")
        || inside.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(inside))
        return refused(QStringLiteral("leads outside the folder"));

    // The root itself may be a link, since O_NOFOLLOW is absent here; the ban on links covers what
    // lies beneath it.
    const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return openFailure(errno);
    const Descriptor heldRoot(rootFd);
    int fd = openBeneath(rootFd, QFile::encodeName(inside));
    if (fd < 0 && errno == ENOSYS)
        fd = openByComponents(rootFd, inside.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (fd < 0)
        return openFailure(errno);
    return readOpen(fd, maxBytes, overflow);
}

} // namespace tolvar::BoundedFile
