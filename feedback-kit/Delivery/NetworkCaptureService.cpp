/*
 * Keeps a bounded list of requests in memory. Recording checks the switch, then the ignored hosts,
 * and only then stamps and appends, so a refused request neither reads the clock nor pushes out an
 * older entry.
 */
#include "Delivery/NetworkCaptureService.h"

#include <QUrl>

#include "Core/KitJson.h"

namespace vnk {

NetworkCaptureEntry NetworkCaptureEntry::decode(const QJsonValue &value)
{
    const auto r = json::Reader::of(value, QStringLiteral("NetworkCaptureEntry"));
    return NetworkCaptureEntry{r.text("method"), r.text("url"), r.optInteger("statusCode"), r.integer("durationMs"), r.text("timestamp")};
}

QJsonValue NetworkCaptureEntry::encode() const
{
    json::Writer w;
    w.put("method", method).put("url", url).putOpt("statusCode", statusCode).put("durationMs", durationMs).put("timestamp", timestamp);
    return w.object();
}

NetworkCaptureService::NetworkCaptureService(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

void NetworkCaptureService::addIgnoredHost(const QString &host)
{
    m_ignoredHosts.insert(host.toLower());
}

bool NetworkCaptureService::record(const QString &method, const QString &url, std::optional<qint64> statusCode, qint64 durationMs)
{
    if (!m_enabled)
        return false;
    // Parsed only to find the host; the entry keeps the address as it was passed in. An address
    // that fails strict parsing cannot match an ignored host and is logged.
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty() && m_ignoredHosts.contains(parsed.host().toLower()))
        return false;
    m_entries.append(NetworkCaptureEntry{method, url, statusCode, durationMs, json::isoMoment(m_clock())});
    // The 101st entry pushes out the first.
    while (m_entries.size() > maxEntries)
        m_entries.removeFirst();
    return true;
}

} // namespace vnk
