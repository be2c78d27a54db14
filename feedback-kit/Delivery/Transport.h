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

    // Answers larger than this fail as a transport error. The cap holds as
    // the bytes arrive: the reply buffers at most `readChunkBytes` before
    // the transport takes them, so a server that never stops sending costs
    // the cap and one chunk, not whatever it sends.
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;
    static constexpr qint64 readChunkBytes = 256 * 1024;

    // A request's idle time-out restarts with every byte; this bounds the
    // whole request, however slowly a server keeps it alive. Past it the
    // request fails as a time-out does.
    static constexpr int defaultDeadlineMs = 60000;
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    int deadlineMs() const { return m_deadlineMs; }

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QNetworkAccessManager *m_session;
    int m_deadlineMs = defaultDeadlineMs;
};

} // namespace vnk
