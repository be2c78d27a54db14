#pragma once

#include <QString>

#include <optional>

namespace vnk {

enum class VNKEnvironment { Local, Prod };

QString rawValue(VNKEnvironment value);
std::optional<VNKEnvironment> environmentFrom(const QString &text);

namespace Environment {
// The host as written in the URL text (QUrl would rewrite "172.16" to
// "172.0.0.16"), lower-cased; empty when the text has no host.
QString hostOf(const QString &urlText);
// Local for localhost, *.local, *.lan, 127.*, 10.*, 192.168.* and
// 172.16-31.*; production for everything else, also without a host.
VNKEnvironment derive(const QString &urlText);
} // namespace Environment

} // namespace vnk
