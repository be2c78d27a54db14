/*
 * Sends one request over QNetworkAccessManager and turns the reply into an HTTPResult or an
 * exception. send fills Qt's request, lets start pick the matching call, watches the download size
 * and waits for the end. It then sorts the outcomes in a fixed order: reply gone, body too large,
 * HTTP status present, network error, no HTTP at all.
 */
#include "Transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include "KitErrors.h"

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
// The method is compared byte for byte, so "get" in lower case, like a GET with a body, ends up in
// sendCustomRequest.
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

QCoro::Task<HTTPResult> URLSessionTransport::send(HTTPRequest request)
{
    QNetworkRequest req(request.url);
    req.setTransferTimeout(request.timeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &header : request.headers)
        req.setRawHeader(header.first, header.second);

    // The reply can be destroyed during the wait, for example along with its manager; the QPointer
    // then turns null and is tested after the co_await.
    QPointer<QNetworkReply> reply = start(*m_session, req, request.method, request.body);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [r = reply.data(), tooLarge](qint64 received, qint64) {
        if (received > maxBodyBytes) {
            *tooLarge = true;
            r->abort();
        }
    });

    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw TransportError(QStringLiteral("request was cancelled"));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(), [](QNetworkReply *r) { r->deleteLater(); });

    // Must come before the status test: an aborted reply may already carry a status and would be
    // returned with a cut body.
    if (*tooLarge)
        throw TransportError(QStringLiteral("response larger than %1 bytes").arg(maxBodyBytes));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before error(), since Qt also reports a 404 as an error; here it is a result with
    // statusCode 404.
    if (status.isValid()) {
        HTTPResult result;
        result.body = reply->readAll();
        result.response.statusCode = status.toInt();
        result.response.headers = reply->rawHeaderPairs();
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError)
        throw TransportError(reply->errorString());
    throw VantelKitError::invalidHTTPResponse();
}

} // namespace vnk
