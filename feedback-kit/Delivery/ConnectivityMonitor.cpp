/*
 * Turns reachability reports into one callback when a usable path comes back. A path source emits
 * pathChanged, ConnectivityMonitor::onPath compares the report with the state it kept, and only a
 * step from unusable to usable calls out. Reports count only between the monitor's start and stop,
 * but the kept state survives a stop.
 */
#include "Delivery/ConnectivityMonitor.h"

#include <QNetworkInformation>

namespace vnk {

void NetworkInformationPathSource::start()
{
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return;
    // Connected before the current value is read, so a change between the two is not missed.
    m_connection = connect(info, &QNetworkInformation::reachabilityChanged, this,
                           [this](QNetworkInformation::Reachability r) { report(int(r)); });
    report(int(info->reachability()));
}

void NetworkInformationPathSource::stop()
{
    disconnect(m_connection);
}

void NetworkInformationPathSource::report(int reachability)
{
    switch (QNetworkInformation::Reachability(reachability)) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        Q_EMIT pathChanged(PathStatus::Satisfied);
        break;
    case QNetworkInformation::Reachability::Disconnected:
        Q_EMIT pathChanged(PathStatus::Unsatisfied);
        break;
    // Emits nothing, so the monitor keeps its last known state.
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
}

ScriptedPathSource::ScriptedPathSource(QList<PathStatus> script, QObject *parent)
    : PathSource(parent), m_script(std::move(script))
{
}

void ScriptedPathSource::start()
{
    m_running = true;
}

void ScriptedPathSource::stop()
{
    m_running = false;
}

bool ScriptedPathSource::step()
{
    if (m_script.isEmpty())
        return false;
    Q_EMIT pathChanged(m_script.takeFirst());
    return true;
}

ConnectivityMonitor::ConnectivityMonitor(std::function<void()> onReconnect, std::unique_ptr<PathSource> source, QObject *parent)
    : QObject(parent), m_onReconnect(std::move(onReconnect)), m_source(std::move(source))
{
    if (!m_source)
        m_source = std::make_unique<NetworkInformationPathSource>();
    connect(m_source.get(), &PathSource::pathChanged, this, &ConnectivityMonitor::onPath);
}

ConnectivityMonitor::~ConnectivityMonitor()
{
    stop();
}

void ConnectivityMonitor::start()
{
    if (m_running)
        return;
    // Set before the source starts: the source can report the current path from inside start(),
    // and onPath drops reports while this is false.
    m_running = true;
    m_source->start();
}

void ConnectivityMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_source->stop();
}

void ConnectivityMonitor::onPath(PathStatus status)
{
    if (!m_running)
        return;
    if (status != PathStatus::Satisfied) {
        m_wasSatisfied = false;
        return;
    }
    const bool was = m_wasSatisfied;
    // Stored before the callback runs, so a report arriving during it sees the new state.
    // Unsatisfied, Satisfied, Satisfied gives one call, at the second report.
    m_wasSatisfied = true;
    if (!was && m_onReconnect)
        m_onReconnect();
}

} // namespace vnk
