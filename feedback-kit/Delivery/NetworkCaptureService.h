#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vnk {

struct NetworkCaptureEntry {
    QString method;
    QString url;
    std::optional<qint64> statusCode;
    qint64 durationMs = 0;
    QString timestamp;

    bool operator==(const NetworkCaptureEntry &) const = default;
    static NetworkCaptureEntry decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// The short log of the host's own requests, in memory only: off until the
// host switches it on, at most the newest 100 entries, ignored hosts
// compared in lower case.
class NetworkCaptureService
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int maxEntries = 100;

    explicit NetworkCaptureService(Clock clock = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void addIgnoredHost(const QString &host);
    const QSet<QString> &ignoredHosts() const { return m_ignoredHosts; }

    // False (and nothing logged) when capture is off or the host is
    // ignored; an address without a host is logged.
    bool record(const QString &method, const QString &url, std::optional<qint64> statusCode, qint64 durationMs);
    QList<NetworkCaptureEntry> entries() const { return m_entries; }

private:
    Clock m_clock;
    bool m_enabled = false;
    QSet<QString> m_ignoredHosts;
    QList<NetworkCaptureEntry> m_entries;
};

} // namespace vnk
