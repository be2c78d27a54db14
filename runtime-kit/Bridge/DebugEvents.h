#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QUuid>
#include <QWebSocket>
#include <memory>
#include <optional>

#include "Bridge/DebugProviders.h"
#include "Core/ErrorEntry.h"
#include "Core/Json.h"
#include "Logging/LogSink.h"

namespace halvik {

// One message to debug clients; the only event in use is "error_added".
struct DebugEvent {
    QString event;
    ErrorEntry entry;

    static auto jsonFields()
    {
        return std::tuple{json::field("event", &DebugEvent::event), json::field("entry", &DebugEvent::entry)};
    }
};

namespace DebugJSON {
// The kit's shared encoder: compact, keys sorted, points in time as ISO
// text in UTC with whole seconds (the records carry that form).
template<typename T>
QByteArray encode(const T &value)
{
    return json::encodeBytes(value);
}
// How many events were encoded in this process; a debug push with no one
// to hear it encodes nothing.
qint64 encodedEventCount();
QByteArray encodeEvent(const DebugEvent &event);
} // namespace DebugJSON

// One connected debug client. Its calls run on the main thread one after
// the other; a send after close() does nothing.
class WebSocketClient
{
public:
    WebSocketClient(QUuid id, QWebSocket *connection);

    QUuid id() const { return m_id; }
    bool isClosed() const { return m_closed; }
    // Messages handed to the connection so far.
    qint64 sentCount() const { return m_sent; }
    // One text message; a failed send is neither reported nor closes the
    // client.
    void send(const QByteArray &data);
    // Marks the client closed, so sends already queued for it do nothing.
    void close();

private:
    QUuid m_id;
    QPointer<QWebSocket> m_connection;
    bool m_closed = false;
    qint64 m_sent = 0;
};

// The connected debug clients; lives and changes on the main thread.
class ClientRegistry
{
public:
    QMap<QUuid, std::shared_ptr<WebSocketClient>> clients;

    // One independent send per client, queued on the main loop; returns
    // before any of them has run.
    void broadcast(const QByteArray &data);
};

// The debug server's data. The kit builds no listener; a host or a test
// that wants debug clients to hear of errors puts one on the facade and
// registers its clients here.
struct DebugServer {
    DebugServer(quint16 port, QString serviceName, std::shared_ptr<AppStateProvider> stateProvider,
                std::shared_ptr<ScreenshotProvider> screenshotProvider,
                std::shared_ptr<NavigationProvider> navigationProvider,
                std::shared_ptr<TopologyProvider> topologyProvider, std::shared_ptr<ActionProvider> actionProvider);

    quint16 port;
    QString serviceName;
    QObject *listener = nullptr;
    ClientRegistry clientRegistry;
    std::shared_ptr<AppStateProvider> stateProvider;
    std::shared_ptr<ScreenshotProvider> screenshotProvider;
    std::shared_ptr<NavigationProvider> navigationProvider;
    std::shared_ptr<TopologyProvider> topologyProvider;
    std::shared_ptr<ActionProvider> actionProvider;
    QDateTime startTime;
    std::shared_ptr<LogSink> logger;
    qint64 restartAttempts = 0;
    const qint64 maxRestartAttempts = 3;
};

} // namespace halvik
