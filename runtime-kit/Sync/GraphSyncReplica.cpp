/*
 * Builds canonical state rows and maintains the replica's hash of them. Pulled changes are
 * optionally ordered, then applied one at a time as an upsert or a delete. Writes meet in store(),
 * and lookups use the same normalised key from keyOf(). Reads copy rows out of the hash, and the
 * digest is computed from such a copy.
 */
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

namespace {
QPair<QString, QString> keyOf(const QString &tableName, const QString &rowKey)
{
    // Storing, deleting and reading must all build keys here. For example, "é" as one code point
    // and as "e" plus a combining accent both become the single composed form; a raw key could
    // miss the row.
    return {tableName.normalized(QString::NormalizationForm_C), rowKey.normalized(QString::NormalizationForm_C)};
}
} // namespace

GraphSyncReplica::GraphSyncReplica(const QList<GraphSyncStateRow> &rows)
{
    // This is an upper bound, since duplicate keys in the input share one entry.
    m_storage.reserve(rows.size());
    for (const GraphSyncStateRow &row : rows)
        store(row.tableName, row.rowKey, row.payloadJson);
}

void GraphSyncReplica::store(const QString &tableName, const QString &rowKey, QString payloadJson)
{
    const QPair<QString, QString> key = keyOf(tableName, rowKey);
    auto found = m_storage.find(key);
    // Only a new entry takes the caller's spelling; a later write under an equivalent spelling
    // replaces just the payload. The text is stored as given, so canonicalising is up to the
    // caller.
    if (found == m_storage.end())
        m_storage.insert(key, Stored{tableName, rowKey, std::move(payloadJson)});
    else
        found->payloadJson = std::move(payloadJson);
}

void GraphSyncReplica::apply(const QList<GraphSyncPulledChange> &changes, bool sortBySequence)
{
    if (!sortBySequence) {
        for (const GraphSyncPulledChange &change : changes)
            apply(change);
        return;
    }
    // Sorting pointers avoids copying the changes and leaves the caller's list in its order. They
    // stay valid because the list is not modified during this call.
    std::vector<const GraphSyncPulledChange *> order;
    order.reserve(size_t(changes.size()));
    for (const GraphSyncPulledChange &change : changes)
        order.push_back(&change);
    // Stability settles ties: sequences 3, 1, 3 run as 1, first 3, second 3, so the later of two
    // equal entries has the last word on a shared row.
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
    store(tableName, rowKey, GraphSyncCanonicalJSON::stringify(payload));
}

void GraphSyncReplica::deleteRow(const QString &tableName, const QString &rowKey)
{
    // Removing an absent row does nothing. The remembered spelling goes with the row, so a later
    // insert sets it afresh.
    m_storage.remove(keyOf(tableName, rowKey));
}

QList<GraphSyncStateRow> GraphSyncReplica::stateRows() const
{
    QList<GraphSyncStateRow> rows;
    rows.reserve(m_storage.size());
    for (const Stored &row : m_storage)
        rows.append({row.tableName, row.rowKey, row.payloadJson});
    return rows;
}

GraphSyncStateDigest GraphSyncReplica::stateDigest() const
{
    // Recomputed from a full copy of the rows on each call, so the cost grows with the replica.
    // The rows arrive in hash order.
    return GraphSyncDigest::compute(stateRows());
}

std::optional<QString> GraphSyncReplica::payloadJSON(const QString &tableName, const QString &rowKey) const
{
    // An empty replica answers before any text is normalised.
    if (m_storage.isEmpty())
        return std::nullopt;
    auto found = m_storage.constFind(keyOf(tableName, rowKey));
    if (found == m_storage.cend())
        return std::nullopt;
    return found->payloadJson;
}

} // namespace halvik
