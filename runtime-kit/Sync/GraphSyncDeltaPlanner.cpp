/*
 * Works out what to upload by comparing the current rows with the digests recorded for an earlier
 * state. planChanges indexes the recorded rows by identity, removes each one that a current row
 * matches and turns what is left into deletes. The plan carries a new fingerprint, but planning
 * writes nothing to disk: keeping it takes a separate save on the store, and a later load gives it
 * back as the next `previous`.
 */
#include "Sync/GraphSyncDeltaPlanner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <vector>

#include "Core/Dates.h"
#include "Sync/GraphSyncDigest.h"

namespace halvik {

namespace GraphSyncDeltaPlanner {

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

GraphSyncStateFingerprint makeFingerprint(const QList<GraphSyncStateRow> &rows)
{
    GraphSyncStateFingerprint fingerprint;
    const QList<GraphSyncStateRow> sorted = GraphSyncDigest::sortedRows(rows);
    fingerprint.rows.reserve(sorted.size());
    for (const GraphSyncStateRow &row : sorted)
        fingerprint.rows.append({row.tableName, row.rowKey, sha256Hex(row.payloadJson)});
    return fingerprint;
}

namespace {
// A row's identity: its table name and row key as a pair, each compared in
// its NFC form. Joining the two with a separator would let a table name
// that holds the separator collide with another row.
using RowIdentity = std::pair<QByteArray, QByteArray>;

// Keeps the recorded spelling beside the normalised hash key, so that a delete names the row as
// the fingerprint has it.
struct Previous {
    QString tableName;
    QString rowKey;
    QString digest;
};

// The planner key's order: table name, U+001F, row key.
QByteArray plannerKeyOrder(const QString &tableName, const QString &rowKey)
{
    // Serves to sort the deletes, not to match rows. Control characters can make it differ from
    // the row order: table "a" followed by U+0001 sorts before plain "a" here, because 0x01 is
    // below the separator.
    return GraphSyncText::orderKey(tableName) + '\x1f' + GraphSyncText::orderKey(rowKey);
}
} // namespace

// For example, with A and B recorded, a changed A and a new C as the current rows, and
// startingClientSeq 7, the plan updates A as 7, inserts C as 8 and deletes B as 9.
GraphSyncDeltaPlan planChanges(const std::optional<GraphSyncStateFingerprint> &previous,
                               const QList<GraphSyncStateRow> &current, qint64 startingClientSeq,
                               const std::optional<QString> &changedAt, Clock &clock)
{
    QHash<RowIdentity, Previous> remaining;
    // Without a previous fingerprint the index stays empty, so the rows all become inserts and
    // there are no deletes.
    if (previous) {
        remaining.reserve(previous->rows.size());
        for (const auto &row : previous->rows)
            remaining.insert({GraphSyncText::orderKey(row.tableName), GraphSyncText::orderKey(row.rowKey)},
                             {row.tableName, row.rowKey, row.payloadDigest});
    }
    GraphSyncDeltaPlan plan;
    plan.changes.reserve(std::max(remaining.size(), current.size()));
    const QString stamp = changedAt ? *changedAt : Dates::toIsoMillis(clock.now());
    qint64 next = startingClientSeq;

    for (const GraphSyncStateRow &row : current) {
        // The digest covers the raw text, so a payload that differs only in white space or member
        // order still counts as an update.
        const QString digest = sha256Hex(row.payloadJson);
        GraphSyncOperation operation = GraphSyncOperation::insert;
        auto found = remaining.find({GraphSyncText::orderKey(row.tableName), GraphSyncText::orderKey(row.rowKey)});
        if (found != remaining.end()) {
            const bool same = found->digest == digest;
            // The digests are compared before this because erasing invalidates the iterator.
            // Unchanged rows must be erased too, or they would come out as deletes below.
            remaining.erase(found);
            if (same)
                continue;
            operation = GraphSyncOperation::update;
        }
        GraphSyncUploadChange change;
        change.clientSeq = next++;
        change.tableName = row.tableName;
        change.rowKey = row.rowKey;
        change.operation = operation;
        change.payload = GraphSyncJSONValue::fromDocumentBytes(row.payloadJson.toUtf8());
        change.changedAt = stamp;
        plan.changes.append(std::move(change));
    }

    std::vector<std::pair<QByteArray, Previous>> gone;
    gone.reserve(size_t(remaining.size()));
    // QHash iterates in no fixed order, so the deletes are collected and sorted before they get
    // their sequence numbers.
    for (auto it = remaining.cbegin(); it != remaining.cend(); ++it)
        gone.emplace_back(plannerKeyOrder(it->tableName, it->rowKey), it.value());
    std::sort(gone.begin(), gone.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[key, row] : gone) {
        GraphSyncUploadChange change;
        change.clientSeq = next++;
        change.tableName = row.tableName;
        change.rowKey = row.rowKey;
        change.operation = GraphSyncOperation::delete_;
        change.changedAt = stamp;
        plan.changes.append(std::move(change));
    }
    plan.fingerprint = makeFingerprint(current);
    return plan;
}

} // namespace GraphSyncDeltaPlanner

GraphSyncStateFingerprintStore::GraphSyncStateFingerprintStore(QString filePath, QJsonDocument::JsonFormat format)
    : m_filePath(std::move(filePath)), m_format(format)
{
}

std::optional<GraphSyncStateFingerprint> GraphSyncStateFingerprintStore::load() const
{
    if (!QFileInfo::exists(m_filePath))
        return std::nullopt;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw KitError(QStringLiteral("Cannot read the fingerprint file: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll can return partial data without any other sign of failure, so the file's error state
    // is checked before decoding.
    if (file.error() != QFileDevice::NoError)
        throw KitError(QStringLiteral("Cannot read the fingerprint file: ") + file.errorString());
    return json::decodeBytesOrThrow<GraphSyncStateFingerprint>(bytes);
}

void GraphSyncStateFingerprintStore::save(const GraphSyncStateFingerprint &fingerprint) const
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw KitError(QStringLiteral("Cannot create the folder of the fingerprint file: ") + folder);
    const QByteArray bytes = json::encodeBytes(fingerprint, m_format);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw KitError(QStringLiteral("Cannot write the fingerprint file: ") + file.errorString());
    // QSaveFile writes to a temporary file and replaces the target only on commit. A short write
    // skips the commit, and the earlier fingerprint then stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw KitError(QStringLiteral("Cannot write the fingerprint file: ") + file.errorString());
}

void GraphSyncStateFingerprintStore::clear() const
{
    QFileInfo info(m_filePath);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well to
    // let such a link be removed. Clearing when there is no file succeeds.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(m_filePath);
    if (!file.remove())
        throw KitError(QStringLiteral("Cannot remove the fingerprint file: ") + file.errorString());
}

} // namespace halvik
