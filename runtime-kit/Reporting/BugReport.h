/*
 * Plain records that carry one error report from capture to upload, plus the status figures shown
 * about that work. BugReportModelFactory fills a BugReport, and the service then queues it, writes
 * it to disk, sends it inside an envelope and keeps it among the recent ones. Each record lists
 * its JSON keys and members in jsonFields(). The same keys serve the upload body and the queue and
 * journal that are read back at the next start, so renaming one also changes how stored reports
 * decode.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantHash>
#include <optional>

#include "Core/ErrorEntry.h"
#include "Core/Json.h"

namespace halvik {

struct BugReportApp {
    // Together with BugReportError::hash this is the queue's duplicate key: a second report with
    // the same pair replaces the queued one or is dropped, so equal hashes from two bundles stay
    // separate.
    QString bundleIdentifier;
    QString appName;
    QString version;
    QString build;
    QString environment;

    static auto jsonFields()
    {
        using A = BugReportApp;
        return std::tuple{json::field("bundleIdentifier", &A::bundleIdentifier), json::field("appName", &A::appName),
                          json::field("version", &A::version), json::field("build", &A::build),
                          json::field("environment", &A::environment)};
    }
};

struct BugReportRuntime {
    QString platform;
    QString osVersion;
    QString deviceModel;
    QString localeIdentifier;
    QString timeZoneIdentifier;

    static auto jsonFields()
    {
        using R = BugReportRuntime;
        return std::tuple{json::field("platform", &R::platform), json::field("osVersion", &R::osVersion),
                          json::field("deviceModel", &R::deviceModel),
                          json::field("localeIdentifier", &R::localeIdentifier),
                          json::field("timeZoneIdentifier", &R::timeZoneIdentifier)};
    }
};

struct BugReportError {
    QString hash;
    QString message;
    QString type;
    ErrorSource source = ErrorSource::manual;
    QString stackTrace;
    std::optional<QString> diagnostics;
    // Breaks ties when two reports of one error have equal lastSeen: a queued count of 3 stays
    // against an arriving 2, while equal counts let the arriving report replace it.
    qint64 count = 1;
    QDateTime firstSeen;
    // Compared before count, so a late-arriving older sighting cannot overwrite a newer queued
    // one.
    QDateTime lastSeen;
    bool recoveredFromPreviousSession = false;

    static auto jsonFields()
    {
        using E = BugReportError;
        return std::tuple{json::field("hash", &E::hash),
                          json::field("message", &E::message),
                          json::field("type", &E::type),
                          json::field("source", &E::source),
                          json::field("stackTrace", &E::stackTrace),
                          json::field("diagnostics", &E::diagnostics),
                          json::field("count", &E::count),
                          json::field("firstSeen", &E::firstSeen, json::IsoDate{}),
                          json::field("lastSeen", &E::lastSeen, json::IsoDate{}),
                          json::field("recoveredFromPreviousSession", &E::recoveredFromPreviousSession)};
    }
};

// The kit's self-contained account of one error.
struct BugReport {
    // Tells apart successive reports of one error. If the queued id changed during an upload, the
    // newer report stays and goes next; with a reused id it would be removed as delivered.
    QUuid id;
    QDateTime capturedAt;
    BugReportApp app;
    BugReportRuntime runtime;
    BugReportError error;

    static auto jsonFields()
    {
        return std::tuple{json::field("id", &BugReport::id, json::UpperUuid{}),
                          json::field("capturedAt", &BugReport::capturedAt, json::IsoDate{}),
                          json::field("app", &BugReport::app), json::field("runtime", &BugReport::runtime),
                          json::field("error", &BugReport::error)};
    }
};

// The bug-report service's status figures.
struct BugReportRuntimeStatus {
    // When false, new captures are dropped, but reports already queued can still be sent.
    bool enabled = false;
    bool endpointConfigured = false;
    // Needs both a non-empty token and a non-empty chat id; whether they form a usable address is
    // not checked here.
    bool telegramConfigured = false;
    // Includes reports waiting out a retry delay and the one being uploaded, which leaves the
    // queue only after success.
    qint64 pendingCount = 0;
    qint64 recentCount = 0;
    // Set just before an upload starts, so it can be later than lastSuccessAt during an upload or
    // after a failed one.
    std::optional<QDateTime> lastAttemptAt;
    std::optional<QDateTime> lastSuccessAt;
    // The last upload failure, cleared by the next success; failed chat alerts are not recorded
    // here.
    std::optional<QString> lastError;

    static auto jsonFields()
    {
        using S = BugReportRuntimeStatus;
        return std::tuple{json::field("enabled", &S::enabled),
                          json::field("endpointConfigured", &S::endpointConfigured),
                          json::field("telegramConfigured", &S::telegramConfigured),
                          json::field("pendingCount", &S::pendingCount),
                          json::field("recentCount", &S::recentCount),
                          json::field("lastAttemptAt", &S::lastAttemptAt, json::IsoDate{}),
                          json::field("lastSuccessAt", &S::lastSuccessAt, json::IsoDate{}),
                          json::field("lastError", &S::lastError)};
    }
};

// The status figures with the newest recent reports, oldest first.
struct BugReportRuntimeSnapshot {
    BugReportRuntimeStatus status;
    // Cut to the caller's limit while status.recentCount is not: with five held and a limit of 2,
    // this has the last two and the count says 5.
    QList<BugReport> recentReports;

    static auto jsonFields()
    {
        return std::tuple{json::field("status", &BugReportRuntimeSnapshot::status),
                          json::field("recentReports", &BugReportRuntimeSnapshot::recentReports)};
    }
};

// Builds reports; reads the application's and the machine's facts afresh
// on every call.
namespace BugReportModelFactory {

// The host's facts about itself, under the keys "identifier",
// "displayName", "name", "version" and "build". Empty by default; a value
// counts only when it is text, so each fact falls back as documented
// ("unknown.bundle", "UnknownApp", "0").
void setAppInfo(const QVariantHash &info);
QVariantHash appInfo();

BugReportApp appFacts(const std::optional<QString> &environmentOverride);
BugReportRuntime runtimeFacts();

BugReport build(const ErrorEntry &entry, const std::optional<QString> &environmentOverride);
BugReport recoveredCrash(const QString &header, const QString &stackTrace,
                         const std::optional<QString> &environmentOverride);
QString shortStableHash(const QString &text);

} // namespace BugReportModelFactory

} // namespace halvik
