#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

#include <atomic>

class QTcpSocket;

namespace tolvar::testing {

// A small HTTP/1.1 server on 127.0.0.1 for the kit's tests. A request whose
// method and path (query included) have a route takes that route's next
// reply, and the route's last reply repeats; any other request takes the
// next scripted reply (or the fallback). A reply is an answer with status,
// headers, body and an optional delay, a held request (answered by
// release()), a reset connection, bytes that are no HTTP, a chunked body
// that never ends (sent as fast as the client takes it) or a body that
// trickles in one byte per interval. Every request is recorded with its
// headers and body. An answer closes its connection unless keep-alive is
// set, with which a connection carries one request after another.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Reply {
        enum Mode { Answer, Hold, Reset, Malformed, Endless, Trickle };
        Mode mode = Answer;
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        int intervalMs = 1000; // Trickle: time between two bytes
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    static Reply answer(int status, QByteArray body = QByteArray());
    static Reply hold();
    static Reply reset();
    static Reply malformed();
    static Reply redirect(const QByteArray &location, int status = 302);
    static Reply endless(int status = 200);
    static Reply trickle(int intervalMs = 1000, int status = 200);

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;

    void script(const Reply &reply) { m_script.append(reply); }
    void route(const QByteArray &method, const QByteArray &path, QList<Reply> replies);
    // Requests to one method and path, in arrival order.
    QList<Request> requestsTo(const QByteArray &method, const QByteArray &path) const;
    void setFallback(const Reply &reply) { m_fallback = reply; }
    void setKeepAlive(bool keep) { m_keepAlive = keep; }
    const QList<Request> &requests() const { return m_requests; }
    // Connections accepted so far; safe to read from another thread.
    qsizetype connectionCount() const { return m_connections.load(); }
    // Body bytes written by endless and trickling replies so far; safe to
    // read from another thread.
    qint64 streamedBytes() const { return m_streamed.load(); }
    int heldCount() const;
    // Answers every held request with `reply`.
    void release(const Reply &reply);

Q_SIGNALS:
    void requestArrived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    // Handles the whole request at the head of the socket's buffer, if there is one.
    bool takeRequest(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Reply &reply);
    void stream(QTcpSocket *socket, const Reply &reply);

    QTcpServer m_server;
    QList<Reply> m_script;
    QHash<QByteArray, QList<Reply>> m_routes;
    Reply m_fallback;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_held;
    std::atomic<qint64> m_streamed = 0;
    std::atomic<qsizetype> m_connections = 0;
    bool m_keepAlive = false;
};

} // namespace tolvar::testing
