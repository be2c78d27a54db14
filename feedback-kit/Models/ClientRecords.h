#pragma once

// The kit client's own stored records (not wire records of the service).

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vnk {

// The stored sign-in under "auth.<project>.<code>": all four keys written
// and required. Holds a bearer token: kept only in the 0600 storage.
struct PersistedAuth {
    QString accessToken;
    QString testerId;
    QString testerCode;
    QString projectId;
    static PersistedAuth decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// The open test session under "session.<project>.<code>", taken up again at
// the next start.
struct PersistedSession {
    QString id;
    QString projectId;
    std::optional<QString> testerId;
    std::optional<QString> startedAt;
    static PersistedSession decode(const QJsonValue &value);
    QJsonValue encode() const;
};

} // namespace vnk
