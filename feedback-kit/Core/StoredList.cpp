/*
 * Loads a JSON list from storage and saves a replacement without losing what could not be
 * understood. The load records its outcome in the StoredList, and the save reads that state to
 * refuse, to keep the old value aside first, or just to write.
 */
#include "Core/StoredList.h"

#include <QDateTime>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/Storage.h"

namespace vnk {

void StoredList::rejectRecords()
{
    array = QJsonArray();
    undecodable = m_bytes;
}

QCoro::Task<StoredList> StoredList::load(std::shared_ptr<VNKStorage> storage, QString key)
{
    StoredList stored;
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await storage->getData(key);
    } catch (const RefusedFileError &) {
        stored.refused = true;
        co_return stored;
    } catch (const std::exception &) {
        stored.writable = false;
        co_return stored;
    }
    if (!bytes)
        co_return stored;
    // Kept before parsing, so that rejectRecords can still hand over the raw bytes after the array
    // itself decoded.
    stored.m_bytes = *bytes;
    try {
        stored.array = json::toArray(json::parse(*bytes), key);
    } catch (const DecodeError &) {
        stored.undecodable = *bytes;
    }
    co_return stored;
}

QCoro::Task<bool> StoredList::save(std::shared_ptr<VNKStorage> storage, QString key, QJsonArray array, StoredList from)
{
    if (!from.writable)
        co_return false;
    try {
        const QString aside = key + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The aside copy comes first: if it throws, the catch returns false and the value under
        // the key is untouched.
        if (from.undecodable)
            co_await storage->setData(*from.undecodable, aside);
        else if (from.refused)
            co_await storage->setAside(key, aside);
        co_await storage->setJSON(array, key);
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

} // namespace vnk
