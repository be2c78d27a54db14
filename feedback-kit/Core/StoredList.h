#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vnk {

class VNKStorage;

// A JSON list the kit keeps under one storage key (the outbox, the crash
// cache). Loading never fails: an absent value is an empty list. A value
// that cannot be read at all is never overwritten; one that does not decode
// is copied to "<key>.corrupt-<yyyyMMdd-HHmmss>" before a save replaces it.
// A file the storage refused to read (a link, a pipe, a device, too large)
// counts as undecodable: it is kept aside where the storage can do so
// without reading through it, and the save puts a new file in its place.
struct StoredList {
    QJsonArray array;
    bool writable = true;
    std::optional<QByteArray> undecodable;
    bool refused = false;

    // How many bytes were loaded.
    qsizetype loadedSize() const { return m_bytes.size(); }

    // Marks the loaded bytes as undecodable (a record inside did not decode).
    void rejectRecords();

    static QCoro::Task<StoredList> load(std::shared_ptr<VNKStorage> storage, QString key);
    // Saves `array` in place of what `from` loaded; false when nothing was saved.
    static QCoro::Task<bool> save(std::shared_ptr<VNKStorage> storage, QString key, QJsonArray array, StoredList from);

private:
    QByteArray m_bytes;
};

} // namespace vnk
