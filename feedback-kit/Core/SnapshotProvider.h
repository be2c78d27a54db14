#pragma once

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vnk {

using Snapshot = QMap<QString, QString>;

// The device and app facts a session start and every bug report carry.
class SnapshotProviding
{
public:
    virtual ~SnapshotProviding() = default;
    virtual QCoro::Task<Snapshot> deviceSnapshot() = 0;
    virtual QCoro::Task<Snapshot> appSnapshot() = 0;
};

// From the running system: "platform" "linux", "osVersion" the pretty
// product name, "model" the uname machine ("unknown" when empty); app
// "buildMode" "release" and, each only when a non-empty text, "bundleId"
// (the desktop file name), "version" (the application version) and
// "buildNumber" (the application object's `buildNumber` property).
class DefaultSnapshotProvider : public SnapshotProviding
{
public:
    static Snapshot device();
    static Snapshot app();
    QCoro::Task<Snapshot> deviceSnapshot() override;
    QCoro::Task<Snapshot> appSnapshot() override;
};

class StaticSnapshotProvider : public SnapshotProviding
{
public:
    StaticSnapshotProvider(Snapshot device, Snapshot app) : m_device(std::move(device)), m_app(std::move(app)) {}
    QCoro::Task<Snapshot> deviceSnapshot() override;
    QCoro::Task<Snapshot> appSnapshot() override;

private:
    Snapshot m_device;
    Snapshot m_app;
};

} // namespace vnk
