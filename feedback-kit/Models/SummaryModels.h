/*
 * Records for sending a weekly summary and reading the replies, along with descriptions of the
 * device and the app. The first three convert to JSON through their own methods; the two metadata
 * types have no conversion of their own and offer only comparison by value.
 */
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vnk {

// Always writes all eight members, empty texts included.
struct WeeklySummaryRequest {
    QString id;
    QString projectId;
    QString testerId;
    QString deviceId;
    QString periodStart;
    QString periodEnd;
    QString integrityHash;
    QString status;
    QJsonObject encode() const;
};

struct SubmissionResponse {
    QString id;
    QString status;
    std::optional<QString> message;
    static SubmissionResponse decode(const QJsonValue &value); // throws DecodeError
    QJsonObject encode() const;
};

struct WeeklySummaryResponse {
    QString id;
    QString projectId;
    QString testerId;
    QString deviceId;
    QString periodStart;
    QString periodEnd;
    QString integrityHash;
    QString status;
    QString createdAt;
    QString updatedAt;
    std::optional<QString> rejectionReason;
    // Absent means no amount is known, which differs from 0. As a double it cannot hold most
    // decimal fractions exactly, so avoid testing sums for equality.
    std::optional<double> estimatedPayout;
    std::optional<double> actualPayout;
    std::optional<QString> submittedAt;
    std::optional<QString> validatedAt;
    static WeeklySummaryResponse decode(const QJsonValue &value);
    QJsonObject encode() const;
};

struct DeviceMetadata {
    QString os;
    QString osVersion;
    QString model;
    QString appVersion;
    QString sdkVersion;
    QString deviceId;
    qint64 timezoneOffsetMinutes = 0;
    // Compares every member, so a change of timezoneOffsetMinutes alone makes two values unequal.
    // A member added later joins the comparison by itself.
    bool operator==(const DeviceMetadata &) const = default;
};

struct AppMetadata {
    QString bundleId;
    QString version;
    QString buildNumber;
    bool operator==(const AppMetadata &) const = default;
};

} // namespace vnk
