#pragma once

#include <QByteArray>
#include <QString>

namespace vnk::KitFile {

// The kit's folder is the user's, and anyone who can write there can put a
// link, a pipe, a device or a huge file where a stored value belongs. So a
// value's file is opened without following a link and without blocking,
// judged on the open descriptor (a regular file under a cap) and read from
// that same descriptor; and a write never goes through a link.

enum class Status {
    Read,    // `bytes` holds the file
    Missing, // nothing at the path
    Refused, // a link, not a regular file, or larger than the cap
    Failed,  // the system refused the open or the read
};

struct Result {
    Status status = Status::Failed;
    QByteArray bytes;
    bool oversized = false; // refused as a regular file over the cap
    QString reason;
};

// With `prefix`, a regular file over the cap gives its first `maxBytes`
// bytes instead of a refusal.
Result read(const QString &path, qint64 maxBytes, bool prefix = false);

// What lies at the path itself (never what a link names).
enum class Entry { None, Regular, Other };
Entry entryAt(const QString &path);

// Removes whatever is at the path unless it is a regular file: a link goes
// as a link, its target untouched. False when something stays in the way.
bool clearNonRegular(const QString &path);

// Moves the entry at `path` itself (a folder, say, which can be neither
// read as a value nor unlinked) to `target`, or to `target` + "-N" when
// that is taken; nothing is read, followed or replaced. False when it stays.
bool moveAside(const QString &path, const QString &target);

// Temporary files of an atomic write of `fileName` ("outbox.json.Ab12Cd")
// left in `folder` by a process that ended mid-write, older than
// `maxAgeSeconds`, are removed.
void removeStaleTemporaries(const QString &folder, const QString &fileName, int maxAgeSeconds = 60);
// The same for every value's file in `folder` (a start-up's sweep).
void removeAllStaleTemporaries(const QString &folder, int maxAgeSeconds = 60);

// Appends `bytes` to the regular file at `path` (created 0600 when absent;
// a link or any other kind of file is refused, and so is growing the file
// past `maxBytes`) and, with `sync`, waits until the data is on disk. False
// with `reason` set when not all was written.
bool append(const QString &path, const QByteArray &bytes, bool sync, qint64 maxBytes, QString *reason);

} // namespace vnk::KitFile
