/*
 * Reads and writes the client's own saved sign-in and session. Decode and encode must keep the
 * same keys, because renaming one makes records already in storage fail to load.
 */
#include "Models/ClientRecords.h"

#include "Core/KitJson.h"

namespace vnk {

PersistedAuth PersistedAuth::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("PersistedAuth"));
    return PersistedAuth{r.text("accessToken"), r.text("testerId"), r.text("testerCode"), r.text("projectId")};
}

QJsonValue PersistedAuth::encode() const
{
    return json::Writer()
        .put("accessToken", accessToken)
        .put("testerId", testerId)
        .put("testerCode", testerCode)
        .put("projectId", projectId)
        .object();
}

PersistedSession PersistedSession::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("PersistedSession"));
    // The keys are camelCase here, while the service's TesterSession uses "project_id", so neither
    // record's JSON can be decoded as the other.
    return PersistedSession{r.text("id"), r.text("projectId"), r.optText("testerId"), r.optText("startedAt")};
}

QJsonValue PersistedSession::encode() const
{
    return json::Writer()
        .put("id", id)
        .put("projectId", projectId)
        .putOpt("testerId", testerId)
        .putOpt("startedAt", startedAt)
        .object();
}

} // namespace vnk
