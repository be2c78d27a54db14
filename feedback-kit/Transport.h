#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vnk {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A finished request: the caller sets everything, the transport adds nothing.
struct HTTPRequest {
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    HeaderList headers;
    QByteArray body;
    int timeoutMs = 60000;
};

struct HTTPResponse {
    int statusCode = 0;
    HeaderList headers;
};

struct HTTPResult {
    QByteArray body;
    HTTPResponse response;
};

// The kit's one HTTP operation. Any status is a result; a request that got
// no HTTP response throws TransportError, a response of another protocol
// VantelKitError::invalidHTTPResponse.
class VNKHTTPTransport
{
public:
    virtual ~VNKHTTPTransport() = default;
    virtual QCoro::Task<HTTPResult> send(HTTPRequest request) = 0;
};

// Over QNetworkAccessManager on the main thread. TLS is always verified and
// redirects are followed only within the same origin, so a bearer token
// never reaches another host.
class URLSessionTransport : public VNKHTTPTransport
{
public:
    // Without a session the transport makes and owns its own.
    explicit URLSessionTransport(QNetworkAccessManager *session = nullptr);
    ~URLSessionTransport() override;

    QCoro::Task<HTTPResult> send(HTTPRequest request) override;

    // Answers larger than this fail as a transport error.
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QNetworkAccessManager *m_session;
};

} // namespace vnk
