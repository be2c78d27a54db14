/*
 * Talks to a sync server over HTTP with JSON bodies. Each endpoint method builds a path with a
 * body or a query and hands them to call, which awaits send and decodes the answer into the type
 * the method returns. send applies the credentials, limits and cache rules and runs the request on
 * the caller's session or on one made by the constructor. Failures leave as exceptions:
 * GraphSyncTransportError for those below HTTP, for time-outs and for overlong answers,
 * GraphSyncClientError for bad addresses, statuses and payloads. Nothing is retried here, so
 * repeating a request is up to the caller.
 */
#include "Sync/GraphSyncClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoroNetworkReply>

#include "Core/BoundedReply.h"

namespace halvik {

namespace {

// Request bodies of upload, ack and compare.
struct UploadRequest {
    std::optional<QString> tenantId;
    QString instanceId;
    // upload gives this and baseVersion the same number, so the two can't disagree in a request
    // built there.
    qint64 baseSeq = 0;
    qint64 baseVersion = 0;
    std::optional<QString> idempotencyKey;
    QList<GraphSyncUploadChange> changes;

    // The strings are the names on the wire and the pointers say where the values live, so a
    // member can be renamed without changing the request, but a string can't.
    static auto jsonFields()
    {
        using R = UploadRequest;
        return std::tuple{json::field("tenantId", &R::tenantId), json::field("instanceId", &R::instanceId),
                          json::field("baseSeq", &R::baseSeq), json::field("baseVersion", &R::baseVersion),
                          json::field("idempotencyKey", &R::idempotencyKey), json::field("changes", &R::changes)};
    }
};

struct AckRequest {
    std::optional<QString> tenantId;
    QString instanceId;
    qint64 ackSeq = 0;

    static auto jsonFields()
    {
        using R = AckRequest;
        return std::tuple{json::field("tenantId", &R::tenantId), json::field("instanceId", &R::instanceId),
                          json::field("ackSeq", &R::ackSeq)};
    }
};

// Carries the local position and, when the caller has one, a digest, so that the server can judge
// both. compare fills localVersion from localSeq when no version is given.
struct CompareRequest {
    std::optional<QString> tenantId;
    QString instanceId;
    qint64 localSeq = 0;
    qint64 localVersion = 0;
    std::optional<QString> localDigest;

    static auto jsonFields()
    {
        using R = CompareRequest;
        return std::tuple{json::field("tenantId", &R::tenantId), json::field("instanceId", &R::instanceId),
                          json::field("localSeq", &R::localSeq), json::field("localVersion", &R::localVersion),
                          json::field("localDigest", &R::localDigest)};
    }
};

QByteArray objectBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Failures below HTTP; every other error code comes with a status to judge.
bool isTransportFailure(QNetworkReply::NetworkError code)
{
    // Qt numbers its errors in groups: 201 to 299 concern content and 401 to 499 the server, and
    // both stem from HTTP answers. A 404 arrives as 203 and is left to the status check, while a
    // refused connection is 1 and counts as transport. ProtocolFailure is 399, outside both
    // ranges, so it has to be named.
    return code != QNetworkReply::NoError && (int(code) < 200 || int(code) >= 300) && (int(code) < 400 || int(code) >= 500)
        && code != QNetworkReply::ProtocolFailure && code != QNetworkReply::UnknownContentError
        && code != QNetworkReply::UnknownServerError;
}

// The upper bound for a request; send lowers it when the session's own limit is shorter.
constexpr int requestTimeoutMs = 60000;
// 64 MiB, or 67108864 bytes; the limit applies to one answer's body.
constexpr qint64 maxAnswerBytes = 64ll * 1024 * 1024;

// A coroutine waiting on a reply can be resumed from inside that reply's finished signal, where
// deleting it at once would pull the object from under its own emitter. deleteLater waits for the
// event loop.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

// The path is kept as the caller gave it, apart from the message text, so that a handler need not
// parse it out again.
GraphSyncClientError GraphSyncClientError::invalidURL(const QString &path)
{
    GraphSyncClientError e(Kind::invalidURL, QStringLiteral("Invalid sync URL path: ") + path);
    e.m_path = path;
    return e;
}

GraphSyncClientError GraphSyncClientError::http(int statusCode, const QString &message)
{
    // The server's message is appended after arg has run, so a "%1" inside it is left as text and
    // not taken for a placeholder. Status 404 with "no such instance" reads "Sync server error
    // (404): no such instance".
    GraphSyncClientError e(Kind::http, QStringLiteral("Sync server error (%1): ").arg(statusCode) + message);
    e.m_statusCode = statusCode;
    e.m_message = message;
    return e;
}

GraphSyncClientError GraphSyncClientError::invalidResponse()
{
    return GraphSyncClientError(Kind::invalidResponse, QStringLiteral("Sync server returned an invalid response"));
}

// Thrown by upload before any request exists, so the server has seen nothing of the batch.
GraphSyncClientError GraphSyncClientError::requestEncodingFailed()
{
    return GraphSyncClientError(Kind::requestEncodingFailed, QStringLiteral("Failed to encode sync request payload"));
}

GraphSyncClient::GraphSyncClient(QUrl baseURL, GraphSyncAuthentication authentication, QNetworkAccessManager *session)
    : m_baseURL(std::move(baseURL)), m_authentication(std::move(authentication))
{
    // A session passed in stays the caller's: m_ownSession is left empty and m_session just points
    // at it. Without one, a private session with a 20 second limit is made and owned here.
    if (!session) {
        m_ownSession = makeNoCacheSession(20.0);
        session = m_ownSession.get();
    }
    m_session = session;
}

GraphSyncClient::~GraphSyncClient() = default;

std::unique_ptr<QNetworkAccessManager> GraphSyncClient::makeNoCacheSession(double timeout)
{
    auto session = std::make_unique<QNetworkAccessManager>();
    // No QNetworkDiskCache is set, so nothing is cached; the default cookie
    // jar lives in memory only.
    session->setCookieJar(new QNetworkCookieJar(session.get()));
    // Redirects are followed within the same scheme, host and port; send sets the same policy on
    // its requests, since a caller's session may have another.
    session->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // Seconds become milliseconds: 20.0 gives 20000, which send reads back as the session's limit.
    session->setTransferTimeout(int(timeout * 1000));
    return session;
}

// Finds the most telling text in a failed answer and does not return an empty string.
// {"error":"bad seq"} gives "bad seq"; when "error" is missing, empty or not a string, the whole
// body is used as it came.
QString GraphSyncClient::parseErrorMessage(const QByteArray &body)
{
    if (body.isEmpty())
        return QStringLiteral("No error body");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonValue message = doc.object().value(QStringLiteral("error"));
        if (message.isString() && !message.toString().isEmpty())
            return message.toString();
    }
    // Stateless makes a character cut off at the end count as an error instead of being held for a
    // next chunk. Such a body, like other invalid UTF-8, ends in the generic message below.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (!decoder.hasError() && !text.isEmpty())
        return text;
    return QStringLiteral("Unknown server error");
}

// Joins the path to the base address with exactly one slash between them: base path "/api/" or
// "/api" with "/v1/projects" gives "/api/v1/projects", and an empty base path gives
// "/v1/projects".
QUrl GraphSyncClient::requestURL(const QString &path, const Query &queryItems) const
{
    const QString part = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    QUrl url = m_baseURL;
    if (!url.isValid() || url.scheme().isEmpty())
        throw GraphSyncClientError::invalidURL(path);
    QString basePath = url.path();
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QLatin1Char('/') + part);
    if (!queryItems.isEmpty()) {
        // Names and values are encoded before they are joined, so a separator inside a value can't
        // split it: "a+b&c" travels as "a%2Bb%26c". The items keep the order in which they were
        // appended.
        QByteArray query;
        for (const auto &[name, value] : queryItems) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        // The text is already percent-encoded; strict mode takes it as it stands, without trying
        // to repair it.
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    // The base was checked above, but the new path or query can still make the address invalid.
    if (!url.isValid())
        throw GraphSyncClientError::invalidURL(path);
    return url;
}

// The arguments are taken by value so that they live in the coroutine's frame and outlast the
// caller's temporaries while the request is under way.
QCoro::Task<QByteArray> GraphSyncClient::send(QByteArray method, QString path, Query queryItems, std::optional<QByteArray> body)
{
    const QUrl url = requestURL(path, queryItems);
    QNetworkRequest request(url);
    // A session's own whole-transfer limit is the stricter one.
    const int sessionLimit = m_session ? m_session->transferTimeout() : 0;
    // A session limit of 20000 stays 20000, one of 120000 is cut to 60000, and 0, which means no
    // limit, becomes 60000.
    request.setTransferTimeout(sessionLimit > 0 ? std::min(sessionLimit, requestTimeoutMs) : requestTimeoutMs);
    // The load setting bypasses a cache and the save setting below keeps the answer out of it.
    // Both matter for a session passed in, which may have a cache of its own.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Also on a session the caller passed in: a token never follows a
    // redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Cache-Control", "no-cache, no-store, max-age=0");
    request.setRawHeader("Pragma", "no-cache");
    // The kind decides which header carries the token, so at most one of the two is set from it.
    switch (m_authentication.kind) {
    case GraphSyncAuthentication::Kind::adminToken:
        request.setRawHeader("x-admin-token", m_authentication.token.toUtf8());
        break;
    case GraphSyncAuthentication::Kind::projectToken:
        request.setRawHeader("Authorization", "Bearer " + m_authentication.token.toUtf8());
        break;
    case GraphSyncAuthentication::Kind::none:
        break;
    }
    if (body)
        request.setRawHeader("Content-Type", "application/json");
    // Without a session there is nothing to send on; the caller gets the same error as for an
    // answer without a status.
    if (!m_session)
        throw GraphSyncClientError::invalidResponse();

    QNetworkReply *reply = body ? m_session->sendCustomRequest(request, method, *body) : m_session->sendCustomRequest(request, method);
    // Taken over right after sending, so the throws below and the normal return both release the
    // reply.
    const std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    // An answer body is bounded where it arrives: a larger one is cut off,
    // not buffered. The whole request ends at the deadline even while a
    // server keeps sending a byte now and then.
    const int limit = request.transferTimeout();
    // The deadline is the shorter of the client's own and the request's limit: 5000 against 20000
    // gives 5000, while a deadline of 0 or less counts as not set and gives 20000.
    const auto *answer = new BoundedReply(reply, maxAnswerBytes, m_deadlineMs > 0 ? std::min(m_deadlineMs, limit) : limit);
    co_await reply;
    // Asked before the reply's own error code is judged, so an overlong answer is reported by its
    // size and not by whatever code the reply ended with.
    if (answer->overflowed())
        throw GraphSyncTransportError(QNetworkReply::OperationCanceledError,
                                      QStringLiteral("The sync server's answer exceeds %1 bytes").arg(maxAnswerBytes));
    // The same failure as the idle time-out gives.
    if (answer->timedOut())
        throw GraphSyncTransportError(reply->error(), reply->errorString());
    const QNetworkReply::NetworkError code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The second half catches codes that normally come with an HTTP status but arrived without
    // one; there is no status to report, so they count as transport failures too.
    if (isTransportFailure(code) || (!status.isValid() && code != QNetworkReply::NoError))
        throw GraphSyncTransportError(code, reply->errorString());
    if (!status.isValid())
        throw GraphSyncClientError::invalidResponse();
    const int statusCode = status.toInt();
    const QByteArray data = answer->body();
    // Anything outside 200 to 299 is a failure, so a 304 throws just as a 500 does. The body is
    // still read, because it may hold the server's explanation.
    if (statusCode < 200 || statusCode > 299)
        throw GraphSyncClientError::http(statusCode, parseErrorMessage(data));
    co_return data;
}

// The one way from the endpoint methods to send. Each names its answer type as T, and what send
// throws passes through unchanged.
template<typename T>
QCoro::Task<T> GraphSyncClient::call(QByteArray method, QString path, Query queryItems, std::optional<QByteArray> body)
{
    auto sent = send(std::move(method), std::move(path), std::move(queryItems), std::move(body));
    const QByteArray data = co_await sent;
    // A successful status does not excuse a body that fails to decode: the decoder's exception
    // reaches the caller, and no half-filled answer is returned.
    T answer = json::decodeBytesOrThrow<T>(data);
    co_return answer;
}

QCoro::Task<GraphSyncCreateProjectResponse> GraphSyncClient::createProject(QString name)
{
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    const QByteArray bytes = objectBytes(body);
    const QString path = QStringLiteral("/v1/projects");
    const Query none;
    auto answer = co_await call<GraphSyncCreateProjectResponse>("POST", path, none, bytes);
    co_return answer;
}

// Shares its path with createProject; the HTTP method alone tells listing from creating.
QCoro::Task<GraphSyncListProjectsResponse> GraphSyncClient::listProjects()
{
    const QString path = QStringLiteral("/v1/projects");
    const Query none;
    auto answer = co_await call<GraphSyncListProjectsResponse>("GET", path, none, std::nullopt);
    co_return answer;
}

QCoro::Task<GraphSyncRegisterInstanceResponse> GraphSyncClient::registerInstance(QString name, std::optional<QString> platform)
{
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    // An empty platform is treated like a missing one: the key is left out, not sent as an empty
    // string.
    if (platform && !platform->isEmpty())
        body.insert(QStringLiteral("platform"), *platform);
    const QByteArray bytes = objectBytes(body);
    const QString path = QStringLiteral("/v1/instances");
    const Query none;
    auto answer = co_await call<GraphSyncRegisterInstanceResponse>("POST", path, none, bytes);
    co_return answer;
}

QCoro::Task<GraphSyncListInstancesResponse> GraphSyncClient::listInstances()
{
    const QString path = QStringLiteral("/v1/instances");
    const Query none;
    auto answer = co_await call<GraphSyncListInstancesResponse>("GET", path, none, std::nullopt);
    co_return answer;
}

// Sends a batch of local changes on top of a known base. The idempotency key goes out as given and
// none is made up here, so a caller that repeats a batch under the same key has to keep that key
// itself.
QCoro::Task<GraphSyncUploadResponse> GraphSyncClient::upload(QString instanceId, qint64 baseSeq, std::optional<qint64> baseVersion,
                                                             std::optional<QString> idempotencyKey,
                                                             std::optional<QString> tenantId, QList<GraphSyncUploadChange> changes)
{
    // Qt's writer would write an infinity or a NaN as null: refuse instead,
    // before anything is sent.
    for (const GraphSyncUploadChange &change : changes) {
        // A change without a payload passes. One bad number refuses the whole batch, so no part of
        // it is sent.
        if (change.payload && change.payload->holdsNonFiniteNumber())
            throw GraphSyncClientError::requestEncodingFailed();
    }
    UploadRequest request;
    request.tenantId = tenantId;
    request.instanceId = instanceId;
    // A given version replaces the sequence in both fields: baseSeq 7 with baseVersion 9 sends 9
    // twice, and without a version 7 is sent twice.
    const qint64 base = baseVersion ? *baseVersion : baseSeq;
    request.baseSeq = base;
    request.baseVersion = base;
    request.idempotencyKey = idempotencyKey;
    request.changes = std::move(changes);
    const QByteArray bytes = json::encodeBytes(request);
    const QString path = QStringLiteral("/v1/sync/upload");
    const Query none;
    auto answer = co_await call<GraphSyncUploadResponse>("POST", path, none, bytes);
    co_return answer;
}

// Asks for changes after a known position. All parameters travel in the query because a GET has no
// body here; limit is passed on without a range check.
QCoro::Task<GraphSyncPullResponse> GraphSyncClient::pull(QString instanceId, qint64 since, std::optional<qint64> sinceVersion,
                                                         qint64 limit, bool includeOwn, std::optional<QString> tenantId)
{
    Query query;
    query.append({QStringLiteral("instanceId"), instanceId});
    query.append({QStringLiteral("since"), QString::number(since)});
    // Unlike in upload, a given version leaves since alone: 40 with version 12 sends 40 and 12,
    // and 40 alone sends 40 twice.
    query.append({QStringLiteral("sinceVersion"), QString::number(sinceVersion ? *sinceVersion : since)});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    // The flag is sent when true and left out when false, so the false case rests on the server's
    // default.
    if (includeOwn)
        query.append({QStringLiteral("includeOwn"), QStringLiteral("true")});
    // An empty tenant counts as none in the query requests. The requests with a JSON body pass the
    // tenant on as it was given, even when empty.
    if (tenantId && !tenantId->isEmpty())
        query.append({QStringLiteral("tenantId"), *tenantId});
    const QString path = QStringLiteral("/v1/sync/pull");
    auto answer = co_await call<GraphSyncPullResponse>("GET", path, query, std::nullopt);
    co_return answer;
}

// Reports ackSeq just as given, without comparing it to what was pulled, so the caller must pass a
// position it has really reached.
QCoro::Task<GraphSyncAckResponse> GraphSyncClient::ack(QString instanceId, qint64 ackSeq, std::optional<QString> tenantId)
{
    AckRequest request;
    request.tenantId = tenantId;
    request.instanceId = instanceId;
    request.ackSeq = ackSeq;
    const QByteArray bytes = json::encodeBytes(request);
    const QString path = QStringLiteral("/v1/sync/ack");
    const Query none;
    auto answer = co_await call<GraphSyncAckResponse>("POST", path, none, bytes);
    co_return answer;
}

// Reads the server's state for one instance. The digest is requested by includeDigest=true;
// otherwise the parameter is left out, as pull does with includeOwn.
QCoro::Task<GraphSyncStateResponse> GraphSyncClient::state(QString instanceId, bool includeDigest, std::optional<QString> tenantId)
{
    Query query;
    query.append({QStringLiteral("instanceId"), instanceId});
    if (includeDigest)
        query.append({QStringLiteral("includeDigest"), QStringLiteral("true")});
    if (tenantId && !tenantId->isEmpty())
        query.append({QStringLiteral("tenantId"), *tenantId});
    const QString path = QStringLiteral("/v1/sync/state");
    auto answer = co_await call<GraphSyncStateResponse>("GET", path, query, std::nullopt);
    co_return answer;
}

QCoro::Task<GraphSyncCompareResponse> GraphSyncClient::compare(QString instanceId, qint64 localSeq, std::optional<QString> localDigest,
                                                               std::optional<qint64> localVersion, std::optional<QString> tenantId)
{
    CompareRequest request;
    request.tenantId = tenantId;
    request.instanceId = instanceId;
    request.localSeq = localSeq;
    request.localVersion = localVersion ? *localVersion : localSeq;
    request.localDigest = localDigest;
    const QByteArray bytes = json::encodeBytes(request);
    const QString path = QStringLiteral("/v1/sync/compare");
    const Query none;
    auto answer = co_await call<GraphSyncCompareResponse>("POST", path, none, bytes);
    co_return answer;
}

} // namespace halvik
