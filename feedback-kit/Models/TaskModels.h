/*
 * Records for task presets made of steps and for the tasks assigned to a tester, with JSON
 * conversion in each. AssignedTask also answers which move its status allows, so callers need not
 * compare the status texts themselves.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vnk {

struct TaskStep {
    qint64 order = 0;
    QString title;
    std::optional<QString> description;
    std::optional<qint64> estimatedMinutes;
    static TaskStep decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

struct TaskPreset {
    QString id;
    QString projectId;
    QString title;
    QString description;
    QList<TaskStep> steps;
    bool isActive = false;
    QString createdAt;
    QString updatedAt;
    std::optional<QString> releaseId;
    std::optional<qint64> targetTesters;
    std::optional<QString> payoutRuleId;
    // The start and end are kept as unparsed texts; nothing in this type ensures that they are
    // valid or in order.
    std::optional<QString> startsAt;
    std::optional<QString> endsAt;
    static TaskPreset decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct AssignedTask {
    QString assignmentId;
    QString taskPresetId;
    QString status; // "assigned" can start, "in_progress" can complete
    QString name;
    // An exact, case-sensitive match, as in canComplete. At most one of the two is true, and any
    // other status, such as "completed", makes both false.
    bool canStart() const { return status == QLatin1String("assigned"); }
    bool canComplete() const { return status == QLatin1String("in_progress"); }
    static AssignedTask decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct AssignedTasks {
    QList<AssignedTask> tasks;
    qint64 total = 0;
    qint64 completed = 0;
    static AssignedTasks decode(const QJsonValue &value);
    QJsonObject encode() const;
};

} // namespace vnk
