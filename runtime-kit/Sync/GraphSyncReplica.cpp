#include "Sync/GraphSyncReplica.h"

#include <algorithm>

#include "Sync/GraphSyncCanonicalJSON.h"
#include "Sync/GraphSyncDigest.h"

namespace halvik {

namespace GraphSyncStateBuilder {

GraphSyncStateRow makeRow(const QString &tableName, const QString &rowKey, const GraphSyncJSONValue &payload)
{
    return {tableName, rowKey, GraphSyncCanonicalJSON::stringify(payload)};
}

GraphSyncStateRow makeRow(const QString &tableName, const QString &rowKey, const QVariant &jsonObject)
{
    return makeRow(tableName, rowKey, GraphSyncJSONValue::fromVariant(jsonObject));
}

} // namespace GraphSyncStateBuilder

GraphSyncReplica::GraphSyncReplica(const QList<GraphSyncStateRow> &rows)
{
    m_storage.reserve(rows.size());
    for (const GraphSyncStateRow &row : rows)
        m_storage.insert({row.tableName, row.rowKey}, row.payloadJson);
}

void GraphSyncReplica::apply(const QList<GraphSyncPulledChange> &changes, bool sortBySequence)
{
    if (!sortBySequence) {
        for (const GraphSyncPulledChange &change : changes)
            apply(change);
        return;
    }
    std::vector<const GraphSyncPulledChange *> order;
    order.reserve(size_t(changes.size()));
    for (const GraphSyncPulledChange &change : changes)
        order.push_back(&change);
    std::stable_sort(order.begin(), order.end(), [](const auto *a, const auto *b) { return a->seq < b->seq; });
    for (const GraphSyncPulledChange *change : order)
        apply(*change);
}

void GraphSyncReplica::apply(const GraphSyncPulledChange &change)
{
    if (change.operation == GraphSyncOperation::delete_) {
        deleteRow(change.tableName, change.rowKey);
        return;
    }
    if (change.payload)
        upsertRow(change.tableName, change.rowKey, *change.payload);
}

void GraphSyncReplica::upsertRow(const QString &tableName, const QString &rowKey, const GraphSyncJSONValue &payload)
{
    m_storage.insert({tableName, rowKey}, GraphSyncCanonicalJSON::stringify(payload));
}

void GraphSyncReplica::deleteRow(const QString &tableName, const QString &rowKey)
{
    m_storage.remove({tableName, rowKey});
}

QList<GraphSyncStateRow> GraphSyncReplica::stateRows() const
{
    QList<GraphSyncStateRow> rows;
    rows.reserve(m_storage.size());
    for (auto it = m_storage.cbegin(); it != m_storage.cend(); ++it)
        rows.append({it.key().first, it.key().second, it.value()});
    return rows;
}

GraphSyncStateDigest GraphSyncReplica::stateDigest() const
{
    return GraphSyncDigest::compute(stateRows());
}

std::optional<QString> GraphSyncReplica::payloadJSON(const QString &tableName, const QString &rowKey) const
{
    if (m_storage.isEmpty())
        return std::nullopt;
    auto found = m_storage.constFind({tableName, rowKey});
    if (found == m_storage.cend())
        return std::nullopt;
    return found.value();
}

} // namespace halvik
