/*
 * Wires a kit client to a real loopback server but to manual time and in-memory storage, so
 * retries and waits run without real delays. A test scripts the server, calls startKit() and then
 * lets runUntilReady() step the clock through the waits of the sign-in. Meanwhile each request is
 * logged with its manual time, which arrivalsAt() filters by path. The storage outlives any single
 * kit, so the stored state can be read back, or a second kit started over it.
 */
#include "KitClientRig.h"

#include <QJsonArray>
#include <QtTest>

#include "Core/BlockingWait.h"
#include "Core/KitJson.h"
#include "Core/SnapshotProvider.h"
#include "Delivery/Transport.h"

namespace tolvar::testing {

KitClientRig::KitClientRig() : time(std::make_shared<ManualKitTime>()), storage(std::make_shared<vnk::InMemoryStorage>())
{
    start = time->now();
    // requestArrived comes synchronously after the server has recorded the request, so
    // requests().last() is the one that arrived. Both lists grow together here, and arrivalsAt()
    // relies on their equal indexes.
    QObject::connect(&server, &LoopbackHttpServer::requestArrived, &server, [this] {
        arrivals.append(time->elapsedMs(start));
        arrivalPaths.append(server.requests().last().path);
    });
}

KitClientRig::~KitClientRig() = default;

vnk::VantelKitConfig KitClientRig::config(const QString &base, const QString &code, bool crashAutoUpload)
{
    return vnk::VantelKitConfig(QStringLiteral("p1"), code, base, true, true, true, true, crashAutoUpload, 1, false, std::nullopt);
}

QByteArray KitClientRig::authAnswer(const QString &token, const QString &code)
{
    return QStringLiteral(R"({"accessToken":"%1","refreshToken":"r","userType":"anonymous","tester":{"id":"t1","code":"%2","projectId":"p1"}})")
        .arg(token, code)
        .toUtf8();
}

QByteArray KitClientRig::sessionAnswer(const QString &id)
{
    return QStringLiteral(R"({"session":{"id":"%1","project_id":"p1","tester_id":"t1","started_at":"2026-03-02T09:00:00.000Z"}})")
        .arg(id)
        .toUtf8();
}

std::shared_ptr<vnk::VantelKit> KitClientRig::startKit(const QString &code, std::optional<QString> base, vnk::VantelKit::Seams seams)
{
    // Seams passed by the caller win. By default clock and sleeper are the same object, so
    // advancing `time` moves timestamps and ends waits together.
    if (!seams.clock)
        seams.clock = time;
    if (!seams.sleeper)
        seams.sleeper = time;
    if (!seams.pathSource)
        seams.pathSource = [] { return std::make_unique<vnk::ScriptedPathSource>(QList<vnk::PathStatus>{}); };
    std::shared_ptr<vnk::SnapshotProviding> provider = snapshots;
    if (!provider)
        provider = std::make_shared<vnk::StaticSnapshotProvider>(vnk::Snapshot{{QStringLiteral("platform"), QStringLiteral("linux")}},
                                                                 vnk::Snapshot{{QStringLiteral("version"), QStringLiteral("1.2")}});
    // configChanges is applied last, on top of the values built from the arguments.
    const vnk::VantelKitConfig chosen = config(base.value_or(server.baseUrl()), code, crashAutoUpload).copyWith(configChanges);
    auto transport = std::make_shared<vnk::URLSessionTransport>();
    if (transportDeadlineMs > 0)
        transport->setDeadlineMs(transportDeadlineMs);
    kit = vnk::blockingWait(vnk::VantelKit::initialize(chosen, transport, provider, storage, seams));
    return kit;
}

void KitClientRig::runUntilReady()
{
    // Network replies arrive in real time while QTRY_VERIFY_WITH_TIMEOUT runs the event loop; only
    // the waits between them are skipped. A timeout records a failure and returns from this
    // function alone, and 20 rounds without a decision end the loop silently, so callers still
    // check isTokenReady().
    for (int guard = 0; guard < 20 && !kit->isTokenReady(); ++guard) {
        QTRY_VERIFY_WITH_TIMEOUT(time->pendingWaits() > 0 || kit->isTokenReady(), 10000);
        // The sign-in may have been decided while the event loop ran; advancing then would fire a
        // wait that does not belong to it.
        if (!kit->isTokenReady())
            time->advanceToNextWait();
    }
}

QList<qint64> KitClientRig::arrivalsAt(const QByteArray &path) const
{
    QList<qint64> out;
    for (qsizetype i = 0; i < arrivalPaths.size(); ++i)
        if (arrivalPaths.at(i) == path)
            out.append(arrivals.at(i));
    return out;
}

QJsonObject KitClientRig::storedJson(const QString &key) const
{
    // A missing key, unparsable bytes and JSON that is no object all give an empty object;
    // stored() tells a missing key apart.
    const auto bytes = vnk::blockingWait(storage->getData(key));
    if (!bytes)
        return {};
    try {
        return vnk::json::parse(*bytes).toObject();
    } catch (const std::exception &) {
        return {};
    }
}

bool KitClientRig::stored(const QString &key) const
{
    return vnk::blockingWait(storage->getData(key)).has_value();
}

} // namespace tolvar::testing

namespace tolvar::testing {

QList<vnk::OutboxRow> KitClientRig::outboxRows() const
{
    // Read as a new process would: the stored list with its journal applied.
    QList<vnk::OutboxRow> rows;
    vnk::Outbox reader(storage);
    const auto stored = vnk::blockingWait(reader.storedList());
    if (!stored)
        return rows;
    for (const QJsonValue &row : *stored)
        rows.append(vnk::OutboxRow::decode(row));
    return rows;
}

} // namespace tolvar::testing
