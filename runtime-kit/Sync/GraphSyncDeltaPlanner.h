#pragma once

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <optional>

#include "Core/Clock.h"
#include "Sync/GraphSyncRecords.h"

namespace halvik {

// Per row, the SHA-256 of the payload text last synchronised.
struct GraphSyncStateFingerprint {
    struct Row {
        QString tableName;
        QString rowKey;
        QString payloadDigest;

        bool operator==(const Row &) const = default;
        static auto jsonFields()
        {
            return std::tuple{json::field("tableName", &Row::tableName), json::field("rowKey", &Row::rowKey),
                              json::field("payloadDigest", &Row::payloadDigest)};
        }
    };
    QList<Row> rows;

    bool operator==(const GraphSyncStateFingerprint &) const = default;
    static auto jsonFields() { return std::tuple{json::field("rows", &GraphSyncStateFingerprint::rows)}; }
};

struct GraphSyncDeltaPlan {
    QList<GraphSyncUploadChange> changes;
    GraphSyncStateFingerprint fingerprint;

    static auto jsonFields()
    {
        return std::tuple{json::field("changes", &GraphSyncDeltaPlan::changes),
                          json::field("fingerprint", &GraphSyncDeltaPlan::fingerprint)};
    }
};

namespace GraphSyncDeltaPlanner {

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of a text.
QString sha256Hex(const QString &text);

// The rows in row order, each with the digest of its payload text.
GraphSyncStateFingerprint makeFingerprint(const QList<GraphSyncStateRow> &rows);

// Inserts and updates in the order of the current rows, then deletes in key
// order, numbered from startingClientSeq; every change carries one stamp
// (`changedAt`, else now as ISO with milliseconds and "Z"). Rows are matched
// by the pair of table name and row key. A payload text that does not read
// throws (KitError or GraphSyncJSONError) and no plan is made.
GraphSyncDeltaPlan planChanges(const std::optional<GraphSyncStateFingerprint> &previous,
                               const QList<GraphSyncStateRow> &current, qint64 startingClientSeq,
                               const std::optional<QString> &changedAt = std::nullopt, Clock &clock = Clock::system());

} // namespace GraphSyncDeltaPlanner

// Keeps one fingerprint in a JSON file between runs. A missing file is no
// fingerprint; a file that exists but does not read is an error.
class GraphSyncStateFingerprintStore
{
public:
    explicit GraphSyncStateFingerprintStore(QString filePath, QJsonDocument::JsonFormat format = QJsonDocument::Indented);

    const QString &filePath() const { return m_filePath; }
    void setFilePath(QString path) { m_filePath = std::move(path); }

    // Each throws a KitError with the reason.
    std::optional<GraphSyncStateFingerprint> load() const;
    void save(const GraphSyncStateFingerprint &fingerprint) const;
    void clear() const;

private:
    QString m_filePath;
    QJsonDocument::JsonFormat m_format;
};

} // namespace halvik
