#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "Core/StoredList.h"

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
// the same local id. Lives on the main thread.
//
// Stored as the list under "outbox" (the rows as of the last compaction, in
// the same form as ever, so a list written before the journal existed is
// simply its starting point) plus a journal under "outbox.journal": one JSON
// line per change (a row added, a row's state set, a row removed), appended
// and never rewritten. Replaying the journal onto the list gives the rows;
// each change is idempotent, so a journal replayed twice (a kill between a
// compaction's list write and its journal removal) gives the same rows. An
// enqueue returns its id only after its line is on disk; state lines are
// only written, since losing one merely sends a row again under its key.
// The folder is shared by every program with this kit, and a kit from
// before the journal reads only the list: so the journal is folded into
// the list whenever the outbox comes to rest (at the end of a drain pass, a
// moment after the last change of a burst, when the outbox goes), and at
// rest the list alone holds the rows. A journal that outgrows the list by a
// megabyte is folded in at once. The rows are kept in memory between calls
// and read anew whenever the storage's revision of either value changed,
// so a step still sees what others stored meanwhile.
class Outbox : public QObject
{
    Q_OBJECT
public:
    // Sends one row; returns when the service accepted it, throws otherwise.
    using Send = std::function<QCoro::Task<void>(OutboxRow row)>;

    static constexpr qint64 maxAttempts = 7;
    static constexpr int maxErrorLength = 2000;
    static inline const QString storageKey = QStringLiteral("outbox");
    static inline const QString journalKey = QStringLiteral("outbox.journal");

    // How long the outbox stays quiet after a change before it folds.
    static constexpr int restDelayMs = 200;

    explicit Outbox(std::shared_ptr<VNKStorage> storage, QObject *parent = nullptr);
    // Folds what waits in the journal (the outbox's own storage ops on a
    // file storage never wait, so this ends before the object does).
    ~Outbox() override;

    // The new row's local id, or nothing when the row could not be saved.
    QCoro::Task<std::optional<QString>> enqueue(QString type, QByteArray payload);
    // Several rows of one type in one durable step: all their ids in order,
    // or nothing when none was saved.
    QCoro::Task<std::optional<QStringList>> enqueueAll(QString type, QList<QByteArray> payloads);
    QCoro::Task<void> recoverInFlight();
    QCoro::Task<void> purgeFailedPermanent();
    QCoro::Task<std::optional<OutboxItemStatus>> status(QString localId);
    // One pass over the rows pending at its start; a second call while a
    // pass runs returns at once.
    QCoro::Task<void> drain(Send send);

    bool isDraining() const { return m_draining; }

    // Folds the journal into the list when it holds anything, so the list
    // alone is the outbox again.
    QCoro::Task<void> settle();

    // The rows as stored, journal applied, encoded as in the list; nothing
    // when neither the list nor the journal exists. For inspection.
    QCoro::Task<std::optional<QJsonArray>> storedList();

private:
    // One journal line.
    struct Change {
        enum class Kind { Add, Set, Remove } kind = Kind::Add;
        OutboxRow row; // Add: the row; Set: its id, state, attempts, last error
    };
    struct Rows {
        std::map<qint64, OutboxRow> bySeq; // queue order
        QHash<QString, qint64> seqOf;      // first row of each id
        qint64 next = 0;
        void apply(const Change &change);
        const OutboxRow *find(const QString &localId) const;
        QJsonArray encode() const;
    };
    enum class Failure { Permanent, Counted, NotCounted };

    // Brings the rows in memory up to what is stored; false when the stored
    // list cannot be read (then nothing is written either).
    QCoro::Task<bool> load();
    // Applies the changes in memory and stores them; false when not stored.
    QCoro::Task<bool> record(QList<Change> changes, bool sync);
    QCoro::Task<bool> compact();
    static QByteArray encodeChanges(const QList<Change> &changes);
    void noteRevisions();
    void restSoon();
    QCoro::Task<void> processRow(QString localId, Send send);
    static Failure classify(std::exception_ptr error);
    static QString errorText(std::exception_ptr error);

    std::shared_ptr<VNKStorage> m_storage;
    bool m_draining = false;

    Rows m_rows;
    bool m_loaded = false;
    bool m_exists = false;            // a list or a journal is stored
    StoredList m_list;                // how the list loaded
    bool m_journalRefused = false;    // the journal is no file to append to
    bool m_journalTorn = false;       // its last line ends without a newline
    bool m_journalPresent = false;    // a journal is stored, even an empty one
    qint64 m_journalBytes = 0;
    qint64 m_listBytes = 0;
    std::optional<QByteArray> m_listRevision;
    std::optional<QByteArray> m_journalRevision;
    QTimer m_restTimer;
};

} // namespace vnk
