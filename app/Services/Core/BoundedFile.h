#pragma once

#include <QByteArray>
#include <QString>

// Reading files that someone else controls (a project folder, an agent's
// session folder) without being led astray: the file is opened without
// following a link and without blocking on a pipe or device, judged on the
// open descriptor (a regular file, not too large) and read from that very
// descriptor, so no check and read ever look at two different files.
namespace tolvar::BoundedFile {

// The largest project record read or written.
inline constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;

enum class Status {
    Read,    // `bytes` holds the file
    Missing, // nothing at the path
    Refused, // a link, not a regular file, too large, or outside the folder
    Failed,  // the system refused the open or the read
};

struct Result {
    Status status = Status::Failed;
    QByteArray bytes;   // the content when read
    bool cut = false;   // read with Overflow::Prefix and the file held more
    QString reason;     // why not read, for log lines and errors

    bool isRead() const { return status == Status::Read; }
};

// What a file larger than the limit gives: a refusal, or its first bytes.
enum class Overflow { Refuse, Prefix };

// The file at `path`. A link as the last component is refused (never
// followed); a FIFO, a device, a socket or a folder is refused without
// blocking; a file over `maxBytes` is refused or cut, as `overflow` says.
Result read(const QString &path, qint64 maxBytes, Overflow overflow = Overflow::Refuse);

// The file at `relative` (or at an absolute path inside `root`) beneath the
// folder `root`: no component may be a symbolic link and ".." may not lead
// out, all judged by the kernel during the one open (openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS; component by component with
// O_NOFOLLOW where the kernel lacks it). Then as read().
Result readBeneath(const QString &root, const QString &relative, qint64 maxBytes,
                   Overflow overflow = Overflow::Refuse);

} // namespace tolvar::BoundedFile
