#pragma once

#include "Core/KitErrors.h"
#include "Core/Storage.h"

namespace tolvar::testing {

// An in-memory storage that counts writes and can refuse reads or writes,
// for the kit's "a failed save" and "an unreadable value" paths.
class RecordingStorage : public vnk::InMemoryStorage
{
public:
    int writes = 0;
    bool failReads = false;
    bool failWrites = false;

    QCoro::Task<std::optional<QByteArray>> getData(QString key) override
    {
        if (failReads)
            throw vnk::StorageError(QStringLiteral("read refused"));
        return vnk::InMemoryStorage::getData(key);
    }
    QCoro::Task<void> setData(QByteArray data, QString key) override
    {
        if (failWrites)
            throw vnk::StorageError(QStringLiteral("write refused"));
        ++writes;
        return vnk::InMemoryStorage::setData(data, key);
    }
    QCoro::Task<void> appendData(QByteArray data, QString key, bool sync) override
    {
        if (failWrites)
            throw vnk::StorageError(QStringLiteral("write refused"));
        ++writes;
        return vnk::InMemoryStorage::appendData(data, key, sync);
    }
};

} // namespace tolvar::testing
