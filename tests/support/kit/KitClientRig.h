#pragma once

// A kit client over a loopback server, a manual clock and memory storage,
// for the kit client's tests.

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "LoopbackHttpServer.h"
#include "ManualKitTime.h"
#include "Core/SnapshotProvider.h"
#include "Core/Storage.h"
#include "Client/VantelKit.h"

namespace vnk {
// Reaches the clock's private steps, which the lifecycle hooks drive.
class VantelKitTestAccess
{
public:
    static qint64 pauseClock(VantelKit &kit) { return kit.pausePaidClock(); }
    static void resumeClock(VantelKit &kit) { kit.resumePaidClock(); }
    static void cancelDrainer(VantelKit &kit)
    {
        if (kit.m_drainerTask)
            kit.m_drainerTask->cancel();
    }
    static std::optional<QString> token(const VantelKit &kit) { return kit.m_accessToken; }
    static bool hasDrainer(const VantelKit &kit) { return bool(kit.m_drainerTask); }
    static bool hasMonitor(const VantelKit &kit) { return bool(kit.m_connectivityMonitor); }
};
} // namespace vnk

namespace tolvar::testing {

// The outcome of a task started without waiting for it.
template<typename T>
struct Pending {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<void> spawn(QCoro::Task<T> task, std::shared_ptr<Pending<T>> out)
{
    try {
        out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline QCoro::Task<void> spawnVoid(QCoro::Task<void> task, std::shared_ptr<Pending<bool>> out)
{
    try {
        co_await task;
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

class KitClientRig
{
public:
    KitClientRig();
    ~KitClientRig();

    LoopbackHttpServer server;
    std::shared_ptr<ManualKitTime> time;
    std::shared_ptr<vnk::InMemoryStorage> storage;
    std::shared_ptr<vnk::VantelKit> kit;
    QDateTime start;
    // Milliseconds of the manual clock at each request's arrival.
    QList<qint64> arrivals;
    QList<QByteArray> arrivalPaths;
    bool crashAutoUpload = false;
    // Set before startKit: the kit's snapshots (default: "platform" "linux"
    // and app "version" "1.2") and changes to the rig's configuration.
    std::shared_ptr<vnk::SnapshotProviding> snapshots;
    vnk::VantelKitConfig::Changes configChanges;
    // Set before startKit: the transport's total deadline (0: its default).
    int transportDeadlineMs = 0;

    static vnk::VantelKitConfig config(const QString &base, const QString &code = QStringLiteral("C1"), bool crashAutoUpload = false);
    static QByteArray authAnswer(const QString &token, const QString &code = QStringLiteral("C1"));
    static QByteArray sessionAnswer(const QString &id);

    // Starts a kit over this rig; `base` defaults to the server.
    std::shared_ptr<vnk::VantelKit> startKit(const QString &code = QStringLiteral("C1"), std::optional<QString> base = std::nullopt,
                                             vnk::VantelKit::Seams seams = {});
    // Moves the manual clock from wait to wait until the sign-in is decided.
    void runUntilReady();
    QList<qint64> arrivalsAt(const QByteArray &path) const;
    QJsonObject storedJson(const QString &key) const;
    bool stored(const QString &key) const;
    // The outbox's rows as stored.
    QList<vnk::OutboxRow> outboxRows() const;
};

} // namespace tolvar::testing
