/*
 * Plain value records for bug reports, retests, notifications and the reply of a voice bug
 * extraction, each built from JSON by a static decode and turned back by encode.
 * NotificationsResult nests VnkNotification, so a change to the inner record changes what the
 * outer one carries. Members typed std::optional can be absent, which is not the same as present
 * but empty.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vnk {

struct MyBugItem {
    QString id;
    QString title;
    QString status;
    QString createdAt;
    std::optional<QString> severity;
    std::optional<QString> type;
    std::optional<QString> description;
    std::optional<QString> currentScreen;
    std::optional<QString> submittedAt;
    static MyBugItem decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

// Only id, title, status, createdAt and projectId always hold a value; test the others before
// reading, since dereferencing an empty optional is undefined.
struct RetestItem {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> expectedBehavior;
    std::optional<QString> actualBehavior;
    std::optional<QString> fixedInVersion;
    QString status;
    std::optional<QString> severity;
    std::optional<QString> type;
    std::optional<QString> retestAssignedAt;
    QString createdAt;
    QString projectId;
    std::optional<QString> screenshotPath;
    static RetestItem decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct VnkNotification {
    QString id;
    QString type;
    QString title;
    std::optional<QString> body;
    std::optional<QString> relatedBugId;
    bool isRead = false;
    std::optional<QString> createdAt;
    static VnkNotification decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct NotificationsResult {
    QList<VnkNotification> notifications;
    // Held apart from the list, so adding or removing notifications does not change it.
    qint64 unreadCount = 0;
    static NotificationsResult decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct VoiceBugExtractResponse {
    QString transcript;
    QString title;
    QString description;
    QString expectedBehavior;
    QString actualBehavior;
    QString frequency;
    std::optional<QString> preClassification;
    std::optional<QString> sourceLanguage;
    static VoiceBugExtractResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

} // namespace vnk
