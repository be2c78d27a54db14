/*
 * Reduces a set of rows to one digest and compares two sides by sequence number and digest.
 * compute relies on sortedRows to put the rows in a fixed order, so callers may pass them in any
 * order as long as no two share a table name and row key. inferStatus turns the comparison into a
 * status, and action maps that to the next step.
 */
#include "Sync/GraphSyncDigest.h"

#include <QCryptographicHash>
#include <algorithm>
#include <numeric>
#include <vector>

namespace halvik::GraphSyncDigest {

QList<GraphSyncStateRow> sortedRows(const QList<GraphSyncStateRow> &rows)
{
    struct Keyed {
        QByteArray table;
        QByteArray key;
        qsizetype index;
    };
    // The keys are built once per row, not at each comparison, and the sort moves these small
    // entries instead of whole rows.
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        keyed.push_back({GraphSyncText::orderKey(rows.at(i).tableName), GraphSyncText::orderKey(rows.at(i).rowKey), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.table != b.table)
            return a.table < b.table;
        return a.key < b.key;
    });
    QList<GraphSyncStateRow> out;
    out.reserve(rows.size());
    for (const Keyed &k : keyed)
        out.append(rows.at(k.index));
    return out;
}

GraphSyncStateDigest compute(const QList<GraphSyncStateRow> &rows)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    GraphSyncStateDigest result;
    // The separators keep field boundaries in the hash: without them, table "ab" with key "c"
    // would feed the same bytes as table "a" with key "bc".
    static const char separator = 0x1F;
    static const char lineFeed = 0x0A;
    for (const GraphSyncStateRow &row : sortedRows(rows)) {
        result.tableCounts[row.tableName] += 1;
        hash.addData(row.tableName.toUtf8());
        hash.addData(QByteArrayView(&separator, 1));
        hash.addData(row.rowKey.toUtf8());
        hash.addData(QByteArrayView(&separator, 1));
        hash.addData(row.payloadJson.toUtf8());
        hash.addData(QByteArrayView(&lineFeed, 1));
    }
    // With no rows this is the SHA-256 of empty input, not an empty text.
    result.digest = QString::fromLatin1(hash.result().toHex());
    result.objectCount = rows.size();
    return result;
}

GraphSyncStatus inferStatus(qint64 localSeq, const std::optional<QString> &localDigest, qint64 remoteSeq,
                            const QString &remoteDigest)
{
    if (!localDigest || localDigest->isEmpty())
        return GraphSyncStatus::unknown;
    if (localSeq == remoteSeq && *localDigest == remoteDigest)
        return GraphSyncStatus::inSync;
    if (localSeq < remoteSeq)
        return GraphSyncStatus::behind;
    if (localSeq > remoteSeq)
        return GraphSyncStatus::ahead;
    // Reached only when the sequence numbers are equal but the digests differ, such as 5 and 5.
    // With 5 and 7 the result is behind, whatever the digests say.
    return GraphSyncStatus::diverged;
}

GraphSyncAction action(GraphSyncStatus status)
{
    switch (status) {
    case GraphSyncStatus::inSync:
        return GraphSyncAction::noop;
    case GraphSyncStatus::behind:
        return GraphSyncAction::pull;
    case GraphSyncStatus::diverged:
        return GraphSyncAction::fullResync;
    case GraphSyncStatus::ahead:
        return GraphSyncAction::hold;
    case GraphSyncStatus::unknown:
        break;
    }
    return GraphSyncAction::pull;
}

} // namespace halvik::GraphSyncDigest
