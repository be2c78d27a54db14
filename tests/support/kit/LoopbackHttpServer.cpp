/*
 * Accepts loopback connections, collects their bytes per socket and answers each complete request
 * from a script. readFrom() fills the buffer, and takeRequest() cuts one request off it, records
 * it, picks a reply and hands it to respond() or stream(), or parks the socket in m_held until
 * release(). Everything runs on the event loop of the server's thread, so that loop must turn for
 * anything to be answered. Only the two atomic counters are meant for other threads.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace tolvar::testing {

LoopbackHttpServer::Reply LoopbackHttpServer::answer(int status, QByteArray body)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::hold()
{
    Reply r;
    r.mode = Reply::Hold;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::reset()
{
    Reply r;
    r.mode = Reply::Reset;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::malformed()
{
    Reply r;
    r.mode = Reply::Malformed;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::redirect(const QByteArray &location, int status)
{
    Reply r;
    r.status = status;
    r.headers.append({QByteArrayLiteral("Location"), location});
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::endless(int status)
{
    Reply r;
    r.mode = Reply::Endless;
    r.status = status;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::trickle(int intervalMs, int status)
{
    Reply r;
    r.mode = Reply::Trickle;
    r.status = status;
    r.intervalMs = intervalMs;
    return r;
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    m_fallback = answer(200, QByteArrayLiteral("{}"));
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    // Port 0 lets the system pick a free port, so tests can run side by side; baseUrl() reports
    // the one chosen.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server cannot listen");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::route(const QByteArray &method, const QByteArray &path, QList<Reply> replies)
{
    // The key looks like "GET /a?x=1". Routing the same method and path again replaces the replies
    // left from before.
    m_routes.insert(method + ' ' + path, std::move(replies));
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &request : m_requests)
        if (request.method == method && request.path == path)
            out.append(request);
    return out;
}

int LoopbackHttpServer::heldCount() const
{
    int n = 0;
    // A client that gave up stays in m_held until release(), but is not counted.
    for (const auto &socket : m_held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void LoopbackHttpServer::release(const Reply &reply)
{
    // Works on a copy with m_held already emptied, so each socket is answered once. respond() uses
    // only status, headers and body; the mode and delay of `reply` have no effect here.
    const auto held = m_held;
    m_held.clear();
    for (const auto &socket : held)
        if (socket)
            respond(socket, reply);
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by the socket's address, so a later socket at the same address
            // must not find old bytes. The socket is still emitting this signal, hence
            // deleteLater().
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket *socket)
{
    // TCP may deliver a request in pieces, so bytes pile up until takeRequest() finds a whole one.
    m_buffers[socket] += socket->readAll();
    // A kept-alive connection may hold the next request behind this one.
    while (takeRequest(socket) && m_keepAlive) {
    }
}

bool LoopbackHttpServer::takeRequest(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // Nothing has been consumed yet, so the next readyRead parses again from the start. With the
    // blank line found at 50 and a length of 10, the request needs 50 + 4 + 10 = 64 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return false;
    request.body = buffer.mid(headerEnd + 4, length);
    if (m_keepAlive)
        buffer.remove(0, headerEnd + 4 + length);
    else
        buffer.clear();
    m_requests.append(request);

    Reply reply;
    auto route = m_routes.find(request.method + ' ' + request.path);
    // The last reply of a route is never taken out: replies A, B answer as A, B, B and so on.
    // Routed requests leave m_script untouched.
    if (route != m_routes.end() && !route->isEmpty())
        reply = route->size() > 1 ? route->takeFirst() : route->first();
    else
        reply = m_script.isEmpty() ? m_fallback : m_script.takeFirst();
    switch (reply.mode) {
    case Reply::Hold:
        m_held.append(socket);
        break;
    case Reply::Reset:
        // abort() emits disconnected at once, which removes this socket's entry from m_buffers;
        // the `buffer` reference must not be used after this point.
        socket->abort();
        break;
    case Reply::Malformed:
        socket->write("this is no HTTP\r\n\r\n");
        socket->disconnectFromHost();
        break;
    case Reply::Endless:
    case Reply::Trickle:
        stream(socket, reply);
        break;
    case Reply::Answer:
        if (reply.delayMs > 0) {
            // The client may hang up during the delay and the socket be deleted; the QPointer is
            // null then.
            QPointer<QTcpSocket> later(socket);
            QTimer::singleShot(reply.delayMs, this, [this, later, reply] {
                if (later)
                    respond(later, reply);
            });
        } else {
            respond(socket, reply);
        }
        break;
    }
    // Emitted for every mode once the request is recorded, even when its reply is held or still
    // delayed.
    Q_EMIT requestArrived();
    return true;
}

void LoopbackHttpServer::respond(QTcpSocket *socket, const Reply &reply)
{
    // Held and delayed sockets can have been closed by the client in the meantime.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
    // disconnectFromHost() closes only after the queued bytes are written, so the answer is not
    // cut short.
    if (!m_keepAlive)
        socket->disconnectFromHost();
}

void LoopbackHttpServer::stream(QTcpSocket *socket, const Reply &reply)
{
    // The terminating zero-size chunk is never sent, so the client sees an unfinished body until
    // one side closes, whatever m_keepAlive says.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Streaming\r\n";
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    socket->write(head + "\r\n");
    QPointer<QTcpSocket> guarded(socket);
    if (reply.mode == Reply::Endless) {
        // Keeps about 1 MiB queued, so the server sends as fast as the
        // client reads and no faster.
        const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
        // A chunk starts with its size in hex, here "10000" for 65536 bytes. From an empty queue
        // the loop writes 16 chunks, and each bytesWritten tops it up again. m_streamed counts
        // body bytes as they are queued, without the framing.
        auto refill = [this, guarded, chunk] {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
                return;
            while (guarded->bytesToWrite() < 1024 * 1024) {
                guarded->write(chunk);
                m_streamed += 64 * 1024;
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, refill);
        refill();
        return;
    }
    // Owned by the socket, so the ticking ends with the connection. The first byte comes after one
    // full interval.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, this, [this, guarded] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write("1\r\nx\r\n");
        ++m_streamed;
    });
    timer->start(reply.intervalMs);
}

} // namespace tolvar::testing
