#pragma once

#include <QList>
#include <optional>

#include "Sync/GraphSyncRecords.h"

namespace halvik::GraphSyncDigest {

// The rows in row order: table name, then row key, by the UTF-8 bytes of
// their NFC forms; stable.
QList<GraphSyncStateRow> sortedRows(const QList<GraphSyncStateRow> &rows);

// SHA-256 over the sorted rows, each fed as tableName 0x1F rowKey 0x1F
// payloadJson 0x0A, streamed; lower-case hex; with the row and table counts.
GraphSyncStateDigest compute(const QList<GraphSyncStateRow> &rows);

GraphSyncStatus inferStatus(qint64 localSeq, const std::optional<QString> &localDigest, qint64 remoteSeq,
                            const QString &remoteDigest);
GraphSyncAction action(GraphSyncStatus status);

} // namespace halvik::GraphSyncDigest
