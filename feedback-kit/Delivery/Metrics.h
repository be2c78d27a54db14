#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace vnk {

struct SessionMetrics {
    qint64 totalSessions = 0;
    qint64 activeMinutes = 0;
    qint64 uniqueScreens = 0;
    qint64 totalScreenViews = 0;
    double avgTapsPerMinute = 0;
    qint64 tasksStarted = 0;
    qint64 tasksCompleted = 0;
    qint64 crashes = 0;
    qint64 errors = 0;
    qint64 feedbackCount = 0;
    qint64 avgFeedbackLength = 0;

    bool operator==(const SessionMetrics &) const = default;
    static SessionMetrics decode(const QJsonValue &value); // throws DecodeError
    QJsonValue encode() const;
};

// What the tester did, counted by the kit client under "metrics_raw".
struct RawMetrics {
    qint64 totalSessions = 0;
    qint64 foregroundSeconds = 0;
    qint64 totalScreenViews = 0;
    QStringList screenNames;
    qint64 taps = 0;
    qint64 tasksStarted = 0;
    qint64 tasksCompleted = 0;
    qint64 crashes = 0;
    qint64 errors = 0;
    qint64 feedbackCount = 0;
    qint64 feedbackLengthTotal = 0;

    static RawMetrics decode(const QJsonValue &value);
    QJsonValue encode() const;
    SessionMetrics aggregate() const;
};

// The seal of a weekly summary, as the service recomputes it.
namespace IntegrityHelper {
// Whole numbers below 1e15 as "%.1f" (12.0), others the shortest text that
// reads back as the same number (0.67); independent of the locale.
QString dartDoubleString(double value);
// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC.
QString millisFormat(const QDateTime &moment);
// The 15 "name:value" pairs sorted by name and joined by "|".
QString hashInput(const SessionMetrics &metrics, const QString &periodStart, const QString &periodEnd,
                  const QString &testerId, const QString &deviceId);
// SHA-256 of hashInput, 64 lower-case hex digits.
QString generateHash(const SessionMetrics &metrics, const QString &periodStart, const QString &periodEnd,
                     const QString &testerId, const QString &deviceId);
} // namespace IntegrityHelper

} // namespace vnk
