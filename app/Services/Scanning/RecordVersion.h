#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tolvar {

// Which state of a record file a cached copy was read from: the file's
// modification time, size and identity on disk. Every write of a record
// replaces the file (a new inode) or at least moves its time and usually its
// size, so a reload that finds the same version has nothing to read again.
struct RecordVersion {
    qint64 mtimeNs = 0;
    qint64 size = -1;
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const RecordVersion &) const = default;

    // The file at `path` as the record reader opens it (links followed);
    // none when nothing readable is there.
    static std::optional<RecordVersion> of(const QString &path);
    // The same for a file already open.
    static std::optional<RecordVersion> ofOpenFile(int descriptor);
};

} // namespace tolvar
