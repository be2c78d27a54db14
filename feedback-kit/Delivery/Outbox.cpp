/*
 * Keeps a queue of uploads as rows in memory, backed by a stored list and a journal, and offers
 * pending rows to a sender one at a time. Code that alters rows loads first, then passes Change
 * values to record, which applies them to m_rows and appends them to the journal; compact writes
 * m_rows out as the list and drops the journal. The outbox can be destroyed, or its rows reloaded,
 * during a co_await. That is why a QPointer is tested after a wait before members are used again,
 * and why rows are looked up by id instead of being held by pointer.
 */
#include "Delivery/Outbox.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/Storage.h"
#include "Core/StoredList.h"

namespace vnk {

namespace {
const QString kPending = QStringLiteral("pending");
const QString kInFlight = QStringLiteral("in_flight");
const QString kFailed = QStringLiteral("failed_permanent");

// Clears the flag when a pass ends, however it ends, unless the outbox is gone.
class DrainingGuard
{
public:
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
    // Refers to a member of the owner, so it may be written only while m_owner is still set.
    bool &m_flag;
};
} // namespace

// These names are not the stored state texts: a row stored as "in_flight" is "uploading" here, and
// "failed_permanent" is "failed".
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
    // Reached only by a value outside the enum, which gives a null string.
    return QString();
}

// The state text is taken as it is; only the comparisons made later give it meaning. How far a
// DecodeError reaches depends on the source: in the list it rejects all rows, in the journal it
// skips one line.
OutboxRow OutboxRow::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("OutboxRow"));
    OutboxRow row;
    row.localId = r.text("localId");
    row.type = r.text("type");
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
    m_restTimer.setSingleShot(true);
    m_restTimer.setInterval(restDelayMs);
    // The task that settle returns is dropped on purpose: a QCoro task starts at once and runs on
    // without its handle.
    connect(&m_restTimer, &QTimer::timeout, this, [this]() {
        // A pass folds at its end; until then the outbox is not at rest.
        if (m_draining)
            m_restTimer.start();
        else
            settle();
    });
}

// Members still exist while this body runs, and QPointers to this object are cleared only later,
// in the QObject destructor, so the checks inside settle still pass.
Outbox::~Outbox()
{
    m_restTimer.stop();
    // Only where every step ends at once: a storage that makes the fold
    // wait would resume it on an object that is gone.
    if (m_journalPresent && dynamic_cast<FileStorage *>(m_storage.get()))
        settle();
}

void Outbox::restSoon()
{
    // Starting a running timer begins its interval again. Changes at 0, 150 and 300 ms therefore
    // lead to one fold at about 500 ms, not three.
    m_restTimer.start();
}

QCoro::Task<void> Outbox::settle()
{
    QPointer<Outbox> self(this);
    const bool loaded = co_await load();
    // The load may show that another program has already folded the journal; then there is nothing
    // to write.
    if (!self || !loaded || !m_journalPresent)
        co_return;
    m_restTimer.stop();
    co_await compact();
}

namespace {
// The journal is folded into the list once it is larger than the list plus this.
constexpr qint64 kJournalSlack = 1024 * 1024;

// The newline ends the record. The JSON itself must hold no raw newline, because load splits the
// journal at each one.
QByteArray encodeChange(const QJsonValue &value, const char *kind)
{
    json::Writer w;
    w.put(kind, value);
    return json::serialize(w.object()) + '\n';
}
} // namespace

QByteArray Outbox::encodeChanges(const QList<Change> &changes)
{
    QByteArray lines;
    for (const Change &change : changes) {
        switch (change.kind) {
        case Change::Kind::Add:
            lines += encodeChange(change.row.encode(), "add");
            break;
        case Change::Kind::Set: {
            json::Writer w;
            // Type, payload and creation time stay as the Add line gave them, so a state change
            // does not write the payload again. When such a line is read back those fields are
            // empty, which is why apply copies just the three that follow the id.
            w.put("localId", change.row.localId).put("state", change.row.state).put("attempts", change.row.attempts).putOpt("lastError", change.row.lastError);
            lines += encodeChange(w.object(), "set");
            break;
        }
        case Change::Kind::Remove:
            lines += encodeChange(change.row.localId, "remove");
            break;
        }
    }
    return lines;
}

// Sequence numbers only rise and are not reused, which keeps queue order. Adding A and B gives 0
// and 1; after A is removed, a new C gets 2, and the order is B, C. A Set or Remove for an id that
// is not there does nothing, so a late state change cannot bring back a removed row.
void Outbox::Rows::apply(const Change &change)
{
    const auto at = seqOf.constFind(change.row.localId);
    switch (change.kind) {
    case Change::Kind::Add:
        // Ids are the outbox's own UUIDs: a row already there (a journal
        // replayed onto the list it was folded into) stays as it is.
        if (at == seqOf.cend()) {
            seqOf.insert(change.row.localId, next);
            bySeq.emplace(next++, change.row);
        }
        break;
    case Change::Kind::Set:
        if (at != seqOf.cend()) {
            OutboxRow &row = bySeq.at(*at);
            row.state = change.row.state;
            row.attempts = change.row.attempts;
            row.lastError = change.row.lastError;
        }
        break;
    case Change::Kind::Remove:
        if (at != seqOf.cend()) {
            // The map entry goes first, because the iterator that holds its number is invalid once
            // the hash entry is erased.
            bySeq.erase(*at);
            seqOf.erase(at);
        }
        break;
    }
}

// The pointer leads into the map and dies when its row is removed or load replaces m_rows. Copy
// what is needed before the next co_await.
const OutboxRow *Outbox::Rows::find(const QString &localId) const
{
    const auto at = seqOf.constFind(localId);
    return at == seqOf.cend() ? nullptr : &bySeq.at(*at);
}

QJsonArray Outbox::Rows::encode() const
{
    QJsonArray array;
    for (const auto &[seq, row] : bySeq)
        array.append(row.encode());
    return array;
}

// Called after a load and after the outbox's own writes, so that its own changes do not look like
// someone else's and force a reload.
void Outbox::noteRevisions()
{
    m_listRevision = m_storage->revision(storageKey);
    m_journalRevision = m_storage->revision(journalKey);
}

QCoro::Task<bool> Outbox::load()
{
    // A revision that is not set proves nothing, so in that case the rows are read again even if
    // m_loaded is true.
    if (m_loaded && m_listRevision && m_journalRevision && m_storage->revision(storageKey) == m_listRevision &&
        m_storage->revision(journalKey) == m_journalRevision)
        co_return true;
    m_loaded = false;
    m_rows = Rows();
    m_journalRefused = false;
    m_journalTorn = false;
    m_journalPresent = false;
    m_journalBytes = 0;

    StoredList list = co_await StoredList::load(m_storage, storageKey);
    m_listBytes = list.loadedSize();
    try {
        for (const QJsonValue &v : list.array)
            m_rows.apply(Change{Change::Kind::Add, OutboxRow::decode(v)});
    } catch (const DecodeError &) {
        // One bad row rejects the whole list, and the rows already taken from it are dropped too.
        // If the list still counts as writable, the journal is then replayed onto an empty set.
        list.rejectRecords();
        m_rows = Rows();
    }
    list.array = QJsonArray(); // the rows live in m_rows
    m_list = list;
    m_exists = list.refused || list.undecodable || m_listBytes > 0;
    // m_loaded is still false here, so the next call tries the read again.
    if (!list.writable)
        co_return false;

    std::optional<QByteArray> journal;
    try {
        journal = co_await m_storage->getData(journalKey);
    } catch (const RefusedFileError &) {
        // The load goes on with the rows of the list alone. The flag makes the next record fold
        // everything into a new list instead of appending.
        m_journalRefused = true;
        m_journalPresent = true;
        m_exists = true;
    } catch (const std::exception &) {
        // A journal that cannot be read could hold confirmed rows: keep it all.
        m_list.writable = false;
        co_return false;
    }
    if (journal) {
        m_exists = true;
        m_journalPresent = true;
        m_journalBytes = journal->size();
        m_journalTorn = !journal->isEmpty() && !journal->endsWith('\n');
        // A line that does not decode is one a kill cut short; its change
        // never returned to anyone and is left out.
        for (const QByteArray &line : journal->split('\n')) {
            if (line.isEmpty())
                continue;
            try {
                const QJsonValue value = json::parse(line);
                const auto r = json::Reader::of(value, QStringLiteral("OutboxChange"));
                if (value.toObject().contains(QLatin1String("add"))) {
                    m_rows.apply(Change{Change::Kind::Add, OutboxRow::decode(value.toObject().value(QLatin1String("add")))});
                } else if (value.toObject().contains(QLatin1String("set"))) {
                    const auto set = json::Reader::of(value.toObject().value(QLatin1String("set")), QStringLiteral("OutboxChange.set"));
                    Change change{Change::Kind::Set, {}};
                    change.row.localId = set.text("localId");
                    change.row.state = set.text("state");
                    change.row.attempts = set.integer("attempts");
                    change.row.lastError = set.optText("lastError");
                    m_rows.apply(change);
                } else {
                    Change change{Change::Kind::Remove, {}};
                    change.row.localId = r.text("remove");
                    m_rows.apply(change);
                }
            } catch (const DecodeError &) {
            }
        }
    }
    noteRevisions();
    m_loaded = true;
    co_return true;
}

QCoro::Task<bool> Outbox::compact()
{
    QPointer<Outbox> self(this);
    const QJsonArray array = m_rows.encode();
    StoredList from = m_list;
    const bool saved = co_await StoredList::save(m_storage, storageKey, array, from);
    if (!self)
        co_return saved;
    if (!saved) {
        // What the storage holds is now in doubt, so the next load must read it instead of
        // trusting memory.
        m_loaded = false;
        co_return false;
    }
    bool removed = false;
    try {
        // A journal too large to read keeps its bytes under a second name.
        if (m_journalRefused) {
            QString aside = journalKey + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            co_await m_storage->setAside(journalKey, std::move(aside));
        }
        co_await m_storage->removeData(journalKey);
        removed = true;
    } catch (const std::exception &) {
        // Replaying the old journal onto the new list changes nothing.
    }
    // The list was saved, which is what the result reports, even if the object went away
    // afterwards.
    if (!self)
        co_return true;
    m_list = StoredList();
    m_listBytes = json::serialize(array).size();
    m_exists = true;
    // A journal that could not be removed still counts as present, so a later settle tries the
    // fold again.
    m_journalPresent = !removed;
    m_journalRefused = false;
    m_journalTorn = false;
    m_journalBytes = 0;
    noteRevisions();
    co_return true;
}

QCoro::Task<bool> Outbox::record(QList<Change> changes, bool sync)
{
    QPointer<Outbox> self(this);
    if (!m_list.writable)
        co_return false;
    // Memory changes before the storage does. Where storing then fails, the rows are read anew or
    // m_loaded is cleared, so a change that was not stored does not stay behind in m_rows.
    for (const Change &change : changes)
        m_rows.apply(change);
    // A list that did not load, or a journal that is no file, is replaced
    // whole (the list set aside first); from then on changes are appended.
    if (m_list.refused || m_list.undecodable || m_journalRefused) {
        const bool compacted = co_await compact();
        co_return compacted;
    }
    const QByteArray lines = encodeChanges(changes);
    bool appended = false;
    // At most two tries. If the first append throws, the journal is reloaded and folded into the
    // list, which empties it, and the second try appends the same lines to a fresh journal.
    for (int attempt = 0; attempt < 2 && !appended; ++attempt) {
        try {
            // A line cut short by a kill is closed first, so it stays one bad line.
            QByteArray bytes = lines;
            if (m_journalTorn)
                bytes.prepend('\n');
            co_await m_storage->appendData(std::move(bytes), journalKey, sync);
            appended = true;
        } catch (const std::exception &) {
        }
        if (!self)
            co_return appended;
        if (appended)
            break;
        // What reached the journal is unknown: read it anew. A journal at its
        // cap makes room by folding itself in, and then takes the lines
        // (replaying a change that did land is harmless).
        m_loaded = false;
        const bool loaded = co_await load();
        // An empty journal has no bytes to free, so folding it could not help a second try.
        if (!self || !loaded || m_journalBytes == 0)
            co_return false;
        const bool compacted = co_await compact();
        if (!self || !compacted)
            co_return false;
        // The reload replaced m_rows with what was stored, so the changes must be applied again
        // before their lines are appended.
        for (const Change &change : changes)
            m_rows.apply(change);
    }
    if (!appended) {
        m_loaded = false;
        co_return false;
    }
    m_exists = true;
    m_journalPresent = true;
    // The extra byte is the newline put in front of the lines: 120 bytes added to a torn journal
    // count as 121.
    m_journalBytes += lines.size() + (m_journalTorn ? 1 : 0);
    m_journalTorn = false;
    noteRevisions();
    // The limit grows with the list, so a large list is not rewritten for a small journal. With a
    // list of 300,000 bytes the fold comes once the journal passes 1,348,576 bytes.
    if (m_journalBytes > m_listBytes + kJournalSlack)
        co_await compact();
    else
        restSoon();
    // A fold that failed does not change the result, since the lines are already in the journal.
    co_return true;
}

QCoro::Task<std::optional<QString>> Outbox::enqueue(QString type, QByteArray payload)
{
    QList<QByteArray> one(1, payload);
    const std::optional<QStringList> ids = co_await enqueueAll(type, std::move(one));
    std::optional<QString> id;
    // One payload went in, so a saved result holds exactly one id.
    if (ids)
        id = ids->first();
    co_return id;
}

QCoro::Task<std::optional<QStringList>> Outbox::enqueueAll(QString type, QList<QByteArray> payloads)
{
    QPointer<Outbox> self(this);
    const bool loaded = co_await load();
    if (!self || !loaded)
        co_return std::nullopt;
    const QString now = json::isoMoment(QDateTime::currentDateTimeUtc());
    QList<Change> changes;
    QStringList ids;
    for (const QByteArray &payload : payloads) {
        Change change;
        change.row.localId = json::newLowerUuid();
        change.row.type = type;
        change.row.payload = payload;
        change.row.state = kPending;
        change.row.attempts = 0;
        change.row.createdAt = now;
        ids.append(change.row.localId);
        changes.append(std::move(change));
    }
    // Confirmed only once on disk.
    const bool saved = co_await record(std::move(changes), true);
    std::optional<QStringList> out;
    if (saved)
        out = ids;
    co_return out;
}

// A row left in flight by a program that ended during a send would be passed over by drain, which
// takes pending rows only. Call this before a pass starts: it cannot tell an old mark from a send
// still running. Attempts and last error are kept.
QCoro::Task<void> Outbox::recoverInFlight()
{
    QPointer<Outbox> self(this);
    const bool loaded = co_await load();
    if (!self || !loaded)
        co_return;
    QList<Change> changes;
    for (const auto &[seq, row] : m_rows.bySeq) {
        if (row.state == kInFlight) {
            Change change{Change::Kind::Set, row};
            change.row.state = kPending;
            changes.append(change);
        }
    }
    if (!changes.isEmpty())
        co_await record(changes, true);
}

QCoro::Task<void> Outbox::purgeFailedPermanent()
{
    QPointer<Outbox> self(this);
    const bool loaded = co_await load();
    if (!self || !loaded)
        co_return;
    // Collected first and recorded after the loop, because record erases from the map that the
    // loop walks.
    QList<Change> changes;
    for (const auto &[seq, row] : m_rows.bySeq)
        if (row.state == kFailed)
            changes.append(Change{Change::Kind::Remove, row});
    if (!changes.isEmpty())
        co_await record(changes, true);
}

// Gives nothing for an id that is not in the queue, which includes a row already delivered and
// removed, and for a state text other than the three known ones.
QCoro::Task<std::optional<OutboxItemStatus>> Outbox::status(QString localId)
{
    QPointer<Outbox> self(this);
    co_await load();
    std::optional<OutboxItemStatus> status;
    if (!self)
        co_return status;
    if (const OutboxRow *row = m_rows.find(localId)) {
        const QString &state = row->state;
        if (state == kPending)
            status = OutboxItemStatus::Pending;
        else if (state == kInFlight)
            status = OutboxItemStatus::Uploading;
        else if (state == kFailed)
            status = OutboxItemStatus::Failed;
    }
    co_return status;
}

QCoro::Task<std::optional<QJsonArray>> Outbox::storedList()
{
    QPointer<Outbox> self(this);
    co_await load();
    std::optional<QJsonArray> out;
    if (self && m_exists)
        out = m_rows.encode();
    co_return out;
}

QCoro::Task<void> Outbox::drain(Send send)
{
    if (m_draining)
        co_return;
    QPointer<Outbox> self(this);
    // No wait lies between the test above and this line, so two calls cannot both get through. The
    // guard lives in the coroutine frame and keeps the flag set up to the end of the closing
    // settle.
    DrainingGuard guard(QPointer<QObject>(this), m_draining);

    co_await load();
    if (!self)
        co_return;
    // A snapshot of ids, not rows. A row queued during the pass, or set back to pending by a
    // failed send, waits for the next pass.
    QStringList ids;
    for (const auto &[seq, row] : m_rows.bySeq)
        if (row.state == kPending)
            ids.append(row.localId);
    for (const QString &id : ids) {
        co_await processRow(id, send);
        if (!self)
            co_return;
    }
    // The pass is over: the list alone holds what is left.
    co_await settle();
}

QCoro::Task<void> Outbox::processRow(QString localId, Send send)
{
    QPointer<Outbox> self(this);
    const bool loaded = co_await load();
    if (!self || !loaded)
        co_return;
    const OutboxRow *found = m_rows.find(localId);
    // The row may have been removed or changed since the pass took its ids.
    if (!found || found->state != kPending)
        co_return;
    // A copy, because the waits below can invalidate the pointer.
    OutboxRow sending = *found;
    sending.state = kInFlight;
    // Not waited for on disk: a lost mark only means the row counts as pending.
    QList<Change> mark;
    mark.append(Change{Change::Kind::Set, sending});
    co_await record(std::move(mark), false);
    if (!self)
        co_return;

    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block.
    std::exception_ptr error;
    try {
        co_await send(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    // The send's result. Others may have queued or changed rows while the
    // send ran: the stored rows are read anew first.
    co_await load();
    if (!self)
        co_return;
    const OutboxRow *now = m_rows.find(localId);
    if (!error) {
        // A lost removal sends the row once more, under the same key.
        if (now) {
            QList<Change> removal;
            removal.append(Change{Change::Kind::Remove, *now});
            co_await record(std::move(removal), false);
        }
        co_return;
    }
    if (!now)
        co_return;
    // Built from the row as stored now, not from the copy that was sent, so the attempt count
    // continues from the current value.
    OutboxRow row = *now;
    const Failure failure = classify(error);
    row.lastError = errorText(error);
    if (failure == Failure::NotCounted) {
        row.state = kPending;
    } else {
        row.attempts += 1;
        // With a limit of 7, a counted failure at 6 attempts makes 7 and gives the row up, while
        // at 5 it makes 6 and stays pending. A permanent failure gives up at the first attempt.
        const bool giveUp = failure == Failure::Permanent || row.attempts >= maxAttempts;
        row.state = giveUp ? kFailed : kPending;
    }
    QList<Change> outcome;
    outcome.append(Change{Change::Kind::Set, row});
    co_await record(std::move(outcome), true);
}

// Rethrowing is how the type behind an exception_ptr is found. By status, 404 is permanent, 408,
// 429 and 500 are counted, and 401 is not counted. A kit error of another kind has no status to
// judge and is counted.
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
        // The length is in UTF-16 units. A text of 2,500 is cut to 2,000, or to 1,999 when the cut
        // would split a surrogate pair and leave half a character.
        qsizetype cut = maxErrorLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut);
    }
    return text;
}

} // namespace vnk
