/*
 * Defines the records that sync traffic is built from and the codecs that move them to and from
 * JSON. Each coded record lists its members in jsonFields(), pairing a wire key with a member
 * pointer. Enum members pass through VocabularyCodec, which relies on wireText and fromWireText,
 * and table counts have a map codec of their own. Pulled changes feed the replica, whose rows and
 * digest use the row and digest types here.
 */
#pragma once

#include <QMap>
#include <QString>
#include <optional>

#include "Core/Json.h"
#include "Sync/GraphSyncJSONValue.h"

namespace halvik {

// What a change does to a row. `delete_` is written "delete".
enum class GraphSyncOperation { insert, update, delete_ };
// How a local state relates to the server's.
enum class GraphSyncStatus { inSync, behind, diverged, ahead, unknown };
// What a client should do about a status.
enum class GraphSyncAction { noop, pull, fullResync, hold };

// Wire texts, matched exactly (case-sensitive, no trimming).
QString wireText(GraphSyncOperation value);
QString wireText(GraphSyncStatus value);
QString wireText(GraphSyncAction value);
// There is no general body here, so a further enum needs its own specialisation as well as a
// wireText overload.
template<typename E>
std::optional<E> fromWireText(const QString &text);
// The specialisations are declared ahead of VocabularyCodec because an explicit specialisation
// must be known before its first use.
template<>
std::optional<GraphSyncOperation> fromWireText<GraphSyncOperation>(const QString &text);
template<>
std::optional<GraphSyncStatus> fromWireText<GraphSyncStatus>(const QString &text);
template<>
std::optional<GraphSyncAction> fromWireText<GraphSyncAction>(const QString &text);

// The credential a client presents; not coded to JSON.
struct GraphSyncAuthentication {
    enum class Kind { adminToken, projectToken, none };
    Kind kind = Kind::none;
    QString token;

    static GraphSyncAuthentication adminToken(QString token) { return {Kind::adminToken, std::move(token)}; }
    static GraphSyncAuthentication projectToken(QString token) { return {Kind::projectToken, std::move(token)}; }
    // Relies on the member defaults: kind none and an empty token.
    static GraphSyncAuthentication none() { return {}; }
    bool operator==(const GraphSyncAuthentication &other) const
    {
        // Without a credential the token is ignored, so two none values are equal even if their
        // tokens differ. Otherwise both parts count: adminToken "a" is not equal to projectToken
        // "a".
        return kind == other.kind && (kind == Kind::none || token == other.token);
    }
};

// One row of a synchronised state; its payload is canonical JSON text.
struct GraphSyncStateRow {
    QString tableName;
    QString rowKey;
    QString payloadJson;

    bool operator==(const GraphSyncStateRow &other) const;
    // The strings are the wire keys. Renaming a member leaves the JSON format alone, while
    // changing a string breaks peers that use the old key.
    static auto jsonFields()
    {
        return std::tuple{json::field("tableName", &GraphSyncStateRow::tableName),
                          json::field("rowKey", &GraphSyncStateRow::rowKey),
                          json::field("payloadJson", &GraphSyncStateRow::payloadJson)};
    }
};
// The default seed belongs to this declaration only; the hash covers the same three members as
// operator==.
size_t qHash(const GraphSyncStateRow &row, size_t seed = 0);

using GraphSyncCountMap = QMap<QString, qint64>;

struct GraphSyncStateDigest {
    QString digest;
    qint64 objectCount = 0;
    // QMap keeps the table names sorted, so iterating over the counts gives a repeatable order.
    GraphSyncCountMap tableCounts;

    // Memberwise and exact: the digest text, the total and each table count must match, with no
    // text normalisation as in GraphSyncStateRow.
    bool operator==(const GraphSyncStateDigest &) const = default;
    static auto jsonFields()
    {
        return std::tuple{json::field("digest", &GraphSyncStateDigest::digest),
                          json::field("objectCount", &GraphSyncStateDigest::objectCount),
                          json::field("tableCounts", &GraphSyncStateDigest::tableCounts)};
    }
};

// A change on its way to the server. It has no seq, project or instance of its own, unlike
// GraphSyncPulledChange.
struct GraphSyncUploadChange {
    std::optional<qint64> clientSeq;
    QString tableName;
    QString rowKey;
    GraphSyncOperation operation = GraphSyncOperation::insert;
    // Kept optional so that a change can carry no payload, as a delete may.
    std::optional<GraphSyncJSONValue> payload;
    std::optional<QString> changedAt;

    static auto jsonFields()
    {
        return std::tuple{json::field("clientSeq", &GraphSyncUploadChange::clientSeq),
                          json::field("tableName", &GraphSyncUploadChange::tableName),
                          json::field("rowKey", &GraphSyncUploadChange::rowKey),
                          json::field("operation", &GraphSyncUploadChange::operation),
                          json::field("payload", &GraphSyncUploadChange::payload),
                          json::field("changedAt", &GraphSyncUploadChange::changedAt)};
    }
};

struct GraphSyncPulledChange {
    // The replica sorts by this number when asked to; clientSeq plays no part in that order.
    qint64 seq = 0;
    QString projectId;
    QString instanceId;
    std::optional<qint64> clientSeq;
    QString tableName;
    QString rowKey;
    GraphSyncOperation operation = GraphSyncOperation::insert;
    // When this is empty, the replica skips an insert or update, while a delete is applied without
    // looking at it.
    std::optional<GraphSyncJSONValue> payload;
    std::optional<QString> changedAt;
    std::optional<QString> receivedAt;

    static auto jsonFields()
    {
        return std::tuple{json::field("seq", &GraphSyncPulledChange::seq),
                          json::field("projectId", &GraphSyncPulledChange::projectId),
                          json::field("instanceId", &GraphSyncPulledChange::instanceId),
                          json::field("clientSeq", &GraphSyncPulledChange::clientSeq),
                          json::field("tableName", &GraphSyncPulledChange::tableName),
                          json::field("rowKey", &GraphSyncPulledChange::rowKey),
                          json::field("operation", &GraphSyncPulledChange::operation),
                          json::field("payload", &GraphSyncPulledChange::payload),
                          json::field("changedAt", &GraphSyncPulledChange::changedAt),
                          json::field("receivedAt", &GraphSyncPulledChange::receivedAt)};
    }
};

namespace json {

// Shared codec for the enums, working through their wire texts. As an action, "pull" decodes to
// GraphSyncAction::pull, while "Pull" gives nullopt and a noted failure.
template<typename E>
struct VocabularyCodec {
    static std::optional<E> decode(const QJsonValue &v)
    {
        // A value of the wrong JSON type is refused without a note from here; only a string
        // outside the vocabulary adds one.
        if (!v.isString())
            return std::nullopt;
        auto value = fromWireText<E>(v.toString());
        if (!value)
            detail::noteFailure(QStringLiteral("unknown vocabulary text"));
        return value;
    }
    static QJsonValue encode(E value) { return wireText(value); }
};
template<>
struct ValueCodec<GraphSyncOperation> : VocabularyCodec<GraphSyncOperation> {};
template<>
struct ValueCodec<GraphSyncStatus> : VocabularyCodec<GraphSyncStatus> {};
template<>
struct ValueCodec<GraphSyncAction> : VocabularyCodec<GraphSyncAction> {};

// A JSON object whose member values are whole 64-bit integers.
template<>
struct ValueCodec<GraphSyncCountMap> {
    static std::optional<GraphSyncCountMap> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject object = v.toObject();
        GraphSyncCountMap out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One bad count refuses the whole map, so a caller does not receive a partial set of
            // tables.
            auto count = ValueCodec<qint64>::decode(it.value());
            if (!count) {
                detail::noteFailure(QStringLiteral("wrong value form"));
                // The key goes to the front of the path, so a bad count under "nodes" is reported
                // with "nodes" ahead of any deeper steps. The failure is noted first because
                // lastFailure is dereferenced here.
                detail::lastFailure->path.prepend(it.key());
                return std::nullopt;
            }
            out.insert(it.key(), *count);
        }
        // An empty object is valid and gives an empty map, which is distinct from the nullopt of a
        // failed decode.
        return out;
    }
    static QJsonValue encode(const GraphSyncCountMap &map)
    {
        QJsonObject object;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), QJsonValue(it.value()));
        return object;
    }
};

} // namespace json

} // namespace halvik
