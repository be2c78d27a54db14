#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The kit's own files (the bug-report queue, the crash file) are opened the
// way outside data is: without following a link and without blocking on a
// pipe or device, judged on the open descriptor (a regular file under a
// cap) and read from that descriptor. They are written through a temporary
// file beside them that is renamed over the name, so a link there is
// replaced, never written through.
namespace halvik::KitFile {

// The bug-report queue.
inline constexpr qint64 maxQueueBytes = 64ll * 1024 * 1024;
// A leftover temporary file older than this belongs to no running write.
inline constexpr qint64 staleTemporarySeconds = 60;

enum class Status {
    Read,    // `bytes` holds the file (or its first bytes, see `cut`)
    Missing, // nothing at the path
    Refused, // a link, not a regular file, or larger than the cap
    Failed,  // the system refused the open or the read
};

struct Result {
    Status status = Status::Failed;
    QByteArray bytes;
    bool cut = false;
    bool isRead() const { return status == Status::Read; }
};

// The file at `path`, refused above `maxBytes`; with `prefix` a larger file
// gives its first `maxBytes` bytes instead (and `cut`).
Result read(const QString &path, qint64 maxBytes, bool prefix = false);

// Replaces the file at `path` as a whole with `bytes` (mode 0600): a
// temporary file beside it, written and synced, then renamed over the
// name. Temporary leftovers of earlier writes older than a minute go first.
bool write(const QString &path, const QByteArray &bytes, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Appends `bytes` to the regular file at `path` (made 0600 when absent;
// a link or any other kind of entry is refused, and so is growing the file
// past `maxBytes`) and, with `sync`, returns once they are on disk. False
// when not all of them were written.
bool append(const QString &path, const QByteArray &bytes, bool sync, qint64 maxBytes);

// Removes "<name>.XXXXXX" files beside `path` that were last changed more
// than a minute before `now` (what a write killed midway leaves).
void removeStaleTemporaries(const QString &path, const QDateTime &now);

// Whether the entry at `path` itself is a symbolic link.
bool isLink(const QString &path);

} // namespace halvik::KitFile
