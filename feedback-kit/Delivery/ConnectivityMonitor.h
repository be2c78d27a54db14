#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace vnk {

enum class PathStatus { Satisfied, Unsatisfied, RequiresConnection };

// Where path reports come from: the platform, or a script in tests.
class PathSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts watching; reports the current path first, when it is known.
    virtual void start() = 0;
    virtual void stop() = 0;
Q_SIGNALS:
    void pathChanged(vnk::PathStatus status);
};

// QNetworkInformation reachability: Online, Site and Local are usable,
// Disconnected is not, Unknown says nothing. Without a backend (most
// containers) no report ever comes; the client's 30 s drain loop covers it.
class NetworkInformationPathSource : public PathSource
{
    Q_OBJECT
public:
    using PathSource::PathSource;
    void start() override;
    void stop() override;

private:
    void report(int reachability);
    QMetaObject::Connection m_connection;
};

// Reports the given statuses one by one, on each step(), like a platform
// that still reports after a stop (tests, the probe).
class ScriptedPathSource : public PathSource
{
    Q_OBJECT
public:
    explicit ScriptedPathSource(QList<PathStatus> script, QObject *parent = nullptr);
    void start() override;
    void stop() override;
    // Delivers the next scripted status; false when none is left.
    bool step();

private:
    QList<PathStatus> m_script;
    bool m_running = false;
};

// Calls back on every change from no usable path to a usable one, and
// never otherwise. Starts as online, so a start while the network is up
// gives no call. Lives on the main thread.
class ConnectivityMonitor : public QObject
{
    Q_OBJECT
public:
    explicit ConnectivityMonitor(std::function<void()> onReconnect, std::unique_ptr<PathSource> source = nullptr,
                                 QObject *parent = nullptr);
    ~ConnectivityMonitor() override;

    void start();
    void stop();

private:
    void onPath(PathStatus status);

    std::function<void()> m_onReconnect;
    std::unique_ptr<PathSource> m_source;
    bool m_wasSatisfied = true;
    bool m_running = false;
};

} // namespace vnk
