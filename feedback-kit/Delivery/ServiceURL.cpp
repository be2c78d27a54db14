/*
 * Builds service URLs and escapes text for use in them. Only https is accepted, except that plain
 * http may reach this same machine.
 */
#include "Delivery/ServiceURL.h"

#include <QHostAddress>

#include "Core/KitErrors.h"

namespace vnk {

namespace {
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; another host name gives a null address and no lookup is
    // made.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

std::optional<QUrl> serviceURL(const QString &baseURL, const QString &path)
{
    QString base = baseURL;
    // A base ending in "/api//" joined with "/v1/x" gives "/api/v1/x".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return url;
    if (scheme == QStringLiteral("http") && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

QString pathSegment(const QString &text)
{
    // Percent-encoding leaves dots alone, so these would act as path steps.
    if (text.isEmpty() || text == QStringLiteral(".") || text == QStringLiteral(".."))
        throw VantelKitError::invalidURL();
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString queryValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace vnk
