#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace vnk {

// One step of the trail kept for the open test session.
struct BreadcrumbEntry {
    QString breadcrumbType;
    QString message;
    std::optional<QString> timestamp;

    bool operator==(const BreadcrumbEntry &) const = default;
    QJsonValue encode() const;
};

// One screen view, tap, error or crash of the open test session.
struct SessionEventEntry {
    QString eventType;
    QMap<QString, QString> eventData;
    std::optional<QString> screenRoute;
    QString timestamp;

    bool operator==(const SessionEventEntry &) const = default;
    QJsonValue encode() const;
};

} // namespace vnk
