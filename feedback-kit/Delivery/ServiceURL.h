#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vnk {

// Every address the kit client sends to: the base address with all its
// trailing "/" removed, followed by the path. Only https, or plain http to
// a loopback host ("localhost", 127.0.0.0/8, ::1), is accepted, so no
// token, password or report crosses the network in clear; anything else
// gives nothing and the caller fails with invalidURL before sending.
std::optional<QUrl> serviceURL(const QString &baseURL, const QString &path);

// A caller's or the service's text as one path segment or query value:
// percent-encoded except RFC 3986's unreserved characters, so ordinary ids
// stay byte-identical while "/", "?", "#" and "%" cannot re-target the
// request. An empty segment, "." or ".." throws VantelKitError::invalidURL.
QString pathSegment(const QString &text);
QString queryValue(const QString &text);

} // namespace vnk
