// `kit client` ops for the weekly summaries and the host's lifecycle hooks.

#include <QJsonArray>
#include <QJsonObject>

#include "Core/KitErrors.h"
#include "Core/KitJson.h"
#include "ProbeKitClient.h"
#include "Client/VantelKit.h"

namespace probe::kit {
namespace {

using Kit = std::shared_ptr<vnk::VantelKit>;

// Adapts the kit's weekly summaries, metadata and lifecycle hooks to the line-driven client.
// Handlers convert the argument, await the kit and build a JSON answer, with this null standing
// for "done, nothing to report" or "no value". They share one piece of state, the id that
// summary-create stores and summary-status falls back on. The table at the end registers them
// during static initialisation.
const QJsonValue kNull(QJsonValue::Null);

// The local id the last summary-create gave, for summary-status without ID.
QString &lastSummaryId()
{
    static QString id;
    return id;
}

vnk::json::Reader objectArg(const QJsonValue &arg, const char *what)
{
    return vnk::json::Reader::of(arg.isUndefined() || arg.isNull() ? QJsonValue(QJsonObject()) : arg, QString::fromLatin1(what));
}

// An absent field gives no value, while text that is not a time throws, so a mistyped period is
// not mistaken for an omitted one. The offset in the text is kept: "2024-03-04T00:00:00Z" is
// midnight UTC, and the same text without the Z is midnight local time.
std::optional<QDateTime> optMoment(const vnk::json::Reader &r, const char *key)
{
    const auto text = r.optText(key);
    if (!text)
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!moment.isValid())
        throw vnk::DecodeError(QStringLiteral("%1: not an ISO 8601 time").arg(QString::fromLatin1(key)));
    return moment;
}

QCoro::Task<QJsonValue> summaryCreate(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "summary-create");
    const auto start = optMoment(r, "periodStart");
    const auto end = optMoment(r, "periodEnd");
    const auto id = co_await kit->createSubmissionAsync(start, end);
    // Without an id the stored one stays as it was, so summary-status keeps referring to the last
    // summary that got one.
    if (!id)
        co_return kNull;
    lastSummaryId() = *id;
    co_return QJsonValue(*id);
}

QCoro::Task<QJsonValue> summaryDue(Kit kit, QJsonValue)
{
    co_await kit->flushDuePeriodSubmission();
    co_return kNull;
}

QCoro::Task<QJsonValue> sweep(Kit kit, QJsonValue)
{
    co_await kit->runDurabilitySweep();
    co_return kNull;
}

QCoro::Task<QJsonValue> summaryStatus(Kit kit, QJsonValue arg)
{
    // Only a string counts as an ID; anything else selects the stored one, which is empty until
    // summary-create has given an id.
    const QString id = arg.isString() ? arg.toString() : lastSummaryId();
    const auto status = co_await kit->getSubmissionStatus(id);
    co_return status ? QJsonValue(vnk::rawValue(*status)) : kNull;
}

QCoro::Task<QJsonValue> deviceMetadata(Kit kit, QJsonValue)
{
    const vnk::DeviceMetadata m = co_await kit->getDeviceMetadata();
    QJsonObject out;
    out.insert(QStringLiteral("os"), m.os);
    out.insert(QStringLiteral("osVersion"), m.osVersion);
    out.insert(QStringLiteral("model"), m.model);
    out.insert(QStringLiteral("appVersion"), m.appVersion);
    out.insert(QStringLiteral("sdkVersion"), m.sdkVersion);
    out.insert(QStringLiteral("deviceId"), m.deviceId);
    out.insert(QStringLiteral("timezoneOffsetMinutes"), m.timezoneOffsetMinutes);
    co_return out;
}

QCoro::Task<QJsonValue> appMetadata(Kit kit, QJsonValue)
{
    const vnk::AppMetadata m = co_await kit->getAppMetadata();
    QJsonObject out;
    out.insert(QStringLiteral("bundleId"), m.bundleId);
    out.insert(QStringLiteral("version"), m.version);
    out.insert(QStringLiteral("buildNumber"), m.buildNumber);
    co_return out;
}

QCoro::Task<QJsonValue> submitSummary(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "submit-summary");
    // The periods and the hash are taken as text exactly as given: unlike in summary-create, no
    // time is parsed, and nothing is computed from the other fields. Members not set below keep
    // their defaults.
    vnk::WeeklySummaryRequest request;
    request.id = r.text("id");
    request.projectId = r.text("projectId");
    request.testerId = r.text("testerId");
    request.deviceId = r.text("deviceId");
    request.periodStart = r.text("periodStart");
    request.periodEnd = r.text("periodEnd");
    request.integrityHash = r.text("integrityHash");
    request.status = r.text("status");
    const vnk::SubmissionResponse answer = co_await kit->submitSummary(request);
    co_return answer.encode();
}

QCoro::Task<QJsonValue> submissions(Kit kit, QJsonValue arg)
{
    const auto r = objectArg(arg, "submissions");
    // Limit and offset have to be given, while the status filter may be left out.
    const auto list = co_await kit->getSubmissions(r.optText("status"), r.integer("limit"), r.integer("offset"));
    QJsonArray out;
    for (const auto &item : list)
        out.append(item.encode());
    co_return out;
}

QCoro::Task<QJsonValue> resume(Kit kit, QJsonValue)
{
    co_await kit->onAppResumed();
    co_return kNull;
}

QCoro::Task<QJsonValue> pause(Kit kit, QJsonValue)
{
    co_await kit->onAppPaused();
    co_return kNull;
}

QCoro::Task<QJsonValue> inactive(Kit kit, QJsonValue)
{
    // The one lifecycle hook here that is called without co_await, so the op ends without
    // suspending.
    kit->onAppInactive();
    co_return kNull;
}

QCoro::Task<QJsonValue> detach(Kit kit, QJsonValue)
{
    co_await kit->onAppDetached();
    co_return kNull;
}

// The session keeps its pointer to the kit, so lines after this one still run against the disposed
// object. The client does not dispose on its own at the end of input; this op is how a script asks
// for it.
QCoro::Task<QJsonValue> dispose(Kit kit, QJsonValue)
{
    co_await kit->dispose();
    co_return kNull;
}

QCoro::Task<QJsonValue> foreground(Kit kit, QJsonValue)
{
    co_return QJsonValue(kit->foregroundSeconds());
}

// The constructors of the elements do the registering. "fg" and the others must not repeat a name
// from another table, since the later insertion would replace the earlier one.
const ClientOp ops[] = {
    {"summary-create", summaryCreate},
    {"summary-due", summaryDue},
    {"sweep", sweep},
    {"summary-status", summaryStatus},
    {"device-metadata", deviceMetadata},
    {"app-metadata", appMetadata},
    {"submit-summary", submitSummary},
    {"submissions", submissions},
    {"resume", resume},
    {"pause", pause},
    {"inactive", inactive},
    {"detach", detach},
    {"dispose", dispose},
    {"fg", foreground},
};

} // namespace
} // namespace probe::kit
