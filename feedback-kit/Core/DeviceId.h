#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <qcoro/qcorotask.h>

namespace vnk {

class VNKStorage;

struct PersistedDeviceId {
    QString id;
    QString createdAt;

    static PersistedDeviceId decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// The kit's device id under "device_id": kept for 30 days from its making
// (a moment in the future keeps it), then renewed. Never fails.
namespace DeviceId {
inline const QString storageKey = QStringLiteral("device_id");
constexpr qint64 lifetimeMs = 2592000LL * 1000;
QCoro::Task<QString> resolve(std::shared_ptr<VNKStorage> storage, QDateTime now);
} // namespace DeviceId

} // namespace vnk
