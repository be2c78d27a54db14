/*
 * Counts encoded debug events and fans messages out to WebSocket clients. A broadcast queues one
 * send per client on the application object's thread, and each client decides at that moment
 * whether it can still send.
 */
#include "Bridge/DebugEvents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

namespace halvik {

namespace {
std::atomic<qint64> encodedEvents{0};
}

qint64 DebugJSON::encodedEventCount()
{
    return encodedEvents.load();
}

QByteArray DebugJSON::encodeEvent(const DebugEvent &event)
{
    ++encodedEvents;
    return encode(event);
}

WebSocketClient::WebSocketClient(QUuid id, QWebSocket *connection) : m_id(id), m_connection(connection)
{
}

void WebSocketClient::send(const QByteArray &data)
{
    if (m_closed || !m_connection)
        return;
    // m_sent counts messages handed to the socket, not those that arrived.
    m_connection->sendTextMessage(QString::fromUtf8(data));
    ++m_sent;
}

void WebSocketClient::close()
{
    // Only sets the flag: sends already queued are dropped, and the socket itself is not closed
    // here.
    m_closed = true;
}

void ClientRegistry::broadcast(const QByteArray &data)
{
    for (auto it = clients.cbegin(); it != clients.cend(); ++it) {
        // The copied pointer keeps the client alive until its queued send has run, even if the
        // registry drops it first.
        std::shared_ptr<WebSocketClient> client = it.value();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [client, data]() { client->send(data); }, Qt::QueuedConnection);
    }
}

DebugServer::DebugServer(quint16 port, QString serviceName, std::shared_ptr<AppStateProvider> stateProvider,
                         std::shared_ptr<ScreenshotProvider> screenshotProvider,
                         std::shared_ptr<NavigationProvider> navigationProvider,
                         std::shared_ptr<TopologyProvider> topologyProvider, std::shared_ptr<ActionProvider> actionProvider)
    : port(port), serviceName(std::move(serviceName)), stateProvider(std::move(stateProvider)),
      screenshotProvider(std::move(screenshotProvider)), navigationProvider(std::move(navigationProvider)),
      topologyProvider(std::move(topologyProvider)), actionProvider(std::move(actionProvider)),
      startTime(QDateTime::currentDateTimeUtc()), logger(LogSink::current())
{
}

} // namespace halvik
