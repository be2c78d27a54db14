#include "Delivery/Transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include "Core/KitErrors.h"

namespace vnk {

URLSessionTransport::URLSessionTransport(QNetworkAccessManager *session)
{
    if (!session) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        session = m_owned.get();
    }
    m_session = session;
}

URLSessionTransport::~URLSessionTransport() = default;

namespace {
QNetworkReply *start(QNetworkAccessManager &session, const QNetworkRequest &request, const QByteArray &method, const QByteArray &body)
{
    // The plain operations keep file: and data: addresses working (which
    // then fail as no HTTP response); anything else is a custom verb.
    if (method == "GET" && body.isEmpty())
        return session.get(request);
    if (method == "HEAD" && body.isEmpty())
        return session.head(request);
    if (method == "POST")
        return session.post(request, body);
    if (method == "PUT")
        return session.put(request, body);
    if (method == "DELETE" && body.isEmpty())
        return session.deleteResource(request);
    return session.sendCustomRequest(request, method, body);
}
} // namespace

namespace {
// What arrived so far, and why the reply was stopped, if it was.
struct Arrival {
    QByteArray body;
    bool tooLarge = false;
    bool pastDeadline = false;
};

constexpr qint64 kLargeBody = 1024 * 1024;

// Moves what the reply holds into the body, refusing anything past the cap.
void takeAvailable(QNetworkReply *reply, Arrival &arrival)
{
    if (arrival.tooLarge)
        return;
    for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
        if (available > URLSessionTransport::maxBodyBytes - arrival.body.size()) {
            arrival.tooLarge = true;
            arrival.body.clear();
            if (!reply->isFinished())
                reply->abort();
            return;
        }
        // A large body gets room for the whole cap at once: growing it by
        // doubling would copy it and hold two of it. Untouched pages cost
        // no memory; small answers stay small.
        const qint64 needed = arrival.body.size() + available;
        if (needed > arrival.body.capacity())
            arrival.body.reserve(needed > kLargeBody ? URLSessionTransport::maxBodyBytes : qMin(kLargeBody, 2 * needed));
        const qsizetype at = arrival.body.size();
        arrival.body.resize(at + available);
        const qint64 got = reply->read(arrival.body.data() + at, available);
        arrival.body.resize(at + qMax<qint64>(got, 0));
        if (got <= 0)
            return;
    }
}
} // namespace

QCoro::Task<HTTPResult> URLSessionTransport::send(HTTPRequest request)
{
    QNetworkRequest req(request.url);
    req.setTransferTimeout(request.timeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &header : request.headers)
        req.setRawHeader(header.first, header.second);

    QPointer<QNetworkReply> reply = start(*m_session, req, request.method, request.body);
    // A bounded read buffer makes the network thread wait for us instead
    // of buffering the whole answer on its own. Set again once the request
    // has started: Qt hands the limit to its network thread only for a
    // started request, and the start is queued behind the call that made
    // the reply, so the first setting alone leaves the thread unbounded.
    reply->setReadBufferSize(readChunkBytes);
    QMetaObject::invokeMethod(
        reply.data(), [r = reply.data()]() {
            if (!r->isFinished())
                r->setReadBufferSize(readChunkBytes);
        },
        Qt::QueuedConnection);
    auto arrival = std::make_shared<Arrival>();
    QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [r = reply.data(), arrival] { takeAvailable(r, *arrival); });
    const int deadlineMs = m_deadlineMs;
    QTimer::singleShot(deadlineMs, reply.data(), [r = reply.data(), arrival] {
        if (r->isFinished())
            return;
        arrival->pastDeadline = true;
        r->abort();
    });

    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw TransportError(QStringLiteral("request was cancelled"));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(), [](QNetworkReply *r) { r->deleteLater(); });

    takeAvailable(reply.data(), *arrival);
    if (arrival->tooLarge)
        throw TransportError(QStringLiteral("response larger than %1 bytes").arg(maxBodyBytes));
    if (arrival->pastDeadline)
        throw TransportError(QStringLiteral("request took longer than %1 ms").arg(deadlineMs));
    // Qt's file: reply, once it has been read from, claims status 200 as
    // well; only an answer over HTTP is an HTTP response.
    const QString scheme = reply->url().scheme();
    const bool overHttp = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (overHttp && status.isValid()) {
        HTTPResult result;
        result.body = std::move(arrival->body);
        result.response.statusCode = status.toInt();
        result.response.headers = reply->rawHeaderPairs();
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->errorString());
    throw VantelKitError::invalidHTTPResponse();
}

} // namespace vnk
