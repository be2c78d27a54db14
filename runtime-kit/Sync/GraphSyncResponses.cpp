/*
 * Decodes and encodes the upload and pull answers, whose sequence numbers may arrive under a
 * version key instead. Decoding first reads a private wire struct in which those numbers are
 * optional, so a missing field can be told from a zero, and then settles each one into the public
 * response. Encoding skips that step and writes the public record's own fields.
 */
#include "Sync/GraphSyncResponses.h"

namespace halvik::json {

namespace {

// Encodes a record field by field, whatever its codec specialisation.
template<typename T>
QJsonObject encodeFields(const T &record)
{
    QJsonObject object;
    // The fold visits the fields in their declared order. Calling the record's own ValueCodec here
    // instead would recurse without end, because its encode calls this function.
    std::apply([&](const auto &...fields) { (detail::encodeField(object, fields, record), ...); }, T::jsonFields());
    return object;
}

// The wire form as read: every defaulted field is optional here.
struct UploadWire {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    std::optional<qint64> baseSeq;
    std::optional<qint64> baseVersion;
    qint64 accepted = 0;
    qint64 skipped = 0;
    std::optional<qint64> ackSeq;
    std::optional<qint64> nextVersion;
    std::optional<bool> replayed;

    static auto jsonFields()
    {
        using R = UploadWire;
        // These keys mirror GraphSyncUploadResponse::jsonFields(). A field added to only one of
        // the two lists would be written but not read, or read but not written.
        return std::tuple{json::field("tenantId", &R::tenantId),     json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId), json::field("baseSeq", &R::baseSeq),
                          json::field("baseVersion", &R::baseVersion), json::field("accepted", &R::accepted),
                          json::field("skipped", &R::skipped),       json::field("ackSeq", &R::ackSeq),
                          json::field("nextVersion", &R::nextVersion), json::field("replayed", &R::replayed)};
    }
};

struct PullWire {
    std::optional<QString> tenantId;
    QString projectId;
    QString instanceId;
    std::optional<qint64> since;
    std::optional<qint64> sinceVersion;
    std::optional<qint64> toSeq;
    std::optional<qint64> nextVersion;
    qint64 count = 0;
    QList<GraphSyncPulledChange> changes;

    static auto jsonFields()
    {
        using R = PullWire;
        return std::tuple{json::field("tenantId", &R::tenantId),         json::field("projectId", &R::projectId),
                          json::field("instanceId", &R::instanceId),     json::field("since", &R::since),
                          json::field("sinceVersion", &R::sinceVersion), json::field("toSeq", &R::toSeq),
                          json::field("nextVersion", &R::nextVersion),   json::field("count", &R::count),
                          json::field("changes", &R::changes)};
    }
};

} // namespace

std::optional<GraphSyncUploadResponse> ValueCodec<GraphSyncUploadResponse>::decode(const QJsonValue &v)
{
    // The wire struct is a separate type with no specialisation here, so this does not re-enter
    // the present decode.
    const auto wire = ValueCodec<UploadWire>::decode(v);
    if (!wire)
        return std::nullopt;
    GraphSyncUploadResponse r;
    r.tenantId = wire->tenantId;
    r.projectId = wire->projectId;
    r.instanceId = wire->instanceId;
    // Presence decides, not the value: baseSeq 0 with baseVersion 7 stays 0, a missing baseSeq
    // with baseVersion 7 becomes 7, and 0 is used when both are missing.
    r.baseSeq = wire->baseSeq ? *wire->baseSeq : wire->baseVersion.value_or(0);
    // The version field is kept as received, even when it has also supplied baseSeq.
    r.baseVersion = wire->baseVersion;
    r.accepted = wire->accepted;
    r.skipped = wire->skipped;
    r.ackSeq = wire->ackSeq ? *wire->ackSeq : wire->nextVersion.value_or(0);
    r.nextVersion = wire->nextVersion;
    r.replayed = wire->replayed;
    return r;
}

QJsonValue ValueCodec<GraphSyncUploadResponse>::encode(const GraphSyncUploadResponse &r)
{
    return encodeFields(r);
}

std::optional<GraphSyncPullResponse> ValueCodec<GraphSyncPullResponse>::decode(const QJsonValue &v)
{
    const auto wire = ValueCodec<PullWire>::decode(v);
    if (!wire)
        return std::nullopt;
    GraphSyncPullResponse r;
    r.tenantId = wire->tenantId;
    r.projectId = wire->projectId;
    r.instanceId = wire->instanceId;
    r.since = wire->since ? *wire->since : wire->sinceVersion.value_or(0);
    r.sinceVersion = wire->sinceVersion;
    // since must be settled before this line, as it is the last fallback. With only sinceVersion
    // 12, both since and toSeq become 12; adding nextVersion 20 makes toSeq 20.
    r.toSeq = wire->toSeq ? *wire->toSeq : wire->nextVersion.value_or(r.since);
    r.nextVersion = wire->nextVersion;
    // Taken from the message, not derived from the length of changes.
    r.count = wire->count;
    r.changes = wire->changes;
    return r;
}

QJsonValue ValueCodec<GraphSyncPullResponse>::encode(const GraphSyncPullResponse &r)
{
    // The settled numbers are written out, so an answer read with only sinceVersion 12 is encoded
    // with since 12 and toSeq 12 as well.
    return encodeFields(r);
}

} // namespace halvik::json
