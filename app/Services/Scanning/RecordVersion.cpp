/*
 * Turns the result of stat, by path or by open descriptor, into a RecordVersion through one shared
 * conversion, so both routes give equal versions for the same unchanged file.
 */
#include "Services/Scanning/RecordVersion.h"

#include <QFile>

#include <sys/stat.h>

namespace tolvar {

namespace {

RecordVersion fromStat(const struct stat &info)
{
    RecordVersion version;
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become 2000000005.
    version.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    version.size = qint64(info.st_size);
    version.inode = quint64(info.st_ino);
    version.device = quint64(info.st_dev);
    return version;
}

} // namespace

std::optional<RecordVersion> RecordVersion::of(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fromStat(info);
}

std::optional<RecordVersion> RecordVersion::ofOpenFile(int descriptor)
{
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return fromStat(info);
}

} // namespace tolvar
