#include "Core/DeviceId.h"

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/Storage.h"

namespace vnk {

PersistedDeviceId PersistedDeviceId::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("PersistedDeviceId"));
    return PersistedDeviceId{r.text("id"), r.text("createdAt")};
}

QJsonValue PersistedDeviceId::encode() const
{
    json::Writer w;
    w.put("id", id).put("createdAt", createdAt);
    return w.object();
}

QCoro::Task<QString> DeviceId::resolve(std::shared_ptr<VNKStorage> storage, QDateTime now)
{
    std::optional<PersistedDeviceId> stored;
    try {
        const std::optional<QJsonValue> value = co_await storage->getJSON(storageKey);
        if (value)
            stored = PersistedDeviceId::decode(*value);
    } catch (const std::exception &) {
        // Unreadable or undecodable: a new id below.
    }
    if (stored) {
        // Whole seconds only: a fraction or any other form renews the id.
        const auto created = json::parseIsoMoment(stored->createdAt);
        if (created && now.toMSecsSinceEpoch() - created->toMSecsSinceEpoch() < lifetimeMs) {
            QString id = stored->id;
            co_return id;
        }
    }
    PersistedDeviceId fresh{json::newLowerUuid(), json::isoMoment(now)};
    try {
        const QJsonValue record = fresh.encode();
        co_await storage->setJSON(record, storageKey);
    } catch (const std::exception &) {
        // The id still serves this run; the next start makes another.
    }
    co_return fresh.id;
}

} // namespace vnk
