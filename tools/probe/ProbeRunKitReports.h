#pragma once

// The runkit area's bug-report and debug-push verbs, and the bug-report
// options of `runkit start` and `runkit report`.

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>

#include "HalvikRunApp.h"

namespace probe::runkit {

// The options `start` and `report` take for bug reporting.
QStringList bugReportValuedOptions();
QStringList bugReportFlags();
QString bugReportUsage();
void applyBugReportOptions(const QMap<QString, QString> &values, const QSet<QString> &flags,
                           halvik::HalvikRunAppConfig &config);
// Runs the event loop for "--wait MS", if given.
void waitFor(const QMap<QString, QString> &values);
// {"pending","recent","lastError","forwarded"} of the kit's service.
QJsonObject bugReportsJson(halvik::HalvikRunApp &kit);

int bugreportVerb(const QStringList &args);
int alertTextVerb(const QStringList &args);
int debugPushVerb(const QStringList &args);

} // namespace probe::runkit
