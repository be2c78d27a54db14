/*
 * Builds bug reports from a live error entry or from the text of a crash in an earlier run. Both
 * builders start from shell(), which adds a new id, the capture time and the app and runtime
 * facts, and then fill in the error part. The app facts come from a table the host sets through
 * setAppInfo(), guarded by a mutex; a report uses the table as it stands when the report is built,
 * so the host should set it beforehand.
 */
#include "Reporting/BugReport.h"

#include <QLocale>
#include <QMutex>
#include <QSysInfo>
#include <QTimeZone>
#include <sys/utsname.h>

#include "Core/Clock.h"
#include "Core/Text.h"

namespace halvik::BugReportModelFactory {

namespace {
QMutex infoMutex;
QVariantHash hostInfo;

std::optional<QString> textValue(const QVariantHash &info, const QString &key)
{
    const auto it = info.constFind(key);
    // A value of another type, such as a number for "build", counts as absent, and the caller's
    // default applies.
    if (it == info.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// The error fields shared by both builders.
BugReport shell(const std::optional<QString> &environmentOverride)
{
    // Each report gets its own random id, so two reports of the same error share the hash but not
    // the id.
    BugReport report;
    report.id = QUuid::createUuid();
    report.capturedAt = Clock::system().now();
    report.app = appFacts(environmentOverride);
    report.runtime = runtimeFacts();
    return report;
}
} // namespace

void setAppInfo(const QVariantHash &info)
{
    QMutexLocker lock(&infoMutex);
    hostInfo = info;
}

QVariantHash appInfo()
{
    QMutexLocker lock(&infoMutex);
    return hostInfo;
}

BugReportApp appFacts(const std::optional<QString> &environmentOverride)
{
    // One copy serves all the lookups below, so a setAppInfo() running meanwhile cannot mix old
    // and new values in a report.
    const QVariantHash info = appInfo();
    BugReportApp app;
    app.bundleIdentifier = textValue(info, QStringLiteral("identifier")).value_or(QStringLiteral("unknown.bundle"));
    // The display name wins, then the plain name, then the fixed text; an empty string that is
    // present still counts as a name.
    app.appName = textValue(info, QStringLiteral("displayName"))
                      .value_or(textValue(info, QStringLiteral("name")).value_or(QStringLiteral("UnknownApp")));
    app.version = textValue(info, QStringLiteral("version")).value_or(QStringLiteral("0"));
    app.build = textValue(info, QStringLiteral("build")).value_or(QStringLiteral("0"));
    // A blank override counts as none, but one with content is kept untrimmed: " beta " stays as
    // it is, while "  " gives "release".
    app.environment = environmentOverride && !environmentOverride->trimmed().isEmpty() ? *environmentOverride
                                                                                      : QStringLiteral("release");
    return app;
}

BugReportRuntime runtimeFacts()
{
    BugReportRuntime runtime;
    runtime.platform = QStringLiteral("Linux");
    runtime.osVersion = QSysInfo::prettyProductName();
    utsname names{};
    QString machine;
    // When uname fails, machine stays empty and the model becomes "unknown".
    if (::uname(&names) == 0)
        machine = QString::fromUtf8(names.machine);
    runtime.deviceModel = machine.isEmpty() ? QStringLiteral("unknown") : machine;
    runtime.localeIdentifier = QLocale::system().name();
    runtime.timeZoneIdentifier = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return runtime;
}

BugReport build(const ErrorEntry &entry, const std::optional<QString> &environmentOverride)
{
    BugReport report = shell(environmentOverride);
    report.error.hash = entry.hash;
    report.error.message = entry.error;
    report.error.type = entry.errorType;
    report.error.source = entry.source;
    report.error.stackTrace = entry.stackTrace;
    report.error.diagnostics = entry.diagnostics;
    report.error.count = entry.count;
    report.error.firstSeen = entry.firstSeen;
    report.error.lastSeen = entry.lastSeen;
    report.error.recoveredFromPreviousSession = false;
    return report;
}

BugReport recoveredCrash(const QString &header, const QString &stackTrace,
                         const std::optional<QString> &environmentOverride)
{
    // Header and the stack's opening only: equal crashes share a hash
    // across runs.
    const QString input = header + QLatin1Char('\n') + Text::firstCharacters(stackTrace, 400);
    BugReport report = shell(environmentOverride);
    // Stacks that differ only after their 400th character give the same hash under the same
    // header, while a different header or opening gives another one.
    report.error.hash = shortStableHash(input);
    report.error.message = header;
    report.error.type = QStringLiteral("RecoveredCrash");
    report.error.source = ErrorSource::signal;
    report.error.stackTrace = stackTrace;
    report.error.diagnostics = QStringLiteral("Recovered from previous session crash file");
    report.error.count = 1;
    // Both times are those of the recovery, not of the crash, whose own time is not passed in.
    report.error.firstSeen = Clock::system().now();
    report.error.lastSeen = Clock::system().now();
    report.error.recoveredFromPreviousSession = true;
    return report;
}

QString shortStableHash(const QString &text)
{
    return Hashes::fnv1aHash(text);
}

} // namespace halvik::BugReportModelFactory
