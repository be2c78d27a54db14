#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "StoredList.h"

namespace vnk {

class VNKStorage;

enum class OutboxItemStatus { Pending, Uploading, Failed };
QString rawValue(OutboxItemStatus status);

// One queued upload as stored under "outbox".
struct OutboxRow {
    QString localId;
    QString type;
    QByteArray payload;
    QString state; // "pending", "in_flight" or "failed_permanent"
    qint64 attempts = 0;
    std::optional<QString> lastError;
    QString createdAt;

    static OutboxRow decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// Durable queue of uploads in the kit's storage. A row leaves only when the
// service took it; every drain offers the pending rows again, always under
// the same local id. Lives on the main thread; every step reads the stored
// list anew, since other calls may run while a send is under way.
class Outbox : public QObject
{
    Q_OBJECT
public:
    // Sends one row; returns when the service accepted it, throws otherwise.
    using Send = std::function<QCoro::Task<void>(OutboxRow row)>;

    static constexpr qint64 maxAttempts = 7;
    static constexpr int maxErrorLength = 2000;
    static inline const QString storageKey = QStringLiteral("outbox");

    explicit Outbox(std::shared_ptr<VNKStorage> storage, QObject *parent = nullptr);

    // The new row's local id, or nothing when the row could not be saved.
    QCoro::Task<std::optional<QString>> enqueue(QString type, QByteArray payload);
    QCoro::Task<void> recoverInFlight();
    QCoro::Task<void> purgeFailedPermanent();
    QCoro::Task<std::optional<OutboxItemStatus>> status(QString localId);
    // One pass over the rows pending at its start; a second call while a
    // pass runs returns at once.
    QCoro::Task<void> drain(Send send);

    bool isDraining() const { return m_draining; }

private:
    struct Stored {
        QList<OutboxRow> rows;
        StoredList list;
    };
    enum class Failure { Permanent, Counted, NotCounted };

    QCoro::Task<Stored> load();
    QCoro::Task<bool> save(QList<OutboxRow> rows, Stored from);
    QCoro::Task<void> processRow(QString localId, Send send);
    static Failure classify(std::exception_ptr error);
    static QString errorText(std::exception_ptr error);

    std::shared_ptr<VNKStorage> m_storage;
    bool m_draining = false;
};

} // namespace vnk
