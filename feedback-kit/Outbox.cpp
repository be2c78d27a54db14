/*
 * Runs the upload queue over a list kept in storage. enqueue appends a pending row; drain collects
 * the pending ids and gives them one by one to processRow, which marks the row in flight, sends
 * it, then removes it or records the failure as classify judges it. The stored list is the only
 * record of the rows, so each operation loads it, edits a copy and saves. The Outbox may be
 * destroyed during any co_await, so a QPointer is checked before members are used again.
 */
#include "Outbox.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include "KitErrors.h"
#include "KitJson.h"
#include "Storage.h"
#include "StoredList.h"

namespace vnk {

namespace {
// State texts as written to storage; changing one orphans rows already saved under the old text.
// They differ from what rawValue gives callers: "in_flight" here is "uploading" there.
const QString kPending = QStringLiteral("pending");
const QString kInFlight = QStringLiteral("in_flight");
const QString kFailed = QStringLiteral("failed_permanent");

// One malformed element throws and ends the whole conversion; load handles that.
QList<OutboxRow> decodeRows(const QJsonArray &array)
{
    QList<OutboxRow> rows;
    rows.reserve(array.size());
    for (const QJsonValue &v : array)
        rows.append(OutboxRow::decode(v));
    return rows;
}

QJsonArray encodeRows(const QList<OutboxRow> &rows)
{
    QJsonArray array;
    for (const OutboxRow &row : rows)
        array.append(row.encode());
    return array;
}

qsizetype indexOf(const QList<OutboxRow> &rows, const QString &localId)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).localId == localId)
            return i;
    return -1;
}

// Clears the flag when a pass ends, however it ends, unless the outbox is gone.
class DrainingGuard
{
public:
    // The flag is a reference into the Outbox, while the guard lives in the coroutine's frame,
    // which may last longer. The owner is therefore checked before the flag is written.
    DrainingGuard(QPointer<QObject> owner, bool &flag) : m_owner(std::move(owner)), m_flag(flag) { m_flag = true; }
    ~DrainingGuard()
    {
        if (m_owner)
            m_flag = false;
    }
    DrainingGuard(const DrainingGuard &) = delete;
    DrainingGuard &operator=(const DrainingGuard &) = delete;

private:
    QPointer<QObject> m_owner;
    bool &m_flag;
};
} // namespace

QString rawValue(OutboxItemStatus status)
{
    switch (status) {
    case OutboxItemStatus::Pending:
        return QStringLiteral("pending");
    case OutboxItemStatus::Uploading:
        return QStringLiteral("uploading");
    case OutboxItemStatus::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

OutboxRow OutboxRow::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("OutboxRow"));
    OutboxRow row;
    row.localId = r.text("localId");
    row.type = r.text("type");
    // Bad Base64 is raised as a DecodeError, so load treats it like any other malformed row.
    const auto payload = json::decodeBase64(r.text("payload"));
    if (!payload)
        throw DecodeError(QStringLiteral("payload: invalid Base64"));
    row.payload = *payload;
    row.state = r.text("state");
    row.attempts = r.integer("attempts");
    row.lastError = r.optText("lastError");
    row.createdAt = r.text("createdAt");
    return row;
}

QJsonValue OutboxRow::encode() const
{
    json::Writer w;
    w.put("localId", localId).put("type", type).put("payload", QString::fromLatin1(payload.toBase64()));
    w.put("state", state).put("attempts", attempts).putOpt("lastError", lastError).put("createdAt", createdAt);
    return w.object();
}

Outbox::Outbox(std::shared_ptr<VNKStorage> storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

QCoro::Task<Outbox::Stored> Outbox::load()
{
    Stored stored;
    stored.list = co_await StoredList::load(m_storage, storageKey);
    try {
        stored.rows = decodeRows(stored.list.array);
    } catch (const DecodeError &) {
        // rows is assigned only once every element has decoded, so it is still empty here. The
        // rejection is noted in list, which save later hands back to StoredList.
        stored.list.rejectRecords();
    }
    co_return stored;
}

// Arguments are taken by value because a coroutine can outlast the caller's variables. from must
// be the result of the load that rows was built from.
QCoro::Task<bool> Outbox::save(QList<OutboxRow> rows, Stored from)
{
    const QJsonArray array = encodeRows(rows);
    const bool saved = co_await StoredList::save(m_storage, storageKey, array, from.list);
    co_return saved;
}

QCoro::Task<std::optional<QString>> Outbox::enqueue(QString type, QByteArray payload)
{
    // Taken before the first co_await, while this is certain to exist; afterwards only self can
    // tell.
    QPointer<Outbox> self(this);
    OutboxRow row;
    row.localId = json::newLowerUuid();
    row.type = type;
    row.payload = payload;
    row.state = kPending;
    row.attempts = 0;
    row.createdAt = json::isoMoment(QDateTime::currentDateTimeUtc());

    Stored stored = co_await load();
    if (!self)
        co_return std::nullopt;
    QList<OutboxRow> rows = stored.rows;
    rows.append(row);
    const bool saved = co_await save(rows, stored);
    // The id is given out only after a successful save, so a caller does not get an id for a row
    // that was not stored.
    std::optional<QString> id;
    if (saved)
        id = row.localId;
    co_return id;
}

QCoro::Task<void> Outbox::recoverInFlight()
{
    QPointer<Outbox> self(this);
    Stored stored = co_await load();
    if (!self)
        co_return;
    QList<OutboxRow> rows = stored.rows;
    // A run that ended in mid-send leaves its row in flight, and drain takes only pending rows, so
    // without this step it would stay unsent. The attempts count is left as it was.
    bool changed = false;
    for (OutboxRow &row : rows) {
        if (row.state == kInFlight) {
            row.state = kPending;
            changed = true;
        }
    }
    if (changed)
        co_await save(rows, stored);
}

QCoro::Task<void> Outbox::purgeFailedPermanent()
{
    QPointer<Outbox> self(this);
    Stored stored = co_await load();
    if (!self)
        co_return;
    QList<OutboxRow> rows;
    for (const OutboxRow &row : stored.rows)
        if (row.state != kFailed)
            rows.append(row);
    // Filtering can only shorten the list, so equal sizes mean nothing was dropped and the write
    // is skipped.
    if (rows.size() != stored.rows.size())
        co_await save(rows, stored);
}

QCoro::Task<std::optional<OutboxItemStatus>> Outbox::status(QString localId)
{
    const Stored stored = co_await load();
    // Stays empty for an unknown id, for an unrecognised state, and for a row already sent, since
    // success removes it.
    std::optional<OutboxItemStatus> status;
    const qsizetype i = indexOf(stored.rows, localId);
    if (i >= 0) {
        const QString &state = stored.rows.at(i).state;
        if (state == kPending)
            status = OutboxItemStatus::Pending;
        else if (state == kInFlight)
            status = OutboxItemStatus::Uploading;
        else if (state == kFailed)
            status = OutboxItemStatus::Failed;
    }
    co_return status;
}

QCoro::Task<void> Outbox::drain(Send send)
{
    if (m_draining)
        co_return;
    QPointer<Outbox> self(this);
    // There is no co_await between the test above and this line, so two calls on the same thread
    // cannot both get past the test.
    DrainingGuard guard(QPointer<QObject>(this), m_draining);

    const Stored stored = co_await load();
    if (!self)
        co_return;
    // Ids are kept instead of rows, because the rows may change while earlier ones are sent. A row
    // queued during the pass waits for the next drain.
    QStringList ids;
    for (const OutboxRow &row : stored.rows)
        if (row.state == kPending)
            ids.append(row.localId);
    for (const QString &id : ids) {
        co_await processRow(id, send);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> Outbox::processRow(QString localId, Send send)
{
    QPointer<Outbox> self(this);
    Stored before = co_await load();
    if (!self)
        co_return;
    QList<OutboxRow> rows = before.rows;
    const qsizetype at = indexOf(rows, localId);
    // The row may have been purged or changed since drain collected its id.
    if (at < 0 || rows.at(at).state != kPending)
        co_return;
    // Saved before the send, so status reports Uploading meanwhile and recoverInFlight can find
    // the row if the process dies.
    rows[at].state = kInFlight;
    const OutboxRow sending = rows.at(at);
    co_await save(rows, before);
    if (!self)
        co_return;

    // co_await is not allowed inside a catch block, so the error is carried out and dealt with
    // after the next load.
    std::exception_ptr error;
    try {
        co_await send(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    // Others may have queued or changed rows while the send ran.
    Stored after = co_await load();
    if (!self)
        co_return;
    rows = after.rows;
    if (!error) {
        // Removed by id from the fresh list, which keeps rows that were added during the send.
        rows.removeIf([&](const OutboxRow &row) { return row.localId == localId; });
        co_await save(rows, after);
        co_return;
    }
    // The index from before the send may be stale. If the row is gone, there is nowhere to record
    // the failure.
    const qsizetype now = indexOf(rows, localId);
    if (now < 0)
        co_return;
    OutboxRow &row = rows[now];
    const Failure failure = classify(error);
    row.lastError = errorText(error);
    if (failure == Failure::NotCounted) {
        row.state = kPending;
    } else {
        // With maxAttempts at 7, a counted failure that raises attempts from 5 to 6 keeps the row
        // pending, and the one from 6 to 7 gives it up. A permanent failure gives up at once, even
        // on the first try.
        row.attempts += 1;
        const bool giveUp = failure == Failure::Permanent || row.attempts >= maxAttempts;
        row.state = giveUp ? kFailed : kPending;
    }
    co_await save(rows, after);
}

// An exception_ptr shows its type only when rethrown, so the catch clauses do the sorting.
Outbox::Failure Outbox::classify(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VantelKitError &e) {
        if (e.kind() != VantelKitError::Case::HttpStatus)
            return Failure::Counted;
        const int code = e.statusCode();
        // 401 rejects the sign-in, not the report: the next sign-in sends it.
        if (code == 401)
            return Failure::NotCounted;
        // Time-out and too many requests can pass with time, so they must be taken out before the
        // range test below makes other 4xx codes permanent: 404 gives up, while 503 counts as an
        // attempt.
        if (code == 408 || code == 429)
            return Failure::Counted;
        return code >= 400 && code <= 499 ? Failure::Permanent : Failure::Counted;
    } catch (const TransportError &) {
        // No answer at all (offline, refused, time-out): hours offline give nothing up.
        return Failure::NotCounted;
    } catch (...) {
        return Failure::Counted;
    }
}

QString Outbox::errorText(std::exception_ptr error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const VantelKitError &e) {
        text = e.describe();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    if (text.size() > maxErrorLength) {
        // Lengths are in UTF-16 units. If unit 1999 is the first half of a surrogate pair, cutting
        // at 2000 would split the character, so the cut moves to 1999.
        qsizetype cut = maxErrorLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut);
    }
    return text;
}

} // namespace vnk
