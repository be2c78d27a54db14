/*
 * Keeps crash records as one JSON array in storage. A change reads the whole list, edits it and
 * writes it back, so a batch costs one load and one save. The StoredList that came from the load
 * is handed to the save along with the new array. Adding or removing a single record is a batch of
 * one, and count reads through peekAll.
 */
#include "Delivery/CrashCache.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Core/Storage.h"
#include "Core/StoredList.h"

namespace vnk {

namespace {
struct Loaded {
    StoredList list;
    QList<CachedCrash> crashes;
};

QCoro::Task<Loaded> load(std::shared_ptr<VNKStorage> storage)
{
    Loaded loaded;
    loaded.list = co_await StoredList::load(storage, CrashCache::storageKey);
    try {
        for (const QJsonValue &v : loaded.list.array)
            loaded.crashes.append(CachedCrash::decode(v));
    } catch (const DecodeError &) {
        // One undecodable record rejects the whole list: those decoded before it are dropped too,
        // so callers do not get half a list.
        loaded.crashes.clear();
        loaded.list.rejectRecords();
    }
    co_return loaded;
}

QJsonArray encodeAll(const QList<CachedCrash> &crashes)
{
    QJsonArray array;
    for (const CachedCrash &crash : crashes)
        array.append(crash.encode());
    return array;
}
} // namespace

CachedCrash CachedCrash::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("CachedCrash"));
    return CachedCrash{r.text("id"), r.text("summary"), r.text("details"), r.text("createdAt")};
}

QJsonValue CachedCrash::encode() const
{
    json::Writer w;
    w.put("id", id).put("summary", summary).put("details", details).put("createdAt", createdAt);
    return w.object();
}

CrashCache::CrashCache(std::shared_ptr<VNKStorage> storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

QCoro::Task<bool> CrashCache::add(QString summary, QString details)
{
    QList<QPair<QString, QString>> one;
    one.append({summary, details});
    const bool saved = co_await addAll(std::move(one));
    co_return saved;
}

QCoro::Task<bool> CrashCache::addAll(QList<QPair<QString, QString>> records)
{
    // An empty batch succeeds without touching storage; the log drain relies on this to discard a
    // file of blank lines.
    if (records.isEmpty())
        co_return true;
    Loaded loaded = co_await load(m_storage);
    // One moment for the whole batch: it tells when the records were cached, not when the crashes
    // happened.
    const QString now = json::isoMoment(QDateTime::currentDateTimeUtc());
    for (const auto &record : records)
        loaded.crashes.append(CachedCrash{json::newLowerUuid(), record.first, record.second, now});
    const QJsonArray array = encodeAll(loaded.crashes);
    const bool saved = co_await StoredList::save(m_storage, storageKey, array, loaded.list);
    co_return saved;
}

QCoro::Task<QList<CachedCrash>> CrashCache::peekAll()
{
    const Loaded loaded = co_await load(m_storage);
    QList<CachedCrash> crashes = loaded.crashes;
    co_return crashes;
}

QCoro::Task<void> CrashCache::remove(QString id)
{
    QStringList one(id);
    co_await removeAll(std::move(one));
}

QCoro::Task<void> CrashCache::removeAll(QStringList ids)
{
    Loaded loaded = co_await load(m_storage);
    // A set keeps the lookups cheap for long lists. Ids that match nothing are ignored, though the
    // list is still saved.
    const QSet<QString> gone(ids.cbegin(), ids.cend());
    loaded.crashes.removeIf([&gone](const CachedCrash &c) { return gone.contains(c.id); });
    const QJsonArray array = encodeAll(loaded.crashes);
    co_await StoredList::save(m_storage, storageKey, array, loaded.list);
}

QCoro::Task<qsizetype> CrashCache::count()
{
    const QList<CachedCrash> crashes = co_await peekAll();
    co_return crashes.size();
}

} // namespace vnk
