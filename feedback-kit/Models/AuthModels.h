#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

#include "Models/AnyCodable.h"

namespace vnk {

// Sign-in answers carry tokens: they are kept only in the 0600 storage and
// never logged.
struct AnonymousTester {
    QString id;
    QString code;
    QString projectId;
    static AnonymousTester decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

struct AnonymousAuthResponse {
    QString accessToken;
    QString refreshToken;
    QString userType;
    AnonymousTester tester;
    static AnonymousAuthResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct LoginResponse {
    QString accessToken;
    QString refreshToken;
    QMap<QString, AnyCodable> user; // empty when missing, null or no object
    static LoginResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

// The service's session; its keys are snake_case.
struct TesterSession {
    QString id;
    QString projectId;
    std::optional<QString> testerId;
    std::optional<QString> startedAt;
    std::optional<QString> endedAt;
    static TesterSession decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct SessionEnvelope {
    TesterSession session;
    static SessionEnvelope decode(const QJsonValue &value);
    QJsonObject encode() const;
};

enum class EndSessionReason { Completed, LifecycleFlush, Timeout, Abandoned };
QString rawValue(EndSessionReason reason);
std::optional<EndSessionReason> endSessionReasonFrom(const QString &text);

} // namespace vnk
