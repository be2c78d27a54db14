#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

#include "Sync/GraphSyncJSONValue.h"
#include "Sync/GraphSyncRecords.h"

namespace halvik {

// Turns application data into state rows with canonical payload text.
namespace GraphSyncStateBuilder {
GraphSyncStateRow makeRow(const QString &tableName, const QString &rowKey, const GraphSyncJSONValue &payload);
// Throws GraphSyncJSONError for a node without a JSON form.
GraphSyncStateRow makeRow(const QString &tableName, const QString &rowKey, const QVariant &jsonObject);
// Encodes a record with the kit's codec first.
template<typename T>
GraphSyncStateRow makeRowFromEncodable(const QString &tableName, const QString &rowKey, const T &value)
{
    return makeRow(tableName, rowKey, GraphSyncJSONValue::fromEncodable(value));
}
} // namespace GraphSyncStateBuilder

// An in-memory copy of a project's rows, kept current from pulled changes.
// Rows are keyed by the pair (table name, row key) in their NFC forms, so
// names holding "::" or any other text never collide and two spellings of
// one text name one row; a row keeps the spelling it was first stored
// with, and stateRows() gives back exactly that.
class GraphSyncReplica
{
public:
    GraphSyncReplica() = default;
    // Takes each row's payload text unchanged; a later duplicate wins.
    explicit GraphSyncReplica(const QList<GraphSyncStateRow> &rows);

    qsizetype count() const { return m_storage.size(); }
    // With sortBySequence, a stably sorted copy by seq is applied.
    void apply(const QList<GraphSyncPulledChange> &changes, bool sortBySequence);
    // delete removes; insert and update store the canonical payload text, and
    // do nothing without a payload. The sequence numbers are not looked at.
    void apply(const GraphSyncPulledChange &change);
    void upsertRow(const QString &tableName, const QString &rowKey, const GraphSyncJSONValue &payload);
    void deleteRow(const QString &tableName, const QString &rowKey);
    // In no particular order.
    QList<GraphSyncStateRow> stateRows() const;
    GraphSyncStateDigest stateDigest() const;
    std::optional<QString> payloadJSON(const QString &tableName, const QString &rowKey) const;

private:
    struct Stored {
        QString tableName;
        QString rowKey;
        QString payloadJson;
    };
    void store(const QString &tableName, const QString &rowKey, QString payloadJson);

    QHash<QPair<QString, QString>, Stored> m_storage;
};

} // namespace halvik
