#include "Services/Finds/PageFetch.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <algorithm>
#include <memory>

#include "Services/Core/TolvarLogger.h"

namespace tolvar::PageFetch {

namespace {

// How long one request may stall before it counts as failed.
constexpr int kTransferTimeoutMs = 15000;
// How long the whole fetch may take, redirects and look-ups included: the
// transfer time-out restarts on every byte, so a page that trickles in
// would otherwise never end.
constexpr qint64 kDeadlineMs = 30000;
// The most of a page body that is read; past it the transfer is aborted and
// what came so far is used.
constexpr qint64 kBodyBytes = 2 * 1024 * 1024;
// As many redirects as a browser would sensibly follow for one link.
constexpr int kMaxRedirects = 5;

const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0 (compatible; Strobian)");

Resolver &resolverOverride()
{
    static Resolver resolver;
    return resolver;
}

// The one HTTP client of the page fetch: made on the main thread at first
// use and never destroyed, so a request in flight never loses its manager.
// Redirects are taken one at a time by the fetch itself.
QNetworkAccessManager &httpClient()
{
    static QNetworkAccessManager *manager = [] {
        auto *made = new QNetworkAccessManager();
        made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return made;
    }();
    return *manager;
}

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Whether the server answered at all. Error pages (404, 500, ...) are
// answers and their bodies count; a refused connection, a time-out or a
// broken transfer are not.
bool hasCompleteResponse(const QNetworkReply &reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply.error();
    const bool httpError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
                           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error == QNetworkReply::NoError || httpError;
}

// Whether an IPv4 address is reachable across the internet: none of the
// special-purpose blocks that stay inside a machine, a network or a
// provider (the shared address space of 100.64.0.0/10 is where mesh VPNs
// put the user's own machines), nor multicast and the reserved rest.
bool isGloballyRoutable(quint32 v4)
{
    const auto within = [v4](quint32 network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
    return !(within(0x00000000, 8)      // unspecified, "this network"
             || within(0x0A000000, 8)   // private
             || within(0x64400000, 10)  // shared address space
             || within(0x7F000000, 8)   // loopback
             || within(0xA9FE0000, 16)  // link-local
             || within(0xAC100000, 12)  // private
             || within(0xC0000000, 24)  // protocol assignments
             || within(0xC0000200, 24)  // documentation
             || within(0xC0A80000, 16)  // private
             || within(0xC6120000, 15)  // benchmarking
             || within(0xC6336400, 24)  // documentation
             || within(0xCB007100, 24)  // documentation
             || within(0xE0000000, 4)   // multicast
             || within(0xF0000000, 4)); // reserved, broadcast
}

// Where a redirect answer points, resolved against the address asked for.
std::optional<QUrl> redirectTarget(const QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || !reply.hasRawHeader(QByteArrayLiteral("Location")))
        return std::nullopt;
    const QUrl location(QString::fromUtf8(reply.rawHeader(QByteArrayLiteral("Location"))), QUrl::TolerantMode);
    return reply.url().resolved(location);
}

// The bytes without a UTF-8 sequence cut off at their end, so that a body
// cut at the limit still decodes.
QByteArray withoutCutCharacter(QByteArray bytes)
{
    // The last lead byte lies at most three continuation bytes back.
    for (qsizetype lead = bytes.size() - 1; lead >= 0 && lead >= bytes.size() - 4; --lead) {
        const auto byte = static_cast<unsigned char>(bytes.at(lead));
        if ((byte & 0xC0) == 0x80)
            continue;
        qsizetype length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        if (bytes.size() - lead < length)
            bytes.truncate(lead);
        break;
    }
    return bytes;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// One request's outcome.
struct Response {
    bool answered = false; // a complete answer of any status, or a body cut at the limit
    QByteArray body;
    std::optional<QUrl> redirect;
};

QCoro::Task<Response> fetchOnce(QUrl url, qint64 remainingMs)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), kUserAgent);
    QNetworkReply *reply = httpClient().get(request);
    const std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(int(std::max<qint64>(remainingMs, 0)));

    // The body is taken as it comes; a redirect's own body is not wanted.
    auto response = std::make_shared<Response>();
    auto capped = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, response]() {
        if (response->redirect)
            return;
        response->redirect = redirectTarget(*reply);
        if (response->redirect)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, response, capped]() {
        if (*capped || response->redirect)
            return;
        response->body.append(reply->read(kBodyBytes - response->body.size()));
        if (response->body.size() >= kBodyBytes) {
            *capped = true;
            reply->abort();
        }
    });
    co_await reply;
    if (!response->redirect)
        response->redirect = redirectTarget(*reply);
    if (response->redirect) {
        response->body.clear();
        co_return *response;
    }
    if (*capped) {
        response->body = withoutCutCharacter(response->body);
        response->answered = true;
        co_return *response;
    }
    if (!hasCompleteResponse(*reply))
        co_return Response{};
    response->body.append(reply->read(kBodyBytes - response->body.size()));
    if (response->body.size() >= kBodyBytes)
        response->body = withoutCutCharacter(response->body);
    response->answered = true;
    co_return *response;
}

// The system's look-up of `host`, given up after `timeoutMs`.
QCoro::Task<std::optional<QList<QHostAddress>>> systemLookup(QString host, qint64 timeoutMs)
{
    struct Lookup {
        QPromise<std::optional<QList<QHostAddress>>> promise;
        bool done = false;
        void finish(std::optional<QList<QHostAddress>> addresses)
        {
            if (done)
                return;
            done = true;
            promise.addResult(std::move(addresses));
            promise.finish();
        }
    };
    auto lookup = std::make_shared<Lookup>();
    lookup->promise.start();
    QFuture<std::optional<QList<QHostAddress>>> result = lookup->promise.future();
    // Whatever is still pending when the wait ends is dropped with it.
    QObject context;
    const int id = QHostInfo::lookupHost(host, &context, [lookup](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            lookup->finish(std::nullopt);
        else
            lookup->finish(info.addresses());
    });
    QTimer::singleShot(int(std::max<qint64>(timeoutMs, 0)), &context, [lookup, id]() {
        QHostInfo::abortHostLookup(id);
        lookup->finish(std::nullopt);
    });
    co_return co_await result;
}

// Whether every address `host` names is public. A host that cannot be
// resolved is refused: there is nothing to check.
QCoro::Task<bool> leadsOnlyToPublicAddresses(QString host, qint64 timeoutMs)
{
    std::optional<QList<QHostAddress>> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) {
        addresses = QList<QHostAddress>{literal};
    } else if (const Resolver &resolver = resolverOverride()) {
        addresses = resolver(host);
    } else {
        QCoro::Task<std::optional<QList<QHostAddress>>> looking = systemLookup(host, timeoutMs);
        addresses = co_await std::move(looking);
    }
    if (!addresses || addresses->isEmpty())
        co_return false;
    for (const QHostAddress &address : std::as_const(*addresses)) {
        if (!isPublicAddress(address))
            co_return false;
    }
    co_return true;
}

} // namespace

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool isPublicAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return isGloballyRoutable(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto word = [&bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // Translated and tunnelled addresses reach the IPv4 address they hold:
    // NAT64 (64:ff9b::/96) in the last four bytes, 6to4 (2002::/16) in the
    // four after the prefix.
    static const Q_IPV6ADDR nat64{{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}};
    if (std::equal(bytes.c, bytes.c + 12, nat64.c))
        return isGloballyRoutable(word(12));
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return isGloballyRoutable(word(2));
    return !(address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal()
             || address.isMulticast() || address == QHostAddress(QHostAddress::AnyIPv6));
}

QCoro::Task<QByteArray> body(QUrl url)
{
    // Captured text decides the address: nothing but the web is fetched.
    if (!isWebAddress(url))
        co_return QByteArray();
    const QUrl copied = url;
    const QDeadlineTimer deadline(kDeadlineMs);
    for (int redirects = 0;; ++redirects) {
        QCoro::Task<Response> asking = fetchOnce(url, deadline.remainingTime());
        const Response response = co_await std::move(asking);
        if (!response.redirect)
            co_return response.answered ? response.body : QByteArray();
        const QUrl next = *response.redirect;
        if (redirects == kMaxRedirects || !isWebAddress(next)) {
            TolvarLogger::debug(QStringLiteral("PageFetch: redirect not followed (too many, or no web address)"));
            co_return QByteArray();
        }
        // Back to the user's own server is as safe as the address copied;
        // anywhere else must not lead into the user's machine or network.
        if (!sameOrigin(next, copied)) {
            QCoro::Task<bool> checking = leadsOnlyToPublicAddresses(next.host(), deadline.remainingTime());
            if (!co_await std::move(checking)) {
                TolvarLogger::debug(QStringLiteral("PageFetch: redirect to a local or unknown address refused"));
                co_return QByteArray();
            }
        }
        if (deadline.hasExpired())
            co_return QByteArray();
        url = next;
    }
}

void setResolver(Resolver resolver)
{
    resolverOverride() = std::move(resolver);
}

} // namespace tolvar::PageFetch
