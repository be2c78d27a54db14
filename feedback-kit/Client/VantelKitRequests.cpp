// The request layer: one HTTP request with a JSON answer per call of the
// feedback service.

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "Delivery/ServiceURL.h"
#include "Core/Storage.h"
#include "Delivery/Transport.h"
#include "Client/VantelKit.h"

namespace vnk {

namespace {
// Builds and sends the kit's JSON requests and returns the raw body of a successful answer,
// leaving the parsing to the caller. sendJSON and sendGet work only from their arguments and share
// one status check, which turns an answer outside 200 to 299 into an exception. authedJSON sits on
// top of sendJSON: it waits for a token if none is held, and on a 401 drops the token that was
// refused.
constexpr int requestTimeoutMs = 60000;

QByteArray checkedBody(const HTTPResult &result)
{
    // Both ends count as success: 200 and 299 pass, 199 and 300 throw. The error is built from the
    // body too, so the service's own explanation is not thrown away.
    const int status = result.response.statusCode;
    if (status < 200 || status > 299)
        throw VantelKitError::httpStatusFromBody(status, result.body);
    return result.body;
}
} // namespace

QCoro::Task<QByteArray> VantelKit::sendJSON(QString path, QByteArray method, std::optional<QJsonValue> body, VantelKitConfig config,
                                            std::shared_ptr<VNKHTTPTransport> transport, std::optional<QString> accessToken,
                                            Headers extraHeaders)
{
    // A call without a body sends zero bytes, which differs from sending a JSON null or an empty
    // object.
    const QByteArray encoded = body ? json::serialize(*body) : QByteArray();
    const std::optional<QUrl> url = serviceURL(config.apiBaseURL(), path);
    if (!url)
        throw VantelKitError::invalidURL();

    HTTPRequest request;
    request.url = *url;
    request.method = method;
    request.timeoutMs = requestTimeoutMs;
    request.body = encoded;
    Headers headers;
    // Keeps the names in the order they were first set. An extra Content-Type therefore replaces
    // the default value but still goes out first, and no name is sent twice.
    QList<QByteArray> order;
    auto set = [&](const QByteArray &name, const QByteArray &value) {
        if (!headers.contains(name))
            order.append(name);
        headers.insert(name, value);
    };
    set(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (accessToken)
        set(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken->toUtf8());
    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        set(it.key(), it.value());
    for (const QByteArray &name : order)
        request.headers.append({name, headers.value(name)});

    const HTTPResult result = co_await transport->send(request);
    co_return checkedBody(result);
}

QCoro::Task<QByteArray> VantelKit::sendGet(QString path, VantelKitConfig config, std::shared_ptr<VNKHTTPTransport> transport,
                                           std::optional<QString> accessToken)
{
    const std::optional<QUrl> url = serviceURL(config.apiBaseURL(), path);
    if (!url)
        throw VantelKitError::invalidURL();
    HTTPRequest request;
    request.url = *url;
    request.method = QByteArrayLiteral("GET");
    request.timeoutMs = requestTimeoutMs;
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    if (accessToken)
        request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken->toUtf8()});
    const HTTPResult result = co_await transport->send(request);
    co_return checkedBody(result);
}

QCoro::Task<QByteArray> VantelKit::authedJSON(QString path, QByteArray method, QJsonValue body, Headers extraHeaders)
{
    if (!m_accessToken)
        co_await onTokenReady();
    // A copy, because m_accessToken can change while the request is under way. The check after a
    // 401 needs the token that was really sent.
    const std::optional<QString> sentWith = m_accessToken;
    // C++ does not allow co_await inside a catch block, so the error is kept here and thrown after
    // the clean-up.
    std::optional<VantelKitError> rejected;
    try {
        const QByteArray answer = co_await sendJSON(path, method, body, m_config, m_transport, sentWith, extraHeaders);
        co_return answer;
    } catch (const VantelKitError &e) {
        // Other failures, such as a 500, say nothing about the token and leave it in place.
        if (e.kind() != VantelKitError::Case::HttpStatus || e.statusCode() != 401)
            throw;
        rejected = e;
    }
    // A 401 rejects the token the request carried: a sign-in that happened
    // while it was under way keeps its new token and its stored record.
    if (m_accessToken == sentWith) {
        // Cleared before the storage wait, so a call that starts in the meantime does not pick up
        // the refused token.
        m_accessToken.reset();
        try {
            // A failed removal is swallowed so that the caller still gets the 401, which is the
            // error that matters. The request is not repeated.
            co_await m_storage->removeData(authKey());
        } catch (const std::exception &) {
        }
    }
    throw *rejected;
}

} // namespace vnk
